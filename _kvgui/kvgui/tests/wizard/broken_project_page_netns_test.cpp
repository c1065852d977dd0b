// A project package with a page that does not load, as a user meets it in the application's
// own window: the demonstration project with a broken statistics page (profile "Pump
// Station"), and one whose main page does not load (profile "Broken Main"). Whatever fails,
// the reason is on the screen and every built-in page is reached by taps alone; checked after
// the failure, after a round through the settings pages and after a double tap, on small
// screens in English and Polish. Inside the private network namespace: the auto-configuration
// page on the way discovers servers.
#include "DemoStation.h"
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/SettingsNavigator.h"

#include <QFile>
#include <QRegularExpression>

#include <iostream>

namespace testing = kvgui::testing;

namespace {

const QString pumpStation = QStringLiteral("Pump Station");
const QString brokenMain = QStringLiteral("Broken Main");
const QUrl profilesPage = testing::builtInPage("ProfilesManagementWizardPage.qml");
const QUrl updatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");

// The line a broken file gets: a property the page's type does not have.
const QByteArray brokenLine = "    colour: \"red\"\n";

// The demonstration project's file with brokenLine after its first line that opens an object;
// the line it lands on.
int breakFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    int at = 0;
    while (at < lines.size() && !lines.at(at).trimmed().endsWith('{'))
        ++at;
    lines.insert(at + 1, brokenLine.chopped(1));
    testing::writeFile(path, lines.join('\n'));
    return at + 2;
}

int statisticsLine = 0;
int mainLine = 0;

bool installProfiles()
{
    testing::writeFile(kvgui::getConfigFilePath(),
                       QStringLiteral("import KvGUI\n\nConfig {\n  logLevel: \"Info\"\n  logSink: \"File\"\n"
                                      "  logParam: \"%1\"\n  currentProfileName: \"%2\"\n  currentLanguage: \"en\"\n"
                                      "  languagesPackageRemoteUrl: \"http://127.0.0.1:9/lang.zip\"\n}\n")
                           .arg(kvgui::getBaseDirectoryPath() + "/kvgui.log", pumpStation)
                           .toUtf8());
    for (const QString &name : {pumpStation, brokenMain}) {
        const QString folder = testing::profileFolder(name);
        testing::writeFile(folder + "/profcfg.qml",
                           "import KvGUI\n\nProfileConfig {\n  kvServerHostName: \"127.0.0.1\"\n"
                           "  kvServerPortNumber: \"9\"\n  projectDescFileUrl: \"http://127.0.0.1:9/projdesc.xml\"\n"
                           "  selectedProjectName: \"Demo Project\"\n}\n");
        testing::writeFile(folder + "/projdesc.xml",
                           "<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">\n  <KvGuiProject "
                           "Name=\"Demo Project\" PackageUrl=\"http://127.0.0.1:9/demo.zip\" Version=\"1.0.2.0\" "
                           "Author=\"Korvel\" CreationDT=\"2024-05-02 14:30:00\"/>\n</KvGuiProjects>\n");
        if (!testing::copyDemoProject(QStringLiteral(DEMO_QML_DIR), folder + "/qml"))
            return false;
        testing::writeFile(folder + "/qml/lang/pl_PL.qm", testing::readFile(QStringLiteral(DEMO_POLISH_QM)));
    }
    statisticsLine = breakFile(testing::profileFolder(pumpStation) + "/qml/pages/statisticsPage.qml");
    mainLine = breakFile(testing::profileFolder(brokenMain) + "/qml/main.qml");
    testing::writeFile(kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm", testing::readFile(QStringLiteral(WIZARD_POLISH_QM)));
    return statisticsLine > 0 && mainLine > 0;
}

} // namespace

class BrokenProjectPageTest : public testing::WizardHarness {
    Q_OBJECT

    QString language = QStringLiteral("en");

    bool polish() const { return language != QLatin1String("en"); }
    static QString translated(const char *context, const char *text) { return QCoreApplication::translate(context, text); }
    // What the engine says of a property that a type does not have.
    static QString notAProperty() { return QStringLiteral("Cannot assign to non-existent property \"colour\""); }

    QUrl mainPageOf(const QString &profile) const
    {
        return QUrl::fromLocalFile(testing::profileFolder(profile) + "/qml/main.qml");
    }
    // The demonstration project's own page below its main page.
    QString projectPage()
    {
        QQuickItem *loader = find(QStringLiteral("pageLoader"));
        return loader ? loader->property("source").toUrl().fileName() : QString();
    }
    bool onTheMenu() { return shownPage() == mainPageOf(pumpStation) && projectPage() == "mainPage.qml"; }

    // item lies whole in the window and where it can be seen.
    bool wholeOnScreen(const QString &name) { return wholeOnScreen(find(name)); }
    bool wholeOnScreen(const QQuickItem *item)
    {
        if (!item || !item->isVisible())
            return false;
        const QString name = item->objectName();
        const QRectF place = sceneRect(item);
        const QRectF window(QPointF(0, 0), QSizeF(view->size()));
        if (window.contains(place) && shownArea(item).contains(place))
            return true;
        qWarning("%s at %g,%g %gx%g, window %dx%d", qPrintable(name), place.x(), place.y(), place.width(),
                 place.height(), view->width(), view->height());
        return false;
    }

    // The way a user takes back to the project from a built-in page: its Cancel, or, on the
    // profiles page, which has none, the profile, OK and the project update page's OK.
    bool backToTheProject(const QString &profile = pumpStation)
    {
        if (shownPage() == profilesPage) {
            if (!tapRow("profileList", rowShowing("profileList", profile)) || !tap("okButton"))
                return false;
        }
        if (shownPage() == updatePage && !tap("okButton"))
            return false;
        if (shownPage() != mainPageOf(profile) && !tap("cancelButton"))
            return false;
        return QTest::qWaitFor([&] { return shownPage() == mainPageOf(profile) && page(); }, 10000);
    }

    // The language of the row, through the project's language page as a user changes it.
    void useLanguageOfRow(bool wantPolish)
    {
        const QString wanted = wantPolish ? QStringLiteral("pl_PL") : QStringLiteral("en");
        if (language == wanted)
            return;
        QVERIFY(tap("languageButton"));
        QCOMPARE(shownPage(), app().settingsNavigator()->languageSettingsPage());
        app().config()->setCurrentLanguage(wanted);
        QVERIFY(tap("cancelButton"));
        QTRY_VERIFY(onTheMenu());
        language = wanted;
    }

    void useSize(const QSize &size)
    {
        view->setWindowStates(Qt::WindowNoState);
        resizeWindow(size);
    }

    QString shotName(const QString &what) const
    {
        return QStringLiteral("%1_%2x%3_%4").arg(what).arg(view->width()).arg(view->height()).arg(polish() ? "pl" : "en");
    }

    // The demonstration project's statistics page did not load: the menu stays with the reason
    // above it, and the root page tells it too, with the way to the built-in pages.
    void checkStatisticsFailureShown()
    {
        QTRY_VERIFY(onTheMenu());
        const QString cause = translated("main", "%1, line %2: %3")
                                  .arg("pages/statisticsPage.qml")
                                  .arg(statisticsLine)
                                  .arg(notAProperty());
        QCOMPARE(text("pageProblemText"), translated("main", "The page %1 does not load: %2").arg("pages/statisticsPage.qml", cause));
        QVERIFY(wholeOnScreen(find("pageProblemStrip")));
        QCOMPARE(rootItem("rootProblemText")->property("text").toString(),
                 translated("SettingsWizardPageBase", "The page %1 does not load: %2")
                     .arg("pages/statisticsPage.qml",
                          translated("SettingsWizardPageBase", "%1, line %2: %3")
                              .arg("pages/statisticsPage.qml")
                              .arg(statisticsLine)
                              .arg(notAProperty())));
        QVERIFY(wholeOnScreen(rootItem("pageProblemBar")));
        QVERIFY(wholeOnScreen(rootItem("pageProblemProfilesButton")));
        // The menu goes on working.
        QVERIFY(isEnabled("statisticsButton"));
    }

    // The row of the profiles list that shows name, where it lies now.
    QQuickItem *rowItem(const QString &name)
    {
        QQuickItem *list = find("profileList");
        const int row = rowShowing("profileList", name);
        QQuickItem *item = nullptr;
        if (list && row >= 0)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item;
    }

    // An item of the root page itself (outside the page it shows).
    QQuickItem *rootItem(const char *name) const
    {
        for (QQuickItem *item : view->rootObject()->childItems())
            if (item->objectName() == QLatin1String(name))
                return item;
        return view->rootObject()->findChild<QQuickItem *>(name);
    }

private slots:
    void initTestCase()
    {
        useMainView();
        QTRY_VERIFY_WITH_TIMEOUT(onTheMenu(), 15000);
    }
    void cleanupTestCase() { leaveMainView(); }

    void init()
    {
        if (!onTheMenu())
            QVERIFY(backToTheProject());
        QTRY_VERIFY(onTheMenu());
    }

    // Tapping the broken page's entry leaves the menu on screen with the file, line and
    // message; every built-in page is reached from there and back by taps; after such a round
    // and after a double tap it is the same.
    void aPageThatDoesNotLoadLeavesTheMenuAndTheReason_data() { addSmallScreenRows(true); }
    void aPageThatDoesNotLoadLeavesTheMenuAndTheReason()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        useSize(size);
        useLanguageOfRow(polish);

        QVERIFY(tap("statisticsButton"));
        checkStatisticsFailureShown();
        QVERIFY(screenshot("broken-project", shotName("statistics")));

        // The way out of the root page's line: the profiles page, and back.
        QVERIFY(tap(rootItem("pageProblemProfilesButton")));
        QCOMPARE(shownPage(), profilesPage);
        QVERIFY(backToTheProject());

        // Every settings button of the menu, and back by taps.
        const kvgui::SettingsNavigator &navigator = *app().settingsNavigator();
        const QList<QPair<const char *, QUrl>> buttons{
            {"languageButton", navigator.languageSettingsPage()},
            {"profilesButton", navigator.profilesManagementPage()},
            {"projectUpdateButton", navigator.currentProfileProjectUpdatePage()},
            {"applicationSettingsButton", navigator.applicationSettingsPage()},
            {"authorizationButton", navigator.currentProfileAuthorizationPage()},
            {"profileSettingsButton", navigator.currentProfileManualConfigPage()}};
        for (const auto &[button, url] : buttons) {
            QVERIFY2(tap(button), button);
            QCOMPARE(shownPage(), url);
            QVERIFY2(backToTheProject(), button);
            QTRY_VERIFY(onTheMenu());
            // The project was loaded anew: nothing of the failure is left.
            QVERIFY(!isVisible("pageProblemStrip"));
        }

        // After the round, the same.
        QVERIFY(tap("statisticsButton"));
        checkStatisticsFailureShown();

        // A double tap: the second tap lands on the menu's own button again, and tells the same.
        QVERIFY(tap("profileButton"));
        QTRY_COMPARE(projectPage(), QStringLiteral("profilePage.qml"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(onTheMenu());
        QVERIFY(settle());
        QQuickItem *statistics = find("statisticsButton");
        QTest::mouseDClick(view.get(), Qt::LeftButton, {},
                           statistics->mapToScene(QPointF(statistics->width() / 2, statistics->height() / 2)).toPoint());
        flush();
        checkStatisticsFailureShown();
        QVERIFY(screenshot("broken-project", shotName("statistics-doubleTap")));
    }

    // A project whose main page does not load: the profiles page that the failure leads to
    // says why, the project update page says it again and offers no OK for that project; the
    // wizard's pages are reached from there by taps; after a round through the working
    // project and after a double tap on the way it is the same.
    void aMainPageThatDoesNotLoadIsToldWhereTheWayLeads_data() { addSmallScreenRows(true); }
    void aMainPageThatDoesNotLoadIsToldWhereTheWayLeads()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        useSize(size);
        useLanguageOfRow(polish);
        const QString cause =
            translated("SettingsWizardPageBase", "%1, line %2: %3").arg("main.qml").arg(mainLine).arg(notAProperty());
        const QString problem = translated("SettingsWizardPageBase", "The page %1 does not load: %2").arg("main.qml", cause);
        const QString toldOnProfiles =
            translated("ProfilesManagementWizardPage", "The project of profile \"%1\" did not load: %2.").arg(brokenMain, cause);

        for (int round = 1; round <= 2; ++round) {
            QVERIFY(tap("profilesButton"));
            QVERIFY(tapRow("profileList", rowShowing("profileList", brokenMain)));
            QVERIFY(tap("okButton"));
            QCOMPARE(shownPage(), updatePage);
            // Not known yet to fail the first time it is opened in this run.
            if (!manager()->findProfile(brokenMain)->projectProblem().failed()) {
                QVERIFY(isEnabled("okButton"));
                QVERIFY(tap("okButton"));
                QTRY_COMPARE(shownPage(), profilesPage);
                QCOMPARE(text("errorText"), toldOnProfiles);
                QVERIFY(wholeOnScreen("errorText"));
                QVERIFY(wholeOnScreen("okButton"));
                QVERIFY(screenshot("broken-project", shotName("main-profiles")));
                QVERIFY(tapRow("profileList", rowShowing("profileList", brokenMain)));
                QVERIFY(tap("okButton"));
            }
            QCOMPARE(shownPage(), updatePage);
            QVERIFY(!isEnabled("okButton"));
            QCOMPARE(text("errorText"), translated("CurrentProfileProjectUpdateWizardPage",
                                           "The project did not load. %1. Update downloads it again.")
                                            .arg(problem));
            QVERIFY(wholeOnScreen("errorText"));
            for (const char *button : {"updateButton", "cancelButton"}) {
                QVERIFY(isEnabled(button));
                QVERIFY(wholeOnScreen(button));
            }
            QVERIFY(screenshot("broken-project", shotName(QStringLiteral("main-update-%1").arg(round))));

            // The wizard's pages by taps: Cancel back to the profiles page, which tells it
            // again (the profile is the configured one), then Edit, the authorization and
            // manual pages and back.
            QVERIFY(tap("cancelButton"));
            QCOMPARE(shownPage(), profilesPage);
            QCOMPARE(text("errorText"), toldOnProfiles);
            // Rows of the list stay in view under the line.
            QVERIFY(wholeOnScreen(rowItem(brokenMain)));
            QVERIFY(tapRow("profileList", rowShowing("profileList", brokenMain)));
            QVERIFY(tap("editButton"));
            QCOMPARE(shownPage(), app().settingsNavigator()->currentProfileAutoConfigPage());
            QVERIFY(tap("credentialsButton"));
            QCOMPARE(shownPage(), app().settingsNavigator()->currentProfileAuthorizationPage());
            QVERIFY(tap("cancelButton"));
            QVERIFY(tap("manualButton"));
            QCOMPARE(shownPage(), app().settingsNavigator()->currentProfileManualConfigPage());
            QVERIFY(tap("cancelButton"));
            QVERIFY(tap("cancelButton"));
            QCOMPARE(shownPage(), profilesPage);

            // The working project, then the round again.
            QVERIFY(backToTheProject());
            QTRY_VERIFY(onTheMenu());
        }

        // A double tap on the profiles page's OK shows the update page once, OK still not offered.
        QVERIFY(tap("profilesButton"));
        QVERIFY(tapRow("profileList", rowShowing("profileList", brokenMain)));
        QVERIFY(settle());
        QQuickItem *ok = find("okButton");
        QTest::mouseDClick(view.get(), Qt::LeftButton, {}, ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        flush();
        QCOMPARE(shownPage(), updatePage);
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), profilesPage);
        QVERIFY(backToTheProject());
    }
};

// The application as its program runs it, with both profiles installed before it starts; the
// tests run once its event loop runs, and end it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KV_NETNS_ADDR2")) {
        std::cerr << "broken_project_page_netns_test: not inside the test network namespace; skipping" << std::endl;
        return 77;
    }
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication::setOrganizationName(QString());
    kvgui::registerQmlTypes("KvGUI", false);
    const testing::TemporaryBase base;
    if (!installProfiles()) {
        std::cerr << "broken_project_page_netns_test: cannot install the profiles" << std::endl;
        return 1;
    }
    kvgui::System application(argc, argv);
    BrokenProjectPageTest tests;
    return testing::execWithTests(application, tests, argc, argv);
}

#include "broken_project_page_netns_test.moc"
