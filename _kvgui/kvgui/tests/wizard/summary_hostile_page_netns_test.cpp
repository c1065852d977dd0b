// The summary page meeting hostile project descriptors, in the root page of a window of its
// own, inside the private network namespace: a stand-in kv-server found on the
// auto-configuration page announces a descriptor that reads and one of the forms of
// HostileDescriptors.h (served by python's http.server). Outside such a namespace every test
// here skips.
#include "DiscoveryPageHarness.h"
#include "HostileDescriptors.h"

#include "kvgui/Config.h"
#include "kvgui/SettingsNavigator.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace testing = kvgui::testing;

namespace {

const QUrl autoConfigPage = testing::builtInPage("CurrentProfileAutoConfigWizardPage.qml");
const QUrl summaryPage = testing::builtInPage("CurrentProfileSummaryWizardPage.qml");
const QByteArray smallRefusal = "<KvGuiProjects Version=\"2.0\"/>";

} // namespace

class SummaryHostilePageTest : public testing::DiscoveryPageHarness {
    Q_OBJECT

    /// The longest gap of the event loop while the page showed the small refusal.
    qint64 baseGap = 0;

    // A new profile aimed at the server, the server chosen and OK tapped: the summary page is
    // shown. With log, the lines from the first discovery cycle on are recorded (the settings
    // pages set the application's log up when they open).
    void openSummary(std::unique_ptr<testing::LogRecorder> *log = nullptr)
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        aimAtServers(*selected());
        openFirst(autoConfigPage);
        if (log)
            *log = std::make_unique<testing::LogRecorder>();
        QVERIFY(waitForRows("appList", 1));
        QVERIFY(tapRow("appList", 0));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), summaryPage);
    }
    // The longest gap of the event loop while the page shows what it shows: laid out again at
    // another width, and drawn; the least of three, so that a moment the machine gives to
    // others does not count.
    qint64 gapWhileShown(const QString &picture)
    {
        qint64 least = -1;
        for (int i = 0; i < 3; ++i) {
            const testing::EventLoopGaps meter;
            resizeWindow(QSize(984, 768));
            resizeWindow(QSize(1024, 768));
            if (!screenshot("summary", picture))
                return -1;
            least = least < 0 ? meter.longestMs() : std::min(least, meter.longestMs());
        }
        return least;
    }
    void serve(const QByteArray &hostile)
    {
        openFirst(QUrl());
        apps()->clearApplications();
        testing::writeFile(served.filePath("hostile.xml"), hostile);
    }

private slots:
    void initTestCase()
    {
        if (!insideNamespace())
            QSKIP("not inside the test network namespace (run through tests/netns/run-in-netns.sh)");
        serveFiles();
        testing::writeFile(served.filePath("plant.xml"),
                           "<KvGuiProjects Version=\"1.0\"><KvGuiProject Name=\"Plant View\" "
                           "PackageUrl=\"http://127.0.0.1:9/p.zip\" Version=\"1.0\" Author=\"Korvel\" "
                           "CreationDT=\"2024-05-02\"/></KvGuiProjects>");
        addServer("granted", "Plant",
                  serverTable(files->url("/plant.xml") + "|" + files->url("/hostile.xml"), {}, {},
                              {{"bob", QJsonObject{{"password", "secret"}}}}),
                  {"--credentials", "required"});
        openWindow();
        startAfresh();
        serve(smallRefusal);
        openSummary();
        QVERIFY(QTest::qWaitFor([this] { return !text("descriptorProblemText").isEmpty(); }, 20000));
        baseGap = gapWhileShown("hostile_base");
        QVERIFY(baseGap >= 0);
        qInfo("a small refusal shown: longest gap %lld ms", baseGap);
    }
    void cleanupTestCase() { closeAll(); }

    void init()
    {
        startAfresh();
        app().config()->setCurrentProfileName(QString());
        app().settingsNavigator()->setAutoStartDownloadingProject(false);
    }
    void cleanup() { openFirst(QUrl()); }

    // A hostile descriptor, up to what the reader takes, costs the page little: the projects
    // of the other descriptor are listed, a refusal is told in a few lines under them, whatever
    // it quotes of the document, the log lines stay short, and the GUI thread keeps turning
    // while the page shows it (measured against the small refusal, the machine's own pace).
    void aHostileDescriptorIsToldWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("refused");
        for (const testing::HostileDescriptor &hostile : testing::everyHostileDescriptor())
            QTest::newRow(hostile.name) << hostile.text
                                        << (hostile.problem != kvgui::DescriptorProblem::PROBLEM_NONE);
    }
    void aHostileDescriptorIsToldWithinBounds()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, refused);
        serve(xml);
        std::unique_ptr<testing::LogRecorder> log;
        openSummary(&log);
        QVERIFY(QTest::qWaitFor([this] { return rows("projectList").size() >= 1; }, 20000));
        if (refused)
            QVERIFY(QTest::qWaitFor([this] { return !text("descriptorProblemText").isEmpty(); }, 20000));
        const qint64 gap = gapWhileShown(QStringLiteral("hostile_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        const QString shown = text("descriptorProblemText");
        const qsizetype longest = testing::longestLine(log->lines());
        qInfo("%s: %lld characters shown, longest log line %lld, longest gap %lld ms", QTest::currentDataTag(),
              qlonglong(shown.size()), qlonglong(longest), gap);
        QVERIFY2(shown.size() < 700, qPrintable(shown.left(300)));
        QVERIFY(find("descriptorProblemText")->property("lineCount").toInt() <= 4);
        QVERIFY2(longest > 0 && longest < 1500, qPrintable(QString::number(longest)));
        QVERIFY2(gap >= 0 && gap < std::max<qint64>(50, 3 * baseGap),
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(gap).arg(baseGap)));
    }

    // The same refusal at every cycle is one warning, not one per cycle; the descriptor that
    // reads again is told once.
    void aRefusalThatRepeatsIsLoggedOnce()
    {
        // A cause that no test before met.
        serve("<KvGuiProjects Version=\"" + QByteArray(1024 * 1024 - 40, 'w') + "\"/>");
        manager()->addAndSelectNewProfile();
        aimAtServers(*selected());
        const QSignalSpy handedOver(apps(), &kvgui::apps::AppManager::updatedModel);
        openFirst(autoConfigPage);
        const testing::LogRecorder log;
        const auto cycles = [&] { return handedOver.size(); };
        QVERIFY(QTest::qWaitFor([&] { return cycles() >= 4; }, 30000));
        const QStringList refusals = log.matching(common::LogLevel::Warning, "AppManager: project descriptor ");
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals.first().contains("wrong version: www") && refusals.first().size() < 1000,
                 qPrintable(refusals.first().left(300)));
        testing::writeFile(served.filePath("hostile.xml"), "<KvGuiProjects Version=\"1.0\"/>");
        QVERIFY(QTest::qWaitFor([&] { return !log.matching(common::LogLevel::Info, " reads again").isEmpty(); }, 30000));
        const qsizetype seen = cycles();
        QVERIFY(QTest::qWaitFor([&] { return cycles() >= seen + 2; }, 30000));
        QCOMPARE(log.matching(common::LogLevel::Info, " reads again").size(), 1);
        QCOMPARE(log.matching(common::LogLevel::Warning, "AppManager: project descriptor ").size(), 1);
    }
};

KVGUI_SYSTEM_TEST_MAIN(SummaryHostilePageTest)
#include "summary_hostile_page_netns_test.moc"
