// The project update page, in the root page of a window of its own: the selected profile's
// descriptor and package served by python's http.server on loopback (the fault server for a
// package that arrives too slowly to wait for).
#include "HttpServer.h"
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using kvgui::testing::HttpServer;
namespace testing = kvgui::testing;

namespace {

constexpr int patience = 60000;
const QUrl updatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");
// A page before the update page that leaves the selection as it is.
const QUrl earlierPage = testing::builtInPage("AppSettingsWizardPage.qml");
const QString profileName = QStringLiteral("Plant");

QByteArray descriptor(const QString &project, const QString &packageUrl)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">\n"
                          "  <KvGuiProject Name=\"%1\" PackageUrl=\"%2\" Version=\"1.0.0.0\" Author=\"Korvel\""
                          " CreationDT=\"2024-05-02 14:30:00\"/>\n</KvGuiProjects>\n")
        .arg(project.toHtmlEscaped(), packageUrl)
        .toUtf8();
}

} // namespace

class ProjectUpdatePageTest : public testing::WizardHarness {
    Q_OBJECT

    QTemporaryDir served;
    std::unique_ptr<HttpServer> files;
    std::unique_ptr<HttpServer> faults;

    // The profile, saved and selected, whose descriptor is served at path.
    void selectProfile(const QString &path, const QString &project = QStringLiteral("Plant View"))
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        selected()->setProperty("kvServerHostName", "127.0.0.1");
        selected()->setProperty("kvServerPortNumber", "9");
        selected()->setProperty("projectDescFileUrl", files->url(path));
        selected()->setProperty("selectedProjectName", project);
        QVERIFY(selected()->save(profileName));
    }
    bool waitForEnd()
    {
        const bool ended = QTest::qWaitFor([this] { return isEnabled("updateButton"); }, patience);
        flush();
        return ended;
    }
    QString mainFile() const { return testing::profileFolder(profileName) + "/qml/main.qml"; }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        faults = std::make_unique<HttpServer>(HttpServer::faults());
        files = std::make_unique<HttpServer>(HttpServer::files(served.path()));
        QVERIFY(files->isRunning() && faults->isRunning());
        const QString main = served.filePath("main.qml");
        testing::writeFile(main, "import QtQuick\nItem {}\n");
        QVERIFY(testing::makeZip(served.filePath("plant.zip"), {{"main.qml", main}}));
        testing::writeFile(served.filePath("plant.xml"), descriptor("Plant View", files->url("/plant.zip")));
        testing::writeFile(served.filePath("missing.xml"), descriptor("Plant View", files->url("/none.zip")));
        testing::writeFile(served.filePath("slow.xml"), descriptor("Plant View", faults->url("/drip/1000/200")));
        testing::writeFile(served.filePath("page.xml"), "<!DOCTYPE html>\n<html><body><p>Sign in<br></p></body></html>\n");
        openWindow();
    }
    void cleanupTestCase() { closeWindow(); }

    void init()
    {
        openFirst(QUrl());
        useEnglish();
        manager()->selectProfile(-1);
        manager()->removeProfile(profileName);
        app().config()->setCurrentProfileName(QString());
        app().settingsNavigator()->setAutoStartDownloadingProject(false);
    }
    void cleanup() { openFirst(QUrl()); }

    void theDownloadStartsByItselfOnlyWithTheAutoStartFlag_data()
    {
        QTest::addColumn<bool>("autoStart");
        QTest::newRow("flag set") << true;
        QTest::newRow("flag clear") << false;
    }
    void theDownloadStartsByItselfOnlyWithTheAutoStartFlag()
    {
        QFETCH(bool, autoStart);
        selectProfile("/plant.xml");
        const int before = files->requestsFor("/plant.xml");
        app().settingsNavigator()->setAutoStartDownloadingProject(autoStart);
        openFirst(earlierPage);
        push(updatePage);
        QCOMPARE(text("projectText"), QStringLiteral("Plant - Plant View"));
        if (!autoStart) {
            QTest::qWait(200);
            QCOMPARE(files->requestsFor("/plant.xml"), before);
            QVERIFY(!QFileInfo::exists(mainFile()));
            QVERIFY(tap("updateButton"));
        }
        QVERIFY(waitForEnd());
        QCOMPARE(files->requestsFor("/plant.xml"), before + 1);
        QCOMPARE(text("statusText"), QStringLiteral("OK"));
        QCOMPARE(color("statusText"), QColor("#00ff00"));
        QVERIFY(QFileInfo::exists(mainFile()));
        // The answer is about the project the run left in place.
        QVERIFY(selected()->gotMainProjectFile());
        QVERIFY(!find("busyIndicator")->property("running").toBool());
        for (const char *button : {"updateButton", "okButton", "cancelButton"})
            QVERIFY2(isEnabled(button), button);
        QVERIFY(!isEnabled("stopButton"));
        QVERIFY(screenshot("project-update", "CurrentProfileProjectUpdateWizardPage_OK_en"));
    }

    // Before anything was downloaded the page claims no outcome; the bar is empty.
    void nothingIsClaimedBeforeADownload()
    {
        selectProfile("/plant.xml");
        openFirst(updatePage);
        QTest::qWait(200);
        flush();
        QCOMPARE(text("statusText"), QString());
        QCOMPARE(text("failureText"), QString());
        QCOMPARE(find("progressBar")->property("value").toDouble(), 0.0);
    }

    void whileADownloadRunsOnlyStopIsOfferedAndStopCancels()
    {
        selectProfile("/slow.xml");
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(QTest::qWaitFor([this] { return isEnabled("stopButton"); }, patience));
        for (const char *button : {"updateButton", "okButton", "cancelButton"})
            QVERIFY2(!isEnabled(button), button);
        QVERIFY(QTest::qWaitFor([this] { return text("statusText") == QLatin1String("In Progress"); }, patience));
        QCOMPARE(color("statusText"), QColor("#ffffff"));
        QVERIFY(screenshot("project-update", "CurrentProfileProjectUpdateWizardPage_inProgress_en"));
        QVERIFY(tap("stopButton"));
        QVERIFY(waitForEnd());
        QCOMPARE(text("statusText"), QStringLiteral("Canceled"));
        QCOMPARE(color("statusText"), QColor("#ffff00"));
        QCOMPARE(text("failureText"), QStringLiteral("The download was canceled."));
        QVERIFY(!QFileInfo::exists(mainFile()));
        QVERIFY(!selected()->gotMainProjectFile());
        QVERIFY(screenshot("project-update", "CurrentProfileProjectUpdateWizardPage_Canceled_en"));
    }

    void aPackageThatIsNotThereEndsInError()
    {
        selectProfile("/missing.xml");
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QCOMPARE(text("statusText"), QStringLiteral("Error"));
        QCOMPARE(color("statusText"), QColor("#ff0000"));
        QCOMPARE(text("failureText"), QStringLiteral("The server answered with HTTP status 404."));
        // The line stands under the status, the bar is empty again.
        QVERIFY(find("failureText")->property("visible").toBool());
        QVERIFY(testing::WizardHarness::sceneRect(find("failureText")).top() >=
                testing::WizardHarness::sceneRect(find("statusText")).top() + 20);
        QCOMPARE(find("progressBar")->property("value").toDouble(), 0.0);
        QVERIFY(!selected()->gotMainProjectFile());
        QVERIFY(screenshot("project-update", "CurrentProfileProjectUpdateWizardPage_Error_en"));
        // OK is offered after a failed download as well.
        QVERIFY(isEnabled("okButton"));
    }

    // A descriptor that does not read is a failure on the page, and the stored one stays.
    void aBrokenDescriptorIsAFailure()
    {
        selectProfile("/page.xml");
        const QString stored = selected()->property("projectDescFileLocalPath").toString();
        testing::writeFile(stored, descriptor("Plant View", files->url("/plant.zip")));
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QCOMPARE(text("statusText"), QStringLiteral("Error"));
        QCOMPARE(text("failureText"), QStringLiteral("The project descriptor could not be read."));
        QCOMPARE(testing::readFile(stored), descriptor("Plant View", files->url("/plant.zip")));
    }

    // Stop while the descriptor comes ends the run there: no package is fetched, not even the
    // one of the descriptor from before.
    void stopDuringTheDescriptorEndsTheRun()
    {
        selectProfile("/plant.xml");
        const QString stored = selected()->property("projectDescFileLocalPath").toString();
        testing::writeFile(stored, descriptor("Plant View", files->url("/plant.zip")));
        selected()->setProperty("projectDescFileUrl", faults->url("/drip/1000/200"));
        QVERIFY(selected()->save(QString()));
        const int before = files->requestsFor("/plant.zip");
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(QTest::qWaitFor([this] { return text("statusText") == QLatin1String("In Progress"); }, patience));
        QVERIFY(tap("stopButton"));
        QVERIFY(waitForEnd());
        QCOMPARE(text("statusText"), QStringLiteral("Canceled"));
        QCOMPARE(text("failureText"), QStringLiteral("The download was canceled."));
        QCOMPARE(files->requestsFor("/plant.zip"), before);
        QVERIFY(!QFileInfo::exists(mainFile()));
    }

    // A descriptor that the server does not deliver leaves the stored one, whose version is
    // installed again: the reason line says both.
    void aDescriptorThatDoesNotComeIsToldWithTheFallback_data() { addLanguageRows(); }
    void aDescriptorThatDoesNotComeIsToldWithTheFallback()
    {
        QFETCH(bool, polish);
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        selectProfile("/gone.xml");
        testing::writeFile(selected()->property("projectDescFileLocalPath").toString(),
                           descriptor("Plant View", files->url("/plant.zip")));
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QVERIFY(showsTexts({{"OK", "OK"},
                            {"The server's project descriptor could not be fetched. The server answered with HTTP "
                             "status 404. The stored version was installed again.",
                             "Nie udało się pobrać opisu projektu z serwera. Serwer odpowiedział kodem HTTP 404. "
                             "Ponownie zainstalowano zapisaną wersję."}},
                           polish));
        QVERIFY(QFileInfo::exists(mainFile()));
        QVERIFY(screenshot("project-update", QStringLiteral("CurrentProfileProjectUpdateWizardPage_fallback_") +
                                                 (polish ? "pl" : "en")));

        // When the package of the stored one does not come either, both are said.
        testing::writeFile(selected()->property("projectDescFileLocalPath").toString(),
                           descriptor("Plant View", files->url("/none.zip")));
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QVERIFY(showsTexts({{"Error", "Błąd"},
                            {"The server's project descriptor could not be fetched. The server answered with HTTP "
                             "status 404. The stored version could not be installed again. The server answered with "
                             "HTTP status 404.",
                             "Nie udało się pobrać opisu projektu z serwera. Serwer odpowiedział kodem HTTP 404. "
                             "Nie udało się ponownie zainstalować zapisanej wersji. Serwer odpowiedział kodem HTTP 404."}},
                           polish));
    }

    void okClearsTheStackAndOpensTheProject()
    {
        selectProfile("/plant.xml");
        app().config()->setCurrentProfileName(profileName);
        openFirst(earlierPage);
        push(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), QUrl::fromLocalFile(mainFile()));
        QVERIFY(app().currentProfile());
        // The pages before the update page are gone from the stack.
        pop();
        QCOMPARE(shownPage(), updatePage);
        QVERIFY(!app().undoManager()->canPop());
    }

    void cancelGoesBack()
    {
        selectProfile("/plant.xml");
        openFirst(earlierPage);
        push(updatePage);
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), earlierPage);
    }

    // A project name from a descriptor is shown as it stands: markup loads nothing.
    void namesFromTheNetworkAreShownAsPlainText()
    {
        const QString spy = QStringLiteral("<img src=\"%1\"><b>Plant</b>").arg(files->url("/spy.png"));
        selectProfile("/plant.xml", spy);
        openFirst(updatePage);
        QCOMPARE(text("projectText"), "Plant - " + spy);
        QCOMPARE(find("projectText")->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::qWait(200);
        QCOMPARE(files->requestsFor("/spy.png"), 0);
    }

    void pageInBothLanguages_data() { addLanguageRows(); }
    void pageInBothLanguages()
    {
        QFETCH(bool, polish);
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        selectProfile("/missing.xml");
        openFirst(earlierPage);
        push(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        const QList<QPair<QString, QString>> texts{
            {"Project Update", "Aktualizacja Projektu"}, {"Error", "Błąd"}, {"Update", "Aktualizuj"},
            {"Stop", "Stop"}, {"OK", "OK"}, {"Cancel", "Anuluj"},
            {"The server answered with HTTP status 404.", "Serwer odpowiedział kodem HTTP 404."}};
        QVERIFY(showsTexts(texts, polish));
        QVERIFY(screenshot("project-update", QStringLiteral("CurrentProfileProjectUpdateWizardPage_Error_") +
                                                 (polish ? "pl" : "en")));
    }
};

KVGUI_SYSTEM_TEST_MAIN(ProjectUpdatePageTest)
#include "project_update_page_test.moc"
