// The list models of applications, services and projects, and the manager's selection over
// them (fed by hand here; the discovery thread is tested in appmanager_netns_test).
#include "AppRecords.h"
#include "TestSupport.h"

#include "kvgui/Apps/AppManager.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QSignalSpy>

using kvgui::apps::AppInfoPtr;
using kvgui::apps::AppInfosPtr;
using kvgui::apps::AppListModel;
using kvgui::apps::AppManager;
using kvgui::apps::ServiceInfo;
using kvgui::apps::ServicesListModel;
using kvgui::apps::UserProjectInfoPtr;
using kvgui::apps::UserProjectInfos;
using kvgui::apps::UserProjectListModel;
using kvgui::testing::ageApp;
using kvgui::testing::listOf;
using kvgui::testing::LogRecorder;
using kvgui::testing::makeApp;
using kvgui::testing::ServiceRecord;
using kvgui::testing::uids;

namespace {

// An age past the list model's expiry: an entry aged this long is removed on the next update,
// while one aged 9 seconds (see silentApplicationsExpireOneRowAtATime) stays listed.
constexpr auto old = std::chrono::seconds(11);

/// Row announcements of a model as "+first-last" and "-first-last", in order.
class RowLog : public QStringList {
public:
    // Each announcement is appended in emission order, so a test can compare the exact sequence,
    // for example an insertion before a removal; tests clear() it between steps to look at one
    // update alone.
    explicit RowLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) { *this << QStringLiteral("+%1-%2").arg(first).arg(last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) { *this << QStringLiteral("-%1-%2").arg(first).arg(last); });
    }
};

/// A model that hands out indexes of any row, also those outside its rows.
template <typename Model>
class AnyRow : public Model {
public:
    // createIndex is protected in QAbstractItemModel, and index() of a list model gives an invalid
    // index for a row outside its rows; this exposes indexes for row -1 or the row count, so
    // data() itself has to reject them.
    QModelIndex rowIndex(int row) const { return this->createIndex(row, 0); }
};

UserProjectInfos projects(std::initializer_list<const char *> names)
{
    UserProjectInfos result;
    for (const char *name : names)
        result << UserProjectInfoPtr::create(name, QStringLiteral("http://h/%1.zip").arg(name), "1.0", "a", "t",
                                             "http://h/d.xml", "c");
    return result;
}

} // namespace

// Each test builds its own models or manager and fills them through updateModel or the
// updatedModel signal, with records aged by ageApp to force expiry.
class AppListModelsTest : public QObject {
    Q_OBJECT

private slots:
    // Only the exact pair "kvprotocol" and "1.0" is accepted: the protocol is compared with its
    // case, and the version as exact text, so "1.0.0" is rejected.
    void onlyApplicationsSpeakingKvprotocol10AreAdded_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("added");
        QTest::newRow("kvprotocol 1.0") << "kvprotocol" << "1.0" << true;
        QTest::newRow("kvprotocol 1.1 only") << "kvprotocol" << "1.1" << false;
        QTest::newRow("version text 1.0.0") << "kvprotocol" << "1.0.0" << false;
        QTest::newRow("protocol in capitals") << "KVPROTOCOL" << "1.0" << false;
        QTest::newRow("another protocol") << "modbus" << "1.0" << false;
    }
    void onlyApplicationsSpeakingKvprotocol10AreAdded()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, version);
        QFETCH(bool, added);
        AppListModel model;
        // The tester checks the model's consistency on every change it announces, and reports
        // failures through QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // An entry aged past expiry before the real update, so that update also expires it and the
        // compared list holds u1 or nothing.
        const AppInfoPtr expired = makeApp("expired");
        model.updateModel(listOf({expired}));
        ageApp(*expired, old);

        model.updateModel(listOf({makeApp("u1", "10.0.0.5",
                                          {ServiceRecord{"http", "1.1", "80"},
                                           ServiceRecord{protocol.toStdString(), version.toStdString()}})}));
        // Expiry runs whether or not anything was added.
        QCOMPARE(uids(model), added ? QStringList{"u1"} : QStringList{});
    }

    void aMergeKeepsUnchangedRowsAndMovesChangedOnesToTheEnd()
    {
        // The merge keys rows by uid: an identical record keeps its row object, and a changed one
        // is appended before the stale row is removed.
        AppListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const AppInfoPtr a = makeApp("a");
        const AppInfoPtr b = makeApp("b");
        RowLog rows(model);
        // Two identical replies in one result (two interfaces) give one row, in one insertion.
        model.updateModel(listOf({a, b, makeApp("a")}));
        QCOMPARE(uids(model), (QStringList{"a", "b"}));
        QCOMPARE(rows, QStringList{"+0-1"});

        // Answering again unchanged (another version text alone counts as unchanged) keeps the
        // row and its old text, and renews its last-seen time.
        ageApp(*a, std::chrono::seconds(8));
        rows.clear();
        model.updateModel(listOf({makeApp("a", "10.0.0.5", {ServiceRecord()}, "9.9.9.9"), b}));
        QCOMPARE(rows, QStringList{});
        QCOMPARE(model.at(0), a);
        QCOMPARE(model.data(model.index(0), AppListModel::VersionRole).toString(), "1.0.0.0");
        // a was aged 8 seconds just before, so being seen within the last 2 seconds proves the
        // unchanged answer renewed its time.
        QVERIFY(a->seenAfter(ServiceInfo::Clock::now() - std::chrono::seconds(2)));

        // A changed credentials status: appended anew, the old row removed in the same update.
        LogRecorder log;
        rows.clear();
        // Only the credentials status differs from the listed a, and that is enough to count as
        // changed.
        const AppInfoPtr denied = makeApp("a", "10.0.0.5", {{"kvprotocol", "1.0", "4100", ServiceInfo::CS_DENIED}});
        model.updateModel(listOf({denied, b}));
        QCOMPARE(uids(model), (QStringList{"b", "a"}));
        QCOMPARE(model.at(1), denied);
        // With rows a, b, the new record is inserted at row 2 before the old a at row 0 goes, so
        // the model briefly holds three rows and ends as b, a.
        QCOMPARE(rows, (QStringList{"+2-2", "-0-0"}));
        QCOMPARE(log.matching(common::LogLevel::Debug, "AppListModel: removing old duplicated apps a (10.0.0.5)").size(), 1);
        QCOMPARE(log.matching(common::LogLevel::Debug, "AppListModel: adding a (10.0.0.5)").size(), 1);
        // The test checks that a row added to the model is left owned by C++ for any QML engine,
        // so a JavaScript garbage collection never deletes an object the shared pointer still
        // holds.
        QCOMPARE(QJSEngine::objectOwnership(denied.data()), QJSEngine::CppOwnership);
    }

    void silentApplicationsExpireOneRowAtATime()
    {
        AppListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const AppInfoPtr a = makeApp("a");
        const AppInfoPtr b = makeApp("b");
        const AppInfoPtr c = makeApp("c");
        model.updateModel(listOf({a, b, c}));
        ageApp(*a, old);
        ageApp(*c, old);
        ageApp(*b, std::chrono::seconds(9));
        RowLog rows(model);
        LogRecorder log;
        // An empty but non-null result adds nothing and only expires. With rows a, b, c, a goes
        // from row 0 first, and c, shifted down from row 2, then goes from row 1.
        model.updateModel(AppInfosPtr::create());
        QCOMPARE(uids(model), QStringList{"b"});
        QCOMPARE(rows, (QStringList{"-0-0", "-1-1"}));
        // One debug line for each removed application.
        QCOMPARE(log.matching(common::LogLevel::Debug, "AppListModel: removing not responding apps ").size(), 2);

        // A null result without clearing only expires.
        ageApp(*b, old);
        // b is now old as well; a null result with no clearing still runs expiry and empties the
        // model.
        model.updateModel(AppInfosPtr());
        QCOMPARE(model.rowCount(), 0);
    }

    void forcedClearingRemovesEveryRowInOneAnnouncement()
    {
        AppListModel model;
        model.updateModel(listOf({makeApp("a"), makeApp("b"), makeApp("c")}));
        RowLog rows(model);
        LogRecorder log;
        // The second argument forces clearing: all three rows go in one removal, 0 to 2, and a
        // single log line gives the count.
        model.updateModel(AppInfosPtr(), true);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(rows, QStringList{"-0-2"});
        QCOMPARE(log.matching(common::LogLevel::Debug, "AppListModel - removing all items - 3").size(), 1);
        // Clearing an already empty model announces no removal at all, so the log keeps its one
        // entry.
        model.updateModel(AppInfosPtr(), true);
        QCOMPARE(rows.size(), 1);
    }

    void rolesReadTheEntriesProperties()
    {
        AppListModel apps;
        const AppInfoPtr app = makeApp("u1", "10.0.0.5", {ServiceRecord{"http", "1.1", "80", ServiceInfo::CS_UNKNOWN},
                                                          ServiceRecord{"kvprotocol", "1.0", "4100"}});
        // The http service has an unknown credentials status, so the kvprotocol service at index 1
        // is chosen, as the BestServiceRole check below confirms.
        app->selectBestService();
        app->serviceInfos().at(1)->setWanHostName("plant.example.com");
        app->serviceInfos().at(1)->setWanTcpPort("14100");
        app->serviceInfos().at(1)->setUserProjectInfos(projects({"one", "two"}));
        // u0 never had selectBestService called, so its BestServiceRole reads as a null pointer.
        apps.updateModel(listOf({makeApp("u0"), app}));

        const QHash<int, QByteArray> appRoles = apps.roleNames();
        // Roles start at 257, one past Qt::UserRole; the seven application roles run from 257 to
        // 263.
        QCOMPARE(appRoles.value(257), "type");
        QCOMPARE(appRoles.value(263), "serviceInfos");
        QCOMPARE(appRoles.size(), 7);
        // Roles are looked up by name, as QML uses them.
        QCOMPARE(apps.data(apps.index(1), apps.roleNames().key("ip")).toString(), "10.0.0.5");
        QCOMPARE(apps.data(apps.index(1), AppListModel::BestServiceRole).value<ServiceInfo *>(),
                 app->serviceInfos().at(1).data());
        QCOMPARE(apps.data(apps.index(0), AppListModel::BestServiceRole).value<ServiceInfo *>(), nullptr);

        ServicesListModel services;
        services.setApp(app);
        QCOMPARE(services.roleNames().value(257), "tcpPort");
        QCOMPARE(services.roleNames().value(261), "credentialsStatus");
        QCOMPARE(services.roleNames().value(263), "wanTcpPort");
        const QVariant status = services.data(services.index(0), ServicesListModel::CredentialsStatusRole);
        // The status comes back as the enum's own meta type, not as a plain int.
        QCOMPARE(status.metaType(), QMetaType::fromType<ServiceInfo::CredentialsStatus>());
        QCOMPARE(status.value<ServiceInfo::CredentialsStatus>(), ServiceInfo::CS_UNKNOWN);
        QCOMPARE(services.data(services.index(1), ServicesListModel::WanHostNameRole).toString(), "plant.example.com");
        QCOMPARE(services.data(services.index(1), ServicesListModel::WanTcpPortRole).toString(), "14100");
        QCOMPARE(services.data(services.index(0), ServicesListModel::ProtocolRole).toString(), "http");

        UserProjectListModel projectList;
        projectList.setService(app->serviceInfos().at(1));
        // The project list has six roles, 257 to 262.
        QCOMPARE(projectList.roleNames().size(), 6);
        QCOMPARE(projectList.roleNames().value(262), "descFileUrl");
        QCOMPARE(projectList.data(projectList.index(1), UserProjectListModel::NameRole).toString(), "two");
        QCOMPARE(projectList.data(projectList.index(1), UserProjectListModel::UrlRole).toString(), "http://h/two.zip");
    }

    void outOfRangeReadsAreInvalidAndNamed_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        // 256 is Qt::UserRole itself, one below the first role of every model.
        QTest::newRow("role 256") << 0 << 256;
        QTest::newRow("role past the last") << 0 << 264;
        QTest::newRow("row -1") << -1 << 257;
        // With one application, one service and one project, row 1 equals each model's row count.
        QTest::newRow("row count") << 1 << 257;
    }
    void outOfRangeReadsAreInvalidAndNamed()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        AnyRow<AppListModel> apps;
        const AppInfoPtr app = makeApp("u1");
        apps.updateModel(listOf({app}));
        // Projects are set after the update, on the shared service object that the other models
        // read.
        app->serviceInfos().first()->setUserProjectInfos(projects({"one"}));
        AnyRow<ServicesListModel> services;
        services.setApp(app);
        AnyRow<UserProjectListModel> projectList;
        projectList.setService(app->serviceInfos().first());
        // The last role of the project list is 262.
        const int projectRole = role == 264 ? 263 : role;

        // qDebug writes a blank after every piece.
        const auto message = [row](const char *model, int role, const char *end) {
            // Model name, role and row as the models print them; the project list passes " out of
            // range" with its own leading blank, so two blanks come before that text.
            return QStringLiteral("%1::data() - role  %2  or index  %3 %4").arg(model).arg(role).arg(row).arg(end);
        };
        // Each expected debug line is declared before its call; the read must also return an
        // invalid QVariant.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message("AppListModel", role, "out of range")));
        QVERIFY(!apps.data(apps.rowIndex(row), role).isValid());
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message("ServicesListModel", role, "out of range")));
        QVERIFY(!services.data(services.rowIndex(row), role).isValid());
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message("UserProjectListModel", projectRole, " out of range")));
        QVERIFY(!projectList.data(projectList.rowIndex(row), projectRole).isValid());

        // With no application, data() reports the missing application rather than the range, even
        // for an index of an empty model.
        services.setApp(AppInfoPtr());
        QTest::ignoreMessage(QtDebugMsg, "ServicesListModel::data() - no app info ");
        QVERIFY(!services.data(services.index(0), 257).isValid());
    }

    void servicesOfAnotherApplicationAreNotFound()
    {
        const AppInfoPtr app = makeApp("a", "10.0.0.5", {ServiceRecord(), ServiceRecord{"http", "1.1", "80"}});
        const AppInfoPtr other = makeApp("b");
        ServicesListModel services;
        QAbstractItemModelTester tester(&services, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Before any application is set, even its own service is not found.
        QCOMPARE(services.indexOf(app->serviceInfos().first().data()), -1);
        RowLog rows(services);
        services.setApp(app);
        QCOMPARE(services.indexOf(app->serviceInfos().at(1).data()), 1);
        // A service object of another application gives -1, not a row.
        QCOMPARE(services.indexOf(other->serviceInfos().first().data()), -1);
        // The same application again: every row goes and comes back.
        services.setApp(app);
        // Setting the same application removes rows 0 to 1 and inserts them again.
        QCOMPARE(rows, (QStringList{"+0-1", "-0-1", "+0-1"}));
        services.setApp(AppInfoPtr());
        QCOMPARE(services.rowCount(), 0);
        QCOMPARE(services.indexOf(app->serviceInfos().first().data()), -1);
    }

    void selectingAnApplicationSelectsItsBestServiceAndShowsItsProjects()
    {
        AppManager manager;
        // Testers on all three models the manager owns, because a selection updates the service
        // and project lists in turn.
        QAbstractItemModelTester appsTester(manager.apps(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester servicesTester(manager.appSrvcs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester projectsTester(manager.srvcUpis(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first service has refused credentials, so selectBestService picks the second, which
        // also holds the projects.
        const AppInfoPtr app = makeApp("a", "10.0.0.5", {{"kvprotocol", "1.0", "4100", ServiceInfo::CS_DENIED},
                                                         ServiceRecord{"kvprotocol", "1.0", "4101"}});
        app->serviceInfos().at(1)->setUserProjectInfos(projects({"one", "two"}));
        app->selectBestService();
        // "first" fills row 0, so the application under test is at row 1.
        manager.apps()->updateModel(listOf({makeApp("first"), app}));

        QStringList signalOrder;
        // Each slot logs its signal in order; index signals are logged with their value, pointer
        // signals as "x" or "null".
        const auto record = [&signalOrder](const char *name) {
            return [&signalOrder, name](auto value) {
                // The index signals carry an int and the others a pointer, so the logging branches
                // at compile time on the argument type.
                if constexpr (std::is_same_v<decltype(value), int>)
                    signalOrder << QStringLiteral("%1(%2)").arg(name).arg(value);
                else
                    signalOrder << QStringLiteral("%1(%2)").arg(QLatin1String(name), value ? QLatin1String("x") : QLatin1String("null"));
            };
        };
        connect(&manager, &AppManager::appChanged, this, record("app"));
        connect(&manager, &AppManager::appIdxChanged, this, record("appIdx"));
        connect(&manager, &AppManager::svcChanged, this, record("svc"));
        connect(&manager, &AppManager::upiChanged, this, record("upi"));
        connect(&manager, &AppManager::upiIdxChanged, this, record("upiIdx"));

        manager.selectApplication(1);
        QCOMPARE(manager.app(), app.data());
        QCOMPARE(manager.svc(), app->serviceInfos().at(1).data());
        QCOMPARE(manager.appSrvcs()->rowCount(), 2);
        QCOMPARE(manager.srvcUpis()->data(manager.srvcUpis()->index(1), UserProjectListModel::NameRole).toString(), "two");
        // Selecting clears the project twice and the service once, even when nothing was selected,
        // then sets the application and its index. It clears the project once more before
        // announcing the best service.
        QCOMPARE(signalOrder, (QStringList{"upi(null)", "upiIdx(-1)", "upi(null)", "upiIdx(-1)", "svc(null)",
                                           "app(x)", "appIdx(1)", "upi(null)", "upiIdx(-1)", "svc(x)"}));

        signalOrder.clear();
        manager.selectUserProject(1);
        QCOMPARE(manager.upi()->name(), "two");
        manager.selectUserProject(2);
        QCOMPARE(manager.upi(), nullptr);
        // Selecting row 1 announces the project and its index; row 2 lies past the two projects,
        // so only the index -1 is announced and the project goes without a signal.
        QCOMPARE(signalOrder, (QStringList{"upi(x)", "upiIdx(1)", "upiIdx(-1)"}));

        // Another service of the application: its (empty) project list.
        manager.selectService(0);
        QCOMPARE(manager.svc(), app->serviceInfos().at(0).data());
        QCOMPARE(manager.srvcUpis()->rowCount(), 0);
        // Row 5 lies past the two services, so no service is selected.
        manager.selectService(5);
        QCOMPARE(manager.svc(), nullptr);
    }

    void anApplicationOutOfRangeOrClearedLeavesNothingSelected()
    {
        AppManager manager;
        const AppInfoPtr app = makeApp("a");
        app->serviceInfos().first()->setUserProjectInfos(projects({"one"}));
        app->selectBestService();
        manager.apps()->updateModel(listOf({app}));
        manager.selectApplication(0);
        manager.selectUserProject(0);
        QVERIFY(manager.upi());

        // The application index and project index are spied on, and appChanged emissions are only
        // counted.
        QSignalSpy appIdx(&manager, &AppManager::appIdxChanged);
        QSignalSpy upiIdx(&manager, &AppManager::upiIdxChanged);
        auto appChanged = kvgui::testing::countEmissions(&manager, &AppManager::appChanged);
        // Row 1 lies past the single application, so everything below it is cleared as well.
        manager.selectApplication(1);
        QCOMPARE(manager.app(), nullptr);
        QCOMPARE(manager.svc(), nullptr);
        QCOMPARE(manager.upi(), nullptr);
        QCOMPARE(manager.appSrvcs()->rowCount(), 0);
        QCOMPARE(manager.srvcUpis()->rowCount(), 0);
        QCOMPARE(appIdx.takeFirst().at(0).toInt(), -1);
        // The application pointer drops to null with no appChanged emission at all; only the index
        // -1 is announced.
        QCOMPARE(*appChanged, 0);
        // Clearing goes through the project index twice, as when selecting.
        QCOMPARE(upiIdx.size(), 2);

        manager.selectApplication(0);
        QVERIFY(manager.svc());
        upiIdx.clear();
        appIdx.clear();
        // Clearing empties the list and announces the application index -1 once and the project
        // index twice.
        manager.clearApplications();
        QCOMPARE(manager.apps()->rowCount(), 0);
        QCOMPARE(manager.app(), nullptr);
        QCOMPARE(manager.svc(), nullptr);
        QCOMPARE(manager.srvcUpis()->rowCount(), 0);
        QCOMPARE(appIdx.size(), 1);
        QCOMPARE(appIdx.first().at(0).toInt(), -1);
        QCOMPARE(upiIdx.size(), 2);
    }

    // A cycle's result moves, replaces or removes rows; the selection stays on the chosen
    // application (by uid) while it is listed, a newer record of it chosen in its place, and
    // goes when the application is no longer listed. Listed first: x, a (selected), b.
    void theSelectionStaysOnItsApplicationThroughACycle_data()
    {
        QTest::addColumn<QStringList>("answering"); // "a'": a with its credentials refused
        QTest::addColumn<bool>("xExpires");
        QTest::addColumn<int>("row");               // of the selection afterwards, -1: none
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QList<int>>("announced");  // appIdxChanged
        // "a row before it expires": x, aged, is removed while a answers unchanged and moves to
        // row 0. "back at the same row number": a' is appended as x, a, b, a'. Then a and x are
        // removed, leaving b, a', and row 1 is announced even though the number is the one it had.
        QTest::newRow("answering unchanged") << QStringList{"x", "a", "b"} << false << 1 << false << QList<int>{};
        QTest::newRow("a row before it expires") << QStringList{"a", "b"} << true << 0 << false << QList<int>{0};
        QTest::newRow("replaced by a newer record") << QStringList{"x", "a'", "b"} << false << 2 << true << QList<int>{2};
        QTest::newRow("replaced, back at the same row number")
            << QStringList{"a'", "b"} << true << 1 << true << QList<int>{1};
        QTest::newRow("expired") << QStringList{"x", "b"} << false << -1 << false << QList<int>{-1};
    }
    void theSelectionStaysOnItsApplicationThroughACycle()
    {
        QFETCH(QStringList, answering);
        QFETCH(bool, xExpires);
        QFETCH(int, row);
        QFETCH(bool, replaced);
        QFETCH(QList<int>, announced);
        AppManager manager;
        const AppInfoPtr x = makeApp("x");
        const AppInfoPtr a = makeApp("a");
        const AppInfoPtr b = makeApp("b");
        for (const AppInfoPtr &app : {x, a, b})
            app->selectBestService();
        // The result goes through the manager's signal, so the check polls, running events, until
        // the rows arrive.
        emit manager.updatedModel(listOf({x, a, b}));
        QTRY_COMPARE(manager.apps()->rowCount(), 3);
        manager.selectApplication(1);
        QCOMPARE(manager.app(), a.data());

        const AppInfoPtr refused = makeApp("a", "10.0.0.5", {{"kvprotocol", "1.0", "4100", ServiceInfo::CS_DENIED}});
        refused->selectBestService();
        AppInfosPtr result = AppInfosPtr::create();
        for (const QString &uid : std::as_const(answering))
            *result << (uid == "a'" ? refused : makeApp(uid.toStdString()));
        // a goes unless it answers unchanged, which renews its time.
        ageApp(*a, old);
        if (xExpires)
            ageApp(*x, old);

        QSignalSpy appIdx(&manager, &AppManager::appIdxChanged);
        emit manager.updatedModel(result);
        // Lets pending events run, so every index announcement from this cycle is in the spy
        // before it is read.
        QCoreApplication::processEvents();

        QList<int> told;
        for (const QList<QVariant> &emission : std::as_const(appIdx))
            told << emission.at(0).toInt();
        QCOMPARE(told, announced);
        if (row < 0) {
            QCOMPARE(manager.app(), nullptr);
            QCOMPARE(manager.svc(), nullptr);
            return;
        }
        QCOMPARE(manager.apps()->data(manager.apps()->index(row), AppListModel::UidRole).toString(), "a");
        QCOMPARE(manager.app(), manager.apps()->at(row).data());
        QCOMPARE(manager.app(), replaced ? refused.data() : a.data());
        // After a replacement the selected service follows the new record's best service.
        QCOMPARE(manager.svc(), manager.app()->bestService());
    }

    // The discovery page tells "No server answered" only once a whole cycle has ended with an
    // empty list; until then, and from every start on, it is searching.
    void aCycleWithoutServersIsTold()
    {
        AppManager manager;
        // The property is read only through the meta-object, by name and by string signal.
        QSignalSpy told(&manager, SIGNAL(unansweredChanged(bool)));
        const auto unanswered = [&manager] { return manager.property("unanswered"); };
        QCOMPARE(unanswered(), QVariant(false));

        // A finished cycle with no servers turns the property to true.
        emit manager.updatedModel(AppInfosPtr::create());
        QTRY_COMPARE(unanswered(), QVariant(true));
        const AppInfoPtr app = makeApp("a");
        emit manager.updatedModel(listOf({app}));
        QTRY_COMPARE(unanswered(), QVariant(false));
        // The only server expires: nobody answers any more.
        ageApp(*app, old);
        emit manager.updatedModel(AppInfosPtr::create());
        QTRY_COMPARE(unanswered(), QVariant(true));
        // Three changes: false to true, back to false when a answers, true again when it expires.
        QCOMPARE(told.size(), 3);

        // Starting again searches anew (the thread only idles here: no profile).
        manager.start();
        // A start resets the property to false straight away, before any cycle ends.
        QCOMPARE(unanswered(), QVariant(false));
        manager.stop();
    }
};

// The class holds Q_OBJECT in a .cpp file, so the moc output included after this line supplies its
// meta-object code.
KVGUI_TEST_MAIN(AppListModelsTest)
#include "applistmodels_test.moc"
