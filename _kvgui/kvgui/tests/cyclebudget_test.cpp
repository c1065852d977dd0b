// What one discovery cycle takes of the replies: each reply once, however many interfaces it
// came through, and their texts within a bound (the bounds on services, descriptors and
// entries are tested end to end in appmanager_netns_test).
#include "TestSupport.h"

#include "kvgui/Apps/CycleBudget.h"

#include "kvprotocol/discovery/DiscoveryInfo.h"

using kvgui::apps::CycleBudget;
using kvgui::testing::LogRecorder;

namespace {

kvprotocol::v2::DiscoveryInfo reply(const std::string &uid, const std::string &ip, std::size_t nameBytes = 5)
{
    kvprotocol::v2::DiscoveryInfo info;
    info.uid = uid;
    info.ip = ip;
    info.name = std::string(nameBytes, 'n');
    info.services.push_back({"4100", "kvprotocol", "1.0", false});
    return info;
}

} // namespace

class CycleBudgetTest : public QObject {
    Q_OBJECT

private slots:
    void aReplyIsTakenOnce_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the same reply again") << "a" << "10.0.0.5" << "4100" << false;
        // Kept for the choice of the loopback address over the others of one uid.
        QTest::newRow("from another address") << "a" << "127.0.0.1" << "4100" << true;
        QTest::newRow("another application") << "b" << "10.0.0.5" << "4100" << true;
        QTest::newRow("another service") << "a" << "10.0.0.5" << "4101" << true;
    }
    void aReplyIsTakenOnce()
    {
        QFETCH(QString, uid);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(bool, taken);
        CycleBudget budget;
        kvprotocol::v2::DiscoveryInfo first = reply("a", "10.0.0.5");
        QVERIFY(budget.admitReply(first));
        kvprotocol::v2::DiscoveryInfo next = reply(uid.toStdString(), ip.toStdString());
        next.services.front().tcpPort = port.toStdString();
        QCOMPARE(budget.admitReply(next), taken);
    }

    // Past the bound on the replies' texts the later replies are ignored, with one warning.
    void repliesAreTakenWithinTheBoundOnTheirTexts()
    {
        LogRecorder log;
        CycleBudget budget;
        constexpr std::size_t each = 10000;
        // Each reply: its name, a uid of 3 digits, the address and the service's three texts.
        const std::size_t bytes = each + 3 + std::string("10.0.0.5").size() + std::string("4100kvprotocol1.0").size();
        int taken = 0;
        for (int i = 100; i < 200; ++i) {
            kvprotocol::v2::DiscoveryInfo info = reply(std::to_string(i), "10.0.0.5", each);
            taken += budget.admitReply(info) ? 1 : 0;
        }
        QCOMPARE(taken, int(CycleBudget::maxRecordBytes / bytes));
        QCOMPARE(log.matching(common::LogLevel::Warning, "discovery replies of this cycle pass").size(), 1);
    }
};

KVGUI_TEST_MAIN(CycleBudgetTest)
#include "cyclebudget_test.moc"
