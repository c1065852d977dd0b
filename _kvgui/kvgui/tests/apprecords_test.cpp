// The records of discovered applications and their services: the best service, the two
// equalities, last-seen times, their QML lists, and the consolidation of one discovery cycle.
#include "AppRecords.h"
#include "TestSupport.h"

#include "kvgui/Apps/AppManager.h"

#include <QJSEngine>
#include <QQmlListProperty>

using kvgui::apps::AppInfo;
using kvgui::apps::AppInfoPtr;
using kvgui::apps::AppManager;
using kvgui::apps::ServiceInfo;
using kvgui::apps::UserProjectInfo;
using kvgui::apps::UserProjectInfoPtr;
using kvgui::apps::UserProjectInfos;
using kvgui::testing::makeApp;
using kvgui::testing::ServiceRecord;
using Status = ServiceInfo::CredentialsStatus;
using Statuses = QList<int>;

namespace {

// Builds one UserProjectInfo per URL, with every other field the same. Only the set of URLs
// differs between the lists the tests compare.
UserProjectInfos projects(const QStringList &urls)
{
    UserProjectInfos result;
    for (const QString &url : urls)
        result << UserProjectInfoPtr::create("p", url, "1", "a", "t", "d", "c");
    return result;
}

// The port is the only varied field, default "4100"; protocol "kvprotocol" and version "1.0" stay
// fixed, so a test changes exactly one thing per case.
kvprotocol::v2::DiscoveryServiceInfo serviceRecord(const std::string &port = "4100")
{
    return {port, "kvprotocol", "1.0", true};
}

} // namespace

class AppRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row lists per-service credential statuses and the index expected as best. Together the
    // rows rank the statuses: the first GRANTED or NOT_REQUIRED wins at once; otherwise the last
    // NO_READ_PERMISSIONS, then the last DENIED, then the first UNKNOWN; an empty list gives -1
    // (null).
    void bestServiceIsTheFirstUsableOne_data()
    {
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<int>("best");
        QTest::newRow("no read permissions beats denied on both sides")
            << Statuses{ServiceInfo::CS_DENIED, ServiceInfo::CS_NO_READ_PERMISSIONS, ServiceInfo::CS_DENIED} << 1;
        QTest::newRow("the first granted one, unknown skipped")
            << Statuses{ServiceInfo::CS_UNKNOWN, ServiceInfo::CS_DENIED, ServiceInfo::CS_GRANTED,
                        ServiceInfo::CS_NOT_REQUIRED}
            << 2;
        QTest::newRow("not required ends the walk")
            << Statuses{ServiceInfo::CS_NOT_REQUIRED, ServiceInfo::CS_GRANTED} << 0;
        QTest::newRow("the last one without read permissions")
            << Statuses{ServiceInfo::CS_NO_READ_PERMISSIONS, ServiceInfo::CS_UNKNOWN,
                        ServiceInfo::CS_NO_READ_PERMISSIONS}
            << 2;
        QTest::newRow("the last denied one") << Statuses{ServiceInfo::CS_DENIED, ServiceInfo::CS_DENIED} << 1;
        QTest::newRow("only unknown: the first")
            << Statuses{ServiceInfo::CS_UNKNOWN, ServiceInfo::CS_UNKNOWN} << 0;
        QTest::newRow("no services: none") << Statuses{} << -1;
    }
    void bestServiceIsTheFirstUsableOne()
    {
        QFETCH(Statuses, statuses);
        QFETCH(int, best);
        kvprotocol::v2::DiscoveryInfo record;
        for (int i = 0; i < statuses.size(); ++i)
            record.services.push_back(serviceRecord(std::to_string(4000 + i)));
        AppInfo app(record);
        // Building the AppInfo chooses nothing; the best service stays null until
        // selectBestService() runs.
        QCOMPARE(app.bestService(), nullptr);
        for (int i = 0; i < statuses.size(); ++i)
            app.serviceInfos().at(i)->setCredentialsStatus(Status(statuses.at(i)));
        app.selectBestService();
        QCOMPARE(app.bestService(), best < 0 ? nullptr : app.serviceInfos().at(best).data());
        // The QML property "bestService" must return the same pointer as the C++ getter.
        QCOMPARE(app.property("bestService").value<ServiceInfo *>(), app.bestService());
    }

    // Each row changes one thing in service b. "loose" is the expected isEqual(b, false) and
    // operator== result; "strict" is isEqual(b, true). Port and protocol version break both.
    // Status and a different project URL set break only strict. WAN host and port break neither,
    // and neither does project order.
    void servicesCompareLooselyByEndpointAndStrictlyByStatusAndProjects_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("loose");
        QTest::addColumn<bool>("strict");
        QTest::newRow("nothing") << "" << true << true;
        QTest::newRow("credentials status") << "status" << true << false;
        QTest::newRow("WAN host") << "wanHost" << true << true;
        QTest::newRow("WAN port") << "wanPort" << true << true;
        QTest::newRow("one project more") << "moreProjects" << true << false;
        QTest::newRow("projects in another order") << "reordered" << true << true;
        QTest::newRow("a project of another package") << "otherPackage" << true << false;
        QTest::newRow("port") << "port" << false << false;
        QTest::newRow("protocol version") << "version" << false << false;
    }
    void servicesCompareLooselyByEndpointAndStrictlyByStatusAndProjects()
    {
        QFETCH(QString, change);
        QFETCH(bool, loose);
        QFETCH(bool, strict);
        ServiceInfo a(serviceRecord());
        a.setUserProjectInfos(projects({"u1", "u2"}));
        kvprotocol::v2::DiscoveryServiceInfo record = serviceRecord(change == "port" ? "4101" : "4100");
        if (change == "version")
            record.protocolVersion = "1.1";
        ServiceInfo b(record);
        // Only the three project rows change the URL list; all other rows keep {"u1", "u2"}, as in
        // a.
        b.setUserProjectInfos(projects(change == "moreProjects" ? QStringList{"u1", "u2", "u3"}
                                       : change == "reordered"  ? QStringList{"u2", "u1"}
                                       : change == "otherPackage" ? QStringList{"u1", "u9"}
                                                                  : QStringList{"u1", "u2"}));
        if (change == "status")
            b.setCredentialsStatus(ServiceInfo::CS_GRANTED);
        if (change == "wanHost")
            b.setWanHostName("plant.example.com");
        if (change == "wanPort")
            b.setWanTcpPort("14100");
        QCOMPARE(a.isEqual(b, false), loose);
        // operator== must agree with the loose comparison.
        QCOMPARE(a == b, loose);
        QCOMPARE(a.isEqual(b, true), strict);
    }

    void applicationsCompareByIdentityAndServiceMembership()
    {
        const AppInfoPtr app = makeApp("u1", "10.0.0.5", {ServiceRecord()}, "1.0.0.0");
        // A new version of the same application is the same application, both ways.
        const AppInfoPtr newer = makeApp("u1", "10.0.0.5", {ServiceRecord()}, "2.0.0.0");
        // The two records differ only in the last argument, and they compare equal in both modes.
        QVERIFY(app->isEqual(*newer, true));
        QVERIFY(app->isEqual(*newer, false));
        QVERIFY(!app->isEqual(*makeApp("u2"), false));
        QVERIFY(!app->isEqual(*makeApp("u1", "10.0.0.6"), false));
        QVERIFY(!app->isEqual(*makeApp("u1", "10.0.0.5", {}), false));
        QVERIFY(makeApp("u1", "10.0.0.5", {})->isEqual(*makeApp("u1", "10.0.0.5", {}), true));

        // Membership per service, not a pairing: [A, A] is found in [A, B], not the reverse.
        const ServiceRecord a;
        const ServiceRecord b{"kvprotocol", "1.0", "4200"};
        const AppInfoPtr twiceA = makeApp("u1", "10.0.0.5", {a, a});
        const AppInfoPtr aAndB = makeApp("u1", "10.0.0.5", {a, b});
        // Each service of the left side only needs a match somewhere on the right. So [A, A] finds
        // A in [A, B], but B in [A, B] has no match in [A, A].
        QVERIFY(twiceA->isEqual(*aAndB, false));
        QVERIFY(!aAndB->isEqual(*twiceA, false));

        // Strictly, a service whose status changed makes another application.
        const AppInfoPtr denied = makeApp("u1", "10.0.0.5", {{"kvprotocol", "1.0", "4100", ServiceInfo::CS_DENIED}});
        // The port and protocol match, so the loose comparison passes. The status differs from the
        // GRANTED that makeApp gives by default, so the strict one fails.
        QVERIFY(app->isEqual(*denied, false));
        QVERIFY(!app->isEqual(*denied, true));
    }

    void seenAfterIsStrictlyLater()
    {
        const AppInfoPtr app = makeApp("u1", "10.0.0.5", {ServiceRecord(), ServiceRecord{"http", "1.1", "80"}});
        const ServiceInfo::Clock::time_point then = ServiceInfo::Clock::now() - std::chrono::seconds(30);
        for (const auto &service : app->serviceInfos())
            service->setLastSeen(then);
        // seenAfter is a strict comparison: a lastSeen equal to the bound does not count, and one
        // nanosecond earlier does.
        QVERIFY(!app->seenAfter(then));
        QVERIFY(app->seenAfter(then - std::chrono::nanoseconds(1)));
        // A single service seen later is enough to make the whole application count as seen after.
        app->serviceInfos().at(1)->setLastSeen(then + std::chrono::seconds(1));
        QVERIFY(app->seenAfter(then));

        // refreshLastSeen stamps every service with the same current time.
        app->refreshLastSeen();
        QCOMPARE(app->serviceInfos().at(0)->lastSeen(), app->serviceInfos().at(1)->lastSeen());
        QVERIFY(app->seenAfter(ServiceInfo::Clock::now() - std::chrono::seconds(1)));
        // An application with no services is never seen after any time.
        QVERIFY(!makeApp("u2", "10.0.0.5", {})->seenAfter(then));
    }

    void qmlListsShowTheSharedEntries()
    {
        const AppInfoPtr app = makeApp("u1", "10.0.0.5", {ServiceRecord(), ServiceRecord{"http", "1.1", "80"}});
        auto services = app->property("serviceInfos").value<QQmlListProperty<ServiceInfo>>();
        QCOMPARE(services.count(&services), 2);
        QCOMPARE(services.at(&services, 1), app->serviceInfos().at(1).data());
        QCOMPARE(services.at(&services, 1)->property("protocol").toString(), "http");
        QVERIFY(!services.append && !services.clear && !services.replace && !services.removeLast);

        ServiceInfo &service = *app->serviceInfos().first();
        // makeApp's records default to CS_GRANTED, while a ServiceInfo built straight from a
        // discovery record starts as CS_UNKNOWN.
        QCOMPARE(service.credentialsStatus(), ServiceInfo::CS_GRANTED);
        QCOMPARE(ServiceInfo(serviceRecord()).credentialsStatus(), ServiceInfo::CS_UNKNOWN);
        service.setUserProjectInfos(projects({"u1", "u2", "u3"}));
        auto entries = service.property("userProjectInfos").value<QQmlListProperty<UserProjectInfo>>();
        QCOMPARE(entries.count(&entries), 3);
        QCOMPARE(entries.at(&entries, 2)->url(), "u3");
        // The entries stay owned by C++, so the JavaScript engine must not delete them when they
        // are collected on the QML side.
        QCOMPARE(QJSEngine::objectOwnership(entries.at(&entries, 0)), QJSEngine::CppOwnership);
    }

    // "twice" is found on a LAN address and on loopback; "two-lans" is found on two LAN addresses.
    // Consolidation drops only the LAN record of "twice" and keeps the order of the others. Every
    // kept record gets a best service and a fresh last-seen time, which overrides the 60 s aging.
    void aCycleKeepsTheLoopbackRecordOfAnApplication()
    {
        const AppInfoPtr lan = makeApp("twice", "10.77.0.1", {{"kvprotocol", "1.0", "4100", ServiceInfo::CS_UNKNOWN},
                                                               ServiceRecord{"kvprotocol", "1.0", "4101"}});
        const AppInfoPtr loopback = makeApp("twice", "127.0.0.1");
        const AppInfoPtr otherA = makeApp("two-lans", "10.77.0.1");
        const AppInfoPtr otherB = makeApp("two-lans", "10.77.0.2");
        QList<AppInfoPtr> cycle{lan, otherA, loopback, otherB};
        for (const AppInfoPtr &app : cycle)
            kvgui::testing::ageApp(*app, std::chrono::seconds(60));

        AppManager::consolidateDiscovered(cycle);

        QCOMPARE(cycle, (QList<AppInfoPtr>{otherA, loopback, otherB}));
        for (const AppInfoPtr &app : cycle) {
            QVERIFY(app->bestService());
            QVERIFY(app->seenAfter(ServiceInfo::Clock::now() - std::chrono::seconds(5)));
        }
        // The record that left also had its best service chosen.
        QCOMPARE(lan->bestService(), lan->serviceInfos().at(1).data());
    }
};

KVGUI_TEST_MAIN(AppRecordsTest)
#include "apprecords_test.moc"
