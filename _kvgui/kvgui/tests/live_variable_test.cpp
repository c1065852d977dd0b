// Variable elements kept live through Storage and a Connection to the stand-in kv-server.
#include "Connection.h"
#include "Storage.h"
#include "System.h"
#include "Variable.h"

#include "support/KvServerSim.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QtTest/QTest>

#include <memory>

namespace {

using kvgui::Connection;
using kvgui::Storage;
using kvgui::Variable;
using kvgui::test::KvServerSim;
using kvgui::test::variable;

TEST(LiveVariableTest, ElementsShowServerValuesAndWriteTheUsersBack)
{
    KvServerSim server(QJsonObject{
        {"variables", QJsonArray{variable("t.set", "T_INT", "21"),
                                 variable("t.name", "T_STRING", "oven")}}});
    ASSERT_TRUE(server.isRunning());
    const QSharedPointer<Storage> storage =
        dynamic_cast<kvgui::System *>(QCoreApplication::instance())->storage();

    auto connection = std::make_unique<Connection>(server.host(), server.port(), 1000, 20, "", "",
                                                   "", "", "", 0, "", "");
    QObject::connect(storage.data(), &Storage::createdVariable, connection.get(),
                     &Connection::addedVariable);
    QObject::connect(storage.data(), &Storage::deletedVariable, connection.get(),
                     &Connection::removedVariable);
    QObject::connect(storage.data(), &Storage::changedVariable, connection.get(),
                     &Connection::changedVariable);
    QObject::connect(connection.get(), &Connection::variableReceived, storage.data(),
                     &Storage::onReceivedVariable);
    connection->start();

    Variable setPoint;
    Variable sameSetPoint;
    Variable label;
    setPoint.setName("t.set");
    sameSetPoint.setName("t.set");
    label.setName("t.name");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return sameSetPoint.value() == QVariant(21) && label.value() == QVariant("oven");
    }));
    EXPECT_EQ(setPoint.value(), QVariant(21));
    EXPECT_EQ(setPoint.state(), Variable::STATE_SYNCHRONIZED);

    setPoint.setProperty("value", 23.7); // as QML writes it
    EXPECT_EQ(setPoint.state(), Variable::STATE_DIRTY);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return setPoint.state() == Variable::STATE_SYNCHRONIZED &&
               sameSetPoint.value() == QVariant(23);
    }));
    EXPECT_EQ(setPoint.value(), QVariant(23));
    bool written = false;
    for (const auto &request : server.requests())
        written |= request.message == "set(t.set=23;);";
    EXPECT_TRUE(written);
    connection.reset();
}

} // namespace

KVGUI_TEST_MAIN(kvgui::System)
