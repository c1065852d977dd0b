// The project update page, in the root page of a window of its own: the selected profile's
// descriptor and package served by python's http.server on loopback (the fault server for a
// package that arrives too slowly to wait for).
#include "HostileDescriptors.h"
#include "HttpServer.h"
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Download/UserProjectDownloader.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlError>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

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
    void selectProfile(const QString &path, const QString &project = QStringLiteral("Plant View"),
                       const QString &name = profileName)
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        selected()->setProperty("kvServerHostName", "127.0.0.1");
        selected()->setProperty("kvServerPortNumber", "9");
        selected()->setProperty("projectDescFileUrl", files->url(path));
        selected()->setProperty("selectedProjectName", project);
        QVERIFY(selected()->save(name));
    }
    // The download manager of the page's downloader.
    QObject *downloads() const
    {
        for (QObject *object : pageObjects())
            if (auto *downloader = qobject_cast<kvgui::UserProjectDownloader *>(object))
                return downloader->downloadManager();
        return nullptr;
    }
    // Update, and Stop once the package comes when stop is set; until the run's end.
    bool runUpdate(bool stop = false)
    {
        if (!tap("updateButton"))
            return false;
        if (stop) {
            QObject *manager = downloads();
            const bool packageComing = manager && QTest::qWaitFor([manager] {
                return manager->property("url").toString().contains("/drip/") &&
                       manager->property("status").toInt() == kvgui::DownloadManager::DOWNLOADSTATUS_INPROGRESS;
            }, patience);
            if (!packageComing || !tap("stopButton"))
                return false;
        }
        return waitForEnd();
    }
    // Whether the item lies whole in the window, in view and above the page's buttons.
    bool inViewAboveTheButtons(const QString &name)
    {
        const QQuickItem *item = find(name);
        if (!item || !item->isVisible())
            return false;
        const QRectF where = sceneRect(item);
        const qreal buttonsTop = sceneRect(find("updateButton")).top();
        if (shownArea(item).contains(where) && where.bottom() <= buttonsTop)
            return true;
        qWarning("%s at %g..%g, shown %g..%g, buttons from %g", qPrintable(name), where.top(), where.bottom(),
                 shownArea(item).top(), shownArea(item).bottom(), buttonsTop);
        return false;
    }
    // The page shown is a loaded project page, not the root page's empty grey.
    bool projectShown(const QString &name = profileName) const
    {
        return shownPage() == QUrl::fromLocalFile(mainFile(name)) && page();
    }
    bool waitForEnd()
    {
        const bool ended = QTest::qWaitFor([this] { return isEnabled("updateButton"); }, patience);
        flush();
        return ended;
    }
    static QString mainFile(const QString &name = profileName)
    {
        return testing::profileFolder(name) + "/qml/main.qml";
    }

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
        // Not a package at all.
        testing::writeFile(served.filePath("notzip.zip"), "<html>moved</html>\n");
        testing::writeFile(served.filePath("notzip.xml"), descriptor("Plant View", files->url("/notzip.zip")));
        // A package whose second entry takes seconds to unpack: nearly 1 GiB of zeros.
        QProcess maker;
        maker.start("python3", {QFileInfo(QStringLiteral(KVGUI_HTTP_FAULT_SERVER)).path() + "/make_zip.py",
                                served.filePath("gigabyte.zip"), "main.qml=import QtQuick\nItem {}\n",
                                "zeros.bin#1073741000"});
        QVERIFY(maker.waitForFinished(-1) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0);
        testing::writeFile(served.filePath("gigabyte.xml"), descriptor("Plant View", files->url("/gigabyte.zip")));
        // A package with an entry that would be written beside the project folder.
        QVERIFY(testing::makeZip(served.filePath("unsafe.zip"), {{"main.qml", main}, {"../escaped.qml", main}}));
        testing::writeFile(served.filePath("unsafe.xml"), descriptor("Plant View", files->url("/unsafe.zip")));
        // A project whose whole page is a button that opens the update page again, as a
        // project's menu may have one where OK was.
        const QString menu = served.filePath("menu/main.qml");
        testing::writeFile(menu, "import QtQuick\nimport QtQuick.Controls\nimport KvGUI\n"
                                 "Button {\n  objectName: \"projectButton\"\n  text: \"Project Update\"\n"
                                 "  property Variable level: Variable { name: \"plant.level\" }\n"
                                 "  onClicked: UndoManager.push(SettingsNavigator.currentProfileProjectUpdatePage, null, null)\n}\n");
        QVERIFY(testing::makeZip(served.filePath("menu.zip"), {{"main.qml", menu}}));
        testing::writeFile(served.filePath("menu.xml"), descriptor("Plant View", files->url("/menu.zip")));
        testing::writeFile(served.filePath("deep.xml"), "<KvGuiProjects Version=\"1.0\">" +
                                                            QByteArray("<a>").repeated(20) +
                                                            QByteArray("</a>").repeated(20) + "</KvGuiProjects>");
        testing::writeFile(served.filePath("version.xml"), "<KvGuiProjects Version=\"2.0\"/>");
        testing::writeFile(served.filePath("incomplete.xml"),
                           descriptor("Plant View", files->url("/plant.zip")).replace(" Author=\"Korvel\"", ""));
        testing::writeFile(served.filePath("markup.xml"),
                           "<KvGuiProjects Version=\"1.0\">\n" + QByteArray("<!---->").repeated(40000) + "</KvGuiProjects>");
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

    // Stop while a large entry is unpacked: the page says Canceled at once, and offers Update,
    // OK and Cancel again within a second (or sooner than the unpacking had taken to come that
    // far, on a machine too busy for that); nothing is
    // installed, and the temporary folder is empty once what was unpacked has been deleted.
    void aStopDuringTheUnpackingIsToldAtOnce_data() { addSmallScreenRows(false); }
    void aStopDuringTheUnpackingIsToldAtOnce()
    {
        QFETCH(QSize, size);
        resizeWindow(size);
        const auto restored = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        selectProfile("/gigabyte.xml");
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QObject *manager = downloads();
        QVERIFY(manager);
        QVERIFY(QTest::qWaitFor([manager] { return manager->property("url").toString().endsWith("/gigabyte.zip"); },
                                patience));
        QSignalSpy transferred(manager, SIGNAL(downloadingFinished()));
        QVERIFY(transferred.wait(patience));
        QElapsedTimer unpacking;
        unpacking.start();
        const QString entry = manager->property("tmpLocalPath").toString() + "/zeros.bin";
        QVERIFY(QTest::qWaitFor([&entry] { return QFileInfo(entry).size() > (512 << 20); }, patience));
        const qint64 base = unpacking.elapsed();
        QCOMPARE(text("statusText"), QStringLiteral("In Progress"));

        QElapsedTimer stop;
        stop.start();
        QVERIFY(tap("stopButton"));
        flush();
        QCOMPARE(text("statusText"), QStringLiteral("Canceled"));
        QCOMPARE(text("failureText"), QStringLiteral("The download was canceled."));
        QVERIFY(waitForEnd());
        const qint64 offered = stop.elapsed();
        QVERIFY(screenshot("project-update", QStringLiteral("stoppedUnpacking_%1").arg(QTest::currentDataTag())));
        qInfo("unpacked for %lld ms; Update offered again %lld ms after Stop", base, offered);
        // Within a second, or the time of the work done so far on a machine too busy for that.
        QVERIFY2(offered < std::max<qint64>(1000, base),
                 qPrintable(QStringLiteral("%1 ms after Stop, %2 ms of unpacking").arg(offered).arg(base)));
        for (const char *button : {"updateButton", "cancelButton"})
            QVERIFY2(isEnabled(button), button);
        QCOMPARE(text("statusText"), QStringLiteral("Canceled"));
        QVERIFY(!QFileInfo::exists(mainFile()));
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::milliseconds(patience)));
        QCOMPARE(QDir(kvgui::getTempDirectoryPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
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
        // There is no project to show.
        QVERIFY(!isEnabled("okButton"));
    }

    // Without a project's main page OK is not offered, however the download failed, and stays
    // so through another failed run; once a download brings the project, OK leads into it.
    // A project downloaded before stays offered when an update fails.
    void okIsOfferedOnlyWithAProjectToShow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("polish");
        QTest::addColumn<bool>("earlierProject");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        for (const QSize size : {QSize(640, 480), QSize(800, 600)}) {
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTest::addRow("%s, 404", qPrintable(tag))
                << size << "/missing.xml" << false << false << false << "Error"
                << "The server answered with HTTP status 404.";
            QTest::addRow("%s, 404, Polish", qPrintable(tag))
                << size << "/missing.xml" << false << true << false << "Błąd" << "Serwer odpowiedział kodem HTTP 404.";
            QTest::addRow("%s, not a ZIP", qPrintable(tag))
                << size << "/notzip.xml" << false << false << false << "Error" << "The download is not a ZIP package.";
            QTest::addRow("%s, an entry outside the folder", qPrintable(tag))
                << size << "/unsafe.xml" << false << false << false << "Error"
                << "The package holds a file that would be written outside its folder.";
            QTest::addRow("%s, an entry outside the folder, Polish", qPrintable(tag))
                << size << "/unsafe.xml" << false << true << false << "Błąd"
                << "Pakiet zawiera plik, który zostałby zapisany poza jego folderem.";
            QTest::addRow("%s, Stop", qPrintable(tag))
                << size << "/slow.xml" << true << false << false << "Canceled" << "The download was canceled.";
            QTest::addRow("%s, 404 with an earlier project", qPrintable(tag))
                << size << "/missing.xml" << false << false << true << "Error"
                << "The server answered with HTTP status 404.";
        }
    }
    void okIsOfferedOnlyWithAProjectToShow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, path);
        QFETCH(bool, stop);
        QFETCH(bool, polish);
        QFETCH(bool, earlierProject);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        resizeWindow(size);
        const auto restored = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        selectProfile(path);
        if (earlierProject)
            testing::writeFile(mainFile(), "import QtQuick\nItem {}\n");
        app().config()->setCurrentProfileName(profileName);
        openFirst(earlierPage);
        push(updatePage);
        QCOMPARE(isEnabled("okButton"), earlierProject);

        for (int run = 0; run < 2; ++run) {
            QVERIFY(runUpdate(stop));
            QCOMPARE(text("statusText"), status);
            QCOMPARE(text("failureText"), reason);
            QCOMPARE(isEnabled("okButton"), earlierProject);
            QVERIFY(isEnabled("updateButton") && isEnabled("cancelButton"));
            if (run == 0)
                QVERIFY(screenshot("project-update", QStringLiteral("okOffered_%1").arg(QTest::currentDataTag())
                                                         .replace(", ", "_").replace(' ', '-')));
        }

        // The server has the project now.
        selected()->setProjectDescFileUrl(files->url("/plant.xml"));
        QVERIFY(runUpdate());
        QCOMPARE(text("statusText"), polish ? QStringLiteral("OK") : QStringLiteral("OK"));
        QVERIFY(isEnabled("okButton"));
        QVERIFY(tap("okButton"));
        QVERIFY(projectShown());
        QVERIFY(app().currentProfile());
    }

    // A project that did not load when it was opened is not offered again: the page says why
    // and keeps OK back through failed updates, a round to another page and a double tap on
    // Update; the first update that brings the project anew offers it again.
    void aProjectThatDidNotLoadIsOfferedOnlyOnceAnUpdateBringsItAnew_data() { addSmallScreenRows(true); }
    void aProjectThatDidNotLoadIsOfferedOnlyOnceAnUpdateBringsItAnew()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        const auto restored = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        selectProfile("/missing.xml");
        testing::writeFile(mainFile(), "import QtQuick\nItem {\n    NoSuchType {}\n}\n");
        QQmlError error;
        error.setUrl(QUrl::fromLocalFile(mainFile()));
        error.setLine(3);
        error.setDescription("NoSuchType is not a type");
        selected()->setProjectProblem(
            kvgui::gui::PageProblem::of(error.url(), {error}, selected()->projectLocalDir()));
        app().config()->setCurrentProfileName(profileName);
        const QString told = polish ? QStringLiteral("Projekt nie wczytał się. Strona main.qml nie wczytuje się: main.qml, "
                                                     "wiersz 3: NoSuchType is not a type. Aktualizacja pobierze go ponownie.")
                                    : QStringLiteral("The project did not load. The page main.qml does not load: main.qml, "
                                                     "line 3: NoSuchType is not a type. Update downloads it again.");
        const auto checkHeldBack = [&](const char *when) {
            QVERIFY2(!isEnabled("okButton"), when);
            QVERIFY2(isEnabled("updateButton") && isEnabled("cancelButton"), when);
            QCOMPARE(text("errorText"), told);
            QVERIFY2(inViewAboveTheButtons("errorText"), when);
            QVERIFY2(inViewAboveTheButtons("statusText"), when);
        };

        openFirst(earlierPage);
        push(updatePage);
        checkHeldBack("on arrival");
        QVERIFY(screenshot("project-update", QStringLiteral("heldBack_%1").arg(QTest::currentDataTag()).replace(' ', '_')));
        QVERIFY(runUpdate());
        checkHeldBack("after a failed update");
        // A round to another page and back.
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), earlierPage);
        push(updatePage);
        checkHeldBack("after a round");
        // A double tap on Update runs one update, which fails as the first.
        QVERIFY(settle());
        QQuickItem *update = find("updateButton");
        QTest::mouseDClick(view.get(), Qt::LeftButton, {},
                           update->mapToScene(QPointF(update->width() / 2, update->height() / 2)).toPoint());
        QVERIFY(waitForEnd());
        checkHeldBack("after a double tap on Update");

        // The server has the project now: it comes anew, and is offered.
        selected()->setProjectDescFileUrl(files->url("/plant.xml"));
        QVERIFY(runUpdate());
        QVERIFY(isEnabled("okButton"));
        QVERIFY(!isVisible("errorText"));
        QVERIFY(!selected()->projectProblem().failed());
        QVERIFY(tap("okButton"));
        QVERIFY(projectShown());
    }

    // The second tap of a double tap on OK lands where the project now shows a button that
    // would open the update page again: the project takes no tap for that moment, so it stays
    // shown and nothing is downloaded again, through the connection's next cycle too. A tap
    // after the moment is the project's.
    void aDoubleTapOnOkOpensTheProjectOnce_data() { addSmallScreenRows(false); }
    void aDoubleTapOnOkOpensTheProjectOnce()
    {
        QFETCH(QSize, size);
        resizeWindow(size);
        const auto restored = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        // A project of its own name: the window's engine keeps the pages it loaded by URL.
        const QString menuProfile = QStringLiteral("Menu");
        selectProfile("/menu.xml", QStringLiteral("Plant View"), menuProfile);
        const auto removed = qScopeGuard([this, menuProfile] {
            openFirst(QUrl());
            manager()->selectProfile(-1);
            manager()->removeProfile(menuProfile);
        });
        app().config()->setCurrentProfileName(menuProfile);
        openFirst(earlierPage);
        push(updatePage);
        QVERIFY(runUpdate());
        QVERIFY(isEnabled("okButton"));
        QVERIFY(settle());
        const int downloads = files->requestsFor("/menu.xml");
        const QPoint ok = sceneRect(find("okButton")).center().toPoint();
        QSignalSpy navigations(app().undoManager(), &kvgui::gui::UndoManager::sourceChanged);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, ok);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, ok);
        flush();
        QCOMPARE(navigations.count(), 1);
        QVERIFY(projectShown(menuProfile));
        QVERIFY(find("projectButton"));

        const uint failures = app().kvGui()->numberOfCommunicationErrors();
        QVERIFY(QTest::qWaitFor([&] { return app().kvGui()->numberOfCommunicationErrors() > failures; }, patience));
        flush();
        QCOMPARE(navigations.count(), 1);
        QVERIFY(projectShown(menuProfile));
        QCOMPARE(files->requestsFor("/menu.xml"), downloads);
        QVERIFY(screenshot("project-update", QStringLiteral("doubleTapOk_%1").arg(QTest::currentDataTag())));

        QVERIFY(tap("projectButton"));
        QCOMPARE(shownPage(), updatePage);
    }

    // A profile name of 200 characters takes at most one line before the project's name: the
    // bar, the status and the reason under it stay in view above the buttons, after a failed
    // download and after the next one.
    void aLongNameLeavesTheStatusInView_data() { addSmallScreenRows(true); }
    void aLongNameLeavesTheStatusInView()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        const auto restored = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        const QString longName = QStringLiteral("Pump station of the northern water works, hall %1 ").repeated(4).left(200);
        QCOMPARE(longName.size(), 200);
        selectProfile("/missing.xml", QStringLiteral("Plant View"), longName);
        const auto removed = qScopeGuard([this, longName] {
            manager()->selectProfile(-1);
            manager()->removeProfile(longName);
        });
        openFirst(earlierPage);
        push(updatePage);
        for (int run = 0; run < 2; ++run) {
            QVERIFY(runUpdate());
            QCOMPARE(text("statusText"), polish ? QStringLiteral("Błąd") : QStringLiteral("Error"));
            QCOMPARE(text("failureText"), polish ? QStringLiteral("Serwer odpowiedział kodem HTTP 404.")
                                                 : QStringLiteral("The server answered with HTTP status 404."));
            const QQuickItem *heading = find("projectText");
            QVERIFY(heading->property("lineCount").toInt() <= 2);
            const QString shown = text("projectText");
            QVERIFY2(shown.startsWith(longName.left(20)) && shown.contains(QChar(0x2026)) &&
                         shown.endsWith(" - Plant View"),
                     qPrintable(shown));
            for (const char *name : {"projectText", "progressBar", "statusText", "failureText"})
                QVERIFY(inViewAboveTheButtons(name));
            if (run == 0)
                QVERIFY(screenshot("project-update", QStringLiteral("longName_%1").arg(QTest::currentDataTag())
                                                         .replace(' ', '_')));
        }
    }

    // A descriptor that does not read is a failure on the page, which says what was wrong with
    // it, and the stored one stays.
    void aBrokenDescriptorIsAFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not XML") << "/page.xml"
                                 << "The project descriptor is not well-formed XML: unexpected end of data (line 3).";
        QTest::newRow("too deep") << "/deep.xml"
                                  << "The project descriptor nests its elements more than 16 levels deep (at a).";
        QTest::newRow("too much markup")
            << "/markup.xml" << "The project descriptor holds more markup ('<') than a descriptor may (line 2).";
        QTest::newRow("another version") << "/version.xml"
                                         << "The project descriptor is of version \"2.0\"; version 1.0 is read.";
        QTest::newRow("a project without Author") << "/incomplete.xml"
                                                  << "A project in the project descriptor has no Author attribute.";
    }
    void aBrokenDescriptorIsAFailure()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        selectProfile(path);
        const QString stored = selected()->property("projectDescFileLocalPath").toString();
        testing::writeFile(stored, descriptor("Plant View", files->url("/plant.zip")));
        openFirst(updatePage);
        QVERIFY(tap("updateButton"));
        QVERIFY(waitForEnd());
        QCOMPARE(text("statusText"), QStringLiteral("Error"));
        QCOMPARE(text("failureText"), reason);
        QCOMPARE(testing::readFile(stored), descriptor("Plant View", files->url("/plant.zip")));
    }

    // A hostile descriptor, up to what the reader takes, costs the page little: its refusal
    // is told in a few lines, whatever it quotes of the document, the log lines stay short,
    // and the GUI thread keeps turning while the page shows it (laid out and drawn; measured
    // against a small refusal in the same run, the machine's own pace). At 640x480 too.
    void aHostileDescriptorIsToldWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QSize>("size");
        for (const testing::HostileDescriptor &hostile : testing::everyHostileDescriptor())
            QTest::newRow(hostile.name) << hostile.text << QSize();
        for (const testing::HostileDescriptor &hostile : testing::everyHostileDescriptor())
            if (QByteArray(hostile.name).startsWith("a Version"))
                QTest::newRow(QByteArray(hostile.name).append(", 640x480").constData()) << hostile.text << QSize(640, 480);
    }
    void aHostileDescriptorIsToldWithinBounds()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QSize, size);
        if (size.isValid())
            resizeWindow(size);
        const auto restore = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        testing::writeFile(served.filePath("hostile.xml"), xml);
        // The small refusal first, then the hostile one, each from its own page.
        qint64 gaps[2] = {0, 0};
        QString shown[2];
        for (int run = 0; run < 2; ++run) {
            manager()->selectProfile(-1);
            manager()->removeProfile(profileName);
            selectProfile(run == 0 ? "/version.xml" : "/hostile.xml");
            openFirst(updatePage);
            const testing::LogRecorder log;
            QVERIFY(tap("updateButton"));
            QVERIFY(waitForEnd());
            // The page showing the refusal: laid out again at another width, and drawn; the least
            // of three, so that a moment the machine gives to others does not count.
            for (int i = 0; i < 3; ++i) {
                const testing::EventLoopGaps meter;
                const QSize shownAt = size.isValid() ? size : QSize(1024, 768);
                resizeWindow(shownAt - QSize(40, 0));
                resizeWindow(shownAt);
                QVERIFY(screenshot("project-update", QStringLiteral("hostile_%1").arg(run)));
                gaps[run] = i == 0 ? meter.longestMs() : std::min(gaps[run], meter.longestMs());
            }
            shown[run] = text("failureText");
            QCOMPARE(text("statusText"), QStringLiteral("Error"));
            const qsizetype longest = testing::longestLine(log.lines());
            qInfo("%s: %s refusal, %lld characters shown, longest log line %lld, longest gap %lld ms",
                  QTest::currentDataTag(), run == 0 ? "small" : "hostile", qlonglong(shown[run].size()),
                  qlonglong(longest), gaps[run]);
            QVERIFY2(shown[run].size() < 700, qPrintable(shown[run].left(300)));
            QVERIFY2(longest < 1500, qPrintable(QString::number(longest)));
            QVERIFY(find("failureText")->property("lineCount").toInt() <= 4);
        }
        QVERIFY(inViewAboveTheButtons("failureText"));
        QVERIFY2(gaps[1] < std::max<qint64>(50, 3 * gaps[0]),
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(gaps[1]).arg(gaps[0])));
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
