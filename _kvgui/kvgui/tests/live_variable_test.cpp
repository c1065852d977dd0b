// Variable elements kept live through Storage and a Connection to the stand-in kv-server.
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Connection.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include <memory>

using kvgui::Connection;
using kvgui::Storage;
using kvgui::Variable;
using kvgui::testing::variable;

class LiveVariableTest : public QObject {
    Q_OBJECT

private slots:
    void elementsShowServerValuesAndWriteTheUsersBack()
    {
        kvtest::KvServerSim server(kvgui::testing::table(
            {variable("t.set", "T_INT", "21"), variable("t.name", "T_STRING", "oven"),
             variable("t.other", "T_INT", "7")}));
        const QSharedPointer<Storage> storage =
            dynamic_cast<kvgui::System *>(QCoreApplication::instance())->storage();

        auto connection = std::make_unique<Connection>(
            "127.0.0.1", QString::fromStdString(server.port()), 1000, 20, "", "", "", "", "", 0,
            "", "");
        connect(storage.data(), &Storage::createdVariable, connection.get(), &Connection::addedVariable);
        connect(storage.data(), &Storage::deletedVariable, connection.get(), &Connection::removedVariable);
        connect(storage.data(), &Storage::changedVariable, connection.get(), &Connection::changedVariable);
        // As the application connects them.
        connect(connection.get(), &Connection::valuesReceived, storage.data(), &Storage::onReceivedValues);
        connection->start();

        Variable setPoint;
        Variable sameSetPoint;
        Variable label;
        setPoint.setName("t.set");
        sameSetPoint.setName("t.set");
        label.setName("t.name");
        QTRY_COMPARE(sameSetPoint.value(), QVariant(21));
        QTRY_COMPARE(label.value(), QVariant("oven"));
        QCOMPARE(setPoint.value(), QVariant(21));
        QCOMPARE(setPoint.state(), Variable::STATE_SYNCHRONIZED);

        QVERIFY(setPoint.setProperty("value", 23.7)); // as QML writes it
        QCOMPARE(setPoint.state(), Variable::STATE_DIRTY);
        QTRY_COMPARE(setPoint.state(), Variable::STATE_SYNCHRONIZED);
        QCOMPARE(setPoint.value(), QVariant(23));
        QCOMPARE(sameSetPoint.value(), QVariant(23));
        bool written = false;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
            written |= request.message == "set(t.set=23;);";
        QVERIFY(written);

        // The last element of a name goes and a new one comes: the name is described again
        // and its values reach the new element; the other elements keep theirs.
        auto other = std::make_unique<Variable>();
        other->setName("t.other");
        QTRY_COMPARE(other->value(), QVariant(7));
        other.reset();
        const std::size_t before = kvgui::testing::requests(server).size();
        QTRY_VERIFY(readsAfterwardWithout(server, before, "t.other"));
        other = std::make_unique<Variable>();
        other->setName("t.other");
        QTRY_COMPARE(other->value(), QVariant(7));
        QCOMPARE(other->state(), Variable::STATE_SYNCHRONIZED);
        QCOMPARE(describesOf(server, "t.other"), 2);
        QCOMPARE(label.value(), QVariant("oven"));
        QCOMPARE(setPoint.value(), QVariant(23));
    }

private:
    /// Whether a request after the first ones reads values, but not the value of name.
    static bool readsAfterwardWithout(const kvtest::KvServerSim &server, std::size_t first,
                                      const QString &name)
    {
        const std::vector<kvgui::testing::Request> all = kvgui::testing::requests(server);
        for (std::size_t i = first; i < all.size(); ++i)
            if (all[i].has("get") && !all[i].expressions("get").contains(name))
                return true;
        return false;
    }
    static int describesOf(const kvtest::KvServerSim &server, const QString &name)
    {
        int count = 0;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
            count += request.expressions("describe").count(name);
        return count;
    }
};

KVGUI_SYSTEM_TEST_MAIN(LiveVariableTest)
#include "live_variable_test.moc"
