// The application discovery manager end to end, inside the private network namespace of
// tests/netns/run-in-netns.sh: several stand-in kv-servers answer one discovery port, each with
// its own services and credentials, and the descriptors they announce come from python's
// http.server. Outside such a namespace every test here skips.
#include "AppRecords.h"
#include "FreePort.h"
#include "HostileDescriptors.h"
#include "HttpServer.h"
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Apps/AppManager.h"
#include "kvgui/Apps/CycleBudget.h"
#include "kvgui/UserProjectConfigLoader.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/socket.h>

#include <atomic>
#include <memory>

using kvgui::apps::AppInfoPtr;
using kvgui::apps::AppManager;
using kvgui::DescriptorProblem;
using kvgui::apps::ServiceInfo;
using kvgui::testing::HttpServer;
using kvgui::testing::LogRecorder;
using kvgui::testing::variable;
using Tester = QAbstractItemModelTester;

namespace {

const QString descriptorText = QStringLiteral(
    "<KvGuiProjects Version=\"1.0\">"
    "<KvGuiProject Name=\"Plant\" PackageUrl=\"http://h/plant-1.zip\" Version=\"1.0\" Author=\"A\" CreationDT=\"d\">"
    "<Comment Lang=\"pl\">Zakład</Comment><Comment>Plant</Comment></KvGuiProject>"
    "<KvGuiProject Name=\"Plant\" PackageUrl=\"http://h/plant-2.zip\" Version=\"2.0\" Author=\"A\" CreationDT=\"d\"/>"
    "</KvGuiProjects>");

// Stops manager, printing how long it took; within a second (a wide margin) it has ended.
bool stopsWithinASecond(AppManager &manager)
{
    QElapsedTimer timer;
    timer.start();
    manager.stop();
    const qint64 elapsed = timer.elapsed();
    qInfo("stop() returned after %lld ms", static_cast<long long>(elapsed));
    return elapsed < 1000 && !manager.isRunning();
}

// How long one read of text takes here and now, the refusal included.
qint64 oneReadOf(const QByteArray &text)
{
    QElapsedTimer timer;
    timer.start();
    kvgui::UserProjectConfigLoader loader("en");
    try {
        loader.push(text.toStdString(), "measured.xml");
    } catch (const std::exception &) { // refused: the read is what is measured
    }
    return timer.elapsed();
}

std::string table(const QString &projectUrl, const QString &password = "secret")
{
    return kvgui::testing::table({variable("kvmanager.wan.hostname", "T_STRING", "plant.example.com"),
                                  variable("kvmanager.wan.tcp.port", "T_STRING", "14100"),
                                  variable("kvmanager.kvgui.project.url", "T_STRING", projectUrl)},
                                 {{"users", QJsonObject{{"bob", QJsonObject{{"password", password}}}}}});
}

/// What a row shows: address, best service's port role and status, WAN host, number of projects.
QString describe(const AppInfoPtr &app)
{
    const ServiceInfo *best = app->bestService();
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(app->ip(), best ? best->protocol() : "-")
        .arg(best ? int(best->credentialsStatus()) : -1)
        .arg(best ? best->wanHostName() : "-")
        .arg(best ? best->userProjectInfos().size() : -1);
}

} // namespace

class AppManagerTest : public QObject {
    Q_OBJECT

    /// The veth address that the servers answer discovery from (unless told otherwise).
    QString lan = qEnvironmentVariable("KV_NETNS_ADDR2");
    std::string discoveryPort;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<HttpServer> files;
    std::vector<std::unique_ptr<kvtest::KvServerSim>> servers;
    std::unique_ptr<kvgui::profiles::ProfileConfig> profile;

    /// A stand-in server on every address of the namespace, answering the shared discovery port.
    kvtest::KvServerSim &addServer(const std::string &uid, const std::string &serverTable,
                                   std::vector<std::string> options = {})
    {
        std::vector<std::string> all{"--host",       "0.0.0.0", "--discovery", discoveryPort.empty() ? "0" : discoveryPort,
                                     "--app-uid",    uid,       "--app-name",  "plant-" + uid,
                                     "--kvprotocol-version", "1.0", "--discovery-reply-source", lan.toStdString()};
        all.insert(all.end(), options.begin(), options.end());
        servers.push_back(std::make_unique<kvtest::KvServerSim>(serverTable, all));
        discoveryPort = servers.back()->discoveryPort();
        return *servers.back();
    }

    void useProfile(const QString &user, int discoveryTimeoutMs = 400, int commTimeoutMs = 1000)
    {
        profile = std::make_unique<kvgui::profiles::ProfileConfig>();
        profile->setDiscoveryQueryPort(QString::fromStdString(discoveryPort));
        profile->setDiscoveryResponsePort(QString::number(kvtest::freePort(SOCK_DGRAM)));
        profile->setDiscoveryCommunicationTimeout(discoveryTimeoutMs);
        profile->setKvServerCommunicationTimeout(commTimeoutMs);
        profile->setKvServerUserName(user);
        profile->setKvServerPassword("secret");
    }

    /// "uid: description" of every row, sorted by uid (the rows follow the replies' order).
    QStringList rows(AppManager &manager) const
    {
        QStringList result;
        for (int row = 0; row < manager.apps()->rowCount(); ++row) {
            const AppInfoPtr app = manager.apps()->at(row);
            result << app->uid() + ": " + describe(app);
        }
        result.sort();
        return result;
    }

private slots:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("KV_NETNS_BCAST") || lan.isEmpty())
            QSKIP("not inside the test network namespace (run through tests/netns/run-in-netns.sh)");
        folder = std::make_unique<QTemporaryDir>();
        kvgui::testing::writeFile(folder->filePath("plant.xml"), descriptorText.toUtf8());
        files = std::make_unique<HttpServer>(HttpServer::files(folder->path()));
    }
    void cleanup()
    {
        servers.clear();
        files.reset();
        discoveryPort.clear();
    }

    void aCycleListsEveryApplicationWithItsProbedServices()
    {
        const QString urls = files->url("/plant.xml") + "||" + files->url("/missing.xml");
        addServer("open", table(urls));
        addServer("locked", table(urls, "other"), {"--credentials", "required"});
        addServer("mixed", table(urls), {"--credentials", "credentials_disabled", "--service", "modbus:1.0:502"});
        addServer("newer", table(urls), {"--kvprotocol-version", "1.1"});
        const std::string deadPort = std::to_string(kvtest::freePort(SOCK_STREAM));
        addServer("refusing", table(urls), {"--no-kvprotocol-service", "--service", "kvprotocol:1.0:" + deadPort});
        addServer("twice", table(urls));
        addServer("twice", table(urls), {"--discovery-reply-source", "127.0.0.1"});
        useProfile("bob");

        LogRecorder log;
        AppManager manager;
        Tester apps(manager.apps(), Tester::FailureReportingMode::QtTest);
        Tester services(manager.appSrvcs(), Tester::FailureReportingMode::QtTest);
        Tester projects(manager.srvcUpis(), Tester::FailureReportingMode::QtTest);
        kvgui::Config config;
        config.setCurrentLanguage("pl");
        manager.configChanged(config);
        manager.profileConfigChanged(profile.get());
        manager.start();

        const auto status = [](ServiceInfo::CredentialsStatus s) { return QString::number(int(s)); };
        const QStringList expected{
            "locked: " + lan + " kvprotocol " + status(ServiceInfo::CS_DENIED) + "  0",
            "mixed: " + lan + " kvprotocol " + status(ServiceInfo::CS_NOT_REQUIRED) + " plant.example.com 2",
            "open: " + lan + " kvprotocol " + status(ServiceInfo::CS_GRANTED) + " plant.example.com 2",
            "refusing: " + lan + " kvprotocol " + status(ServiceInfo::CS_UNKNOWN) + "  0",
            "twice: 127.0.0.1 kvprotocol " + status(ServiceInfo::CS_GRANTED) + " plant.example.com 2",
        };
        QTRY_COMPARE_WITH_TIMEOUT(rows(manager).join(" | "), expected.join(" | "), 30000);

        // The dead service cost only its own probe, and the empty and the missing descriptor
        // their own URLs.
        QVERIFY(!log.matching(common::LogLevel::Warning, QString::fromStdString("probe of " + lan.toStdString() + ":" +
                                                                                deadPort + " failed"))
                     .isEmpty());
        QVERIFY(log.matching(common::LogLevel::Warning, "AppManager thread exception").isEmpty());
        QVERIFY(!log.matching(common::LogLevel::Warning, "AppManager: project descriptor ").isEmpty());

        // The other protocol's service was not probed.
        for (int row = 0; row < manager.apps()->rowCount(); ++row) {
            const AppInfoPtr app = manager.apps()->at(row);
            if (app->uid() == "mixed") {
                QCOMPARE(app->serviceInfos().size(), 2);
                QCOMPARE(app->serviceInfos().at(1)->credentialsStatus(), ServiceInfo::CS_UNKNOWN);
                // Selecting it selects its best service and lists that service's projects.
                manager.selectApplication(row);
                QCOMPARE(manager.svc(), app->serviceInfos().at(0).data());
                QCOMPARE(manager.srvcUpis()->rowCount(), 2);
                QCOMPARE(manager.srvcUpis()->data(manager.srvcUpis()->index(1),
                                                  kvgui::apps::UserProjectListModel::VersionRole),
                         QVariant("2.0"));
                manager.selectUserProject(0);
                QCOMPARE(manager.upi()->comment(), "Zakład");
            }
        }
        manager.stop();
        QVERIFY(!manager.isRunning());

        // The stopped manager keeps its list; clearing empties it.
        QCOMPARE(manager.apps()->rowCount(), 5);
        manager.clearApplications();
        QCOMPARE(manager.apps()->rowCount(), 0);
        QCOMPARE(manager.app(), nullptr);
    }

    // One cycle keeps bounded descriptor text, project entries and services per application,
    // whatever the servers announce: past a bound one warning per cycle, the rest ignored, and
    // what was taken before still listed.
    // The descriptors are read in the discovery thread between two checks of the stop flag, so
    // stop() waits for the one being read: the costliest to read within the bounds (its tree
    // built whole before it is refused) takes a fraction of a second.
    void stopWaitsOnlyForTheDescriptorBeingRead()
    {
        QByteArray worst;
        for (const kvgui::testing::HostileDescriptor &hostile : kvgui::testing::hostileDescriptors()) {
            if (hostile.name == QLatin1String("as many elements and attributes as the counts allow"))
                worst = hostile.text;
        }
        QVERIFY(!worst.isEmpty());
        kvgui::testing::writeFile(folder->filePath("worst.xml"), worst);
        QStringList urls;
        for (int i = 0; i < 16; ++i)
            urls << files->url(QStringLiteral("/worst.xml?%1").arg(i));
        addServer("worst", table(urls.join('|')));
        useProfile("");
        AppManager manager;
        manager.profileConfigChanged(profile.get());
        manager.start();
        // The first batch downloaded; its descriptors are being read.
        QTRY_VERIFY_WITH_TIMEOUT(files->requestsFor("/worst.xml?3") > 0, 30000);
        QTest::qWait(100);

        // Waiting for the rest would be a dozen reads or more; the one under way and the
        // thread's end come to less than three, measured right after on the same cores (the
        // reads take turns on one reader thread, so not while the manager's may run).
        QElapsedTimer timer;
        timer.start();
        manager.stop();
        const qint64 stopping = timer.elapsed();
        const qint64 read = oneReadOf(worst);
        qInfo("stop() returned after %lld ms, one read takes %lld ms", static_cast<long long>(stopping),
              static_cast<long long>(read));
        QVERIFY(!manager.isRunning());
        QVERIFY2(stopping < 3 * read + 50, qPrintable(QString::number(stopping)));
    }

    void aCycleKeepsWithinItsBounds_data()
    {
        QTest::addColumn<int>("descriptors");    // announced by the one server's service
        QTest::addColumn<int>("projectsEach");   // in each descriptor
        QTest::addColumn<int>("padding");        // bytes of comment in each descriptor
        QTest::addColumn<int>("extraServices");  // announced beside the server's own
        QTest::addColumn<int>("keptProjects");
        QTest::addColumn<int>("keptServices");
        QTest::addColumn<QString>("warning");
        // 2 descriptors of a little over 1,000,000 bytes fit into the 2 MiB, a third does not.
        QTest::newRow("descriptor bytes") << 16 << 1 << 1000000 << 0 << 2 << 1
                                          << "project descriptors of this cycle pass";
        // The first descriptor whole, the second up to the bound, the third not at all.
        QTest::newRow("project entries") << 3 << 3000 << 0 << 0 << kvgui::apps::CycleBudget::maxProjectEntries << 1
                                         << "projects announced in this cycle";
        QTest::newRow("services per application")
            << 1 << 1 << 0 << 20 << 1 << kvgui::apps::CycleBudget::maxServicesPerApplication << "services for";
    }
    void aCycleKeepsWithinItsBounds()
    {
        QFETCH(int, descriptors);
        QFETCH(int, projectsEach);
        QFETCH(int, padding);
        QFETCH(int, extraServices);
        QFETCH(int, keptProjects);
        QFETCH(int, keptServices);
        QFETCH(QString, warning);
        QStringList urls;
        for (int d = 0; d < descriptors; ++d) {
            QByteArray text = "<KvGuiProjects Version=\"1.0\">";
            for (int p = 0; p < projectsEach; ++p)
                text += QStringLiteral("<KvGuiProject Name=\"p%1\" PackageUrl=\"http://h/%2/p%1.zip\" Version=\"1.0\" "
                                       "Author=\"A\" CreationDT=\"d\">%3</KvGuiProject>")
                            .arg(p)
                            .arg(d)
                            .arg(padding > 0 ? "<Comment>" + QString(padding, 'c') + "</Comment>" : QString())
                            .toUtf8();
            text += "</KvGuiProjects>";
            const QString name = QStringLiteral("d%1.xml").arg(d);
            kvgui::testing::writeFile(folder->filePath(name), text);
            urls << files->url("/" + name);
        }
        std::vector<std::string> options;
        for (int s = 0; s < extraServices; ++s)
            options.insert(options.end(),
                           {"--service", "kvprotocol:1.0:" + std::to_string(kvtest::freePort(SOCK_STREAM))});
        const kvtest::KvServerSim &server = addServer("big", table(urls.join('|')), options);
        useProfile("bob");

        LogRecorder log;
        AppManager manager;
        std::atomic_int cycles{0};
        connect(&manager, &AppManager::updatedModel, this, [&cycles] { ++cycles; }, Qt::DirectConnection);
        manager.profileConfigChanged(profile.get());
        manager.start();
        QTRY_COMPARE_WITH_TIMEOUT(manager.apps()->rowCount(), 1, 60000);
        manager.stop();

        const AppInfoPtr app = manager.apps()->at(0);
        QCOMPARE(app->serviceInfos().size(), keptServices);
        const ServiceInfo &own = *app->serviceInfos().at(0);
        QCOMPARE(own.tcpPort(), QString::fromStdString(server.port()));
        QCOMPARE(own.credentialsStatus(), ServiceInfo::CS_GRANTED);
        QCOMPARE(app->bestService(), &own);
        // The earlier descriptors' projects are kept whole, in order.
        const kvgui::apps::UserProjectInfos &projects = own.userProjectInfos();
        QCOMPARE(projects.size(), keptProjects);
        for (int i = 0; i < keptProjects; i += projectsEach)
            QCOMPARE(projects.at(i)->descFileUrl(), urls.at(i / projectsEach));
        QCOMPARE(projects.last()->name(), QStringLiteral("p%1").arg((keptProjects - 1) % projectsEach));

        // One warning per cycle that was handed over (the cycle stopped may have warned too).
        const int warned = int(log.matching(common::LogLevel::Warning, warning).size());
        QVERIFY2(warned >= cycles && warned <= cycles + 1,
                 qPrintable(QStringLiteral("%1 warnings in %2 cycles").arg(warned).arg(cycles.load())));
        QVERIFY(log.matching(common::LogLevel::Warning, "AppManager thread exception").isEmpty());
        for (const char *other : {"project descriptors of this cycle pass", "projects announced in this cycle",
                                  "services for"})
            if (warning != other)
                QVERIFY2(log.matching(common::LogLevel::Warning, other).isEmpty(), other);
    }

    void aProfileChosenLaterCountsFromTheNextCycle()
    {
        kvtest::KvServerSim &server = addServer("open", table(""));
        useProfile("");
        AppManager manager;
        manager.start();
        // Without a profile the thread only idles: nothing is broadcast.
        QTest::qWait(1500);
        QVERIFY(server.discoveryRecords().empty());
        QCOMPARE(manager.apps()->rowCount(), 0);

        manager.profileConfigChanged(profile.get());
        QTRY_COMPARE_WITH_TIMEOUT(manager.apps()->rowCount(), 1, 20000);
        QVERIFY(!kvgui::testing::requests(server).front().has("credentials"));

        // A user name given later is sent from a later cycle on.
        profile->setKvServerUserName("bob");
        manager.profileConfigChanged(profile.get());
        QTRY_VERIFY_WITH_TIMEOUT(kvgui::testing::requests(server).back().has("credentials"), 20000);

        // No profile again: the thread goes back to idling, keeping the settings it had.
        manager.profileConfigChanged(nullptr);
        QTest::qWait(1500);
        const std::size_t seen = server.discoveryRecords().size();
        QTest::qWait(1500);
        QCOMPARE(server.discoveryRecords().size(), seen);
    }

    // A descriptor server that trickles (2 B/s, for ever) costs its download a time-out or two,
    // not the discovery: cycle after cycle is handed over, the service listed without projects.
    void aTricklingDescriptorHoldsNoCycleUp()
    {
        HttpServer faults(HttpServer::faults());
        addServer("trickling", table(faults.url("/trickle/2/1000")));
        useProfile("", 400, 1000);
        AppManager manager;
        std::atomic_int cycles{0};
        connect(&manager, &AppManager::updatedModel, this, [&cycles] { ++cycles; }, Qt::DirectConnection);
        manager.profileConfigChanged(profile.get());
        manager.start();
        QTRY_VERIFY_WITH_TIMEOUT(cycles >= 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(manager.apps()->rowCount(), 1, 60000);
        manager.stop();
        const AppInfoPtr app = manager.apps()->at(0);
        QVERIFY(app->bestService() != nullptr);
        QCOMPARE(app->bestService()->credentialsStatus(), ServiceInfo::CS_GRANTED);
        QVERIFY(app->bestService()->userProjectInfos().isEmpty());
        QCOMPARE(int(app->bestService()->descriptorProblem().kind()), int(DescriptorProblem::PROBLEM_NOT_DOWNLOADED));
    }

    void stopReturnsAtOnceWhateverThePeersDo_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stallingDescriptor");
        QTest::addColumn<int>("discoveryTimeoutMs");
        QTest::newRow("peer dripping its reply") << "drip" << false << 400;
        QTest::newRow("peer that accepts and never answers") << "no_reply" << false << 400;
        QTest::newRow("descriptor server that stalls") << "none" << true << 400;
        QTest::newRow("listening for discovery replies") << "none" << false << 20000;
    }
    void stopReturnsAtOnceWhateverThePeersDo()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stallingDescriptor);
        QFETCH(int, discoveryTimeoutMs);
        HttpServer faults(HttpServer::faults());
        kvtest::KvServerSim &server = addServer("slow", table(stallingDescriptor ? faults.url("/stall/10/1000000") : ""));
        server.control(kvgui::testing::control({{"fault", fault}, {"on", "get"}, {"drip_ms", 1000}, {"hold_ms", 60000}}));
        // Each of them would hold the thread for the 20-second time-out, or longer.
        useProfile("", discoveryTimeoutMs, 20000);
        LogRecorder log;
        AppManager manager;
        manager.profileConfigChanged(profile.get());
        manager.start();
        if (discoveryTimeoutMs > 1000)
            QTRY_VERIFY_WITH_TIMEOUT(!server.discoveryRecords().empty(), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!kvgui::testing::requests(server).empty(), 20000);
        // The get under way, or the descriptor download after it.
        QTest::qWait(500);

        QVERIFY(stopsWithinASecond(manager));
        QCOMPARE(log.matching(common::LogLevel::Warning, "").join('\n'), QString());
    }

    void startAndStopInAnyOrderLeaveNoThread()
    {
        addServer("open", table(""));
        useProfile("", 3000);
        {
            AppManager manager;
            manager.stop();
            manager.start();
            manager.start();
            QVERIFY(manager.isRunning());
            QElapsedTimer idle;
            idle.start();
            manager.stop();
            // Without a profile the pause wakes at once.
            QVERIFY2(idle.elapsed() < 900, qPrintable(QString::number(idle.elapsed())));
            manager.stop();
            QVERIFY(!manager.isRunning());

            manager.profileConfigChanged(profile.get());
            manager.start();
            // Stopping in the middle of a 3-second discovery waits for that discovery only.
            QTest::qWait(500);
            QElapsedTimer busy;
            busy.start();
            manager.stop();
            QVERIFY2(busy.elapsed() < 6000, qPrintable(QString::number(busy.elapsed())));
            manager.start();
            QTest::qWait(200);
        }
        // Destroyed while a cycle ran: nothing left behind, nothing delivered afterwards.
        QTest::qWait(100);
    }
};

KVGUI_TEST_MAIN(AppManagerTest)
#include "appmanager_netns_test.moc"
