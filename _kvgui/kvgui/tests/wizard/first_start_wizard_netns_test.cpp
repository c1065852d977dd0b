// The whole wizard as a new user meets it, inside the private network namespace of
// tests/netns/run-in-netns.sh: the application itself starts on an empty base directory, gets
// its language package and a project from python's http.server on loopback (the project's
// package only at the second try), finds five stand-in kv-servers by discovery and ends up
// running the demonstration project against the one chosen. The test functions run in order inside the application's event loop (see
// main()) and drive its own main window; each one goes on from the page the one before left.
#include "DemoStation.h"
#include "DiscoveryPageHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/SettingsNavigator.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

using kvgui::testing::ShownRow;
namespace testing = kvgui::testing;

namespace {

constexpr int patience = 60000;
// The discovery query port of a new profile.
const char newProfileDiscoveryPort[] = "2005";

const QColor green("#00ff00");
const QColor white("#ffffff");

// The demonstration table with the level at 58 of 0..100, the variable that announces the
// project descriptor and the user bob.
QJsonObject stationTable(const QString &descriptorUrl)
{
    QJsonObject table = testing::writableDemoTable(QStringLiteral(DEMO_TABLE));
    QJsonArray variables;
    for (const QJsonValue entry : table.value("variables").toArray()) {
        QJsonObject variable = entry.toObject();
        if (variable["name"] == "Simulation.Pump.out.value")
            variable["value"] = 58;
        variables.append(variable);
    }
    variables.append(QJsonObject{{"name", "kvmanager.kvgui.project.url"}, {"type", "T_STRING"}, {"value", descriptorUrl}});
    table["variables"] = variables;
    table["users"] = QJsonObject{{"bob", QJsonObject{{"password", "secret"}}}};
    return table;
}

std::string json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A server that knows bob with that password and those rights, and nothing else.
std::string usersTable(const QString &password, bool read)
{
    return json({{"users", QJsonObject{{"bob", QJsonObject{{"password", password}, {"read", read}}}}}});
}

QString descriptor(const QString &packageUrl)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">\n"
               "  <KvGuiProject Name=\"Demo Project\" PackageUrl=\"%1\" Version=\"5.0.0.0\" Author=\"kvgui developers\""
               " CreationDT=\"2026-12-15 00:00:00\">\n"
               "    <Comment Lang=\"pl\">Stacja pomp ze zbiornikiem</Comment>\n"
               "    <Comment>The pump station with its tank</Comment>\n  </KvGuiProject>\n"
               "  <KvGuiProject Name=\"Boiler House\" PackageUrl=\"%1.none\" Version=\"1.2.0.0\" Author=\"A\""
               " CreationDT=\"2026-01-01 00:00:00\">\n"
               "    <Comment Lang=\"pl\">Kotłownia</Comment>\n    <Comment>The boiler house</Comment>\n"
               "  </KvGuiProject>\n</KvGuiProjects>\n")
        .arg(packageUrl);
}

// The demonstration project's package: its pages at the top, its Polish translation named by
// the tag that the language page stores.
bool makeDemoPackage(const QString &zipPath)
{
    const QDir source(QStringLiteral(DEMO_QML_DIR));
    QList<QPair<QString, QString>> entries{{"lang/pl.qm", QStringLiteral(DEMO_POLISH_QM)}};
    QDirIterator pages(source.path(), {"*.qml", "*.js", "qmldir"}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        entries.append({source.relativeFilePath(page), page});
    }
    return testing::makeZip(zipPath, entries);
}

} // namespace

class FirstStartWizardTest : public testing::DiscoveryPageHarness {
    Q_OBJECT

    kvtest::KvServerSim *station = nullptr;

    static const kvgui::SettingsNavigator &pages() { return *app().settingsNavigator(); }

    // A stand-in server named name on every address of the namespace, answering discovery
    // from the veth address.
    kvtest::KvServerSim &addServer(const std::string &name, const std::string &table,
                                   const std::vector<std::string> &options = {})
    {
        return DiscoveryPageHarness::addServer(name, name, table, options);
    }

    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    QStringList shownRows(const QString &list)
    {
        QStringList result;
        for (const ShownRow &row : rows(list))
            result << row.text + " " + row.color.name();
        return sorted(result);
    }


private slots:
    void initTestCase()
    {
        serveFiles();
        const QString polish = QStringLiteral(WIZARD_POLISH_QM);
        QVERIFY(testing::makeZip(served.filePath("lang.zip"), {{"pl.qm", polish}, {"de.qm", polish}}));
        // The package is served only after the first download has failed.
        testing::writeFile(served.filePath("projdesc.xml"), descriptor(files->url("/demo.zip")).toUtf8());

        // One server for each mark that the profile's credentials can earn, where a new
        // profile looks.
        useDiscoveryPort(newProfileDiscoveryPort);
        station = &addServer("pump-station", json(stationTable(files->url("/projdesc.xml"))));
        addServer("open-yard", "{}", {"--credentials", "credentials_disabled"});
        addServer("blind-hall", usersTable("secret", false), {"--credentials", "required"});
        addServer("locked-gate", usersTable("other", true), {"--credentials", "required"});
        const std::string deadPort = std::to_string(kvtest::freePort(SOCK_STREAM));
        addServer("silent-mill", "{}", {"--no-kvprotocol-service", "--service", "kvprotocol:1.0:" + deadPort});

        useMainView();
    }
    void cleanupTestCase() { leaveMainView(); }

    // The package URL is typed in under the advanced settings; the first download went to the
    // default address, which is not reachable from here.
    void anEmptyBaseStartsOnTheLanguagePage()
    {
        QCOMPARE(shownPage(), pages().languageSettingsPage());
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(typeInto("urlField", files->url("/lang.zip")));
        QVERIFY(tap("updateUrlButton"));
        QTRY_VERIFY_WITH_TIMEOUT(rowShowing("languageList", "polski (pl) - Polish") >= 0, patience);
        QCOMPARE(shownRows("languageList"),
                 sorted({"American English (en) - English #ffffff", "Deutsch (de) - German #ffffff",
                         "polski (pl) - Polish #ffffff"}));
        QTRY_COMPARE_WITH_TIMEOUT(text("statusText"), QStringLiteral("OK"), patience);
        QVERIFY(screenshot("first-start", "1-language"));
    }

    void choosingPolskiMakesTheNextPagesPolish()
    {
        QVERIFY(tapRow("languageList", rowShowing("languageList", "polski (pl) - Polish")));
        QTRY_VERIFY_WITH_TIMEOUT(isEnabled("okButton"), patience);
        QVERIFY(tap("okButton"));
        QCOMPARE(app().config()->currentLanguage(), QStringLiteral("pl"));
        QCOMPARE(shownPage(), pages().profilesManagementPage());
        QVERIFY2(pageTexts().contains("Wybór Profilu:"), qPrintable(pageTexts().join(" | ")));
        QVERIFY(screenshot("first-start", "2-profiles"));
    }

    void newListsTheServersWithTheMarksOfTheCredentials()
    {
        QVERIFY(tap("newButton"));
        QCOMPARE(shownPage(), pages().currentProfileAutoConfigPage());
        QVERIFY(tap("credentialsButton"));
        QCOMPARE(shownPage(), pages().currentProfileAuthorizationPage());
        QVERIFY(typeInto("userName", "bob"));
        QVERIFY(typeInto("password", "secret"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), pages().currentProfileAutoConfigPage());

        // Discovered on the veth address, each marked by what bob may do there.
        const QStringList expected{
            "[v]pump-station - " + lan + " #00ff00", "[*]open-yard - " + lan + " #ffffff",
            "[!]blind-hall - " + lan + " #ffff00",   "[x]locked-gate - " + lan + " #ff0000",
            "[?]silent-mill - " + lan + " #888888",
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownRows("appList").join(" | "), sorted(expected).join(" | "), patience);
        QVERIFY(pageTexts().contains("Wykryte Sterowniki:"));
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(screenshot("first-start", "3-servers"));

        QVERIFY(tapRow("appList", rowShowing("appList", "[v]pump-station - " + lan)));
        QVERIFY(isEnabled("okButton"));
        QCOMPARE(selected()->kvServerHostName(), lan);
        QCOMPARE(selected()->kvServerPortNumber(), QString::fromStdString(station->port()));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), pages().currentProfileSummaryPage());
    }

    void theSummaryShowsTheProjectsWithTheirComments()
    {
        QCOMPARE(text("nameField"), QStringLiteral("pump-station"));
        const QList<ShownRow> projects = rows("projectList");
        QCOMPARE(projects, (QList<ShownRow>{{"Demo Project-5.0.0.0", white}, {"Boiler House-1.2.0.0", white}}));
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(tapRow("projectList", 1));
        QCOMPARE(text("commentField"), QStringLiteral("Kotłownia"));
        QVERIFY(tapRow("projectList", 0));
        QCOMPARE(text("commentField"), QStringLiteral("Stacja pomp ze zbiornikiem"));
        QVERIFY(screenshot("first-start", "4-summary"));
        QVERIFY(tap("okButton"));
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("pump-station"));
        QCOMPARE(shownPage(), pages().currentProfileProjectUpdatePage());
    }

    // The saved profile names a descriptor and has no project yet: the download starts alone.
    // The package is not there yet: with no project to show, OK is not offered; Update, once
    // the package is served, brings it.
    void theFirstDownloadFailsAndUpdateBringsTheProject()
    {
        QTRY_VERIFY_WITH_TIMEOUT(isEnabled("updateButton") && text("statusText") == QStringLiteral("Błąd"), patience);
        QCOMPARE(text("failureText"), QStringLiteral("Serwer odpowiedział kodem HTTP 404."));
        QVERIFY(!isEnabled("okButton"));
        QCOMPARE(files->requestsFor("/demo.zip"), 1);
        QVERIFY(screenshot("first-start", "5-project-update-failed"));

        QVERIFY(makeDemoPackage(served.filePath("demo.zip")));
        QVERIFY(tap("updateButton"));
        QTRY_VERIFY_WITH_TIMEOUT(isEnabled("okButton") && text("statusText") == QStringLiteral("OK"), patience);
        QCOMPARE(color("statusText"), green);
        QCOMPARE(text("projectText"), QStringLiteral("pump-station - Demo Project"));
        // The descriptor is read by every discovery cycle too; its copy lies in the profile.
        QCOMPARE(testing::readFile(selected()->projectDescFileLocalPath()),
                 descriptor(files->url("/demo.zip")).toUtf8());
        QCOMPARE(files->requestsFor("/demo.zip"), 2);
        QVERIFY(QFileInfo::exists(testing::profileFolder("pump-station") + "/qml/main.qml"));
        QVERIFY(screenshot("first-start", "5-project-update"));
    }

    // A double tap on OK: the second tap lands on the project's menu, which takes no tap for
    // that moment.
    void aDoubleTapOnOkOpensTheProjectOnce()
    {
        QVERIFY(settle());
        const QPoint ok = sceneRect(find("okButton")).center().toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, ok);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, ok);
        flush();
        const QUrl project = app().currentProfile()->getMainProjectFileUrl();
        QCOMPARE(shownPage(), project);
        QVERIFY(settle());
        QCOMPARE(shownPage(), project);
    }

    // The project runs in Polish with the chosen server's values on its elements.
    void theProjectShowsLiveValuesOfTheChosenServer()
    {
        QTRY_VERIFY(find("visualizationButton"));
        QCOMPARE(text("visualizationButton"), QStringLiteral("Wizualizacja Logiki"));
        QVERIFY(tap("profileButton"));
        QTRY_COMPARE(text("profileName"), QStringLiteral("pump-station"));
        QCOMPARE(text("projectName"), QStringLiteral("Demo Project"));
        QCOMPARE(text("projectVersion"), QStringLiteral("5.0.0.0"));
        QVERIFY(tap("backButton"));

        QVERIFY(tap("visualizationButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text("levelLabel"), QStringLiteral("58 %"), patience);
        QCOMPARE(text("powerField"), QStringLiteral("90"));
        QVERIFY(screenshot("first-start", "6-project"));
        testing::serverSets(station->port(), "Simulation.Pump.out.value=31;Simulation.Pump.src.power=45;");
        QTRY_COMPARE_WITH_TIMEOUT(text("levelLabel"), QStringLiteral("31 %"), patience);
        QCOMPARE(text("powerField"), QStringLiteral("45"));

        // The client logged in as bob at the server chosen.
        const auto messages = station->recordedMessages();
        QVERIFY(std::any_of(messages.begin(), messages.end(), [](const std::string &message) {
            return message.find("credentials(username=bob") != std::string::npos &&
                   message.find("Simulation.Pump.out.value") != std::string::npos;
        }));
    }
};

// The application as its program runs it, on an empty base directory; the tests run once its
// event loop runs, and end it. Outside the namespace nothing starts: the language page would
// fetch from the update server.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KV_NETNS_ADDR2")) {
        std::cerr << "first_start_wizard_netns_test: not inside the test network namespace "
                     "(run it through tests/netns/run-in-netns.sh); skipping"
                  << std::endl;
        return 77;
    }
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication::setOrganizationName(QString());
    kvgui::registerQmlTypes("KvGUI", false);
    const testing::TemporaryBase base;
    kvgui::System application(argc, argv);
    FirstStartWizardTest tests;
    return testing::execWithTests(application, tests, argc, argv);
}

#include "first_start_wizard_netns_test.moc"
