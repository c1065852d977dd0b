// The server connection finding its server by UDP discovery, inside the private network
// namespace of tests/netns/run-in-netns.sh (loopback and the veth pair kvt0/kvt1). Outside such
// a namespace every test here skips: nothing is ever broadcast on the machine's own interfaces.
#include "KvServerRecords.h"
#include "FreePort.h"
#include "TestSupport.h"

#include "kvgui/Connection.h"

#include <QElapsedTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

using kvgui::Connection;
using kvgui::testing::variable;

namespace {

const char *const APP_NAME = "plant-server";

} // namespace

class ConnectionDiscoveryTest : public QObject {
    Q_OBJECT

    QString address = qEnvironmentVariable("KV_NETNS_ADDR2");
    QString discoveryPort;
    QString replyPort;
    std::unique_ptr<kvtest::KvServerSim> server;
    std::unique_ptr<Connection> connection;
    QList<QVariant> values;

    /// A stand-in server of the application on every address of the namespace, whose
    /// responder answers on the discovery port; its variable v holds value.
    void startServer(int value)
    {
        server.reset();
        server = std::make_unique<kvtest::KvServerSim>(
            kvgui::testing::table({variable("v", "T_INT", QString::number(value))}),
            std::vector<std::string>{"--host", "0.0.0.0", "--discovery",
                                     discoveryPort.isEmpty() ? "0" : discoveryPort.toStdString(),
                                     "--app-name", APP_NAME});
        discoveryPort = QString::fromStdString(server->discoveryPort());
    }

    void startConnection(const QString &port, const QString &responsePort)
    {
        connection = std::make_unique<Connection>(address, port, 300, 20, APP_NAME, "kvprotocol",
                                                  "2", discoveryPort, responsePort, 300, "", "");
        connection->setNoSuccessLimit(std::chrono::milliseconds(300));
        connect(connection.get(), &Connection::variableReceived, connection.get(),
                [this](const QString &, const QVariant &value) { values << value; });
        connection->addedVariable("v");
        connection->start();
    }

private slots:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("KV_NETNS_BCAST") || address.isEmpty())
            QSKIP("not inside the test network namespace (run through tests/netns/run-in-netns.sh)");
        discoveryPort.clear();
        replyPort = QString::number(kvtest::freePort(SOCK_DGRAM));
        values.clear();
    }
    void cleanup()
    {
        connection.reset();
        server.reset();
    }

    void firstCycleFindsTheServerAndAMovedServerIsFoundAgain()
    {
        kvgui::testing::LogRecorder log;
        startServer(1);
        // The profile's port is wrong: the first cycle, overdue from the start, discovers.
        startConnection(QString::number(kvtest::freePort(SOCK_STREAM)), replyPort);
        QTRY_VERIFY(values.contains(QVariant(1)));
        QCOMPARE(log.matching(common::LogLevel::Debug, "Connection::doDiscovery() discovered: ").size(), 1);

        // The server comes back on another TCP port: once nothing has succeeded for the
        // shortened limit, a discovery finds it there.
        const QString oldPort = QString::fromStdString(server->port());
        startServer(2);
        QVERIFY(QString::fromStdString(server->port()) != oldPort);
        QTRY_VERIFY_WITH_TIMEOUT(values.contains(QVariant(2)), 10000);
        QVERIFY(log.matching(common::LogLevel::Debug, "Connection::doDiscovery() discovered: ").size() >= 2);
        QVERIFY(!log.matching(common::LogLevel::Warning, "caught error in Connection").isEmpty());
    }

    void failedDiscoveryKeepsTheAddressItHad()
    {
        kvgui::testing::LogRecorder log;
        startServer(3);
        // A reply port that is no port number makes every discovery fail before it sends.
        startConnection(QString::fromStdString(server->port()), "no-port");
        QTRY_VERIFY(values.contains(QVariant(3)));
        const auto discoveryFailures = [&] {
            return log.matching(common::LogLevel::Warning, "discovery failed in Connection");
        };
        QCOMPARE(discoveryFailures().size(), qsizetype(1));
        QVERIFY2(discoveryFailures().first().contains("discovery failed in Connection, keeping kv-server " + address +
                                                      ":" + QString::fromStdString(server->port()) + ": "),
                 qPrintable(discoveryFailures().first()));
        QVERIFY(log.matching(common::LogLevel::Warning, "caught error in Connection").isEmpty());

        // The server goes: once the exchanges have failed for the limit, every cycle discovers
        // again and fails alike, which is logged only once, in plain words.
        int failedCycles = 0;
        connect(connection.get(), &Connection::communicationStatus, this,
                [&](Connection::Operation, bool success) { failedCycles += !success; });
        const QStringList first = discoveryFailures();
        server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(failedCycles >= 40, 30000);
        const QStringList lines = discoveryFailures();
        QCOMPARE(lines, first);
        QVERIFY2(!lines.first().contains("::") && !lines.first().contains(".cpp"), qPrintable(lines.first()));
    }

    void destructionEndsARunningDiscoveryAtOnce()
    {
        startServer(1);
        // Another application's name: the discovery listens for its whole 20 seconds.
        const QString port = QString::number(kvtest::freePort(SOCK_STREAM));
        connection = std::make_unique<Connection>(address, port, 300, 20, "other-server", "kvprotocol", "2",
                                                  discoveryPort, replyPort, 20000, "", "");
        connection->start();
        QTRY_VERIFY_WITH_TIMEOUT(!server->discoveryRecords().empty(), 20000);
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        connection.reset();
        qInfo("destroyed after %lld ms", static_cast<long long>(timer.elapsed()));
        QVERIFY(timer.elapsed() < 1000);
    }
};

KVGUI_TEST_MAIN(ConnectionDiscoveryTest)
#include "connection_discovery_netns_test.moc"
