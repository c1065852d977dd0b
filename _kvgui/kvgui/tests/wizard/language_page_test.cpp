// The language page, in the root page of a window of its own, against the language package
// served by python's http.server on loopback (and the fault server for slow and stalled
// downloads).
#include "HttpServer.h"
#include "TranslationForms.h"
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

using kvgui::lang::LangManager;
using kvgui::testing::HttpServer;
using kvgui::testing::ShownRow;
namespace testing = kvgui::testing;

namespace {

constexpr int patience = 60000;
const QUrl languagePage = testing::builtInPage("LanguageSettingsWizardPage.qml");
const QUrl profilesPage = testing::builtInPage("ProfilesManagementWizardPage.qml");
const QUrl settingsPage = testing::builtInPage("AppSettingsWizardPage.qml");

const QColor white("#ffffff");

} // namespace

class LanguagePageTest : public testing::WizardHarness {
    Q_OBJECT

    QTemporaryDir served;
    std::unique_ptr<HttpServer> files;
    std::unique_ptr<HttpServer> faults;

    static LangManager *languages() { return app().kvGui()->langManager(); }
    static void usePackage(const QString &url) { app().config()->setLanguagesPackageRemoteUrl(url); }

    // Waits for the end of the download that runs (or the next one to start) and its list.
    bool waitForCycle()
    {
        QSignalSpy ended(languages(), &LangManager::runningChanged);
        const bool done = QTest::qWaitFor(
            [&] {
                return std::any_of(ended.cbegin(), ended.cend(),
                                   [](const QList<QVariant> &args) { return !args.at(0).toBool(); });
            },
            patience);
        flush();
        return done;
    }

    // Whether the scroll bar of a scrolled part shows exactly while the part holds more than
    // it shows (a bar that is no longer needed first fades out).
    bool showsBarExactlyWhereHidden(QQuickItem *part, const QString &barName)
    {
        auto *bar = find(barName);
        if (!part || !bar)
            return false;
        const bool hidden = part->property("contentHeight").toReal() > part->height();
        const auto shown = [bar] {
            const auto *handle = bar->property("contentItem").value<QQuickItem *>();
            return bar->isVisible() && handle && handle->isVisible() && handle->opacity() > 0;
        };
        if (QTest::qWaitFor([&] { return shown() == hidden; }, patience))
            return true;
        qWarning("%s: content %s (%g in %g), bar %s (size %g)", qPrintable(barName), hidden ? "hidden" : "all in view",
                 part->property("contentHeight").toReal(), part->height(), shown() ? "shown" : "not shown",
                 bar->property("size").toReal());
        return false;
    }

    // The row that shows text, or -1.
    int rowShowing(const QString &text)
    {
        const QList<ShownRow> shown = rows("languageList");
        for (int row = 0; row < shown.size(); ++row)
            if (shown.at(row).text == text)
                return row;
        return -1;
    }

    // The page in English or Polish, after its first download.
    bool openInLanguage(bool polish)
    {
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        // The page that follows the root page in a settings visit installs the translator.
        openFirst(profilesPage);
        push(languagePage);
        return waitForCycle();
    }

    QByteArray configFile() const { return testing::readFile(kvgui::getConfigFilePath()); }

    // The row under the list's highlight as the user sees it (-1 when none shows), checked
    // against the view's current row.
    int highlightedRow()
    {
        auto *list = find("languageList");
        const auto *highlight = list->property("highlightItem").value<QQuickItem *>();
        const int current = list->property("currentIndex").toInt();
        if (!highlight || !highlight->isVisible() || current < 0)
            return -1;
        QQuickItem *rowItem = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, current));
        if (!rowItem || sceneRect(rowItem) != sceneRect(highlight)) {
            qWarning("the highlight is not on row %d", current);
            return -2;
        }
        return current;
    }

    // The first item of the page that shows text.
    QQuickItem *itemShowing(const QString &shown) const
    {
        for (QObject *object : pageObjects())
            if (auto *item = qobject_cast<QQuickItem *>(object); item && item->inherits("QQuickText") &&
                                                                  item->property("text").toString() == shown)
                return item;
        return nullptr;
    }

    void resizeWindow(const QSize &size)
    {
        view->resize(size);
        QVERIFY(QTest::qWaitFor([&] { return view->size() == size; }, patience));
        flush();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        // A package of the built-in pages' Polish translation and one more language.
        const QString polish = QStringLiteral(WIZARD_POLISH_QM);
        QVERIFY(testing::makeZip(served.filePath("lang.zip"), {{"pl.qm", polish}, {"de.qm", polish}}));
        QVERIFY(testing::makeZip(served.filePath("other.zip"), {{"pl.qm", polish}}));
        const QString damaged = served.filePath("damaged-de.qm");
        testing::writeFile(damaged, testing::damagedTranslations().first().bytes);
        QVERIFY(testing::makeZip(served.filePath("damaged.zip"), {{"pl.qm", polish}, {"de.qm", damaged}}));
        files = std::make_unique<HttpServer>(HttpServer::files(served.path()));
        faults = std::make_unique<HttpServer>(HttpServer::faults());
        QVERIFY(files->isRunning() && faults->isRunning());
        openWindow();
    }
    void cleanupTestCase() { closeWindow(); }

    // Every test starts on an empty stack, in English, with no languages installed and the
    // package on loopback.
    void init()
    {
        openFirst(QUrl());
        useEnglish();
        QDir(kvgui::getLanguagesDirectoryPath()).removeRecursively();
        usePackage(files->url("/lang.zip"));
        app().settingsNavigator()->setUserProjectWasLoaded(false);
        languages()->selectLanguage(-1);
    }
    // Leaving the page stops the cycles; the next test waits for a cancelled one to end.
    void cleanup()
    {
        resizeWindow(QSize(1024, 768));
        openFirst(QUrl());
        QVERIFY(QTest::qWaitFor([] { return !languages()->running(); }, patience));
    }

    void eachLanguageOfThePackageHasItsRow()
    {
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        const QList<ShownRow> shown = rows("languageList");
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), (ShownRow{"American English (en) - English", white}));
        // The package's languages follow in the order of the folder's listing.
        const QList<ShownRow> package = shown.mid(1);
        QVERIFY(package.contains(ShownRow{"polski (pl) - Polish", white}));
        QVERIFY(package.contains(ShownRow{"Deutsch (de) - German", white}));
        QCOMPARE(text("statusText"), QStringLiteral("OK"));
        QCOMPARE(color("statusText"), QColor("#00ff00"));
        QCOMPARE(find("progressBar")->property("value").toDouble(), 1.0);
        QVERIFY(!find("busyIndicator")->property("running").toBool());

        // Nothing is chosen until a row is tapped; the tapped row becomes the current one.
        QVERIFY(!isEnabled("okButton"));
        QCOMPARE(find("languageList")->property("currentIndex").toInt(), -1);
        const int polish = rowShowing("polski (pl) - Polish");
        QVERIFY(tapRow("languageList", polish));
        QCOMPARE(find("languageList")->property("currentIndex").toInt(), polish);
        QVERIFY(isEnabled("okButton"));
        QVERIFY(screenshot("language", "LanguageSettingsWizardPage_chosen_en"));
    }

    // At the first start, with a package that never ends: what is installed is listed at once
    // and can be chosen, and OK takes it while the download goes on.
    void aDownloadNeverHoldsTheUserOnThePage()
    {
        QVERIFY(QDir().mkpath(kvgui::getLanguagesDirectoryPath()));
        QVERIFY(QFile::copy(QStringLiteral(WIZARD_POLISH_QM), kvgui::getLanguagesDirectoryPath() + "/pl.qm"));
        usePackage(faults->url("/drip/100000/500"));
        openFirst(languagePage);
        QVERIFY(languages()->running());
        const QList<ShownRow> installed{{"American English (en) - English", white}, {"polski (pl) - Polish", white}};
        QVERIFY(QTest::qWaitFor([&] { return rows("languageList") == installed; }, patience));
        QVERIFY(languages()->running());
        QVERIFY(!isEnabled("okButton"));
        QVERIFY(find("busyIndicator")->property("running").toBool());
        QCOMPARE(text("statusText"), QStringLiteral("In Progress"));
        QCOMPARE(color("statusText"), white);
        QVERIFY(tapRow("languageList", rowShowing("polski (pl) - Polish")));
        QVERIFY(languages()->running());
        QVERIFY(isEnabled("okButton"));
        QVERIFY(screenshot("language", "LanguageSettingsWizardPage_inProgress_en"));
        QVERIFY(tap("okButton"));
        QCOMPARE(app().config()->currentLanguage(), QStringLiteral("pl"));
        QVERIFY(configFile().contains("currentLanguage: \"pl\""));
        QCOMPARE(shownPage(), profilesPage);
    }

    // While the page is open the package is installed at every cycle, and each time the list
    // offers its languages without reading them again: the extractor's thread checked them on
    // their way in.
    void aPackageInstalledAtEveryCycleIsNotReadAgain()
    {
        std::unique_ptr<testing::OpenedFiles> opened;
        QStringList openedPerCycle;
        // The folder each cycle installs, watched from the moment it is in place.
        const QMetaObject::Connection installed =
            connect(languages()->downloadManager(), &kvgui::DownloadManager::statusChanged, this,
                    [&](kvgui::DownloadManager::DownloadStatus status) {
                        if (status == kvgui::DownloadManager::DOWNLOADSTATUS_OK)
                            opened = std::make_unique<testing::OpenedFiles>(kvgui::getLanguagesDirectoryPath());
                    });
        const QMetaObject::Connection ended = connect(languages(), &LangManager::runningChanged, this, [&](bool running) {
            if (!running && opened)
                openedPerCycle.append(opened->take().join(' '));
        });
        openFirst(languagePage);
        for (int cycle = 0; cycle < 3; ++cycle) {
            QVERIFY(waitForCycle());
            QCOMPARE(rows("languageList").size(), 3);
            QVERIFY(rowShowing("polski (pl) - Polish") > 0);
            QVERIFY(rowShowing("Deutsch (de) - German") > 0);
        }
        disconnect(installed);
        disconnect(ended);
        QCOMPARE(openedPerCycle.mid(0, 3), QStringList({"", "", ""}));
        QCOMPARE(text("statusText"), QStringLiteral("OK"));
    }

    // The list is built anew at every cycle: the highlighted row is still the chosen one two
    // cycles after the tap, and it is the one OK applies.
    void theHighlightStaysOnTheChosenRow_data() { addLanguageRows(); }
    void theHighlightStaysOnTheChosenRow()
    {
        QFETCH(bool, polish);
        QVERIFY(openInLanguage(polish));
        const int chosen = rowShowing("polski (pl) - Polish");
        QVERIFY(chosen > 0);
        QVERIFY(tapRow("languageList", chosen));
        QCOMPARE(highlightedRow(), chosen);
        QVERIFY(waitForCycle());
        QVERIFY(waitForCycle());
        QCOMPARE(highlightedRow(), chosen);
        QCOMPARE(languages()->language()->tag(), QStringLiteral("pl"));
        // Tapping the row again keeps it; another row moves the highlight there.
        QVERIFY(tapRow("languageList", chosen));
        QCOMPARE(highlightedRow(), chosen);
        QVERIFY(tapRow("languageList", 0));
        QVERIFY(waitForCycle());
        QCOMPARE(highlightedRow(), 0);
        QCOMPARE(languages()->language()->tag(), QStringLiteral("en"));
    }

    void okStoresTheLanguageAndGoesOn_data()
    {
        QTest::addColumn<bool>("projectWasLoaded");
        QTest::addColumn<QUrl>("next");
        QTest::addColumn<QString>("shownThere");
        QTest::newRow("first start") << false << profilesPage << "Wybór Profilu:";
        QTest::newRow("from a project's menu") << true << settingsPage << "Ustawienia Aplikacji";
    }
    void okStoresTheLanguageAndGoesOn()
    {
        QFETCH(bool, projectWasLoaded);
        QFETCH(QUrl, next);
        QFETCH(QString, shownThere);
        app().settingsNavigator()->setUserProjectWasLoaded(projectWasLoaded);
        openFirst(settingsPage);
        push(languagePage);
        QVERIFY(waitForCycle());
        QVERIFY(tapRow("languageList", rowShowing("polski (pl) - Polish")));
        QVERIFY(tap("okButton"));
        QCOMPARE(app().config()->currentLanguage(), QStringLiteral("pl"));
        QVERIFY(configFile().contains("currentLanguage: \"pl\""));
        QCOMPARE(shownPage(), next);
        // The page after it is in the language chosen.
        QVERIFY2(pageTexts().contains(shownThere), qPrintable(pageTexts().join(" | ")));
    }

    void updateUrlChangesTheConfigurationInMemoryOnly()
    {
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        const QByteArray stored = configFile();
        QVERIFY(!isVisible("urlField"));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(isVisible("urlField"));
        QCOMPARE(text("urlField"), files->url("/lang.zip"));
        const QString other = files->url("/other.zip");
        QVERIFY(typeInto("urlField", other));
        QVERIFY(tap("updateUrlButton"));
        QCOMPARE(app().config()->languagesPackageRemoteUrl(), other);
        QCOMPARE(configFile(), stored);
        // The next cycle fetches the package from there.
        QVERIFY(waitForCycle());
        QCOMPARE(rows("languageList").size(), 2);
        QVERIFY(files->requestsFor("/other.zip") >= 1);
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(!isVisible("urlField"));
    }

    void theStatusLineTellsHowTheDownloadEnded_data()
    {
        QTest::addColumn<bool>("faultServer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("OK") << false << "/lang.zip" << "OK" << QColor("#00ff00");
        QTest::newRow("no such package") << false << "/missing.zip" << "Error" << QColor("#ff0000");
        QTest::newRow("server error") << true << "/status/500" << "Error" << QColor("#ff0000");
        QTest::newRow("stalled") << true << "/stall/100/5000" << "Canceled" << QColor("#ffff00");
    }
    void theStatusLineTellsHowTheDownloadEnded()
    {
        QFETCH(bool, faultServer);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(QColor, colour);
        usePackage((faultServer ? faults : files)->url(path));
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        QCOMPARE(text("statusText"), status);
        QCOMPARE(color("statusText"), colour);
        QVERIFY(screenshot("language", "LanguageSettingsWizardPage_" + status + "_en"));
    }

    // A failed download says why, in the line under the status.
    void aFailedDownloadSaysWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such package") << "/missing.zip" << "The server answered with HTTP status 404.";
        QTest::newRow("a damaged translation") << "/damaged.zip" << "A translation file in the package is damaged.";
    }
    void aFailedDownloadSaysWhy()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        usePackage(files->url(path));
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        QCOMPARE(text("statusText"), QStringLiteral("Error"));
        QCOMPARE(text("failureText"), reason);
    }

    void leavingThePageEndsTheCyclesAndComingBackStartsThem()
    {
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        const int requests = files->requestsFor("/lang.zip");
        push(profilesPage);
        // After the page change, which configures the log anew.
        testing::LogRecorder log;
        // The pending tick finds the manager stopped.
        QVERIFY(QTest::qWaitFor(
            [&] { return !log.matching(common::LogLevel::Debug, "LangManager::onTimeout(): start canceled").isEmpty(); },
            patience));
        QCOMPARE(files->requestsFor("/lang.zip"), requests);
        pop();
        QCOMPARE(shownPage(), languagePage);
        QVERIFY(waitForCycle());
        QCOMPARE(files->requestsFor("/lang.zip"), requests + 1);
    }

    void cancelGoesBackAndQuitEnds()
    {
        openFirst(profilesPage);
        push(languagePage);
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), profilesPage);

        push(languagePage);
        QSignalSpy quit(view->engine(), &QQmlEngine::quit);
        QVERIFY(tap("quitButton"));
        QCOMPARE(quit.count(), 1);
    }

    // On the 1024x768 window the advanced part opens below the list: it scrolls into view
    // whole, above the page's buttons, and its button takes a tap where it is shown.
    void advancedPartOpensWhollyInView_data() { addLanguageRows(); }
    void advancedPartOpensWhollyInView()
    {
        QFETCH(bool, polish);
        QVERIFY(openInLanguage(polish));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        const qreal buttonsTop = sceneRect(find("okButton")).top();
        for (const QString name : {"urlField", "updateUrlButton"}) {
            const QQuickItem *item = find(name);
            QVERIFY(item && item->isVisible());
            const QRectF where = sceneRect(item);
            QVERIFY2(shownArea(item).contains(where) && where.bottom() <= buttonsTop,
                     qPrintable(QStringLiteral("%1 at %2..%3, shown %4..%5, buttons from %6")
                                    .arg(name)
                                    .arg(where.top())
                                    .arg(where.bottom())
                                    .arg(shownArea(item).top())
                                    .arg(shownArea(item).bottom())
                                    .arg(buttonsTop)));
        }
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_advancedInView_") +
                                           (polish ? "pl" : "en")));

        // A finger on the button where it is seen, with no scrolling first.
        const QString other = files->url("/other.zip");
        QVERIFY(typeInto("urlField", other));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneRect(find("updateUrlButton")).center().toPoint());
        flush();
        QCOMPARE(app().config()->languagesPackageRemoteUrl(), other);
    }

    // On small windows as on large ones, with the advanced part open and a new URL taken: the
    // heading, the list and OK are in view, nothing lies under the title, and the settings
    // show a scroll bar exactly when some of them are out of view.
    void theListAndOkStayInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("polish");
        for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1280, 800)})
            for (const bool polish : {false, true})
                QTest::addRow("%dx%d %s", size.width(), size.height(), polish ? "pl" : "en") << size << polish;
    }
    void theListAndOkStayInView()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        QVERIFY(openInLanguage(polish));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(typeInto("urlField", files->url("/other.zip")));
        QVERIFY(tap("updateUrlButton"));
        QVERIFY(waitForCycle());
        QCOMPARE(text("statusText"), QStringLiteral("OK"));

        const QRectF window(QPointF(0, 0), QSizeF(size));
        const QQuickItem *title = itemShowing(polish ? "Wybór Języka" : "Language Selection");
        const QQuickItem *heading = itemShowing(polish ? "Dostępne Języki:" : "Available Languages:");
        QQuickItem *list = find("languageList");
        QVERIFY(title && heading && list);
        const qreal below = sceneRect(title).bottom();
        const QRectF listArea = sceneRect(list);
        const QRectF ok = sceneRect(find("okButton"));
        for (const QQuickItem *item : {heading, static_cast<const QQuickItem *>(list)}) {
            const QRectF where = sceneRect(item);
            QVERIFY2(window.contains(where) && shownArea(item).contains(where) && where.top() >= below,
                     qPrintable(QStringLiteral("%1 at %2..%3 (shown %4..%5) below the title's %6")
                                    .arg(item == heading ? "the heading" : "the list")
                                    .arg(where.top())
                                    .arg(where.bottom())
                                    .arg(shownArea(item).top())
                                    .arg(shownArea(item).bottom())
                                    .arg(below)));
        }
        QVERIFY(window.contains(ok) && listArea.bottom() <= ok.top());
        // Two rows at least; the list shows a bar where it holds more.
        QQuickItem *firstRow = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, firstRow), Q_ARG(int, 0));
        QVERIFY(firstRow && listArea.height() >= 2 * firstRow->height());

        QVERIFY(showsBarExactlyWhereHidden(find("settingsPart"), "settingsScrollBar"));
        QVERIFY(showsBarExactlyWhereHidden(list, "languageScrollBar"));
        const QString name = QStringLiteral("LanguageSettingsWizardPage_%1x%2_%3")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(polish ? "pl" : "en");
        QVERIFY(screenshot("wizard", name + "_advanced"));

        // The language is chosen there and OK takes it.
        QVERIFY(tapRow("languageList", rowShowing("polski (pl) - Polish")));
        QVERIFY(isEnabled("okButton"));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(screenshot("wizard", name));
        QVERIFY(tap("okButton"));
        QCOMPARE(app().config()->currentLanguage(), QStringLiteral("pl"));
    }

    // While the package's URL keeps failing, the line under the status that tells why comes
    // and goes with each download: its room stays, so that nothing below it moves. Every frame
    // drawn over two downloads shows the switch, the field and its button in one place.
    void theReasonLineKeepsItsRoom_data() { addSmallScreenRows(true); }
    void theReasonLineKeepsItsRoom()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        // A second of download, then a body that is no package.
        usePackage(faults->url("/drip/5/200"));
        QVERIFY(openInLanguage(polish));
        const QString reason = polish ? QStringLiteral("Pobrany plik nie jest paczką ZIP.")
                                      : QStringLiteral("The download is not a ZIP package.");
        QCOMPARE(text("failureText"), reason);
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(settle());
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));

        const QStringList watched{"advancedSwitch", "urlField", "updateUrlButton", "languageList"};
        const auto where = [&] {
            QList<QRectF> places;
            for (const QString &name : watched)
                places << sceneRect(find(name));
            return places;
        };
        const QList<QRectF> first = where();
        QList<QList<QRectF>> moved;
        bool sawDownload = false;
        const QMetaObject::Connection frames = connect(view.get(), &QQuickWindow::frameSwapped, this, [&] {
            sawDownload |= text("statusText") == (polish ? QStringLiteral("W Trakcie") : QStringLiteral("In Progress"))
                           && text("failureText").isEmpty();
            if (where() != first)
                moved << where();
        });
        const bool cycled = waitForCycle() && waitForCycle();
        disconnect(frames);
        QVERIFY(cycled);
        QVERIFY(sawDownload);
        QVERIFY2(moved.isEmpty(), qPrintable(QStringLiteral("%1 frames moved, the switch first at %2, then at %3")
                                                 .arg(moved.size())
                                                 .arg(first.at(0).top())
                                                 .arg(moved.value(0).value(0).top())));
        QCOMPARE(text("failureText"), reason);
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_reasonRoom_%1x%2_%3")
                                           .arg(size.width()).arg(size.height()).arg(polish ? "pl" : "en")));
    }

    // A tap in the URL field brings its button into view whole with it, and the download's
    // status above; Return or Enter there takes the URL as the button does, the next download
    // comes from there, and how it ended (with the reason, when it failed) is read while the
    // field keeps the focus.
    void theUrlFieldTakesEnterAndShowsItsButton_data() { addSmallScreenRows(true); }
    void theUrlFieldTakesEnterAndShowsItsButton()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        // Both keys that end a line, one in each language.
        const Qt::Key key = polish ? Qt::Key_Enter : Qt::Key_Return;
        resizeWindow(size);
        QVERIFY(openInLanguage(polish));
        QVERIFY(tap("advancedSwitch"));
        QVERIFY(tap("urlField"));
        QVERIFY(find("urlField")->hasActiveFocus());
        const auto wholeInView = [this](const QString &name) {
            const QQuickItem *item = find(name);
            const QRectF place = sceneRect(item);
            if (item->isVisible() && shownArea(item).contains(place) && place.bottom() <= sceneRect(find("okButton")).top())
                return true;
            qWarning("%s at %g..%g, shown %g..%g", qPrintable(name), place.top(), place.bottom(),
                     shownArea(item).top(), shownArea(item).bottom());
            return false;
        };
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        QVERIFY(wholeInView("urlField"));
        QVERIFY(wholeInView("updateUrlButton"));
        QVERIFY(wholeInView("statusText"));
        QCOMPARE(text("updateUrlButton"), polish ? QStringLiteral("Aktualizuj URL") : QStringLiteral("Update URL"));
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_urlField_%1x%2_%3")
                                           .arg(size.width()).arg(size.height()).arg(polish ? "pl" : "en")));

        const QString other = files->url("/other.zip");
        QVERIFY(typeInto("urlField", other));
        QTest::keyClick(view.get(), key);
        flush();
        QCOMPARE(app().config()->languagesPackageRemoteUrl(), other);
        QVERIFY(waitForCycle());
        QCOMPARE(rows("languageList").size(), 2);
        QVERIFY(files->requestsFor("/other.zip") >= 1);
        QVERIFY(wholeInView("updateUrlButton"));

        // A URL that fails: the status and its reason are read with the field still in use.
        QVERIFY(typeInto("urlField", files->url("/none.zip")));
        QTest::keyClick(view.get(), key);
        flush();
        QVERIFY(waitForCycle());
        QVERIFY(find("urlField")->hasActiveFocus());
        QCOMPARE(text("statusText"), polish ? QStringLiteral("Błąd") : QStringLiteral("Error"));
        QCOMPARE(text("failureText"), polish ? QStringLiteral("Serwer odpowiedział kodem HTTP 404.")
                                             : QStringLiteral("The server answered with HTTP status 404."));
        for (const char *name : {"statusText", "failureText", "urlField", "updateUrlButton"})
            QVERIFY(wholeInView(name));
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_urlFailed_%1x%2_%3")
                                           .arg(size.width()).arg(size.height()).arg(polish ? "pl" : "en")));
        // Done typing, the list is back.
        find("urlField")->setFocus(false);
        flush();
        QVERIFY(isVisible("languageList"));
    }

    // The switch is a finger high and its text toggles it too. Opened, it brings the URL field
    // and its button into view: where everything fits it moves nowhere; on a small screen its
    // part scrolls, and closed it is back in its place.
    void theSwitchTakesAFingerAndStaysPut_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("1024x768") << QSize(1024, 768);
    }
    void theSwitchTakesAFingerAndStaysPut()
    {
        QFETCH(QSize, size);
        resizeWindow(size);
        openFirst(languagePage);
        QVERIFY(waitForCycle());
        QQuickItem *control = find("advancedSwitch");
        QQuickItem *label = itemShowing("Advanced Language Settings");
        QVERIFY(control && label);
        QVERIFY2(control->height() >= 44, qPrintable(QString::number(control->height())));
        const QPointF where = control->mapToScene(QPointF(0, 0));
        QVERIFY(tap(label));
        QVERIFY(control->property("checked").toBool());
        QVERIFY(isVisible("urlField"));
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        for (const char *name : {"urlField", "updateUrlButton"}) {
            const QQuickItem *item = find(name);
            const QRectF place = sceneRect(item);
            QVERIFY2(shownArea(item).contains(place) && place.bottom() <= sceneRect(find("okButton")).top(),
                     qPrintable(QStringLiteral("%1 at %2..%3, shown %4..%5")
                                    .arg(name).arg(place.top()).arg(place.bottom())
                                    .arg(shownArea(item).top()).arg(shownArea(item).bottom())));
        }
        if (size.height() >= 768)
            QCOMPARE(control->mapToScene(QPointF(0, 0)), where);
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_switchOpened_%1x%2")
                                           .arg(size.width()).arg(size.height())));
        QVERIFY(tap(label));
        QVERIFY(!control->property("checked").toBool());
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        QCOMPARE(control->mapToScene(QPointF(0, 0)), where);
    }

    void pageInBothLanguages_data() { addLanguageRows(); }
    void pageInBothLanguages()
    {
        QFETCH(bool, polish);
        QVERIFY(openInLanguage(polish));
        QVERIFY(tapRow("languageList", rowShowing("polski (pl) - Polish")));
        QVERIFY(tap("advancedSwitch"));
        const QList<QPair<QString, QString>> texts{
            {"Language Selection", "Wybór Języka"},
            {"Available Languages:", "Dostępne Języki:"},
            {"OK", "OK"},
            {"Advanced Language Settings", "Zaawansowane Ustawienia Językowe"},
            {"Languages Package URL", "URL Paczki Z Językami"},
            {"Update URL", "Aktualizuj URL"},
            {"Cancel", "Anuluj"},
            {"Quit", "Wyjście"},
        };
        QVERIFY(showsTexts(texts, polish));
        QVERIFY(screenshot("language", QStringLiteral("LanguageSettingsWizardPage_advanced_") + (polish ? "pl" : "en")));
    }
};

KVGUI_SYSTEM_TEST_MAIN(LanguagePageTest)
#include "language_page_test.moc"
