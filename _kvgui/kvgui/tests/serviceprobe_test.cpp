// Probing one "kvprotocol" service against the stand-in kv-server on loopback: the credentials
// status for each way a server takes the profile's credentials, the WAN address, the project
// descriptors (python's http.server and the HTTP fault server), and failures that cost only
// the one probe.
#include "HttpServer.h"
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Apps/ServiceProbe.h"

#include "kvprotocol/utils/Cr.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "FreePort.h"

using kvgui::DescriptorProblem;
using kvgui::apps::ProbeSettings;
using kvgui::apps::ServiceInfo;
using kvgui::testing::HttpServer;
using kvgui::testing::LogRecorder;
using kvgui::testing::variable;
using kvprotocol::utils::Cr;

namespace {

// Salt that the probe must receive from the KvServerSim side: the expected password answer in the
// credentials test is Cr::epConcat of the hash with this text, so the two have to agree.
const char *const salt = "c0ffee5a17";

// Builds the server's table from three string variables (WAN host, WAN TCP port and the descriptor
// URLs) and two access entries: user bob with password "secret" and read right bobReads, and
// anonymous with read right anonymousRead and write allowed. The defaults give a whole WAN
// address. Tests join several descriptor URLs with '|' into projectUrls, and an empty string
// announces none.
std::string serverTable(const QJsonValue &projectUrls, const QJsonValue &wanHost = "plant.example.com",
                        const QJsonValue &wanPort = "14100", bool anonymousRead = true, bool bobReads = true)
{
    QJsonArray variables{variable("kvmanager.wan.hostname", "T_STRING", wanHost),
                         variable("kvmanager.wan.tcp.port", "T_STRING", wanPort),
                         variable("kvmanager.kvgui.project.url", "T_STRING", projectUrls)};
    return kvgui::testing::table(
        variables, {{"users", QJsonObject{{"bob", QJsonObject{{"password", "secret"}, {"read", bobReads}}}}},
                    {"anonymous", QJsonObject{{"read", anonymousRead}, {"write", true}}}});
}

// An empty password leaves the hash empty instead of hashing an empty text, and the no-user rows
// and the log scan below rely on that. The language "pl" makes the probe pick each project's
// Polish comment, which is why the expected entries read "po polsku".
ProbeSettings settingsFor(const std::string &user, const std::string &password, int timeoutMs = 2000)
{
    ProbeSettings settings;
    settings.commTimeoutMs = timeoutMs;
    settings.userName = user;
    settings.passwordHash = password.empty() ? std::string() : Cr::ep(password);
    settings.language = "pl";
    return settings;
}

// A discovered kvprotocol 1.0 service at the given port; the address to probe is passed to
// probeService separately.
ServiceInfo serviceAt(const std::string &port)
{
    return ServiceInfo(kvprotocol::v2::DiscoveryServiceInfo{port, "kvprotocol", "1.0", false});
}

/// The requests' command names, one text per request ("credentials,get").
QStringList commandsSent(const kvtest::KvServerSim &server)
{
    QStringList result;
    for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
        result << request.commandNames.join(',');
    return result;
}

QString descriptor(const QString &projects)
{
    // Root element with Version "1.0", the version the probe accepts; a root with Version "2.0" is
    // refused with "wrong version: 2.0".
    return QStringLiteral("<KvGuiProjects Version=\"1.0\">%1</KvGuiProjects>").arg(projects);
}

QString project(const QString &name, const QString &version)
{
    return QStringLiteral("<KvGuiProject Name=\"%1\" PackageUrl=\"http://h/%1-%2.zip\" Version=\"%2\" Author=\"A\" "
                          "CreationDT=\"2026-01-01\"><Comment Lang=\"pl\">po polsku</Comment>"
                          "<Comment Lang=\"en\">in English</Comment></KvGuiProject>")
        .arg(name, version);
}

/// The bytes of the log's socket dumps in the direction (" >> " sent, " << " received), one after
/// the other, so that a value split over two pieces shows whole.
QByteArray dumpedBytes(const QStringList &lines, const QString &direction)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        // Only lines holding "SOCKET " count, and the direction marker is searched after it, so
        // the same text earlier in a line is not taken for a dump.
        const qsizetype socket = line.indexOf(QLatin1String("SOCKET "));
        const qsizetype at = socket < 0 ? -1 : line.indexOf(direction, socket);
        if (at < 0)
            continue;
        // Everything after the marker is read as hex with its spaces removed: a tail "41 42"
        // becomes "4142" and then "AB".
        const QByteArray hex = line.mid(at + direction.size()).toLatin1().replace(' ', "");
        const QByteArray piece = QByteArray::fromHex(hex);
        // QByteArray::fromHex skips characters that are not hex digits, so a tail with text in it
        // would decode to other bytes. The round trip back to lowercase hex keeps only the tails
        // that decode exactly.
        if (piece.toHex() == hex.toLower())
            bytes += piece;
    }
    return bytes;
}

} // namespace

// Each _data slot feeds rows to the test slot of the same name. The running flag stays false
// throughout and is passed as the stop flag wherever a probe must run to its end.
class ServiceProbeTest : public QObject {
    Q_OBJECT

    std::atomic_bool running{false};

private slots:
    // Columns are the server's --credentials mode, the profile's user and password, the two read
    // rights in the table, the expected status, each request's command names, and whether the WAN
    // address is stored. salted is a credentials request for the salt, then credentials and get
    // together. unsalted is a credentials request followed by the get alone. Without a user only
    // the get is sent.
    void theStatusTellsHowTheServerTookTheCredentials_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("anonymousRead");
        QTest::addColumn<bool>("bobReads");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("wan");
        const QStringList getOnly{"get"};
        const QStringList salted{"credentials", "credentials,get"};
        const QStringList unsalted{"credentials", "get"};
        // The WAN address is expected only in the GRANTED and NOT_REQUIRED rows; every denial and
        // every missing read right leaves it empty.
        QTest::newRow("no user, open server") << "none" << "" << "" << true << true << int(ServiceInfo::CS_GRANTED)
                                              << getOnly << true;
        QTest::newRow("no user, credentials required") << "required" << "" << "" << true << true
                                                       << int(ServiceInfo::CS_DENIED) << getOnly << false;
        QTest::newRow("no user, reading denied") << "none" << "" << "" << false << true
                                                 << int(ServiceInfo::CS_NO_READ_PERMISSIONS) << getOnly << false;
        QTest::newRow("right password") << "required" << "bob" << "secret" << true << true
                                        << int(ServiceInfo::CS_GRANTED) << salted << true;
        QTest::newRow("wrong password") << "required" << "bob" << "wrong" << true << true
                                        << int(ServiceInfo::CS_DENIED) << salted << false;
        QTest::newRow("user who may not read") << "required" << "bob" << "secret" << true << false
                                               << int(ServiceInfo::CS_NO_READ_PERMISSIONS) << salted << false;
        QTest::newRow("credentials disabled") << "credentials_disabled" << "bob" << "secret" << true << true
                                              << int(ServiceInfo::CS_NOT_REQUIRED) << unsalted << true;
        QTest::newRow("no credentials command") << "no_command=credentials" << "bob" << "secret" << true << true
                                                << int(ServiceInfo::CS_NOT_REQUIRED) << unsalted << true;
    }
    void theStatusTellsHowTheServerTookTheCredentials()
    {
        QFETCH(QString, mode);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, anonymousRead);
        QFETCH(bool, bobReads);
        QFETCH(int, status);
        QFETCH(QStringList, requests);
        QFETCH(bool, wan);
        // No descriptor URL is announced, so the project list must stay empty. The two read flags
        // set the rights of anonymous and of bob in the table.
        kvtest::KvServerSim server(serverTable("", "plant.example.com", "14100", anonymousRead, bobReads),
                                   {"--credentials", mode.toStdString()});
        ServiceInfo service = serviceAt(server.port());
        LogRecorder log;
        const ProbeSettings settings = settingsFor(user.toStdString(), password.toStdString());

        // probeService returns true whenever the server answered, even when the answer is a
        // denial; the verdict lies in the credentials status.
        QVERIFY(kvgui::apps::probeService("127.0.0.1", service, settings, running));

        QCOMPARE(int(service.credentialsStatus()), status);
        QCOMPARE(commandsSent(server), requests);
        QCOMPARE(service.wanHostName(), wan ? "plant.example.com" : "");
        QCOMPARE(service.wanTcpPort(), wan ? "14100" : "");
        QVERIFY(service.userProjectInfos().isEmpty());
        // Only the salted exchange carries a password. Its second request's credentials
        // expressions must be the user name and then the hash salted with the server's salt, in
        // that order.
        if (requests == QStringList{"credentials", "credentials,get"}) {
            const kvgui::testing::Request second = kvgui::testing::requests(server).at(1);
            QCOMPARE(second.expressions("credentials"),
                     (QStringList{"username=bob", "password=" + QString::fromStdString(
                                                                   Cr::epConcat(settings.passwordHash, salt))}));
        }
        // A wrong password or a missing read right for a named user is a result of the probe, not
        // a failure, so no warning is logged.
        if (status == ServiceInfo::CS_DENIED && !user.isEmpty())
            QVERIFY(log.matching(common::LogLevel::Warning, "").isEmpty());
        // Neither the hash nor the salted answer is ever written to the log, as text or in the
        // dumps of the bytes sent; the dumps show the masked value instead.
        if (!settings.passwordHash.empty()) {
            const QString hash = QString::fromStdString(settings.passwordHash);
            const QString answer = QString::fromStdString(Cr::epConcat(settings.passwordHash, salt));
            for (const QString &line : log.lines())
                QVERIFY2(!line.contains(hash) && !line.contains(answer), qPrintable(line));
            // The dumps may split one message over several lines. Joining the sent bytes lets a
            // hash that straddles two pieces still be found.
            const QByteArray sent = dumpedBytes(log.lines(), QStringLiteral(" >> "));
            // Requires that the dumps exist at all, so the absence checks on the next line cannot
            // pass on an empty dump.
            QVERIFY2(sent.contains("credentials(username=bob;"), sent.constData());
            QVERIFY2(!sent.contains(hash.toLatin1()) && !sent.contains(answer.toLatin1()), sent.constData());
            // In the salted exchange the password expression appears in the dump only as "***".
            if (requests == QStringList{"credentials", "credentials,get"})
                QVERIFY2(sent.contains("password=***;"), sent.constData());
        }
    }

    // Half an address, either a host without a port or a port without a host, stores neither part,
    // even though the probe itself is granted.
    void aWanAddressIsStoredOnlyWhole_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host without port") << "plant.example.com" << "";
        QTest::newRow("port without host") << "" << "14100";
    }
    void aWanAddressIsStoredOnlyWhole()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        kvtest::KvServerSim server(serverTable("", host, port));
        ServiceInfo service = serviceAt(server.port());
        QVERIFY(kvgui::apps::probeService("127.0.0.1", service, settingsFor("", ""), running));
        QCOMPARE(service.credentialsStatus(), ServiceInfo::CS_GRANTED);
        QCOMPARE(service.wanHostName(), "");
        QCOMPARE(service.wanTcpPort(), "");
    }

    // fault names what the server does to its get reply, while "refused" points the probe at a
    // port where nothing listens. Rows with bob pass the salt step first, so they fail on the
    // second exchange.
    void aFailedProbeLeavesTheStatusUnknown_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("user");
        QTest::newRow("connection refused") << "refused" << "";
        QTest::newRow("no reply after the salt") << "no_reply" << "bob";
        QTest::newRow("garbage after the salt") << "bad_crc" << "bob";
        QTest::newRow("garbage without credentials") << "bad_start" << "";
        // Each byte well within the time-out, the whole reply long after it.
        QTest::newRow("dripping reply after the salt") << "drip" << "bob";
    }
    void aFailedProbeLeavesTheStatusUnknown()
    {
        QFETCH(QString, fault);
        QFETCH(QString, user);
        // Credentials are required, so rows with a user fetch the salt before the failing get. The
        // descriptor URL is never fetched, because the get fails.
        kvtest::KvServerSim server(serverTable("http://127.0.0.1:1/never.xml"), {"--credentials", "required"});
        // The fault hits the get only: the salt step before it succeeds.
        server.control(kvgui::testing::control({{"fault", fault}, {"on", "get"}, {"hold_ms", 3000}, {"drip_ms", 100}}));
        // For "refused" the probe goes to a free port instead of the server's, so the connection
        // fails before any exchange.
        const std::string port =
            fault == "refused" ? std::to_string(kvtest::freePort(SOCK_STREAM)) : server.port();
        ServiceInfo service = serviceAt(port);
        LogRecorder log;

        // A failed probe returns false; the 500 ms time-out keeps each row short.
        QVERIFY(!kvgui::apps::probeService("127.0.0.1", service, settingsFor(user.toStdString(), "secret", 500),
                                           running));

        // A failed probe stores nothing: the status stays unknown and the WAN host and the project
        // list stay empty.
        QCOMPARE(service.credentialsStatus(), ServiceInfo::CS_UNKNOWN);
        QCOMPARE(service.wanHostName(), "");
        QVERIFY(service.userProjectInfos().isEmpty());
        const QStringList warnings = log.matching(common::LogLevel::Warning, "");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QString::fromStdString("AppManager probe of 127.0.0.1:" + port + " failed: ")),
                 qPrintable(warnings.first()));
        // The cause in plain words, not the place in the code.
        QVERIFY2(!warnings.first().contains("::") && !warnings.first().contains(".cpp"), qPrintable(warnings.first()));
    }

    // Each row keeps the probe waiting in a different place: a reply that drips, a get that is
    // accepted but never answered, or a descriptor download that stalls after a granted get.
    void stopEndsTheProbeWhateverItWaitsFor_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stallingDescriptor");
        QTest::newRow("dripping reply") << "drip" << false;
        QTest::newRow("accepted, never answered") << "no_reply" << false;
        QTest::newRow("stalling descriptor download") << "none" << true;
    }
    void stopEndsTheProbeWhateverItWaitsFor()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stallingDescriptor);
        HttpServer faults(HttpServer::faults());
        // Only the stalling row announces a descriptor on the fault server. The other rows fail on
        // the get, so their URL is never fetched.
        const QString url = stallingDescriptor ? faults.url("/stall/10/1000000") : "http://127.0.0.1:1/never.xml";
        kvtest::KvServerSim server(serverTable(url));
        // Drip pieces 1000 ms apart stay within the probe's 20000 ms time-out, and the 60000 ms
        // hold outlasts it. The stop, about 500 ms after the first request, comes long before
        // either could end the probe. The stalling row sets no fault, so its get is answered.
        server.control(kvgui::testing::control({{"fault", fault}, {"on", "get"}, {"drip_ms", 1000}, {"hold_ms", 60000}}));
        ServiceInfo service = serviceAt(server.port());
        LogRecorder log;
        using Clock = std::chrono::steady_clock;
        // stopped is the probe's stop flag. stoppedAt keeps the moment of the stop, so the probe's
        // reaction is measured from the stop and not from the start.
        std::atomic_bool stopped{false};
        std::atomic<Clock::rep> stoppedAt{0};
        // The stopper polls the server's records every 10 ms until the first request shows up,
        // then waits 500 ms more so the probe is inside the wait its row sets up.
        std::thread stopper([&] {
            // Once the get is under way, and with its reply the descriptor download.
            while (kvgui::testing::requests(server).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // stoppedAt is stored before stopped is set, so once the probe has seen the stop, the
            // moment is there to read.
            stoppedAt = Clock::now().time_since_epoch().count();
            stopped = true;
        });

        // The peer would hold the probe for the whole 20-second time-out, or longer.
        const bool answered = kvgui::apps::probeService("127.0.0.1", service, settingsFor("", "", 20000), stopped);
        // Measured before the join, so joining adds nothing. The time point is rebuilt from the
        // steady_clock tick count kept in stoppedAt.
        const auto sinceStop = Clock::now() - Clock::time_point(Clock::duration(stoppedAt.load()));
        stopper.join();
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStop).count();
        qInfo("the probe ended %lld ms after the stop", ms);
        // The probe must end within a second of the stop, however long the server would keep it.
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        // Only in the stalling row was the get answered, so only it reports true and a granted
        // status. The descriptor that never arrived still leaves the projects empty.
        QCOMPARE(answered, stallingDescriptor);
        QCOMPARE(service.credentialsStatus(), stallingDescriptor ? ServiceInfo::CS_GRANTED : ServiceInfo::CS_UNKNOWN);
        QVERIFY(service.userProjectInfos().isEmpty());
        // A stop is no failure of the service.
        QCOMPARE(log.matching(common::LogLevel::Warning, "").join('\n'), QString());
    }

    // A descriptor download fails as an exchange does, when too few bytes come in a time-out,
    // not when it takes long: a server that trickles fails within about two time-outs, one
    // that sends slowly but steadily is read whole, however many time-outs that takes.
    void aSlowDescriptorIsReadWholeAndATrickleFailsWithinTwoTimeOuts_data()
    {
        // path selects a response of the fault server; bodyBytes is the body length the download
        // must return.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bodyBytes"); // -1: no descriptor
        // 100 bytes every 50 ms, 2 kB/s: 6,000 bytes take six time-outs.
        QTest::newRow("2 kB/s") << "/drip/60/50" << 6000;
        QTest::newRow("2 B/s trickle") << "/trickle/2/1000" << -1;
    }
    void aSlowDescriptorIsReadWholeAndATrickleFailsWithinTwoTimeOuts()
    {
        QFETCH(QString, path);
        QFETCH(int, bodyBytes);
        // With 500 ms windows, the steady 6,000 bytes at 2 kB/s, about 1,000 bytes a window, take
        // about 3000 ms. The trickle's 2 bytes a second stays far below the 256 bytes a window
        // needs.
        constexpr int timeoutMs = 500;
        HttpServer faults(HttpServer::faults());
        LogRecorder log;
        // Never set, so the download ends only by completing or by the stall rule.
        const std::atomic_bool stopped{false};
        // Only the time-out is set; user, password and language keep their defaults.
        kvgui::apps::ProbeSettings probeSettings;
        probeSettings.commTimeoutMs = timeoutMs;
        QElapsedTimer timer;
        timer.start();
        const std::optional<std::string> body =
            kvgui::apps::downloadUserProjectConfig(faults.url(path).toStdString(), probeSettings, stopped);
        const qint64 ms = timer.elapsed();
        qInfo("the download ended after %lld ms", static_cast<long long>(ms));
        const QStringList warnings = log.matching(common::LogLevel::Warning, "");
        if (bodyBytes >= 0) {
            QVERIFY(body);
            QCOMPARE(int(body->size()), bodyBytes);
            // It took longer than two windows and was still read whole, which shows that total
            // time is no limit.
            QVERIFY(ms > 2 * timeoutMs);
            QCOMPARE(warnings.join('\n'), QString());
        } else {
            QVERIFY(!body);
            // One window without enough bytes, with the connection's set-up before it (the
            // trickle would go on for ever).
            QVERIFY2(ms < 3 * timeoutMs, qPrintable(QString::number(ms)));
            QCOMPARE(warnings.size(), 1);
            // The warning states the rule with its numbers, 256 bytes per 500 ms window.
            QVERIFY2(warnings.first().contains("stalled: fewer than 256 bytes in 500 ms"), qPrintable(warnings.first()));
        }
    }

    // An exchange of a probe fails when it stalls, not when its reply takes long to come.
    void aSlowReplyIsReadAndADripFailsWithinTwoTimeOuts_data()
    {
        // pieceBytes is how many bytes the server sends every paceMs, stopAfterMs is when the stop
        // flag is set, and answered is the probe's expected result.
        QTest::addColumn<int>("pieceBytes"); // every pace
        QTest::addColumn<int>("paceMs");
        QTest::addColumn<int>("stopAfterMs"); // -1: not stopped
        QTest::addColumn<bool>("answered");
        // 10 kB/s: the 20 kB reply takes four time-outs.
        QTest::newRow("steady") << 1000 << 100 << -1 << true;
        // One byte every 500 ms counts as a stall: the probe must give up within 1000 ms and warn
        // exactly once.
        QTest::newRow("2 B/s drip") << 1 << 500 << -1 << false;
        // The steady reply would succeed after about 2000 ms. The stop at 300 ms ends it first,
        // without a warning.
        QTest::newRow("steady, stopped") << 1000 << 100 << 300 << false;
    }
    void aSlowReplyIsReadAndADripFailsWithinTwoTimeOuts()
    {
        QFETCH(int, pieceBytes);
        QFETCH(int, paceMs);
        QFETCH(int, stopAfterMs);
        QFETCH(bool, answered);
        // A 20000-character WAN host name makes the get reply some 20 kB. At 1000 bytes every 100
        // ms that needs about 2000 ms, four 500 ms time-outs. When answered, the stored host must
        // equal it in full.
        const QString wanHost(20000, QChar('w'));
        kvtest::KvServerSim server(serverTable("", wanHost));
        server.control(kvgui::testing::control(
            {{"fault", "drip"}, {"on", "get"}, {"drip_ms", paceMs}, {"drip_bytes", pieceBytes}}));
        ServiceInfo service = serviceAt(server.port());
        LogRecorder log;
        std::atomic_bool stopped{false};
        // In rows without a stop the thread returns at once, so the join below costs nothing.
        std::thread stopper([&] {
            if (stopAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                stopped = true;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const bool result = kvgui::apps::probeService("127.0.0.1", service, settingsFor("", "", 500), stopped);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        stopper.join();
        QCOMPARE(result, answered);
        QCOMPARE(service.wanHostName(), answered ? wanHost : QString());
        const QStringList warnings = log.matching(common::LogLevel::Warning, "");
        // A stop, like an answered probe, logs no warning; only the drip's failure is logged,
        // once.
        if (answered || stopAfterMs >= 0) {
            QCOMPARE(warnings.join('\n'), QString());
        } else {
            QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
            QCOMPARE(warnings.size(), 1);
        }
        // A stop at 300 ms must end the probe before 1300 ms, well before the roughly 2000 ms the
        // steady reply would take.
        if (stopAfterMs >= 0)
            QVERIFY2(ms < stopAfterMs + 1000, qPrintable(QString::number(ms)));
    }

    // With the stop flag already set, the probe returns false without sending anything: the server
    // records no request and the status stays unknown.
    void nothingIsProbedOnceStopped()
    {
        kvtest::KvServerSim server(serverTable(""));
        ServiceInfo service = serviceAt(server.port());
        const std::atomic_bool stopped{true};
        QVERIFY(!kvgui::apps::probeService("127.0.0.1", service, settingsFor("", ""), stopped));
        QCOMPARE(service.credentialsStatus(), ServiceInfo::CS_UNKNOWN);
        QVERIFY(server.records().empty());
    }

    void theAnnouncedDescriptorsGiveTheServicesProjects()
    {
        QTemporaryDir folder;
        kvgui::testing::writeFile(folder.filePath("plant.xml"),
                                  descriptor(project("Plant", "1.0.0.0") + project("Plant", "1.2.0.0")).toUtf8());
        kvgui::testing::writeFile(folder.filePath("tank.xml"), descriptor(project("Tank", "2.0")).toUtf8());
        kvgui::testing::writeFile(folder.filePath("broken.xml"), "<KvGuiProjects Version=\"2.0\"/>");
        HttpServer files(HttpServer::files(folder.path()));
        HttpServer faults(HttpServer::faults());
        // Two adjacent separators give an empty piece; the others fail each in its own way.
        const QStringList urls{files.url("/plant.xml"),   "",
                               files.url("/missing.xml"), files.url("/broken.xml"),
                               faults.url("/bytes/2000000"), faults.url("/stall/10/1000"),
                               files.url("/tank.xml")};
        // Of the seven pieces only the first and the last are readable. The empty, missing,
        // broken, oversized and stalling pieces give nothing, which makes the five warnings below.
        kvtest::KvServerSim server(serverTable(urls.join('|')));
        ServiceInfo service = serviceAt(server.port());
        LogRecorder log;

        // The 1000 ms time-out bounds the stalling download; the probe still succeeds with
        // whatever descriptors arrived.
        QVERIFY(kvgui::apps::probeService("127.0.0.1", service, settingsFor("", "", 1000), running));

        QStringList got;
        for (const auto &entry : service.userProjectInfos())
            got << entry->name() + ' ' + entry->version() + ' ' + entry->comment() + ' ' + entry->descFileUrl();
        // Entries keep the URL order and the order inside a descriptor: both Plant versions from
        // the first URL, then Tank from the seventh.
        QCOMPARE(got, (QStringList{"Plant 1.0.0.0 po polsku " + urls[0], "Plant 1.2.0.0 po polsku " + urls[0],
                                   "Tank 2.0 po polsku " + urls[6]}));
        const QStringList warnings = log.matching(common::LogLevel::Warning, "AppManager: project descriptor ");
        QCOMPARE(warnings.size(), 5);
        QVERIFY(std::any_of(warnings.cbegin(), warnings.cend(),
                            [](const QString &line) { return line.contains("larger than 1048576 bytes"); }));
        QVERIFY(std::any_of(warnings.cbegin(), warnings.cend(),
                            [](const QString &line) { return line.contains("wrong version: 2.0"); }));
    }

    // The service keeps why the first of its descriptors that did not arrive or was refused
    // gave nothing, for the pages to tell.
    void theFirstDescriptorThatGaveNothingIsKeptWithItsProblem_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("detail");
        QTest::newRow("all read") << QStringList{"/plant.xml"} << int(DescriptorProblem::PROBLEM_NONE) << "";
        // plant.xml gives its project and broken.xml is the first that gives nothing, so it is
        // kept rather than deep.xml after it.
        QTest::newRow("refused") << QStringList{"/plant.xml", "/broken.xml", "/deep.xml"}
                                 << int(DescriptorProblem::PROBLEM_WRONG_VERSION) << "2.0";
        // Seventeen nested a elements are refused as too deep, and the detail ends with "a".
        QTest::newRow("too deep") << QStringList{"/deep.xml"} << int(DescriptorProblem::PROBLEM_TOO_DEEP) << "a";
        // missing.xml fails to download and comes before the refused broken.xml, so it is kept
        // with a detail ending in its path.
        QTest::newRow("not downloaded") << QStringList{"/missing.xml", "/broken.xml"}
                                        << int(DescriptorProblem::PROBLEM_NOT_DOWNLOADED) << "/missing.xml";
    }
    void theFirstDescriptorThatGaveNothingIsKeptWithItsProblem()
    {
        QFETCH(QStringList, paths);
        QFETCH(int, problem);
        QFETCH(QString, detail);
        QTemporaryDir folder;
        kvgui::testing::writeFile(folder.filePath("plant.xml"), descriptor(project("Plant", "1.0.0.0")).toUtf8());
        kvgui::testing::writeFile(folder.filePath("broken.xml"), "<KvGuiProjects Version=\"2.0\"/>");
        kvgui::testing::writeFile(folder.filePath("deep.xml"),
                                  QByteArray("<a>").repeated(17) + QByteArray("</a>").repeated(17));
        HttpServer files(HttpServer::files(folder.path()));
        QStringList urls;
        for (const QString &path : paths)
            urls << files.url(path);
        kvtest::KvServerSim server(serverTable(urls.join('|')));
        ServiceInfo service = serviceAt(server.port());
        QVERIFY(kvgui::apps::probeService("127.0.0.1", service, settingsFor("", "", 1000), running));
        QCOMPARE(int(service.descriptorProblem().kind()), problem);
        const QString told = service.descriptorProblem().detail();
        // endsWith allows text before the detail, such as the start of the URL; with no problem
        // the detail must be empty.
        QVERIFY2(detail.isEmpty() ? told.isEmpty() : told.endsWith(detail), qPrintable(told));
        // Only plant.xml yields a project, so a list containing it gives exactly one entry.
        QCOMPARE(service.userProjectInfos().size(), paths.contains("/plant.xml") ? 1 : 0);
    }

    // A server may announce descriptor URLs with a user name and password: the warnings about
    // them, and what the summary page is told, name the URLs without either.
    void descriptorWarningsShowNoUserInfo()
    {
        QTemporaryDir folder;
        kvgui::testing::writeFile(folder.filePath("broken.xml"), "<KvGuiProjects Version=\"2.0\"/>");
        HttpServer files(HttpServer::files(folder.path()));
        HttpServer faults(HttpServer::faults());
        const QStringList urls{files.url("/missing.xml"), files.url("/broken.xml"), faults.url("/bytes/2000000"),
                               faults.url("/redirect")};
        QStringList withUser;
        for (const QString &url : urls)
            withUser << QString(url).insert(7, "bob:t0ps3cret@");
        LogRecorder log;
        DescriptorProblem problem;
        // All four URLs fail, so no entry comes back; the problem out-parameter receives the first
        // failure.
        QVERIFY(kvgui::apps::fetchProjectDescriptors(withUser.join('|').toStdString(), settingsFor("", ""), running,
                                                     &problem)
                    .isEmpty());
        // The summary page names the first of them.
        QCOMPARE(int(problem.kind()), int(DescriptorProblem::PROBLEM_NOT_DOWNLOADED));
        // The detail is the first URL with its user info removed.
        QCOMPARE(problem.detail(), urls.first());
        const QStringList warnings = log.matching(common::LogLevel::Warning, "AppManager: project descriptor ");
        // One warning per URL, each naming its URL without user info, and the password appears
        // nowhere in the log.
        QCOMPARE(warnings.size(), urls.size());
        for (const QString &url : urls)
            QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(), [&url](const QString &line) { return line.contains(url); }),
                     qPrintable(url + " not in:\n" + warnings.join('\n')));
        QCOMPARE(log.lines().filter("t0ps3cret"), QStringList());
    }

    void atMostSixteenDescriptorsAreRead()
    {
        QTemporaryDir folder;
        QStringList urls;
        // Eighteen descriptors, one project each, named P0 to P17.
        for (int i = 0; i < 18; ++i) {
            kvgui::testing::writeFile(folder.filePath(QStringLiteral("d%1.xml").arg(i)),
                                      descriptor(project(QStringLiteral("P%1").arg(i), "1.0")).toUtf8());
        }
        HttpServer files(HttpServer::files(folder.path()));
        for (int i = 0; i < 18; ++i)
            urls << files.url(QStringLiteral("/d%1.xml").arg(i));
        LogRecorder log;
        const kvgui::apps::UserProjectInfos entries =
            kvgui::apps::fetchProjectDescriptors(urls.join('|').toStdString(), settingsFor("", ""), running);
        // Only the first 16 URLs are read, so P16 and P17 never appear.
        QCOMPARE(entries.size(), 16);
        // In the order of the URLs, whichever download finished first.
        for (int i = 0; i < 16; ++i)
            QCOMPARE(entries.at(i)->name(), QStringLiteral("P%1").arg(i));
        // One warning gives both the announced count and the limit.
        QCOMPARE(log.matching(common::LogLevel::Warning, "18 project descriptors announced, only the first 16").size(), 1);
    }
};

KVGUI_TEST_MAIN(ServiceProbeTest)
#include "serviceprobe_test.moc"
