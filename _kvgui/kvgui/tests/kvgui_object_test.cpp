// The KvGUI object: communication counters, status, delayed alarm, authorization states, the
// last log line, the lazily created profile manager and the reset, under a plain application
// object.
#include "TestSupport.h"

#include "kvgui/Defs.h"
#include "kvgui/KvGUI.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

using kvgui::Connection;
using kvgui::KvGUI;

namespace {

// Every signal of the object, by name, in the order emitted.
class SignalJournal : public QObject {
public:
    // Walks the meta-object from methodOffset() up, so only the signals KvGUI's own class declares
    // get a spy; those inherited from its base classes are left out. Each spy is stored under the
    // signal's name, in declaration order.
    explicit SignalJournal(KvGUI &kvGui)
    {
        const QMetaObject *meta = kvGui.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray name = method.name();
            // QSignalSpy is a QObject and can be neither copied nor moved, so each one is held
            // through a unique_ptr to let the vector grow.
            spies.emplace_back(name, std::make_unique<QSignalSpy>(&kvGui, method));
        }
    }
    /// How often each signal was emitted since the last call.
    QMap<QByteArray, int> take()
    {
        // Only signals that fired get an entry. Comparing the result with a whole Counts map
        // therefore also proves that no other signal was emitted.
        QMap<QByteArray, int> result;
        for (auto &[name, spy] : spies) {
            if (!spy->isEmpty())
                result[name] = spy->count();
            // Clearing every spy, fired or not, makes the next take() count only what happens
            // after this call.
            spy->clear();
        }
        return result;
    }

private:
    // One spy per signal of the KvGUI, filled once by the constructor.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
};

using Counts = QMap<QByteArray, int>;

} // namespace

// Each case builds its own KvGUI on the stack, over a fresh temporary base directory set up by
// init().
class KvGuiObjectTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kvgui::testing::TemporaryBase> base;

private slots:
    // A new TemporaryBase per case. cleanup() releases it before the next init() makes another.
    void init() { base = std::make_unique<kvgui::testing::TemporaryBase>(); }
    void cleanup() { base.reset(); }

    void startsWithNothingKnown()
    {
        KvGUI kvGui;
        QCOMPARE(kvGui.lastCommunicationStatus(), KvGUI::COMMUNICATIONSTATUS_NOTREAD);
        QCOMPARE(kvGui.numberOfCommunicationErrors(), 0u);
        QCOMPARE(kvGui.numberOfCommunicationSuccesses(), 0u);
        // Read through the property system, so the check also proves that each stamp is exposed as
        // a QDateTime, and that it is null before any outcome.
        for (const char *stamp : {"lastCommunicationErrorDT", "lastCommunicationSuccessDT"}) {
            const QVariant value = kvGui.property(stamp);
            QCOMPARE(value.metaType(), QMetaType::fromType<QDateTime>());
            QVERIFY(value.toDateTime().isNull());
        }
        QVERIFY(!kvGui.communicationAlarm());
        // The default delay before a run of failures raises the alarm: 10 seconds.
        QCOMPARE(kvGui.alarmDelaySec(), 10u);
        for (KvGUI::AuthorizationStatus status : {kvGui.authorized(), kvGui.canRead(), kvGui.canWrite()})
            QCOMPARE(status, KvGUI::AUTHORIZATIONSTATUS_NOT_KNOWN);
        QCOMPARE(kvGui.version(), QStringLiteral("5.0.0.0"));
        QCOMPARE(kvGui.property("fullScreenLocked"), QVariant(false));
        QVERIFY(!kvGui.isUserProfileLoaded());
    }

    void outcomesCountStampAndMoveTheStatus()
    {
        KvGUI kvGui;
        SignalJournal journal(kvGui);
        // Sets authorized to GRANTED, so the failure below has a known state to reset. The take()
        // that follows drops these signals, so the next comparison counts only the failure.
        kvGui.onAuthorized(true);
        journal.take();

        // The first failure of a run: the rights are unknown again (said even when they were
        // already), the status becomes an error and the alarm timer starts.
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, false);
        // communicationAlarmChanged is absent: the 10-second delay has not passed, so the alarm
        // has not risen yet.
        QCOMPARE(journal.take(), Counts({{"lastCommunicationErrorDTChanged", 1},
                                         {"numberOfCommunicationErrorsChanged", 1},
                                         {"authorizedChanged", 1},
                                         {"canReadChanged", 1},
                                         {"canWriteChanged", 1},
                                         {"lastCommunicationStatusChanged", 1}}));
        QCOMPARE(kvGui.authorized(), KvGUI::AUTHORIZATIONSTATUS_NOT_KNOWN);
        QCOMPARE(kvGui.lastCommunicationStatus(), KvGUI::COMMUNICATIONSTATUS_ERROR);
        QVERIFY(kvGui.lastCommunicationErrorDT().toDateTime().isValid());

        // Further failures only count and stamp.
        kvGui.communicationStatusChanged(Connection::OPERATION_SET, false);
        QCOMPARE(journal.take(),
                 Counts({{"lastCommunicationErrorDTChanged", 1}, {"numberOfCommunicationErrorsChanged", 1}}));
        // One GET failure and one SET failure: 2.
        QCOMPARE(kvGui.numberOfCommunicationErrors(), 2u);

        // A success after errors moves the status to SUCCESS. No alarm signal follows, because the
        // alarm never rose.
        kvGui.communicationStatusChanged(Connection::OPERATION_DESC, true);
        QCOMPARE(journal.take(), Counts({{"lastCommunicationSuccessDTChanged", 1},
                                         {"numberOfCommunicationSuccessesChanged", 1},
                                         {"lastCommunicationStatusChanged", 1}}));
        QCOMPARE(kvGui.lastCommunicationStatus(), KvGUI::COMMUNICATIONSTATUS_SUCCESS);

        // A success while the status is success changes the counter and the stamp only.
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, true);
        QCOMPARE(journal.take(), Counts({{"lastCommunicationSuccessDTChanged", 1},
                                         {"numberOfCommunicationSuccessesChanged", 1}}));
        QCOMPARE(kvGui.numberOfCommunicationSuccesses(), 2u);
        // Successes leave the error counter alone: still the 2 from above.
        QCOMPARE(kvGui.numberOfCommunicationErrors(), 2u);
    }

    void theAlarmRisesAfterTheDelayAndFallsWithASuccess()
    {
        KvGUI kvGui;
        // A delay of 0 lets the alarm fire on the next pass of the event loop instead of after 10
        // s.
        kvGui.setAlarmDelaySec(0);
        QSignalSpy alarm(&kvGui, &KvGUI::communicationAlarmChanged);
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, false);
        // Right after the failure the alarm is still down. It rises only when the timer fires.
        QVERIFY(!kvGui.communicationAlarm());
        // A delay of 0: at the next pass of the event loop.
        QVERIFY(alarm.wait(1000));
        // The signal's first argument carries the new alarm value.
        QCOMPARE(alarm.takeFirst().at(0), QVariant(true));

        kvGui.communicationStatusChanged(Connection::OPERATION_GET, true);
        // The success lowers the alarm at once: the count is already 1 without waiting.
        QCOMPARE(alarm.count(), 1);
        QCOMPARE(alarm.takeFirst().at(0), QVariant(false));
        QVERIFY(!kvGui.communicationAlarm());
    }

    void aSuccessBeforeTheDelayKeepsTheAlarmDown()
    {
        KvGUI kvGui;
        kvGui.setAlarmDelaySec(0);
        QSignalSpy alarm(&kvGui, &KvGUI::communicationAlarmChanged);
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, false);
        // The success comes before the event loop runs, so the 0-second timer is stopped first.
        // The 20 ms wait gives it a chance to fire, and the count of 0 proves it did not.
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, true);
        QTest::qWait(20);
        QCOMPARE(alarm.count(), 0);

        // A run of failures keeps the timer of its first one: the second does not restart it.
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, false);
        // Worked case: if the second failure restarted the timer with this 3600 s delay, the 1000
        // ms wait below would time out. The alarm rises only because the first failure's 0 s timer
        // is still the one running.
        kvGui.setAlarmDelaySec(3600);
        kvGui.communicationStatusChanged(Connection::OPERATION_GET, false);
        QVERIFY(alarm.wait(1000));
        QVERIFY(kvGui.communicationAlarm());
    }

    void accessReportsSetTheRightState_data()
    {
        // DESC and GET both set canRead, and SET sets canWrite. The OPERATION_NUM row expects no
        // change, so its status of 0 is never compared.
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<int>("status");
        QTest::newRow("describe granted") << int(Connection::OPERATION_DESC) << true << QByteArray("canRead")
                                          << int(KvGUI::AUTHORIZATIONSTATUS_GRANTED);
        QTest::newRow("get denied") << int(Connection::OPERATION_GET) << false << QByteArray("canRead")
                                    << int(KvGUI::AUTHORIZATIONSTATUS_DENIED);
        QTest::newRow("set granted") << int(Connection::OPERATION_SET) << true << QByteArray("canWrite")
                                     << int(KvGUI::AUTHORIZATIONSTATUS_GRANTED);
        QTest::newRow("set denied") << int(Connection::OPERATION_SET) << false << QByteArray("canWrite")
                                    << int(KvGUI::AUTHORIZATIONSTATUS_DENIED);
        QTest::newRow("salt request") << int(Connection::OPERATION_NUM) << true << QByteArray() << 0;
    }
    void accessReportsSetTheRightState()
    {
        QFETCH(int, operation);
        QFETCH(bool, granted);
        QFETCH(QByteArray, changed);
        QFETCH(int, status);
        KvGUI kvGui;
        SignalJournal journal(kvGui);
        // Reported twice with the same value: expecting exactly one Changed signal proves that the
        // repeat emits nothing.
        kvGui.onAccessGranted(Connection::Operation(operation), granted);
        kvGui.onAccessGranted(Connection::Operation(operation), granted);
        // authorized is never touched by access reports, so it stays NOT_KNOWN in every row. The
        // property that did not change stays NOT_KNOWN as well.
        for (const char *property : {"canRead", "canWrite", "authorized"}) {
            const int expected = property == changed ? status : int(KvGUI::AUTHORIZATIONSTATUS_NOT_KNOWN);
            QCOMPARE(kvGui.property(property).toInt(), expected);
        }
        QCOMPARE(journal.take(), changed.isEmpty() ? Counts() : Counts({{changed + "Changed", 1}}));
    }

    void authorizationIsSignalledOnChange()
    {
        KvGUI kvGui;
        QSignalSpy spy(&kvGui, &KvGUI::authorizedChanged);
        // The first false moves NOT_KNOWN to DENIED, the second false is no change and emits
        // nothing, and true moves to GRANTED: 2 signals.
        for (bool authorized : {false, false, true})
            kvGui.onAuthorized(authorized);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<KvGUI::AuthorizationStatus>(), KvGUI::AUTHORIZATIONSTATUS_DENIED);
        QCOMPARE(kvGui.authorized(), KvGUI::AUTHORIZATIONSTATUS_GRANTED);
    }

    void alarmDelayFollowsTheSetterRule()
    {
        KvGUI kvGui;
        // Runs the shared setter check from TestSupport with the value 12 and the
        // alarmDelaySecChanged notifier.
        kvgui::testing::checkSetterRule(kvGui, {"alarmDelaySec", 12u, "alarmDelaySecChanged"});
    }

    void lastLogLineIsShownOnChange()
    {
        KvGUI kvGui;
        QSignalSpy spy(&kvGui, &KvGUI::lastLogMsgChanged);
        // The same text twice emits once. A null message keeps the last line in place instead of
        // clearing it, so one signal in all.
        kvGui.setLastLogMsg("zażółć");
        kvGui.setLastLogMsg("zażółć");
        kvGui.setLastLogMsg(nullptr);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(kvGui.lastLogMsg(), QStringLiteral("zażółć"));
    }

    void qmlLinesGoToTheLogAtTheirLevel()
    {
        kvgui::testing::LogRecorder log;
        KvGUI kvGui;
        // The log line carries the level letter and a "(QML)" prefix before the text. The second
        // match leaves out the prefix part so that it checks only the level and the text.
        kvGui.log(KvGUI::LOGLEVEL_WARNING, QStringLiteral("pressure ż"));
        kvGui.log(KvGUI::LOGLEVEL_TRACELO, QStringLiteral("fine"));
        QCOMPARE(log.matching(common::LogLevel::Warning, " W  (QML) pressure ż").size(), 1);
        QCOMPARE(log.matching(common::LogLevel::TraceLo, "(QML) fine").size(), 1);
        // The QML level names the same numbers as the log's.
        QCOMPARE(int(KvGUI::LOGLEVEL_CRITICAL), int(common::LogLevel::Critical));
    }

    void theProfileManagerIsCreatedOnFirstUse()
    {
        // The profile is written before KvGUI exists, so the manager's first read finds it.
        kvgui::testing::writeFile(kvgui::testing::profileFolder("home") + "/profcfg.qml",
                                  "import KvGUI\nProfileConfig {\n  kvServerHostName: \"h\"\n}\n");
        KvGUI kvGui;
        QSignalSpy spy(&kvGui, &KvGUI::profilesManagerChanged);
        kvgui::profiles::ProfilesManager *manager = kvGui.profilesManager();
        QVERIFY(manager);
        // A second call returns the same object and announces nothing: one signal only.
        QCOMPARE(kvGui.profilesManager(), manager);
        QCOMPARE(spy.count(), 1);
        QVERIFY(manager->findProfile("home"));
        // C++ ownership keeps a QML engine that receives the pointer from deleting it.
        QCOMPARE(QJSEngine::objectOwnership(manager), QJSEngine::CppOwnership);
    }

    void theLanguageManagerIsCreatedOnFirstUseAndReleasedByTheReset()
    {
        KvGUI kvGui;
        QSignalSpy spy(&kvGui, &KvGUI::langMangerChanged);
        QPointer<kvgui::lang::LangManager> manager = kvGui.langManager();
        QVERIFY(manager);
        // The property returns the same object as the getter.
        QCOMPARE(kvGui.property("langManager").value<kvgui::lang::LangManager *>(), manager.data());
        // Told once, from the event loop (not inside the read that made it).
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<kvgui::lang::LangManager *>(), manager.data());
        QCOMPARE(QJSEngine::objectOwnership(manager), QJSEngine::CppOwnership);

        // The reset deletes the manager synchronously: the QPointer is already null, and the null
        // announcement is emitted at once, with no waiting.
        kvGui.resetApplication();
        QVERIFY(!manager);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<kvgui::lang::LangManager *>(), nullptr);
        // The next read makes a new one.
        QVERIFY(kvGui.langManager());
        QTRY_COMPARE(spy.count(), 3);
    }

    void theApplicationManagerIsCreatedOnFirstUseAfterTheProfileManager()
    {
        KvGUI kvGui;
        QStringList order;
        // Each lambda records a name for a non-null manager and "-" for null, so `order` holds the
        // sequence of announcements.
        connect(&kvGui, &KvGUI::profilesManagerChanged, this, [&order](auto *m) { order << (m ? "profiles" : "-"); });
        connect(&kvGui, &KvGUI::appMangerChanged, this, [&order](auto *m) { order << (m ? "apps" : "-"); });
        // Asking for the application manager alone also creates the profile manager, which is
        // announced first.
        kvgui::apps::AppManager *manager = kvGui.appManager();
        QVERIFY(manager);
        QCOMPARE(kvGui.appManager(), manager);
        QCOMPARE(kvGui.property("appManager").value<kvgui::apps::AppManager *>(), manager);
        // Announced from the event loop, after the profile manager.
        QTRY_COMPARE(order, (QStringList{"profiles", "apps"}));
        QCOMPARE(QJSEngine::objectOwnership(manager), QJSEngine::CppOwnership);
        // A new application manager is not running until start() is called.
        QVERIFY(!manager->isRunning());

        // The reset lets the application manager go first, and with it its discovery thread.
        QPointer<kvgui::apps::AppManager> watched(manager);
        // Started before the reset, so the reset has to stop a running manager. Both managers then
        // announce null, and the watched pointer shows the application manager was deleted.
        manager->start();
        order.clear();
        kvGui.resetApplication();
        QVERIFY(watched.isNull());
        QCOMPARE(order, (QStringList{"-", "-"}));
    }

    void resetRemovesProfilesAndLanguages()
    {
        kvgui::testing::writeFile(kvgui::testing::profileFolder("home") + "/profcfg.qml",
                                  "import KvGUI\nProfileConfig {\n}\n");
        kvgui::testing::writeFile(kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm", "qm");
        KvGUI kvGui;
        // The profile manager exists before the spy is made, so only the reset's announcement is
        // counted.
        kvGui.profilesManager();
        QSignalSpy spy(&kvGui, &KvGUI::profilesManagerChanged);
        kvGui.resetApplication();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<kvgui::profiles::ProfilesManager *>(), nullptr);
        // The profile and language folders are gone as soon as the reset returns, while the base
        // directory itself stays.
        QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath()));
        QVERIFY(!QFileInfo::exists(kvgui::getLanguagesDirectoryPath()));
        QVERIFY(QFileInfo::exists(kvgui::getBaseDirectoryPath()));
        // Deleted in the background, to the last file.
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
        QCOMPARE(QDir(kvgui::getBaseDirectoryPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(QStringLiteral("kvgui-")),
                 QStringList());
        // A new manager reads what is left: nothing.
        QVERIFY(!kvGui.profilesManager()->findProfile("home"));
    }
};

KVGUI_TEST_MAIN(KvGuiObjectTest)
#include "kvgui_object_test.moc"
