// The log of a client that meets the same failures for a long time, at the profile's default
// settings: a kv-server that refuses every connection (the server connection), and on the
// auto-configuration page's discovery a server whose project descriptor is refused (a Version
// of nearly 1 MiB) beside an announced service whose probe fails. Runs inside the test network
// namespace (the discovery broadcasts), with the stand-in server and python's http.server on
// loopback, and prints the Warning and Info lines per cause (the line without its header,
// counts and numbers replaced by '#'), their number, the longest line and the bytes written.
//
//   tests/netns/run-in-netns.sh build/_kvgui/kvgui/failurelog_bench [seconds (600)]
#include "../tests/HttpServer.h"
#include "../tests/KvServerRecords.h"

#include "kvgui/Apps/AppManager.h"
#include "kvgui/Connection.h"
#include "kvgui/Profiles/ProfileConfig.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Counted {
    long long lines = 0;
    std::size_t longest = 0;
};

std::mutex mutex;
std::map<std::string, Counted> perCause;
long long bytesWritten = 0;

/// The cause a line tells: its text after the level tag, numbers and counts as '#'.
std::string causeOf(const std::string &line)
{
    const std::size_t tag = line.find(") ");
    QString text = QString::fromStdString(tag == std::string::npos ? line : line.substr(tag + 1));
    text.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("#"));
    return text.left(160).toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (!std::getenv("KV_NETNS_ADDR2")) {
        std::fprintf(stderr, "run inside the test network namespace (tests/netns/run-in-netns.sh)\n");
        return 77;
    }
    const QString lan = QString::fromLocal8Bit(std::getenv("KV_NETNS_ADDR2"));

    QTemporaryDir served;
    QFile refused(served.filePath("refused.xml"));
    if (!refused.open(QIODevice::WriteOnly) ||
        refused.write("<KvGuiProjects Version=\"" + QByteArray(1024 * 1024 - 40, 'v') + "\"/>") < 0)
        return 1;
    refused.close();
    kvgui::testing::HttpServer files(kvgui::testing::HttpServer::files(served.path()));
    const QString descriptorUrl = files.url("/refused.xml");
    using kvgui::testing::variable;
    kvtest::KvServerSim server(
        kvgui::testing::table({variable("kvmanager.kvgui.project.url", "T_STRING", descriptorUrl)}),
        {"--host", "0.0.0.0", "--discovery", "0", "--app-uid", "plant", "--app-name", "Plant", "--kvprotocol-version",
         "1.0", "--discovery-reply-source", lan.toStdString(), "--service", "kvprotocol:1.0:9"});

    common::Log::setLevel(common::LogLevel::Info);
    common::Log::setSink(common::LogSink::None, boost::none);
    common::Log::setCallback([](common::LogLevel level, const std::string &line) {
        if (level < common::LogLevel::Info)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        Counted &counted = perCause[causeOf(line)];
        ++counted.lines;
        counted.longest = std::max(counted.longest, line.size());
        bytesWritten += static_cast<long long>(line.size()) + 1;
    });

    // The profile's defaults, aimed at the stand-in server's discovery port.
    kvgui::profiles::ProfileConfig profile;
    profile.setDiscoveryQueryPort(QString::fromStdString(server.discoveryPort()));
    kvgui::apps::AppManager apps;
    apps.profileConfigChanged(&profile);
    apps.start();

    // A server connection to a port where nothing listens, at the profile's default interval.
    kvgui::Connection connection(QStringLiteral("127.0.0.1"), QStringLiteral("9"), profile.kvServerCommunicationTimeout(),
                                 profile.kvServerCommunicationInterval(), {}, {}, {}, {}, {}, 0, {}, {});
    connection.addedVariable(QStringLiteral("plant.level"));
    connection.start();

    std::printf("%d s: communication interval %d ms, time-out %d ms, discovery time-out %d ms\n", seconds,
                profile.kvServerCommunicationInterval(), profile.kvServerCommunicationTimeout(),
                profile.discoveryCommunicationTimeout());
    QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    application.exec();
    apps.stop();
    common::Log::setCallback({});

    std::lock_guard<std::mutex> lock(mutex);
    long long all = 0;
    std::size_t longest = 0;
    for (const auto &[cause, counted] : perCause) {
        std::printf("%6lld lines, longest %6zu: %s\n", counted.lines, counted.longest, cause.c_str());
        all += counted.lines;
        longest = std::max(longest, counted.longest);
    }
    std::printf("%lld Warning and Info lines in %d s, %lld bytes, longest line %zu characters\n", all, seconds,
                bytesWritten, longest);
    return 0;
}
