// The auto-configuration page, in the root page of a window of its own, inside the private
// network namespace: stand-in kv-servers answer the discovery, each with the credentials
// state that gives one of the five marks, and the page fills the selected profile from the
// one tapped. Outside such a namespace every test here skips.
#include "DiscoveryPageHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>

using kvgui::testing::ShownRow;
namespace testing = kvgui::testing;

namespace {

const QUrl autoConfigPage = testing::builtInPage("CurrentProfileAutoConfigWizardPage.qml");
const QUrl summaryPage = testing::builtInPage("CurrentProfileSummaryWizardPage.qml");
const QUrl authorizationPage = testing::builtInPage("CurrentProfileAuthorizationWizardPage.qml");
const QUrl manualConfigPage = testing::builtInPage("CurrentProfileManualConfigWizardPage.qml");
const QUrl profilesPage = testing::builtInPage("ProfilesManagementWizardPage.qml");
const QUrl projectUpdatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");
// A page before the auto-configuration page that leaves the selection as it is.
const QUrl earlierPage = testing::builtInPage("AppSettingsWizardPage.qml");

const QColor green("#00ff00");
const QColor white("#ffffff");
const QColor yellow("#ffff00");
const QColor red("#ff0000");
const QColor grey("#888888");

const QJsonObject bob{{"bob", QJsonObject{{"password", "secret"}}}};

} // namespace

class AutoConfigPageTest : public testing::DiscoveryPageHarness {
    Q_OBJECT

    QString deadPort;

    QString row(const QString &mark, const QString &name) const { return "[" + mark + "]" + name + " - " + lan; }

    // The servers of the five marks, and the ports they listen on.
    QMap<QString, QString> ports;
    void addServers()
    {
        const QString urls = files->url("/plant.xml");
        const auto add = [&](const char *uid, const std::string &name, const std::string &serverTable,
                             const std::vector<std::string> &options) {
            ports[uid] = QString::fromStdString(addServer(uid, name, serverTable, options).port());
        };
        add("granted", "Granted plant", serverTable(urls, "plant.example.com", "14100", bob),
            {"--credentials", "required"});
        // A WAN host without its port: the address on the local network counts.
        add("open", "Open plant", serverTable(urls, "open.example.com", {}, bob),
            {"--credentials", "credentials_disabled"});
        // The WAN port without its host: the same.
        add("portonly", "Port plant", serverTable(urls, {}, "14200", bob), {"--credentials", "required"});
        add("readonly", "Read-only plant",
            serverTable(urls, {}, {}, {{"bob", QJsonObject{{"password", "secret"}, {"read", false}}}}),
            {"--credentials", "required"});
        add("locked", "Locked plant", serverTable(urls, {}, {}, {{"bob", QJsonObject{{"password", "other"}}}}),
            {"--credentials", "required"});
        deadPort = QString::number(kvtest::freePort(SOCK_STREAM));
        add("dead", "Dead plant", serverTable(urls),
            {"--no-kvprotocol-service", "--service", "kvprotocol:1.0:" + deadPort.toStdString()});
        add("nameless", "", serverTable(urls, {}, {}, bob), {"--credentials", "required"});
        add("markup", spyName.toStdString(), serverTable(urls, {}, {}, bob), {"--credentials", "required"});
    }
    QString spyName;

    // A new, nameless profile aimed at the servers, selected as New on the profiles page does.
    void newProfile()
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        aimAtServers(*selected());
    }

    bool waitForServers(int count = 8) { return waitForRows("appList", count); }

private slots:
    void initTestCase()
    {
        if (!insideNamespace())
            QSKIP("not inside the test network namespace (run through tests/netns/run-in-netns.sh)");
        serveFiles();
        testing::writeFile(served.filePath("plant.xml"),
                           "<KvGuiProjects Version=\"1.0\"><KvGuiProject Name=\"Plant View\" "
                           "PackageUrl=\"http://127.0.0.1:9/plant.zip\" Version=\"1.0.0.0\" Author=\"A\" "
                           "CreationDT=\"d\"/></KvGuiProjects>");
        spyName = QStringLiteral("<img src=\"%1\"><b>Spy</b>").arg(files->url("/spy.png"));
        addServers();
        openWindow();
    }
    void cleanupTestCase() { closeAll(); }

    void init() { startAfresh(); }
    void cleanup() { openFirst(QUrl()); }

    // Every server is listed with the mark and colour of its best service's credentials state,
    // the dead one too.
    void eachServerShowsItsMark()
    {
        newProfile();
        openFirst(autoConfigPage);
        QVERIFY(apps()->isRunning());
        QVERIFY(waitForServers());
        const QList<ShownRow> expected{
            {row("!", "Read-only plant"), yellow}, {row("*", "Open plant"), white}, {row("?", "Dead plant"), grey},
            {row("v", "Granted plant"), green},    {row("x", "Locked plant"), red},
            {row("v", "unknown"), green},          {row("v", spyName), green},
            {row("v", "Port plant"), green},
        };
        QList<ShownRow> sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end(),
                  [](const ShownRow &a, const ShownRow &b) { return a.text < b.text; });
        QCOMPARE(sortedRows("appList"), sortedExpected);
        QCOMPARE(find("appList")->property("currentIndex").toInt(), -1);
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(screenshot("auto-config", "CurrentProfileAutoConfigWizardPage_en"));
    }

    // A server's name is shown as it stands: markup loads and styles nothing.
    void namesFromTheNetworkAreShownAsPlainText()
    {
        newProfile();
        openFirst(autoConfigPage);
        QVERIFY(waitForServers());
        const int shown = rowShowing("appList", row("v", spyName));
        QVERIFY(shown >= 0);
        QVERIFY(tapRow("appList", shown));
        QCOMPARE(selected()->kvServerAppName(), spyName);
        QTest::qWait(300);
        QCOMPARE(files->requestsFor("/spy.png"), 0);
    }

    // A tap takes the application into the profile at once (in memory); OK is offered only for
    // the marks that let the profile in.
    void aTapFillsTheProfile_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port"); // empty: the server's own
        QTest::addColumn<bool>("usable");
        QTest::newRow("v, with its WAN address") << row("v", "Granted plant") << "granted"
                                                 << "plant.example.com" << "14100" << true;
        QTest::newRow("*, WAN host without port") << row("*", "Open plant") << "open" << lan << "" << true;
        QTest::newRow("v, WAN port without host") << row("v", "Port plant") << "portonly" << lan << "" << true;
        QTest::newRow("!") << row("!", "Read-only plant") << "readonly" << lan << "" << true;
        QTest::newRow("x") << row("x", "Locked plant") << "locked" << lan << "" << false;
        QTest::newRow("?") << row("?", "Dead plant") << "dead" << lan << deadPort << false;
    }
    void aTapFillsTheProfile()
    {
        QFETCH(QString, shown);
        QFETCH(QString, uid);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, usable);
        newProfile();
        openFirst(autoConfigPage);
        QVERIFY(waitForServers());
        const int tapped = rowShowing("appList", shown);
        QVERIFY2(tapped >= 0, qPrintable(shown));
        QVERIFY(tapRow("appList", tapped));
        QCOMPARE(find("appList")->property("currentIndex").toInt(), tapped);
        QCOMPARE(isEnabled("okButton"), usable);

        kvgui::profiles::ProfileConfig *profile = selected();
        QCOMPARE(profile->kvServerAppName(), shown.section(']', 1).section(" - ", 0, 0));
        QCOMPARE(profile->kvServerHostName(), host);
        QCOMPARE(profile->kvServerPortNumber(), port.isEmpty() ? ports.value(uid) : port);
        QCOMPARE(profile->kvServerAppServiceName(), QStringLiteral("kvprotocol"));
        QCOMPARE(profile->kvServerAppServiceVersion(), QStringLiteral("1.0"));
        // Nothing is saved before the summary page.
        QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath()) ||
                QDir(kvgui::getProfilesDirectoryPath()).isEmpty());
    }

    // What was typed on the manual page stays across a visit to this page and back (Cancel),
    // and after a server was chosen here too: then what the server brought replaces what was
    // typed in those fields, and only there.
    void theManualPagesTypingOutlivesAVisitHere()
    {
        newProfile();
        openFirst(manualConfigPage);
        const QList<QPair<QString, QString>> typed{{"name", "Typed Plant"},
                                                   {"kvServerHostName", "127.0.0.8"},
                                                   {"kvServerCommunicationInterval", "750"},
                                                   {"selectedProjectName", "Plant View"}};
        for (const auto &[key, value] : typed)
            QVERIFY(typeInto(key, value));
        QVERIFY(tap("autoSettingsButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), manualConfigPage);
        for (const auto &[key, value] : typed)
            QCOMPARE(text(key), value);

        QVERIFY(tap("autoSettingsButton"));
        QVERIFY(waitForServers());
        QVERIFY(tapRow("appList", rowShowing("appList", row("*", "Open plant"))));
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), manualConfigPage);
        QCOMPARE(text("kvServerHostName"), lan);
        QCOMPARE(text("kvServerAppName"), QStringLiteral("Open plant"));
        QCOMPARE(text("name"), QStringLiteral("Typed Plant"));
        QCOMPARE(text("kvServerCommunicationInterval"), QStringLiteral("750"));
        QCOMPARE(text("selectedProjectName"), QStringLiteral("Plant View"));
    }

    // OK names a nameless profile after the application and leaves a named one's name alone.
    void okNamesOnlyANamelessProfile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("taken"); // a profile of that name is saved already
        QTest::addColumn<QString>("expected");
        QTest::newRow("nameless") << "" << "" << "Granted plant";
        QTest::newRow("nameless, the name taken") << "" << "Granted plant" << "Granted plant 1";
        QTest::newRow("named") << "Plant" << "" << "Plant";
    }
    void okNamesOnlyANamelessProfile()
    {
        QFETCH(QString, name);
        QFETCH(QString, taken);
        QFETCH(QString, expected);
        if (!taken.isEmpty())
            saveProfile(taken, {});
        newProfile();
        selected()->setName(name);
        openFirst(earlierPage);
        push(autoConfigPage);
        QVERIFY(waitForServers());
        QVERIFY(tapRow("appList", rowShowing("appList", row("v", "Granted plant"))));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), summaryPage);
        QCOMPARE(selected()->name(), expected);
        QCOMPARE(text("nameField"), expected);
        pop();
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), earlierPage);
        manager()->selectProfile(-1);
        manager()->removeProfile(expected);
        QDir(testing::profileFolder(taken)).removeRecursively();
        if (!taken.isEmpty())
            manager()->removeProfile(taken);
    }

    // A server's name longer than a folder's name can be is proposed cut to fit (at the end
    // of a letter), and the summary page saves the profile under it.
    void aLongServerNameIsCutToFitAFolder_data() { addSmallScreenRows(false); }
    void aLongServerNameIsCutToFitAFolder()
    {
        QFETCH(QSize, size);
        resizeWindow(size);
        // 200 Polish letters, 400 bytes.
        const QString longName = QString::fromUtf8("żółć").repeated(50);
        kvtest::KvServerSim &server = addServer("long", longName.toStdString(),
                                                serverTable(files->url("/plant.xml"), {}, {}, bob),
                                                {"--credentials", "required"});
        const auto removed = qScopeGuard([&] {
            removeServer(server);
            openFirst(QUrl());
            resizeWindow(QSize(1024, 768));
        });
        newProfile();
        openFirst(earlierPage);
        push(autoConfigPage);
        QVERIFY(waitForServers(9));
        QVERIFY(tapRow("appList", rowShowing("appList", row("v", longName))));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), summaryPage);
        const QString proposed = text("nameField");
        QVERIFY2(QFile::encodeName(proposed).size() <= kvgui::profiles::ProfileConfig::maxNameBytes &&
                     QFile::encodeName(proposed).size() > kvgui::profiles::ProfileConfig::maxNameBytes - 4,
                 qPrintable(proposed));
        QVERIFY(longName.startsWith(proposed));
        QCOMPARE(selected()->name(), proposed);
        QVERIFY(screenshot("auto-config", QStringLiteral("longServerName_summary_%1").arg(QTest::currentDataTag())));

        QVERIFY(tapRow("projectList", 0));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QVERIFY(QFileInfo::exists(testing::profileFolder(proposed) + "/profcfg.qml"));
        QCOMPARE(app().config()->currentProfileName(), proposed);
        app().config()->setCurrentProfileName(QString());
        openFirst(QUrl());
        manager()->selectProfile(-1);
        manager()->removeProfile(proposed);
    }

    // New, Credentials, a server, OK, Cancel on the summary page, Credentials and OK again,
    // Cancel: the new profile was never saved, so it leaves no row and nothing on disk,
    // through a discovery cycle on the way as well as at the end.
    void aNewProfileGivenUpLeavesNothing_data() { addSmallScreenRows(false); }
    void aNewProfileGivenUpLeavesNothing()
    {
        QFETCH(QSize, size);
        resizeWindow(size);
        const auto restored = qScopeGuard([&] { resizeWindow(QSize(1024, 768)); });
        const auto onDisk = [] {
            return QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        const QStringList before = onDisk();
        const int rows = manager()->profiles()->rowCount();
        openFirst(profilesPage);
        QVERIFY(tap("newButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        aimAtServers(*selected(), QStringLiteral("nobody"), QStringLiteral("wrong"));
        QVERIFY(tap("credentialsButton"));
        QVERIFY(typeInto("userName", "bob"));
        QVERIFY(typeInto("password", "secret"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(QTest::qWaitFor([this] { return rowShowing("appList", row("v", "Granted plant")) >= 0; }, 60000));
        QVERIFY(tapRow("appList", rowShowing("appList", row("v", "Granted plant"))));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), summaryPage);
        QCOMPARE(selected()->name(), QStringLiteral("Granted plant"));
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(tap("credentialsButton"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QCOMPARE(onDisk(), before);
        QVERIFY(waitForServers());
        QCOMPARE(onDisk(), before);
        QCOMPARE(manager()->profiles()->rowCount(), rows + 1);

        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), profilesPage);
        QCOMPARE(onDisk(), before);
        QCOMPARE(manager()->profiles()->rowCount(), rows);
        QCOMPARE(find("profileList")->property("count").toInt(), rows);
        QCOMPARE(selected(), nullptr);
        QVERIFY(screenshot("auto-config", QStringLiteral("newProfileGivenUp_%1").arg(QTest::currentDataTag())));
    }

    // The discovery runs exactly while the page is shown, whichever way it is left.
    void leavingThePageStopsTheDiscovery_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QUrl>("next");
        QTest::newRow("Credentials") << "credentialsButton" << authorizationPage;
        QTest::newRow("Manual Settings") << "manualButton" << manualConfigPage;
        QTest::newRow("OK") << "okButton" << summaryPage;
        QTest::newRow("Cancel") << "cancelButton" << earlierPage;
    }
    void leavingThePageStopsTheDiscovery()
    {
        QFETCH(QString, button);
        QFETCH(QUrl, next);
        newProfile();
        selected()->setName("Plant");
        openFirst(earlierPage);
        push(autoConfigPage);
        QVERIFY(apps()->isRunning());
        if (button == "okButton") {
            QVERIFY(waitForServers());
            QVERIFY(tapRow("appList", rowShowing("appList", row("v", "Granted plant"))));
        }
        QVERIFY(tap(button));
        QCOMPARE(shownPage(), next);
        QVERIFY(!apps()->isRunning());
        if (next != earlierPage) {
            pop();
            QCOMPARE(shownPage(), autoConfigPage);
            QVERIFY(apps()->isRunning());
        }
    }

    // New credentials from the authorization page count from the next cycle on: the locked
    // server's mark turns to "v" once its password is given.
    void credentialsChangeTheMarks()
    {
        newProfile();
        openFirst(earlierPage);
        push(autoConfigPage);
        QVERIFY(waitForServers());
        QVERIFY(tap("credentialsButton"));
        QVERIFY(typeInto("userName", "bob"));
        QVERIFY(typeInto("password", "other"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(QTest::qWaitFor([this] { return rowShowing("appList", row("v", "Locked plant")) >= 0; }, 60000));
        QVERIFY(waitForServers());
        QVERIFY(rowShowing("appList", row("x", "Granted plant")) >= 0);
    }

    // The highlight, the profile and OK follow the chosen application through the cycles: a
    // newer record of it (its details changed) stays chosen, and when it is no longer listed
    // nothing is chosen and OK is disabled.
    void theChosenApplicationStaysChosen_data()
    {
        QTest::addColumn<QString>("control"); // what the server is told; empty: it ends
        QTest::addColumn<QString>("shown");   // the highlighted row afterwards; empty: none
        QTest::addColumn<bool>("usable");
        QTest::newRow("replaced, still usable") << R"({"credentials":"credentials_disabled"})"
                                                << row("*", "Changing plant") << true;
        QTest::newRow("replaced, no longer usable") << R"({"fault":"bad_crc"})" << row("?", "Changing plant") << false;
        QTest::newRow("expired") << "" << "" << false;
    }
    void theChosenApplicationStaysChosen()
    {
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(bool, usable);
        kvtest::KvServerSim &changing = addServer("changing", "Changing plant",
                                                  serverTable(files->url("/plant.xml"), {}, {}, bob),
                                                  {"--credentials", "required"});
        const auto removed = qScopeGuard([&] { removeServer(changing); });
        newProfile();
        openFirst(autoConfigPage);
        QVERIFY(waitForServers(9));
        const QString chosen = row("v", "Changing plant");
        QVERIFY(tapRow("appList", rowShowing("appList", chosen)));
        QVERIFY(isEnabled("okButton"));

        if (control.isEmpty())
            removeServer(changing);
        else
            changing.control(control.toStdString());
        // The old record goes (replaced, or expired after 10 seconds without an answer).
        QVERIFY(QTest::qWaitFor([&] { return rowShowing("appList", chosen) < 0; }, 60000));
        QVERIFY(waitForRows("appList", control.isEmpty() ? 8 : 9));
        // What the user sees, right after and once more cycles have passed.
        for (int look = 0; look < 2; ++look) {
            const int highlighted = find("appList")->property("currentIndex").toInt();
            QCOMPARE(highlighted < 0 ? QString() : rows("appList").value(highlighted).text, shown);
            QCOMPARE(isEnabled("okButton"), usable);
            QCOMPARE(apps()->app() ? apps()->app()->uid() : QString(), shown.isEmpty() ? QString() : "changing");
            QTest::qWait(3000);
        }
    }

    // An empty list tells whether the discovery is still waiting for its first answers or a
    // whole cycle has passed without one; the list replaces the text when servers answer.
    void anEmptyListTellsWhatTheDiscoveryDoes_data() { addLanguageRows(); }
    void anEmptyListTellsWhatTheDiscoveryDoes()
    {
        QFETCH(bool, polish);
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        newProfile();
        // Nobody answers this port; the discovery listens for 5 seconds.
        selected()->setDiscoveryQueryPort(QString::number(kvtest::freePort(SOCK_DGRAM)));
        selected()->setDiscoveryCommunicationTimeout(5000);
        selected()->notifyChanges();
        openFirst(autoConfigPage);
        QVERIFY(isVisible("discoveryStatus"));
        QCOMPARE(text("discoveryStatus"), polish ? QStringLiteral("Szukanie…") : QStringLiteral("Searching…"));
        const QString unanswered = polish ? QStringLiteral("Żaden serwer nie odpowiedział")
                                          : QStringLiteral("No server answered");
        QTRY_COMPARE_WITH_TIMEOUT(text("discoveryStatus"), unanswered, 30000);
        QVERIFY(isVisible("discoveryStatus"));
        QVERIFY(screenshot("auto-config", QStringLiteral("CurrentProfileAutoConfigWizardPage_unanswered_") +
                                              (polish ? "pl" : "en")));

        aimAtServers(*selected());
        QVERIFY(waitForServers());
        QVERIFY(!isVisible("discoveryStatus"));
    }

    void pageInBothLanguages_data() { addLanguageRows(); }
    void pageInBothLanguages()
    {
        QFETCH(bool, polish);
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        newProfile();
        openFirst(earlierPage);
        push(autoConfigPage);
        QVERIFY(waitForServers());
        QVERIFY(tapRow("appList", rowShowing("appList", row("v", "Granted plant"))));
        const QList<QPair<QString, QString>> texts{{"Profile Auto Settings", "Automatyczna Konfiguracja Profilu"},
                                                   {"Detected Controllers:", "Wykryte Sterowniki:"},
                                                   {"Credentials", "Autoryzacja"},
                                                   {"Manual Settings", "Ręczne Ustawienia"},
                                                   {"OK", "OK"},
                                                   {"Cancel", "Anuluj"}};
        QVERIFY(showsTexts(texts, polish));
        QVERIFY(rowShowing("appList", row("v", polish ? "nie znany" : "unknown")) >= 0);
        QVERIFY(screenshot("auto-config",
                           QStringLiteral("CurrentProfileAutoConfigWizardPage_chosen_") + (polish ? "pl" : "en")));
    }
};

KVGUI_SYSTEM_TEST_MAIN(AutoConfigPageTest)
#include "auto_config_page_netns_test.moc"
