// Variable elements and their Storage under the running application object.
#include "Storage.h"
#include "System.h"
#include "Variable.h"

#include "support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

using kvgui::Storage;
using kvgui::System;
using kvgui::Variable;

class VariableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *system = dynamic_cast<System *>(QCoreApplication::instance());
        ASSERT_NE(system, nullptr);
        storage = system->storage();
        ASSERT_FALSE(storage.isNull());
        created = std::make_unique<QSignalSpy>(storage.data(), &Storage::createdVariable);
        deleted = std::make_unique<QSignalSpy>(storage.data(), &Storage::deletedVariable);
        changed = std::make_unique<QSignalSpy>(storage.data(), &Storage::changedVariable);
    }

    static QStringList names(const QSignalSpy &spy)
    {
        QStringList result;
        for (const QList<QVariant> &arguments : spy)
            result << arguments.at(0).toString();
        return result;
    }

    QSharedPointer<Storage> storage;
    std::unique_ptr<QSignalSpy> created;
    std::unique_ptr<QSignalSpy> deleted;
    std::unique_ptr<QSignalSpy> changed;
};

TEST_F(VariableTest, ApplicationObjectHandsOutOneStorageAndNoProfile)
{
    auto *system = dynamic_cast<System *>(QCoreApplication::instance());
    EXPECT_EQ(system->storage(), storage);
    EXPECT_TRUE(system->currentProfile().isNull());
}

TEST_F(VariableTest, NameIsSetOnceAndRegistersOnce)
{
    struct Case {
        QString first;
        QString second;
        QString name;
        QStringList registered;
    };
    const std::vector<Case> cases = {
        {"a.b", "c", "a.b", {"a.b"}},
        {"a.b", "a.b", "a.b", {"a.b"}},
        {"a.b", "", "a.b", {"a.b"}},
        {"", "c", "c", {"c"}},
        {"", "", "", {}},
    };
    for (const Case &c : cases) {
        created->clear();
        Variable variable;
        variable.setName(c.first);
        variable.setName(c.second);
        EXPECT_EQ(variable.name(), c.name) << c.first.toStdString() << "/" << c.second.toStdString();
        EXPECT_EQ(names(*created), c.registered) << c.first.toStdString() << "/" << c.second.toStdString();
    }
}

TEST_F(VariableTest, StateFollowsWhoSetTheValueAndOnlyValidUserChangesAreSent)
{
    Variable variable;
    variable.setName("v");
    QStringList events;
    QObject::connect(&variable, &Variable::valueChanged, [&](const QVariant &value) {
        events << "value " + value.toString();
    });
    QObject::connect(&variable, &Variable::stateChanged, [&](Variable::State state) {
        events << "state " + QString::number(state);
    });
    QObject::connect(storage.data(), &Storage::changedVariable, &variable,
                     [&](const QString &name, const QVariant &value) {
                         events << "sent " + name + "=" + value.toString();
                     });

    struct Step {
        const char *what;
        QVariant value;
        bool fromUser;
        Variable::State state;
        QStringList events;
    };
    const std::vector<Step> steps = {
        {"server value", 1, false, Variable::STATE_SYNCHRONIZED, {"value 1", "state 2"}},
        {"same server value", 1, false, Variable::STATE_SYNCHRONIZED, {}},
        {"user value", 2, true, Variable::STATE_DIRTY, {"value 2", "sent v=2", "state 1"}},
        {"another user value", 3, true, Variable::STATE_DIRTY, {"value 3", "sent v=3"}},
        {"same server value as the user's", 3, false, Variable::STATE_SYNCHRONIZED, {"state 2"}},
        {"same user value", 3, true, Variable::STATE_DIRTY, {"state 1"}},
        {"server value while dirty", 4, false, Variable::STATE_SYNCHRONIZED, {"value 4", "state 2"}},
        {"invalid user value", QVariant(), true, Variable::STATE_DIRTY, {"value ", "state 1"}},
        {"server value after an invalid one", 5, false, Variable::STATE_SYNCHRONIZED,
         {"value 5", "state 2"}},
    };
    EXPECT_EQ(variable.state(), Variable::STATE_EMPTY);
    for (const Step &step : steps) {
        events.clear();
        variable.setValue(step.value, step.fromUser);
        EXPECT_EQ(variable.state(), step.state) << step.what;
        EXPECT_EQ(variable.value(), step.value) << step.what;
        EXPECT_EQ(events, step.events) << step.what;
    }
}

TEST_F(VariableTest, ServerValueReachesEveryElementOfThatNameOnly)
{
    Variable first;
    Variable second;
    Variable other;
    first.setName("a");
    second.setName("a");
    other.setName("b");
    second.setValue(7, true);

    storage->onReceivedVariable("a", 1);
    storage->onReceivedVariable("A", 2);
    storage->onReceivedVariable("nobody", 3);

    for (const Variable *variable : {&first, &second}) {
        EXPECT_EQ(variable->value(), QVariant(1));
        EXPECT_EQ(variable->state(), Variable::STATE_SYNCHRONIZED);
    }
    EXPECT_FALSE(other.value().isValid());
    EXPECT_EQ(other.state(), Variable::STATE_EMPTY);
}

TEST_F(VariableTest, DeliverySkipsElementsThatABindingDestroysOrCreates)
{
    auto *first = new Variable;
    auto *doomed = new Variable;
    Variable *late = nullptr;
    first->setName("a");
    doomed->setName("a");
    QObject::connect(first, &Variable::valueChanged, [&] {
        if (late)
            return;
        delete doomed;
        doomed = nullptr;
        late = new Variable;
        late->setName("a");
    });

    storage->onReceivedVariable("a", 1);

    EXPECT_EQ(doomed, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->value().isValid());
    EXPECT_EQ(late->state(), Variable::STATE_EMPTY);
    storage->onReceivedVariable("a", 2);
    EXPECT_EQ(late->value(), QVariant(2));
    delete first;
    delete late;
}

TEST_F(VariableTest, DestroyedElementsAreAnnouncedAndNoLongerReached)
{
    {
        Variable unnamed;
        Variable named;
        named.setName("gone");
    }
    EXPECT_EQ(names(*deleted), (QStringList{"gone", ""}));
    storage->onReceivedVariable("gone", 1); // must not touch the destroyed element
}

TEST_F(VariableTest, QmlWritesGoToTheServerOnlyOnceTheNameIsKnown)
{
    qmlRegisterType<Variable>("KvGUI", 5, 0, "Variable");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "import KvGUI 5.0\n"
                      "QtObject {\n"
                      "  property Variable named: Variable { name: \"x\" }\n"
                      "  property Variable unnamed: Variable {}\n"
                      "  function run() {\n"
                      "    named.value = 1\n"
                      "    unnamed.value = 2\n"
                      "    unnamed.name = \"y\"\n"
                      "    named.value = undefined\n"
                      "    return named.state === Variable.STATE_DIRTY\n"
                      "  }\n"
                      "}\n",
                      QUrl());
    QScopedPointer<QObject> root(component.create());
    ASSERT_FALSE(root.isNull()) << component.errorString().toStdString();
    QVariant dirty;
    QMetaObject::invokeMethod(root.data(), "run", Q_RETURN_ARG(QVariant, dirty));

    // A write before the name carries the empty name (dropped by the connection); writing
    // undefined is local only.
    QStringList sent;
    for (const QList<QVariant> &arguments : *changed)
        sent << arguments.at(0).toString() + "=" + arguments.at(1).toString();
    EXPECT_EQ(sent, (QStringList{"x=1", "=2"}));
    QStringList registered = names(*created);
    registered.sort();
    EXPECT_EQ(registered, (QStringList{"x", "y"}));
    EXPECT_TRUE(dirty.toBool());
}

} // namespace

KVGUI_TEST_MAIN(kvgui::System)
