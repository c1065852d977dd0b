// Variable elements and their Storage under the running application object.
#include "TestSupport.h"

#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

using kvgui::Storage;
using kvgui::System;
using kvgui::Variable;

namespace {

// Collects the first argument of each emission the spy recorded, as text and in emission order, so
// an empty spy gives an empty list.
QStringList firstArguments(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

} // namespace

// Each test reads its element signals from the spies that init() builds over the Storage owned by
// the running application object, which must be a System.
class VariableTest : public QObject {
    Q_OBJECT

    QSharedPointer<Storage> storage;
    // Recreated by init() before every test function, so the created, deleted and changed spies
    // hold only the signals of the test that is running.
    std::unique_ptr<QSignalSpy> created;
    std::unique_ptr<QSignalSpy> deleted;
    std::unique_ptr<QSignalSpy> changed;

private slots:
    void init()
    {
        // The storage can only be reached through the application object, so a failed cast ends
        // the test here instead of dereferencing null below.
        auto *system = dynamic_cast<System *>(QCoreApplication::instance());
        QVERIFY(system);
        storage = system->storage();
        QVERIFY(storage);
        QCOMPARE(system->storage(), storage);
        // The tests expect that no profile is selected when they start.
        QVERIFY(system->currentProfile().isNull());
        created = std::make_unique<QSignalSpy>(storage.data(), &Storage::createdVariable);
        deleted = std::make_unique<QSignalSpy>(storage.data(), &Storage::deletedVariable);
        changed = std::make_unique<QSignalSpy>(storage.data(), &Storage::changedVariable);
    }

    // A name sticks once it is non-empty, later names are ignored, and only a non-empty name
    // registers. For "named after an empty name", "" leaves the name empty and emits nothing, then
    // "c" sets it and registers "c" once.
    void nameIsSetOnceAndRegistersOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("registered");
        QTest::newRow("renamed") << "a.b" << "c" << "a.b" << QStringList{"a.b"};
        QTest::newRow("same name again") << "a.b" << "a.b" << "a.b" << QStringList{"a.b"};
        QTest::newRow("emptied") << "a.b" << "" << "a.b" << QStringList{"a.b"};
        QTest::newRow("named after an empty name") << "" << "c" << "c" << QStringList{"c"};
        QTest::newRow("never named") << "" << "" << "" << QStringList{};
    }
    void nameIsSetOnceAndRegistersOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, name);
        QFETCH(QStringList, registered);
        Variable variable;
        variable.setName(first);
        variable.setName(second);
        QCOMPARE(variable.name(), name);
        // Compares the names announced through createdVariable, so a repeated or ignored setName
        // must not announce again.
        QCOMPARE(firstArguments(*created), registered);
    }

    // The element's state depends on who wrote last, the server (fromUser false) or the user, and
    // user writes go out through Storage::changedVariable.
    void stateFollowsWhoSetTheValue()
    {
        Variable variable;
        variable.setName("v");
        QStringList seen;
        // The element is the context object, so these lambdas are disconnected when it is
        // destroyed.
        connect(&variable, &Variable::valueChanged, &variable,
                [&](const QVariant &value) { seen << "value " + value.toString(); });
        connect(&variable, &Variable::stateChanged, &variable,
                [&](Variable::State state) { seen << "state " + QString::number(state); });
        // Listening to the outgoing signal puts "sent" in order between the element's own
        // valueChanged and stateChanged.
        connect(storage.data(), &Storage::changedVariable, &variable,
                [&](const QString &name, const QVariant &value) {
                    seen << "sent " + name + "=" + value.toString();
                });

        // One element through a sequence of writes, each step from where the last one left it.
        struct Step {
            const char *what;
            QVariant value;
            bool fromUser;
            Variable::State state;
            QStringList events;
        };
        // The steps depend on each other. "same user value" writes 3 while the element is
        // synchronized at 3, so nothing is emitted or sent and only the state flips to 1 (dirty).
        // "invalid user value" shows "value " with an empty string and sends nothing, so an
        // invalid user write stays local.
        const Step steps[] = {
            {"server value", 1, false, Variable::STATE_SYNCHRONIZED, {"value 1", "state 2"}},
            {"same server value", 1, false, Variable::STATE_SYNCHRONIZED, {}},
            {"user value", 2, true, Variable::STATE_DIRTY, {"value 2", "sent v=2", "state 1"}},
            {"another user value", 3, true, Variable::STATE_DIRTY, {"value 3", "sent v=3"}},
            {"server confirms", 3, false, Variable::STATE_SYNCHRONIZED, {"state 2"}},
            {"same user value", 3, true, Variable::STATE_DIRTY, {"state 1"}},
            {"server value while dirty", 4, false, Variable::STATE_SYNCHRONIZED,
             {"value 4", "state 2"}},
            {"invalid user value", QVariant(), true, Variable::STATE_DIRTY, {"value ", "state 1"}},
            {"server value after it", 5, false, Variable::STATE_SYNCHRONIZED,
             {"value 5", "state 2"}},
        };
        // A fresh element is empty until its first write.
        QCOMPARE(variable.state(), Variable::STATE_EMPTY);
        for (const Step &step : steps) {
            seen.clear();
            variable.setValue(step.value, step.fromUser);
            QVERIFY2(variable.value() == step.value, step.what);
            QVERIFY2(variable.state() == step.state, step.what);
            // On failure the message names the step and lists the events actually seen.
            QVERIFY2(seen == step.events, qPrintable(QString("%1: %2").arg(step.what, seen.join(", "))));
        }
    }

    // Delivery matches names exactly ("A" reaches no one), ignores unknown names, and overwrites a
    // user value that is still dirty.
    void serverValueReachesEveryElementOfThatNameOnly()
    {
        Variable first;
        Variable second;
        Variable other;
        first.setName("a");
        second.setName("a");
        other.setName("b");
        // Makes second dirty, so the check below shows that a server value replaces it.
        second.setValue(7, true);

        storage->onReceivedVariable("a", 1);
        storage->onReceivedVariable("A", 2);
        storage->onReceivedVariable("nobody", 3);

        for (const Variable *variable : {&first, &second}) {
            QCOMPARE(variable->value(), QVariant(1));
            QCOMPARE(variable->state(), Variable::STATE_SYNCHRONIZED);
        }
        QVERIFY(!other.value().isValid());
        QCOMPARE(other.state(), Variable::STATE_EMPTY);
    }

    // Expected trace: "nobody" reaches no element. The second {"a", 2} emits only a=2 because a is
    // already synchronized. The repeated "x" is silent. A qlonglong 5 equals c's int 5, so c emits
    // nothing. The last three entries are the final shown values.
    void sliceOfValuesActsAsItsValuesOneByOne()
    {
        // What each element shows and signals, value after value, with a slice as with the
        // single values: the same name twice, the same number as another type, a name that no
        // element has, a value equal to the shown one.
        const Storage::ReceivedValues slice = {
            {"a", 1}, {"b", QString("x")}, {"nobody", 3}, {"a", 2},
            {"b", QString("x")}, {"c", QVariant::fromValue(qlonglong(5))}, {"a", 2},
        };
        // Builds new elements on every call, so the one-by-one run and the slice run start from
        // the same state.
        const auto run = [&](bool asSlice) {
            Variable a;
            Variable b;
            Variable c;
            a.setName("a");
            b.setName("b");
            c.setName("c");
            // Puts c in the synchronized state with an int, so the qlonglong in the slice must not
            // count as a change of value or of state.
            c.setValue(5, false);
            QStringList seen;
            // The labels become QStrings in the captures, because the lambdas outlive this loop's
            // pointer pair.
            for (auto [variable, label] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
                connect(variable, &Variable::valueChanged, variable,
                        [&seen, label = QString(label)](const QVariant &value) {
                            seen << label + "=" + value.toString();
                        });
                connect(variable, &Variable::stateChanged, variable,
                        [&seen, label = QString(label)](Variable::State state) {
                            seen << label + " state " + QString::number(state);
                        });
            }
            if (asSlice) {
                storage->onReceivedValues(slice);
            } else {
                for (const Storage::ReceivedValue &value : slice)
                    storage->onReceivedVariable(value.name, value.value);
            }
            seen << a.value().toString() << b.value().toString() << c.value().toString();
            return seen;
        };
        const QStringList expected = {"a=1", "a state 2", "b=x", "b state 2", "a=2", "2", "x", "5"};
        QCOMPARE(run(false), expected);
        QCOMPARE(run(true), expected);
    }

    // The order comes from the setName calls, not from construction or from connecting. third is
    // built first but named last. A destroyed element leaves the order of the rest unchanged, and
    // a newly named one is appended.
    void serverValueReachesTheElementsInTheOrderTheyRegistered()
    {
        // Bindings on the elements of one name run in this order, so it shows on the page.
        Variable third;
        Variable first;
        auto gone = std::make_unique<Variable>();
        Variable second;
        QStringList seen;
        const auto record = [&seen](Variable &variable, const QString &label) {
            connect(&variable, &Variable::valueChanged, &variable,
                    [&seen, label](const QVariant &value) { seen << label + "=" + value.toString(); });
        };
        record(first, "first");
        record(second, "second");
        record(third, "third");
        first.setName("a");
        gone->setName("a");
        second.setName("a");
        third.setName("a");

        storage->onReceivedVariable("a", 1);
        QCOMPARE(seen, (QStringList{"first=1", "second=1", "third=1"}));

        seen.clear();
        gone.reset();
        Variable fourth;
        record(fourth, "fourth");
        fourth.setName("a");
        storage->onReceivedVariable("a", 2);
        QCOMPARE(seen, (QStringList{"first=2", "second=2", "third=2", "fourth=2"}));
    }

    // A binding that runs during delivery may delete a later element of the same name or name a
    // new one. The deleted one must not be reached, and the new one waits for the next delivery.
    void deliverySkipsElementsThatABindingDestroysOrCreates()
    {
        auto first = std::make_unique<Variable>();
        // A raw pointer, since the handler deletes it and nulls the pointer to show it is gone.
        auto *doomed = new Variable;
        std::unique_ptr<Variable> late;
        first->setName("a");
        doomed->setName("a");
        connect(first.get(), &Variable::valueChanged, first.get(), [&] {
            // Lets the handler act only on the first delivery. On the second, late already exists
            // and must just receive 2.
            if (late)
                return;
            delete doomed;
            doomed = nullptr;
            late = std::make_unique<Variable>();
            late->setName("a");
        });

        storage->onReceivedVariable("a", 1);
        QVERIFY(!doomed);
        QVERIFY(late);
        QVERIFY(!late->value().isValid());
        QCOMPARE(late->state(), Variable::STATE_EMPTY);

        storage->onReceivedVariable("a", 2);
        QCOMPARE(late->value(), QVariant(2));
    }

    // Every destroyed element announces its name, the unnamed one with "". Locals die in reverse
    // order, so "gone" comes before "".
    void destroyedElementsAreAnnouncedAndNoLongerReached()
    {
        {
            Variable unnamed;
            Variable named;
            named.setName("gone");
        }
        QCOMPARE(firstArguments(*deleted), (QStringList{"gone", ""}));
        // Nothing is registered under this name any more, so the delivery finds no element.
        storage->onReceivedVariable("gone", 1); // must not touch the destroyed element
    }

    // One entry per living named element, with duplicates kept and unnamed elements left out.
    void registeredNamesCountEveryLivingElement()
    {
        // What a new connection is told of the elements of a page that is still going away.
        QVERIFY(storage->registeredNames().isEmpty());
        Variable unnamed;
        Variable first;
        Variable second;
        Variable other;
        first.setName("shared");
        second.setName("shared");
        other.setName("other");
        QStringList names = storage->registeredNames();
        // Sorted because the order of registeredNames is not part of the check.
        names.sort();
        QCOMPARE(names, (QStringList{"other", "shared", "shared"}));
    }

    void qmlWritesCarryTheNameKnownAtTheTime()
    {
        // Registers under the module and version that the QML text imports.
        qmlRegisterType<Variable>("KvGUI", 5, 0, "Variable");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\n"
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
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVariant dirty;
        // run() returns whether the element is dirty after writing undefined, and that value is
        // checked last.
        QMetaObject::invokeMethod(root.get(), "run", Q_RETURN_ARG(QVariant, dirty));

        // A write before the name carries the empty name (the connection drops it); writing
        // undefined stays local.
        QStringList sent;
        // Each emission is shown as name=value. The unnamed element's write before it got "y"
        // gives "=2", and the undefined write adds nothing.
        for (const QList<QVariant> &arguments : *changed)
            sent << arguments.at(0).toString() + "=" + arguments.at(1).toString();
        QCOMPARE(sent, (QStringList{"x=1", "=2"}));
        QStringList registered = firstArguments(*created);
        // Sorted because the order in which the two elements get their names is not checked.
        registered.sort();
        QCOMPARE(registered, (QStringList{"x", "y"}));
        QVERIFY(dirty.toBool());
    }
};

KVGUI_SYSTEM_TEST_MAIN(VariableTest)
#include "variable_test.moc"
