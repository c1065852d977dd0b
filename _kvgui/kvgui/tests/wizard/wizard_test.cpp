// The built-in wizard pages, shown in the root page of a window and driven through their
// controls (taps, typed keys) against the files of a temporary base directory.
#include "TestSupport.h"
#include "WizardHarness.h"

#include "kvgui/Apps/ServiceInfo.h"
#include "kvgui/Config.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/System.h"

#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

using kvgui::Config;
using kvgui::profiles::ProfileConfig;
using kvgui::profiles::ProfilesManager;
namespace testing = kvgui::testing;

namespace {

// The six page URLs are resolved once, when the file loads. Tests compare shownPage() with them,
// so "which page is up" is checked by URL equality alone.
const QUrl profilesPage = testing::builtInPage("ProfilesManagementWizardPage.qml");
const QUrl autoConfigPage = testing::builtInPage("CurrentProfileAutoConfigWizardPage.qml");
const QUrl manualConfigPage = testing::builtInPage("CurrentProfileManualConfigWizardPage.qml");
const QUrl authorizationPage = testing::builtInPage("CurrentProfileAuthorizationWizardPage.qml");
const QUrl projectUpdatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");
const QUrl settingsPage = testing::builtInPage("AppSettingsWizardPage.qml");

// Addresses in the fixtures are on loopback and discovery is off (no time to listen), so that
// nothing the pages start can reach out of this machine.
const QString descriptorUrl = QStringLiteral("http://127.0.0.1:9/plant.xml");

// The stored form of password, as the profile keeps it.
QString storedPassword(const QString &password)
{
    // The expected stored form comes from the same setter the profile uses, on a throwaway
    // ProfileConfig. Expectations therefore follow whatever encoding ProfileConfig applies,
    // instead of fixing a string here.
    ProfileConfig scratch;
    scratch.setKvServerPassword(password);
    return scratch.kvServerEncryptedPassword();
}

QSharedPointer<ProfileConfig> loadProfile(const QString &name)
{
    // ProfileConfig::load reports failure by throwing. The exception is logged and turned into a
    // null pointer, so a caller can QVERIFY the result instead of letting an uncaught exception
    // end the test run.
    try {
        return ProfileConfig::load(name);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
        return {};
    }
}

// A profile whose every text setting differs from the defaults and from the others.
QVariantMap plantProfile()
{
    // Values are stored as the property types the tests compare against: ports as strings, the
    // three time settings as ints. For example, "4001" is typed into the port field and must come
    // back as the string "4001", while 750 must come back as the int 750.
    return {
        {"kvServerHostName", "127.0.0.5"},
        {"kvServerPortNumber", "4001"},
        {"kvServerCommunicationInterval", 750},
        {"kvServerCommunicationTimeout", 2500},
        {"projectDescFileUrl", descriptorUrl},
        {"selectedProjectName", "Plant View"},
        {"discoveryQueryPort", "2101"},
        {"discoveryResponsePort", "2102"},
        {"discoveryCommunicationTimeout", 0},
        {"kvServerAppName", "plantsrv"},
        {"kvServerAppServiceName", "kvprotocol"},
        {"kvServerAppServiceVersion", "2.0"},
        {"kvServerUserName", "operator"},
        {"kvServerEncryptedPassword", storedPassword(QStringLiteral("secret"))},
    };
}

// The twelve settings of the manual configuration page.
const char *const manualKeys[] = {
    "kvServerAppName", "kvServerAppServiceName", "kvServerAppServiceVersion", "kvServerHostName",
    "kvServerPortNumber", "kvServerCommunicationTimeout", "kvServerCommunicationInterval", "discoveryQueryPort",
    "discoveryResponsePort", "discoveryCommunicationTimeout", "selectedProjectName", "projectDescFileUrl",
};
// These are the three keys of manualKeys whose fields take numbers. Tests use the list to expect
// ints rather than strings for them and to check their digits-only input.
const char *const millisecondKeys[] = {"kvServerCommunicationTimeout", "kvServerCommunicationInterval",
                                       "discoveryCommunicationTimeout"};

} // namespace

// Window handling, page stack helpers and control lookup (find, tap, typeInto, openFirst, push,
// pop) come from WizardHarness. QtTest runs the private slots below in declaration order, with
// init() before and cleanup() after each one.
class WizardTest : public testing::WizardHarness {
    Q_OBJECT

    // Opens the combo box's list and taps the entry.
    bool choose(const QString &comboName, const QString &entry)
    {
        // A tap on the combo opens its list. The helper fails at the first step that does not
        // happen, without trying the later ones.
        QQuickItem *combo = find(comboName);
        if (!combo || !tap(combo))
            return false;
        // It waits on "opened" rather than "visible", because a Popup turns visible as its enter
        // transition starts and opened only once it is fully shown. A tap sent earlier could land
        // mid-animation.
        auto *popup = combo->property("popup").value<QObject *>();
        if (!popup || !QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }))
            return false;
        int index = -1;
        // ComboBox.find gives the entry's index in the model, or -1 when no entry has that text.
        QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, entry));
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        QQuickItem *row = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        // Rows are reached through the popup's list view (itemAtIndex), so a tap targets the
        // delegate actually shown for that entry.
        if (!tap(row))
            return false;
        // Success needs both the popup fully closed and currentText equal to the entry. A tap that
        // lands on a neighbouring row therefore fails here rather than later.
        return QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }) &&
               combo->property("currentText").toString() == entry;
    }

    // The confirmation box that button opens, answered with No, with Escape and with a press
    // beside it: after each, unchanged() holds.
    void refuseEachWay(const QString &button, QObject *box, const std::function<void()> &unchanged)
    {
        // QVERIFY inside these lambdas, and inside unchanged(), returns only from the lambda. The
        // failure is still recorded against the running test, and the loop goes on to the next
        // refusal.
        const std::function<void()> refusals[] = {
            [&] { QVERIFY(tap("noButton")); },
            [&] { QTest::keyClick(view.get(), Qt::Key_Escape); },
            [&] {
                // The third refusal is a click at window point (10, 10), away from the box's
                // answers, followed by Escape. The check after it needs only that the box ends up
                // hidden.
                QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(10, 10));
                QTest::keyClick(view.get(), Qt::Key_Escape);
            },
        };
        // Each round taps the button again and waits until the box is fully opened before
        // refusing. It then waits until the box is hidden, so the next round's tap does not meet a
        // box still closing.
        for (const auto &refuse : refusals) {
            QVERIFY(tap(button));
            QTRY_VERIFY(box->property("opened").toBool());
            refuse();
            QTRY_VERIFY(!box->property("visible").toBool());
            unchanged();
        }
    }
    // The confirmation box that button opens, answered with Yes.
    bool confirm(const QString &button, QObject *box)
    {
        // The && chain stops at the first failing step, so a box that never opens is not answered
        // with a stray tap on yesButton.
        return tap(button) && QTest::qWaitFor([box] { return box->property("opened").toBool(); }) &&
               tap("yesButton") && QTest::qWaitFor([box] { return !box->property("visible").toBool(); });
    }

    // This counts rows of the profiles model, not delegates of the list view. Tests that care
    // about what is drawn check the view's count separately.
    int profileRows() { return manager()->profiles()->rowCount(); }
    // It reads the navigator's flag directly. Tests that have a local of the same name from QFETCH
    // reach this one as this->autoStart().
    static bool autoStart() { return app().settingsNavigator()->autoStartDownloadingProject(); }

    // Opens the profiles page and selects the profile of that name by a tap on its row.
    bool selectOnProfilesPage(const QString &name)
    {
        // The row comes from the model by name. A missing name gives -1, which short-circuits to
        // false. Success needs the selected profile to carry that name, so a tap on the wrong row
        // fails.
        openFirst(profilesPage);
        const int row = manager()->profiles()->rowOf(name);
        return row >= 0 && tapRow(QStringLiteral("profileList"), row) && selected() && selected()->name() == name;
    }

    // The application installs the translator of the configured language as the next settings
    // page is entered.
    void usePolish(bool polish) { app().config()->setCurrentLanguage(polish ? QStringLiteral("pl_PL") : QString()); }

    // The Polish translation as the language package puts it into the languages folder.
    static void installPolish()
    {
        // The exists check comes first because QFile::copy does not overwrite an existing file and
        // would return false. A copy made earlier in the run is kept. The failing QVERIFY returns
        // from this helper only, and the failure is recorded for the current test.
        const QString target = kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm";
        QVERIFY(QDir().mkpath(kvgui::getLanguagesDirectoryPath()));
        QVERIFY(QFileInfo::exists(target) || QFile::copy(QStringLiteral(WIZARD_POLISH_QM), target));
    }

    // Every text that the page shows or can show: texts, titles, entries of combo boxes.
    QStringList pageTexts() const
    {
        // Only non-empty strings are collected, from the properties text, title and displayText of
        // each object that pageObjects() returns. Entries of a combo box count through its model,
        // as in the line below.
        QStringList texts;
        for (QObject *object : pageObjects()) {
            for (const char *property : {"text", "title", "displayText"}) {
                const QVariant value = object->property(property);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    texts.append(value.toString());
            }
            QVariant model = object->property("model");
            // A model written in QML as a JavaScript array reaches C++ as a QJSValue. toVariant
            // turns it into a QVariantList, whose strings are then appended. Models of other
            // kinds, such as a plain count or a ListModel, add nothing.
            if (model.canConvert<QJSValue>())
                model = model.value<QJSValue>().toVariant();
            if (model.typeId() == QMetaType::QVariantList || model.typeId() == QMetaType::QStringList)
                texts.append(model.toStringList());
        }
        return texts;
    }

    // A picture of the window as the user sees it, under the build tree.
    bool screenshot(const QString &name) const { return WizardHarness::screenshot(QStringLiteral("wizard"), name); }

    // The file is read as raw bytes, so checks against it see exact formatting, down to the
    // two-space indent of each setting line.
    QByteArray configFile() const { return testing::readFile(kvgui::getConfigFilePath()); }

    // The colour of the first text that the list's first row shows.
    QColor firstRowColour(QQuickItem *list)
    {
        // Row 0's delegate is asked for its direct children only. The first one that is a Text
        // gives the colour. When there is no row or no such child, an invalid QColor is returned.
        QQuickItem *rowItem = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, 0));
        for (QQuickItem *child : rowItem ? rowItem->childItems() : QList<QQuickItem *>())
            if (child->inherits("QQuickText"))
                return child->property("color").value<QColor>();
        return {};
    }
    // What shows where top is painted over bottom.
    static QColor over(const QColor &top, const QColor &bottom)
    {
        // This is source-over blending with top's alpha; bottom's alpha is ignored and the result
        // is opaque. For example, white at alpha 0.25 over black gives 1 × 0.25 + 0 × 0.75 = 0.25
        // in each channel.
        const qreal a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                                top.blueF() * a + bottom.blueF() * (1 - a));
    }

private slots:
    // One window serves the whole run. Each test then puts its own first page into it with
    // openFirst.
    void initTestCase() { openWindow(); }

    void cleanupTestCase() { closeWindow(); }

    // Every test starts without profiles, with the default configuration, in English, as the
    // application's reset leaves it (its end of the event loop ends nothing here).
    void init()
    {
        // Leaving the settings pages loads no project: no profile is configured.
        app().config()->setCurrentProfileName(QString());
        // Opening an empty URL clears the page stack before the reset runs. Clearing the current
        // profile name first means leaving the pages has no profile to load.
        openFirst(QUrl());
        // The reset leaves the default configuration. installPolish then puts the Polish file
        // back, whatever the reset removed, so every test can switch language.
        app().kvGui()->resetApplication();
        installPolish();
        // Auto-start is turned off, so a test expecting a page to turn it on sees a real change.
        app().settingsNavigator()->setAutoStartDownloadingProject(false);
    }

    // The settings pages never run with a project loaded, nor leave one loaded.
    void cleanup() { QVERIFY(!app().currentProfile()); }

    // --- profiles page ----------------------------------------------------------------------

    void profilesPageOpensWithNothingSelected()
    {
        // The profiles are saved out of order, and one is selected before the page opens. The page
        // must clear that selection, and the tap below on row 1 expects "a", so the list shows
        // sorted names rather than the order of saving.
        saveProfile("b", {});
        saveProfile("A", {});
        saveProfile("a", {});
        manager()->selectProfile(1);
        QVERIFY(selected());
        openFirst(profilesPage);
        QCOMPARE(selected(), nullptr);
        QCOMPARE(find("profileList")->property("currentIndex").toInt(), -1);
        QCOMPARE(find("profileList")->property("count").toInt(), 3);
        // With nothing selected, Edit, Remove and OK are disabled. Import and Export stay disabled
        // even after a selection (checked at the end of this test), while New is enabled from the
        // start.
        for (const char *button : {"editButton", "removeButton", "okButton", "importButton", "exportButton"})
            QVERIFY2(!isEnabled(button), button);
        QVERIFY(isEnabled("newButton"));

        // The rows in name order; a tap selects the row and makes the list follow.
        QVERIFY(tapRow("profileList", 1));
        QVERIFY(selected());
        QCOMPARE(selected()->name(), QStringLiteral("a"));
        QCOMPARE(find("profileList")->property("currentIndex").toInt(), 1);
        for (const char *button : {"editButton", "removeButton", "okButton"})
            QVERIFY2(isEnabled(button), button);
        QVERIFY(!isEnabled("importButton") && !isEnabled("exportButton"));
    }

    // A row expects auto-start only when the profile has a descriptor URL and no project has been
    // downloaded into its folder yet.
    void okChoosesTheSelectedProfile_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("descriptorUrl");
        QTest::addColumn<bool>("autoStart");
        QTest::newRow("no project yet") << false << descriptorUrl << true;
        QTest::newRow("project in place") << true << descriptorUrl << false;
        QTest::newRow("no descriptor") << false << "" << false;
    }
    void okChoosesTheSelectedProfile()
    {
        QFETCH(bool, downloaded);
        QFETCH(QString, descriptorUrl);
        QFETCH(bool, autoStart);
        saveProfile("Plant", {{"projectDescFileUrl", descriptorUrl}});
        if (downloaded)
            testing::writeFile(testing::profileFolder("Plant") + "/qml/main.qml", "import QtQuick\nItem {}\n");
        // The flag starts as the opposite of the expected value, so a passing comparison proves OK
        // wrote it.
        app().settingsNavigator()->setAutoStartDownloadingProject(!autoStart);

        QVERIFY(selectOnProfilesPage("Plant"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("Plant"));
        // Checking the file, not only the in-memory Config, shows that OK saved the application
        // settings.
        QVERIFY(configFile().contains("  currentProfileName: \"Plant\"\n"));
        QCOMPARE(this->autoStart(), autoStart);
    }

    void removeAsksFirst()
    {
        saveProfile("Plant", {});
        saveProfile("Spare", {});
        QVERIFY(selectOnProfilesPage("Plant"));
        auto *box = find<QObject>("removeConfirmation");
        QVERIFY(box);
        QCOMPARE(box->property("title").toString(), QStringLiteral("Are you sure you want to delete selected profile?"));

        // A refused removal keeps the model row, the profile's file and the selection.
        refuseEachWay("removeButton", box, [&] {
            QCOMPARE(profileRows(), 2);
            QVERIFY(QFileInfo::exists(testing::profileFolder("Plant") + "/profcfg.qml"));
            QCOMPARE(selected()->name(), QStringLiteral("Plant"));
        });
        // Yes removes the profile's whole folder, not only its profcfg.qml file.
        QVERIFY(confirm("removeButton", box));
        QVERIFY(!QFileInfo::exists(testing::profileFolder("Plant")));
        QCOMPARE(profileRows(), 1);
        QCOMPARE(manager()->profiles()->rowOf("Spare"), 0);
        // Nothing stays selected that could be edited or chosen after it was deleted.
        QCOMPARE(selected(), nullptr);
        for (const char *button : {"editButton", "removeButton", "okButton"})
            QVERIFY2(!isEnabled(button), button);
    }

    // --- the profile's way through the pages ------------------------------------------------

    void newProfileEndToEnd()
    {
        openFirst(profilesPage);
        QVERIFY(tap("newButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        // New selects a fresh profile whose name stays empty until a save gives it one.
        QVERIFY(selected());
        QCOMPARE(selected()->name(), QString());
        push(manualConfigPage); // the auto-configuration page's Manual Settings
        QCOMPARE(shownPage(), manualConfigPage);
        // The name field proposes "New Profile" for the nameless profile. How the proposal is
        // chosen is covered by manualPageNamesANamelessProfile.
        QCOMPARE(text("name"), QStringLiteral("New Profile"));

        // Credentials of a profile that has no name yet wait in memory for its first save.
        QVERIFY(tap("credentialsButton"));
        QCOMPARE(shownPage(), authorizationPage);
        QVERIFY(typeInto("userName", "operator"));
        QVERIFY(typeInto("password", "pa55"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), manualConfigPage);
        QCOMPARE(selected()->kvServerUserName(), QStringLiteral("operator"));
        // The profiles directory does not exist yet, so nothing of the nameless profile has
        // reached the disk.
        QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath()));

        // Each value is typed as its string form, for example 750 as "750". The saved properties
        // must then equal the original typed values, so the time fields have to come back as ints.
        const QVariantMap typed = plantProfile();
        QVERIFY(typeInto("name", "Plant"));
        for (const char *key : manualKeys)
            QVERIFY2(typeInto(key, typed.value(key).toString()), key);
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);

        const auto saved = loadProfile("Plant");
        QVERIFY(saved);
        for (const char *key : manualKeys)
            QCOMPARE(saved->property(key), typed.value(key));
        QCOMPARE(saved->kvServerUserName(), QStringLiteral("operator"));
        // The password typed on the authorization page reaches the file in the same stored form
        // that storedPassword produces.
        QCOMPARE(saved->kvServerEncryptedPassword(), storedPassword("pa55"));
        QVERIFY(configFile().contains("  currentProfileName: \"Plant\"\n"));
        // A descriptor URL was typed and no project exists yet, so saving turns auto-start on, as
        // in the first row of okChoosesTheSelectedProfile.
        QVERIFY(autoStart());

        // Listed under its name, it is chosen with OK.
        app().config()->setCurrentProfileName(QString());
        QVERIFY(selectOnProfilesPage("Plant"));
        QCOMPARE(selected()->kvServerHostName(), typed.value("kvServerHostName").toString());
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("Plant"));
    }

    // Backing out of a new profile removes it only while it was never saved: once the manual
    // page's OK has stored it, it stays with its folder and the project downloaded into it.
    void backingOutOfNewProfileRemovesOnlyAnUnsavedOne_data()
    {
        // "named" gives the new profile a name the way the auto-configuration page's OK would.
        // "savedOnTheWay" takes it through the manual page's OK instead. Only the saved profile
        // may survive the way back.
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("savedOnTheWay");
        QTest::newRow("unsaved") << false << false;
        QTest::newRow("named, not saved") << true << false;
        QTest::newRow("saved on the manual page") << false << true;
    }
    void backingOutOfNewProfileRemovesOnlyAnUnsavedOne()
    {
        QFETCH(bool, named);
        QFETCH(bool, savedOnTheWay);
        saveProfile("Spare", {});
        openFirst(profilesPage);
        QVERIFY(tap("newButton"));
        // What the auto-configuration page's OK does to a new profile before the summary
        // page saves it.
        if (named)
            QVERIFY(selected()->makeUniqueName("Fresh"));
        // The path is needed in both branches: it is written only when the profile is saved, and
        // the unsaved rows expect no "Fresh" folder at all.
        const QString projectFile = testing::profileFolder("Fresh") + "/qml/main.qml";
        if (savedOnTheWay) {
            push(manualConfigPage); // the auto-configuration page's Manual Settings
            QVERIFY(typeInto("name", "Fresh"));
            QVERIFY(typeInto("kvServerAppName", "freshsrv"));
            QVERIFY(typeInto("selectedProjectName", "Fresh View"));
            QVERIFY(typeInto("projectDescFileUrl", descriptorUrl));
            QVERIFY(tap("okButton"));
            QCOMPARE(shownPage(), projectUpdatePage);
            // What the project update page downloads into the profile.
            testing::writeFile(projectFile, "import QtQuick\nItem {}\n");
            pop(); // the project update page's Cancel
            QCOMPARE(shownPage(), manualConfigPage);
            // Cancel on the manual page goes back one step, to the auto-configuration page.
            QVERIFY(tap("cancelButton"));
        }
        QCOMPARE(shownPage(), autoConfigPage);
        pop(); // the auto-configuration page's Cancel

        QCOMPARE(shownPage(), profilesPage);
        QCOMPARE(selected(), nullptr);
        // The profiles page is still on the stack below, so backing out went back step by step
        // rather than emptying the navigation.
        QVERIFY(app().undoManager()->canPop());
        if (!savedOnTheWay) {
            QCOMPARE(profileRows(), 1);
            QCOMPARE(manager()->profiles()->rowOf("Spare"), 0);
            QCOMPARE(find("profileList")->property("count").toInt(), 1);
            // No profile file may appear directly in the profiles directory, and no "Fresh" folder
            // may exist.
            QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath() + "/profcfg.qml"));
            QVERIFY(!QFileInfo::exists(testing::profileFolder("Fresh")));
            return;
        }
        // Listed and kept as saved, and still the configured profile.
        QCOMPARE(profileRows(), 2);
        QCOMPARE(find("profileList")->property("count").toInt(), 2);
        QVERIFY(manager()->profiles()->rowOf("Fresh") >= 0);
        QVERIFY(manager()->profiles()->rowOf("Spare") >= 0);
        QVERIFY(QFileInfo::exists(projectFile));
        const auto saved = loadProfile("Fresh");
        QVERIFY(saved);
        QCOMPARE(saved->kvServerAppName(), QStringLiteral("freshsrv"));
        // The current profile name written by the manual page's OK survives the way back.
        QVERIFY(configFile().contains("  currentProfileName: \"Fresh\"\n"));
        QVERIFY(selectOnProfilesPage("Fresh"));
    }

    // Backing out of an edit gives the profile back as its file has it, though the profiles
    // page has cleared the selection by the time the undo runs.
    void backingOutOfEditRestoresTheProfile()
    {
        saveProfile("Plant", plantProfile());
        QVERIFY(selectOnProfilesPage("Plant"));
        // A QPointer is kept so that the check after backing out can tell whether the edited
        // object was deleted rather than restored.
        QPointer<ProfileConfig> profile = selected();
        QVERIFY(tap("editButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        // What the discovery page writes into the profile when a server is chosen.
        profile->setKvServerHostName("192.168.7.7");
        profile->setKvServerAppName("othersrv");
        push(manualConfigPage); // the auto-configuration page's Manual Settings
        QVERIFY(typeInto("kvServerPortNumber", "5999"));
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        pop(); // the auto-configuration page's Cancel

        QCOMPARE(shownPage(), profilesPage);
        QCOMPARE(selected(), nullptr);
        QVERIFY(profile);
        const QVariantMap original = plantProfile();
        // Every property of the original map is compared, including the stored password. The undo
        // must restore all of them, not only the three changed ones.
        for (auto it = original.begin(); it != original.end(); ++it)
            QCOMPARE(profile->property(it.key().toUtf8().constData()), it.value());
        // The file also keeps the original host, so Cancel on the manual page saved nothing.
        QCOMPARE(loadProfile("Plant")->kvServerHostName(), original.value("kvServerHostName").toString());
    }

    // Cancel on the only page of the stack empties the navigation, which ends the application
    // (its event loop, not running here).
    void cancelOnTheOnlyPageEnds_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("manual configuration") << manualConfigPage;
        QTest::newRow("authorization") << authorizationPage;
        QTest::newRow("application settings") << settingsPage;
    }
    void cancelOnTheOnlyPageEnds()
    {
        QFETCH(QUrl, url);
        saveProfile("Plant", {});
        // A profile is selected first, so each page opens on real data.
        manager()->selectProfileByName("Plant");
        openFirst(url);
        // The spy is made after openFirst, so only the Cancel's emission is counted. Exactly one
        // emission, carrying false, is expected.
        QSignalSpy canPop(app().undoManager(), &kvgui::gui::UndoManager::canPopChanged);
        QVERIFY(tap("cancelButton"));
        QCOMPARE(canPop.count(), 1);
        QCOMPARE(canPop.at(0).at(0).toBool(), false);
        QCOMPARE(shownPage(), QUrl());
        // With the stack empty, no page item remains.
        QCOMPARE(page(), nullptr);
    }

    // --- manual configuration page ----------------------------------------------------------

    void manualPageShowsAndSavesEverySetting()
    {
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(manualConfigPage);
        QCOMPARE(text("name"), QStringLiteral("Plant"));
        const QVariantMap original = plantProfile();
        for (const char *key : manualKeys)
            QCOMPARE(text(key), original.value(key).toString());

        // Each field is saved into its own setting, the time fields as numbers.
        QVariantMap changed;
        // Each field gets a distinct value, so a field saved into the wrong setting shows up. In
        // manualKeys order, n runs 1 to 12: the app name gets "v1", the two server time fields
        // 4006 and 4007, the discovery timeout 4010, and the descriptor URL "v12".
        int n = 0;
        for (const char *key : manualKeys) {
            // Comparing with a QByteArray matches by content, where comparing the raw char
            // pointers would match only by address.
            const bool millis = std::find(std::begin(millisecondKeys), std::end(millisecondKeys),
                                          QByteArray(key)) != std::end(millisecondKeys);
            changed[key] = millis ? QVariant(4000 + ++n) : QVariant(QStringLiteral("v%1").arg(++n));
            QVERIFY2(typeInto(key, changed[key].toString()), key);
        }
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        const auto saved = loadProfile("Plant");
        QVERIFY(saved);
        for (const char *key : manualKeys)
            QCOMPARE(saved->property(key), changed.value(key));
        // The password is not on this page, so saving the other fields keeps it as it was.
        QCOMPARE(saved->kvServerEncryptedPassword(), original.value("kvServerEncryptedPassword").toString());
    }

    void manualPageNamesANamelessProfile_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("polish");
        QTest::addColumn<QString>("proposed");
        // The expected proposals: a free default name; the default with the next free number ("New
        // Profile" and "New Profile 1" taken gives "New Profile 2"); the translated default; the
        // server application name, numbered when taken; a slash replaced by "-"; a leading dot
        // dropped; and the default again when nothing usable remains.
        QTest::newRow("no application") << "" << QStringList() << false << "New Profile";
        QTest::newRow("no application, taken") << "" << QStringList{"New Profile", "New Profile 1"} << false
                                               << "New Profile 2";
        QTest::newRow("no application, Polish") << "" << QStringList() << true << "Nowy Profil";
        QTest::newRow("application") << "pumpsrv" << QStringList() << false << "pumpsrv";
        QTest::newRow("application, taken") << "pumpsrv" << QStringList{"pumpsrv"} << true << "pumpsrv 1";
        // Server names that cannot name a folder as they stand.
        QTest::newRow("slash") << "Hall A/Pump 1" << QStringList() << false << "Hall A-Pump 1";
        QTest::newRow("slash, taken") << "Hall A/Pump 1" << QStringList{"Hall A-Pump 1"} << false << "Hall A-Pump 1 1";
        QTest::newRow("leading dot") << ".hidden" << QStringList() << false << "hidden";
        QTest::newRow("nothing usable") << ". ." << QStringList() << true << "Nowy Profil";
    }
    void manualPageNamesANamelessProfile()
    {
        QFETCH(QString, appName);
        QFETCH(QStringList, existing);
        QFETCH(bool, polish);
        QFETCH(QString, proposed);
        for (const QString &name : existing)
            saveProfile(name, {});
        usePolish(polish);
        // The new profile gets its application name before the page opens. The page only proposes
        // a name in its field, and the profile's own name stays empty.
        manager()->addAndSelectNewProfile();
        selected()->setKvServerAppName(appName);
        openFirst(manualConfigPage);
        QCOMPARE(text("name"), proposed);
        QCOMPARE(selected()->name(), QString());
    }

    void manualOkNeedsEveryField()
    {
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(manualConfigPage);
        QVERIFY(isEnabled("okButton"));
        // The name field and all twelve settings are emptied one at a time and then restored. OK
        // must turn off for each, and back on once the field has text again.
        QStringList fields{"name"};
        for (const char *key : manualKeys)
            fields.append(key);
        for (const QString &field : fields) {
            const QString before = text(field);
            QVERIFY(typeInto(field, QString()));
            QVERIFY2(!isEnabled("okButton"), qPrintable(field));
            QVERIFY(typeInto(field, before));
            QVERIFY2(isEnabled("okButton"), qPrintable(field));
        }
    }

    void timeFieldsTakeOnlyWholeNumbers()
    {
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(manualConfigPage);
        for (const char *key : millisecondKeys) {
            // Only digits survive the input: "-", "x", "." and "e" are dropped, so "-1x2.5e"
            // becomes "125". That value is saved as the int 125.
            QVERIFY(typeInto(key, "-1x2.5e"));
            QCOMPARE(text(key), QStringLiteral("125"));
            QCOMPARE(find(key)->property("inputMethodHints").toInt(), int(Qt::ImhDigitsOnly));
        }
        QVERIFY(tap("okButton"));
        const auto saved = loadProfile("Plant");
        for (const char *key : millisecondKeys)
            QCOMPARE(saved->property(key).toInt(), 125);
    }

    void failedProfileSaveIsShown_data()
    {
        // Each of these names makes the profile's save fail.
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "plant/a";
        QTest::newRow("hidden") << ".plant";
        QTest::newRow("parent") << "..";
    }
    void failedProfileSaveIsShown()
    {
        QFETCH(QString, name);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        // The configuration is saved with "Plant" first, so configBefore holds it and a failed
        // save must leave that file untouched.
        app().config()->setCurrentProfileName("Plant");
        QVERIFY(app().config()->saveSettings());
        const QByteArray configBefore = configFile();
        openFirst(manualConfigPage);
        QVERIFY(text("errorText").isEmpty());
        QVERIFY(!find("errorText")->isVisible());
        QVERIFY(typeInto("name", name));
        QVERIFY(tap("okButton"));

        QCOMPARE(shownPage(), manualConfigPage);
        QVERIFY(find("errorText")->isVisible());
        QVERIFY(text("errorText").startsWith("Unable to save the profile"));
        QVERIFY(screenshot("CurrentProfileManualConfigWizardPage_saveFailed_en"));
        QCOMPARE(configFile(), configBefore);
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("Plant"));
        // Hidden entries are listed too, so a folder such as ".plant" would show up. Only the
        // existing "Plant" may be there.
        QCOMPARE(QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"Plant"});
    }

    // A name that another listed profile has is refused, so that no two profiles share one
    // folder: the page stays and says why, the other profile's file stays as it was.
    void nameOfAnotherProfileIsRefused_data()
    {
        QTest::addColumn<bool>("newProfile");
        QTest::newRow("new profile") << true;
        QTest::newRow("renaming a saved profile") << false;
    }
    // The same refusal is checked for a new nameless profile and for renaming "Plant" to a name
    // already taken.
    void nameOfAnotherProfileIsRefused()
    {
        QFETCH(bool, newProfile);
        saveProfile("Plant", plantProfile());
        saveProfile("Spare", {});
        const QByteArray spareFile = testing::readFile(testing::profileFolder("Spare") + "/profcfg.qml");
        app().config()->setCurrentProfileName("Plant");
        QVERIFY(app().config()->saveSettings());
        const QByteArray configBefore = configFile();
        openFirst(profilesPage);
        if (newProfile) {
            QVERIFY(tap("newButton"));
            push(manualConfigPage); // the auto-configuration page's Manual Settings
        } else {
            QVERIFY(tapRow("profileList", manager()->profiles()->rowOf("Plant")));
            QVERIFY(tap("editButton"));
            push(manualConfigPage);
        }
        QVERIFY(typeInto("name", "Spare"));
        QVERIFY(typeInto("kvServerHostName", "10.0.0.9"));
        QVERIFY(typeInto("kvServerAppName", "sparesrv"));
        QVERIFY(typeInto("selectedProjectName", "Spare View"));
        QVERIFY(tap("okButton"));

        QCOMPARE(shownPage(), manualConfigPage);
        QVERIFY(find("errorText")->isVisible());
        QCOMPARE(text("errorText"), QStringLiteral("A profile named \"Spare\" exists already: choose another name."));
        QVERIFY(screenshot("CurrentProfileManualConfigWizardPage_nameTaken_en"));
        QCOMPARE(testing::readFile(testing::profileFolder("Spare") + "/profcfg.qml"), spareFile);
        QCOMPARE(configFile(), configBefore);
        // The refused name is not applied: a new profile stays nameless and the renamed one keeps
        // "Plant".
        QCOMPARE(selected()->name(), newProfile ? QString() : QStringLiteral("Plant"));
        QCOMPARE(loadProfile("Plant")->kvServerHostName(), plantProfile().value("kvServerHostName").toString());

        // Another name goes through.
        QVERIFY(typeInto("name", "Spare 2"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(loadProfile("Spare 2")->kvServerHostName(), QStringLiteral("10.0.0.9"));
        QCOMPARE(testing::readFile(testing::profileFolder("Spare") + "/profcfg.qml"), spareFile);
        QVERIFY(configFile().contains("  currentProfileName: \"Spare 2\"\n"));
    }

    // --- authorization page -----------------------------------------------------------------

    void authorizationKeepsOrReplacesThePassword_data()
    {
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("storedPassword");
        // The rows separate keeping the stored password (nothing typed) from replacing it. Typing
        // "n3w" and then erasing it stores an empty password rather than keeping "secret".
        QTest::addColumn<QString>("typedUser");  // empty: not touched
        QTest::addColumn<QStringList>("typedPassword"); // what is typed, one entry after the other
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("expectedPassword");
        const QString secret = storedPassword("secret");
        QTest::newRow("nothing touched") << "operator" << secret << "" << QStringList() << "operator" << secret;
        QTest::newRow("user changed alone") << "operator" << secret << "admin" << QStringList() << "admin" << secret;
        QTest::newRow("password typed") << "operator" << secret << "" << QStringList{"n3w"} << "operator"
                                        << storedPassword("n3w");
        QTest::newRow("password typed and erased")
            << "operator" << secret << "" << QStringList{"n3w", ""} << "operator" << storedPassword("");
        // With nothing stored, OK stores what storedPassword gives for an empty password, even
        // though no password was typed.
        QTest::newRow("none stored yet") << "" << "" << "guest" << QStringList() << "guest" << storedPassword("");
    }
    void authorizationKeepsOrReplacesThePassword()
    {
        QFETCH(QString, storedUser);
        QFETCH(QString, storedPassword);
        QFETCH(QString, typedUser);
        QFETCH(QStringList, typedPassword);
        QFETCH(QString, expectedUser);
        QFETCH(QString, expectedPassword);
        saveProfile("Plant", {{"kvServerUserName", storedUser}, {"kvServerEncryptedPassword", storedPassword}});
        manager()->selectProfileByName("Plant");
        // Counting starts before the page opens. At least one configChanged is expected by the
        // time OK returns to the manual page.
        const auto changes = testing::countEmissions(selected(), &ProfileConfig::configChanged);
        openFirst(manualConfigPage);
        QVERIFY(tap("credentialsButton"));
        QCOMPARE(shownPage(), authorizationPage);

        // The user name field has the focus with its text selected; the password starts empty.
        QVERIFY(find("userName")->hasActiveFocus());
        // The whole stored name is selected, so the first keystrokes replace it.
        QCOMPARE(find("userName")->property("selectedText").toString(), storedUser);
        QCOMPARE(text("password"), QString());
        if (!typedUser.isEmpty())
            QVERIFY(typeInto("userName", typedUser));
        for (const QString &typed : typedPassword)
            QVERIFY(typeInto("password", typed));
        QVERIFY(tap("okButton"));

        QCOMPARE(shownPage(), manualConfigPage);
        QVERIFY(*changes >= 1);
        const auto saved = loadProfile("Plant");
        // The selected in-memory profile and the one reloaded from disk must agree.
        for (ProfileConfig *profile : {selected(), saved.data()}) {
            QCOMPARE(profile->kvServerUserName(), expectedUser);
            QCOMPARE(profile->kvServerEncryptedPassword(), expectedPassword);
        }
    }

    void authorizationKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("accepted");
        // Return and Enter accept like OK, and Escape backs out like Cancel. In every row the
        // manual page is shown again afterwards.
        QTest::newRow("Return in the user name") << int(Qt::Key_Return) << "userName" << true;
        QTest::newRow("Enter in the password") << int(Qt::Key_Enter) << "password" << true;
        QTest::newRow("Escape in the user name") << int(Qt::Key_Escape) << "userName" << false;
        QTest::newRow("Escape in the password") << int(Qt::Key_Escape) << "password" << false;
    }
    void authorizationKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, field);
        QFETCH(bool, accepted);
        saveProfile("Plant", {{"kvServerUserName", "operator"}});
        manager()->selectProfileByName("Plant");
        openFirst(manualConfigPage);
        QVERIFY(tap("credentialsButton"));
        // The user name and the password get different strings, so the expectations below show
        // which field was taken.
        QVERIFY(typeInto(field, field == "password" ? "typed" : "typist"));
        QTest::keyClick(view.get(), Qt::Key(key));
        flush();
        QCOMPARE(shownPage(), manualConfigPage);
        const auto saved = loadProfile("Plant");
        // For example, Return in the user name saves "typist" together with the stored form of an
        // empty password. Escape leaves "operator" and the raw empty password that saveProfile
        // wrote.
        QCOMPARE(saved->kvServerUserName(), accepted && field == "userName" ? "typist" : "operator");
        QCOMPARE(saved->kvServerEncryptedPassword(), accepted ? storedPassword(field == "password" ? "typed" : "") : "");
    }

    // --- application settings page ----------------------------------------------------------

    void settingsRoundTrip()
    {
        // The language and profile are not shown on this page. The exact file below proves that
        // saving keeps them.
        app().config()->setCurrentLanguage("de");
        app().config()->setCurrentProfileName("Plant");
        QVERIFY(app().config()->saveSettings());
        openFirst(profilesPage);
        push(settingsPage);
        // The page opens with the defaults left by init's reset: Normal, 800 × 600, Info, None.
        QCOMPARE(find("displayCombo")->property("currentText").toString(), QStringLiteral("Normal"));
        QCOMPARE(text("widthField"), QStringLiteral("800"));
        QCOMPARE(text("heightField"), QStringLiteral("600"));
        QCOMPARE(find("levelCombo")->property("currentText").toString(), QStringLiteral("Info"));
        QCOMPARE(find("sinkCombo")->property("currentText").toString(), QStringLiteral("None"));

        QVERIFY(typeInto("widthField", "1280"));
        // The letter is dropped, so "7a20" is stored as 720.
        QVERIFY(typeInto("heightField", "7a20"));
        QVERIFY(choose("levelCombo", "Warning"));
        QVERIFY(choose("sinkCombo", "File"));
        // The quotes in the path test escaping: in the file each " appears as \", as the expected
        // bytes show.
        QVERIFY(typeInto("fileField", "/var/log/kv \"gui\".log"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), profilesPage);

        // The file is compared byte for byte, so key order, the two-space indent and the quoting
        // of strings but not numbers are all fixed.
        const QByteArray expected = "import KvGUI\n\nConfig {\n"
                                    "  logLevel: \"Warning\"\n"
                                    "  logSink: \"File\"\n"
                                    "  logParam: \"/var/log/kv \\\"gui\\\".log\"\n"
                                    "  wndWidth: 1280\n"
                                    "  wndHeight: 720\n"
                                    "  wndFullScreen: false\n"
                                    "  currentProfileName: \"Plant\"\n"
                                    "  languagesPackageRemoteUrl: \"" +
                                    kvgui::getDefaultLanguagesPackageRemoteUrl().toUtf8() +
                                    "\"\n"
                                    "  currentLanguage: \"de\"\n"
                                    "}\n";
        QCOMPARE(configFile(), expected);

        // Read back, the file gives what was typed; the page shows it again, and Full Screen goes
        // in as well.
        const QSharedPointer<Config> reread = Config::create(kvgui::getConfigFilePath());
        QCOMPARE(reread->logParam(), QStringLiteral("/var/log/kv \"gui\".log"));
        QCOMPARE(reread->wndHeight(), 720u);
        openFirst(settingsPage);
        QCOMPARE(find("levelCombo")->property("currentText").toString(), QStringLiteral("Warning"));
        QCOMPARE(find("sinkCombo")->property("currentText").toString(), QStringLiteral("File"));
        QCOMPARE(text("fileField"), QStringLiteral("/var/log/kv \"gui\".log"));
        QCOMPARE(text("widthField"), QStringLiteral("1280"));
        QCOMPARE(text("heightField"), QStringLiteral("720"));
        QVERIFY(choose("displayCombo", "Full Screen"));
        // Save stores the settings and stays on the page, unlike OK, which leaves it.
        QVERIFY(tap("saveButton"));
        QCOMPARE(shownPage(), settingsPage);
        QVERIFY(configFile().contains("  wndFullScreen: true\n"));
        QVERIFY(app().config()->wndFullScreen());
    }

    void settingsVisibility_data()
    {
        // The width and height fields show only for Normal, and the file field only for the File
        // sink; the two choices are independent.
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<bool>("sizeShown");
        QTest::addColumn<bool>("fileShown");
        QTest::newRow("normal, file") << "Normal" << "File" << true << true;
        QTest::newRow("full screen, console") << "Full Screen" << "Console" << false << false;
        QTest::newRow("normal, none") << "Normal" << "None" << true << false;
        QTest::newRow("full screen, file") << "Full Screen" << "File" << false << true;
    }
    void settingsVisibility()
    {
        QFETCH(QString, display);
        QFETCH(QString, sink);
        QFETCH(bool, sizeShown);
        QFETCH(bool, fileShown);
        openFirst(settingsPage);
        QVERIFY(choose("displayCombo", display));
        QVERIFY(choose("sinkCombo", sink));
        for (const char *name : {"widthLabel", "widthField", "heightLabel", "heightField"})
            QCOMPARE(find(name)->isVisible(), sizeShown);
        for (const char *name : {"fileLabel", "fileField"})
            QCOMPARE(find(name)->isVisible(), fileShown);
    }

    // Default shows the defaults of the page's settings; only Save or OK stores them, and
    // Cancel leaves the configuration as it was.
    void settingsDefault()
    {
        // Every setting on the page starts away from its default. The language, profile and
        // package address, which the page does not show, test that Default leaves them alone.
        app().config()->setLogLevel("Error");
        app().config()->setLogSink("Console");
        app().config()->setWndWidth(1024);
        app().config()->setWndFullScreen(true);
        app().config()->setCurrentLanguage("de");
        app().config()->setCurrentProfileName("Plant");
        app().config()->setLanguagesPackageRemoteUrl("http://langs.example.com/lang.zip");
        QVERIFY(app().config()->saveSettings());
        const QByteArray before = configFile();

        // Cancel is tried first. The second round finding Full Screen again proves Cancel kept the
        // stored settings. Pressing Default alone never writes the file.
        for (const char *leave : {"cancelButton", "okButton"}) {
            openFirst(profilesPage);
            push(settingsPage);
            QCOMPARE(find("displayCombo")->property("currentText").toString(), QStringLiteral("Full Screen"));
            QVERIFY(tap("defaultButton"));
            QCOMPARE(find("displayCombo")->property("currentText").toString(), QStringLiteral("Normal"));
            QCOMPARE(find("levelCombo")->property("currentText").toString(), QStringLiteral("Info"));
            QCOMPARE(find("sinkCombo")->property("currentText").toString(), QStringLiteral("None"));
            QCOMPARE(text("widthField"), QStringLiteral("800"));
            QCOMPARE(text("heightField"), QStringLiteral("600"));
            QCOMPARE(configFile(), before);
            QVERIFY(tap(leave));
            QCOMPARE(shownPage(), profilesPage);
        }
        // A default-constructed Config gives the expected values, with the three settings the page
        // does not show copied in.
        Config defaults;
        defaults.setCurrentLanguage("de");
        defaults.setCurrentProfileName("Plant");
        defaults.setLanguagesPackageRemoteUrl("http://langs.example.com/lang.zip");
        for (const char *property : {"logLevel", "logSink", "logParam", "wndWidth", "wndHeight", "wndFullScreen",
                                     "currentProfileName", "languagesPackageRemoteUrl", "currentLanguage"})
            QCOMPARE(app().config()->property(property), defaults.property(property));
    }

    void settingsActions()
    {
        saveProfile("Plant", {});
        app().config()->setLogLevel("Error");
        QVERIFY(app().config()->saveSettings());
        openFirst(profilesPage);
        push(settingsPage);
        // Quit is checked through the engine's quit signal. The page stays in place for the reset
        // checks that follow.
        QSignalSpy quit(view->engine(), &QQmlEngine::quit);
        QVERIFY(tap("quitButton"));
        QCOMPARE(quit.count(), 1);

        // Reset asks first; then it deletes the profiles and languages and stores the default
        // configuration.
        auto *box = find<QObject>("resetConfirmation");
        QVERIFY(box);
        QCOMPARE(box->property("title").toString(),
                 QStringLiteral("Are you sure you want to delete all profiles, languages and settings?"));
        // The reset replaces the profiles manager, so this signal counts resets: none after a
        // refusal, one after Yes.
        QSignalSpy managerGone(app().kvGui(), &kvgui::KvGUI::profilesManagerChanged);
        const QByteArray configBefore = configFile();
        refuseEachWay("resetButton", box, [&] {
            QCOMPARE(managerGone.count(), 0);
            QVERIFY(QFileInfo::exists(testing::profileFolder("Plant") + "/profcfg.qml"));
            // This is the file that init's installPolish put in place; a refused reset keeps it.
            QVERIFY(QFileInfo::exists(kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm"));
            QCOMPARE(configFile(), configBefore);
            QCOMPARE(shownPage(), settingsPage);
        });
        QVERIFY(confirm("resetButton", box));
        QCOMPARE(managerGone.count(), 1);
        QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath()));
        QVERIFY(!QFileInfo::exists(kvgui::getLanguagesDirectoryPath()));
        // The reset stored the default level, Info, over the Error saved above.
        QVERIFY(configFile().contains("  logLevel: \"Info\"\n"));

        // The window size fields take whole numbers only; Save and OK wait for both.
        QVERIFY(typeInto("widthField", QString()));
        // "-x" has no digit, so the field stays empty and both buttons turn off. "9O0" uses a
        // letter O, so only "90" remains.
        QVERIFY(typeInto("widthField", "-x"));
        QCOMPARE(text("widthField"), QString());
        QVERIFY(!isEnabled("saveButton") && !isEnabled("okButton"));
        QVERIFY(typeInto("widthField", "9O0"));
        QCOMPARE(text("widthField"), QStringLiteral("90"));
        QVERIFY(isEnabled("saveButton") && isEnabled("okButton"));

        // A size that Full Screen hides does not hold Save back, and is not stored.
        QVERIFY(typeInto("heightField", QString()));
        QVERIFY(!isEnabled("saveButton"));
        QVERIFY(choose("displayCombo", "Full Screen"));
        QVERIFY(isEnabled("saveButton") && isEnabled("okButton"));
        QVERIFY(tap("saveButton"));
        QVERIFY(app().config()->wndFullScreen());
        // The width typed before is stored. The empty, hidden height is not stored, so the height
        // keeps 600 from the reset.
        QCOMPARE(app().config()->wndWidth(), 90u);
        QCOMPARE(app().config()->wndHeight(), 600u);
    }

    void failedSettingsSaveIsShown()
    {
        openFirst(profilesPage);
        push(settingsPage);
        // The configuration file's place is taken by a folder.
        QVERIFY(QFile::remove(kvgui::getConfigFilePath()));
        QVERIFY(QDir().mkpath(kvgui::getConfigFilePath()));
        for (const char *button : {"saveButton", "okButton"}) {
            QVERIFY(tap(button));
            QCOMPARE(shownPage(), settingsPage);
            QVERIFY(find("errorText")->isVisible());
            QVERIFY(text("errorText").startsWith("Unable to save the application settings"));
        }
        // Once the folder is gone, OK saves and leaves the page.
        QVERIFY(QDir(kvgui::getConfigFilePath()).removeRecursively());
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), profilesPage);
    }

    // A field that takes the focus below the visible part of the page is scrolled into view.
    void focusedFieldIsInView()
    {
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(manualConfigPage);
        auto *flick = find("settingsFlickable");
        QQuickItem *field = find("projectDescFileUrl");
        QVERIFY(flick && field);
        // An item counts as in view when its rectangle, mapped into the flickable's coordinates,
        // lies between 0 and the flickable's height.
        const auto inView = [&](QQuickItem *item) {
            const QRectF area = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
            return area.top() >= 0 && area.bottom() <= flick->height();
        };
        QVERIFY(!inView(field));
        // The check follows forceActiveFocus with no wait, so the page has to scroll at once
        // rather than animate.
        field->forceActiveFocus();
        QVERIFY(inView(field));
        QQuickItem *name = find("name");
        // After scrolling down to the last field, the name at the top is out of view, and its
        // focus must scroll back up.
        QVERIFY(!inView(name));
        name->forceActiveFocus();
        QVERIFY(inView(name));
    }

    // The document that only pulls in modules for user projects loads.
    void extraModulesLoad()
    {
        QQmlComponent component(view->engine(), QUrl(QStringLiteral("qrc:///KvGUI/Depends.qml")));
        // The unique_ptr deletes the created object; on failure the component's error text
        // explains why.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    // --- what every page owes a finger and an eye ------------------------------------------

    // The second tap of a double tap on a button that opens a page lands on the page opened,
    // where another button may sit at the same place: the page takes it only once it is fully
    // shown, so the double tap acts once.
    void aQuickSecondTapActsOnce_data()
    {
        QTest::addColumn<QUrl>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QUrl>("opened");
        // Each opens a page with a button that opens the first page again at the same place.
        QTest::newRow("Manual Settings") << autoConfigPage << "manualButton" << manualConfigPage;
        QTest::newRow("Auto Settings") << manualConfigPage << "autoSettingsButton" << autoConfigPage;
    }
    void aQuickSecondTapActsOnce()
    {
        QFETCH(QUrl, from);
        QFETCH(QString, button);
        QFETCH(QUrl, opened);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(from);
        // The first page is allowed to settle before the double tap. The page it opens is given no
        // time at all between the two clicks.
        QVERIFY(settle());
        QQuickItem *item = find(button);
        QVERIFY(item && item->isEnabled());
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // Each navigation changes the undo manager's source. One emission means the second click,
        // landing on the page just opened, did nothing.
        QSignalSpy navigations(app().undoManager(), &kvgui::gui::UndoManager::sourceChanged);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
        flush();
        QCOMPARE(navigations.count(), 1);
        QCOMPARE(shownPage(), opened);
        // Once shown, the page takes taps: one step back leads to the first page.
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), from);
    }

    // Every control of the pages, the rows of their lists and the entries of their combo
    // boxes are at least 44 px high, as a finger needs.
    void everyControlIsBigEnoughForAFinger()
    {
        saveProfile("Plant", plantProfile());
        saveProfile("Spare", {});
        // QVERIFY2 inside this lambda returns only from the lambda, after recording the failure.
        // The count of measured items must be above zero, so a page where nothing matched cannot
        // pass unnoticed.
        const auto check = [this](const char *where) {
            int checked = 0;
            for (QObject *object : pageObjects()) {
                auto *item = qobject_cast<QQuickItem *>(object);
                const bool control = object->inherits("QQuickAbstractButton") || object->inherits("QQuickTextField")
                                     || object->inherits("QQuickComboBox");
                // Hidden items are skipped, as are items that are neither a control nor an item
                // view.
                if (!item || !item->isVisible() || (!control && !item->inherits("QQuickItemView")))
                    continue;
                if (control) {
                    ++checked;
                    QVERIFY2(item->height() >= 44, qPrintable(QStringLiteral("%1: %2 is %3 px high")
                                                                  .arg(where, item->objectName()).arg(item->height())));
                    continue;
                }
                // A list: each row it shows.
                const int count = item->property("count").toInt();
                for (int row = 0; row < count; ++row) {
                    QQuickItem *rowItem = nullptr;
                    QMetaObject::invokeMethod(item, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, row));
                    // A row with no delegate item is skipped; only rows that exist are measured.
                    if (!rowItem)
                        continue;
                    ++checked;
                    QVERIFY2(rowItem->height() >= 44,
                             qPrintable(QStringLiteral("%1: row %2 of %3 is %4 px high")
                                            .arg(where).arg(row).arg(item->objectName()).arg(rowItem->height())));
                }
            }
            QVERIFY2(checked > 0, where);
        };

        QVERIFY(selectOnProfilesPage("Plant"));
        check("profiles page");
        QVERIFY(tap("removeButton"));
        QTRY_VERIFY(find<QObject>("removeConfirmation")->property("opened").toBool());
        check("remove confirmation");
        // Escape closes the box before the next page opens.
        QTest::keyClick(view.get(), Qt::Key_Escape);

        openFirst(manualConfigPage);
        check("manual configuration page");
        openFirst(authorizationPage);
        check("authorization page");
        openFirst(settingsPage);
        check("application settings page");
        // Each combo's list is checked while its popup is open. Escape closes it, and the wait
        // keeps the next combo's tap from meeting a popup still closing.
        for (const char *comboName : {"displayCombo", "levelCombo", "sinkCombo"}) {
            QVERIFY(tap(comboName));
            auto *popup = find(comboName)->property("popup").value<QObject *>();
            QTRY_VERIFY(popup->property("opened").toBool());
            check(comboName);
            QTest::keyClick(view.get(), Qt::Key_Escape);
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
    }

    // The coloured marks and status words, the error line and the texts of a list's current
    // row stand out from what lies behind them by a contrast ratio of 4.5 at least.
    void textsStandOutFromTheirGround_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("textName"); // the item whose colour is read
        QTest::addColumn<QString>("property"); // set to each value of values before the colour is read
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("groundName"); // the item behind it
        QTest::addColumn<QString>("listName");   // when given: on the list's current row
        // The download status text is checked in each of these four states. Each is set in turn
        // before its colour is read.
        const QVariantList statuses{kvgui::DownloadManager::DOWNLOADSTATUS_OK, kvgui::DownloadManager::DOWNLOADSTATUS_INPROGRESS,
                                    kvgui::DownloadManager::DOWNLOADSTATUS_CANCELED,
                                    kvgui::DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR};
        QTest::newRow("download status") << projectUpdatePage << "statusText" << "status" << statuses << "pageField"
                                         << "";
        QTest::newRow("profile row, chosen") << profilesPage << "" << "" << QVariantList() << "pageField"
                                             << "profileList";
        QTest::newRow("server marks, chosen") << autoConfigPage << "" << "" << QVariantList() << "pageField"
                                              << "appList";
        QTest::newRow("error line") << manualConfigPage << "errorText" << "text" << QVariantList{"Unable to save"}
                                    << "errorField" << "";
    }
    void textsStandOutFromTheirGround()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, textName);
        QFETCH(QString, property);
        QFETCH(QVariantList, values);
        QFETCH(QString, groundName);
        QFETCH(QString, listName);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openFirst(url);
        QQuickItem *ground = find(groundName);
        QVERIFY(ground);
        // This is the ground colour; on a list's current row the highlight is blended over it.
        QColor behind = ground->property("color").value<QColor>();
        QList<QColor> colours;
        if (!listName.isEmpty()) {
            // The current row's highlight over the field.
            QQuickItem *list = find(listName);
            QVERIFY(list);
            // The current index is set directly rather than by a tap, so the highlight exists
            // before it is read.
            list->setProperty("currentIndex", 0);
            if (list->property("count").toInt() > 0)
                colours.append(firstRowColour(list));
            // A list without rows (no server answers here) has no highlight: the marks are
            // then checked on the field, the highlight on the profile row.
            auto *highlight = list->property("highlightItem").value<QQuickItem *>();
            QVERIFY(highlight || list->property("count").toInt() == 0);
            if (highlight)
                behind = over(highlight->property("color").value<QColor>(), behind);
            // The marks of the server list: every colour the page gives one.
            if (url == autoConfigPage)
                for (int status = kvgui::apps::ServiceInfo::CS_NOT_REQUIRED;
                     status <= kvgui::apps::ServiceInfo::CS_UNKNOWN; ++status) {
                    QVariant look;
                    QVERIFY(QMetaObject::invokeMethod(page(), "markOf", Q_RETURN_ARG(QVariant, look),
                                                      Q_ARG(QVariant, status)));
                    colours.append(look.value<QJSValue>().property("color").toVariant().value<QColor>());
                }
        } else {
            QQuickItem *shown = find(textName);
            QVERIFY(shown);
            for (const QVariant &value : values) {
                // flush() lets the bindings settle before the colour is read.
                shown->setProperty(property.toUtf8().constData(), value);
                flush();
                colours.append(shown->property("color").value<QColor>());
            }
        }
        QVERIFY(!colours.isEmpty());
        // Each colour must reach a contrast ratio of at least 4.5 against the ground. A failure
        // message gives both colours and the ratio.
        for (const QColor &colour : std::as_const(colours))
            QVERIFY2(testing::contrastRatio(colour, behind) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(colour.name(), behind.name())
                                    .arg(testing::contrastRatio(colour, behind))));
    }

    // A confirmation box dims the page, takes every tap until it is answered and keeps its
    // buttons off the page's own, on a small and on a large screen.
    void confirmationBoxStandsApart_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("pageButton"); // tapped while the box is open
        QTest::addColumn<QSize>("size");
        // Two rows are made for each screen size from screenSizes(), and the size is part of the
        // row name.
        for (const QSize &size : screenSizes()) {
            const QString suffix = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable("Remove" + suffix)) << profilesPage << "removeButton" << "removeConfirmation"
                                                        << "newButton" << size;
            QTest::newRow(qPrintable("Reset" + suffix)) << settingsPage << "resetButton" << "resetConfirmation"
                                                       << "cancelButton" << size;
        }
    }
    void confirmationBoxStandsApart()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, button);
        QFETCH(QString, boxName);
        QFETCH(QString, pageButton);
        QFETCH(QSize, size);
        saveProfile("Plant", {});
        resizeWindow(size);
        // The guard resizes the window back to 1024 × 768 whenever the test returns, including
        // after a failing QVERIFY.
        const auto restoreSize = qScopeGuard([this] { resizeWindow(QSize(1024, 768)); });
        if (url == profilesPage)
            QVERIFY(selectOnProfilesPage("Plant"));
        else
            openFirst(url);
        auto *box = find<QObject>(boxName);
        QVERIFY(box);
        QVERIFY(tap(button));
        QTRY_VERIFY(box->property("opened").toBool());
        QVERIFY(box->property("modal").toBool());
        QVERIFY(box->property("dim").toBool());
        QVERIFY(screenshot(QStringLiteral("%1_%2x%3").arg(boxName).arg(size.width()).arg(size.height())));

        // Its buttons lie apart from every button of the page, and inside the window.
        const QRectF window(QPointF(0, 0), QSizeF(size));
        for (const char *answer : {"yesButton", "noButton"}) {
            const QRectF answerArea = sceneRect(find(answer));
            QVERIFY2(window.contains(answerArea), answer);
            for (QObject *object : pageObjects()) {
                auto *own = qobject_cast<QQuickItem *>(object);
                // The answers themselves and all hidden items and non-buttons are skipped. Any
                // other visible button overlapping an answer fails.
                if (!own || !own->inherits("QQuickAbstractButton") || !own->isVisible() || own == find(answer)
                    || own->objectName() == "yesButton" || own->objectName() == "noButton")
                    continue;
                QVERIFY2(!sceneRect(own).intersects(answerArea), qPrintable(answer + (" over " + own->objectName())));
            }
        }

        // A tap on the page's own button does nothing while the box is open.
        const int profiles = profileRows();
        QQuickItem *own = find(pageButton);
        QVERIFY(own);
        const QPoint centre = own->mapToScene(QPointF(own->width() / 2, own->height() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
        flush();
        QCOMPARE(shownPage(), url);
        QCOMPARE(profileRows(), profiles);
        QVERIFY(box->property("visible").toBool());
        QVERIFY(tap("noButton"));
        QTRY_VERIFY(!box->property("visible").toBool());
        // After No, only "Plant" is left.
        QCOMPARE(profileRows(), 1);
    }

    // --- texts and pictures -----------------------------------------------------------------

    void pagesInBothLanguages_data()
    {
        QTest::addColumn<bool>("polish");
        QTest::newRow("en") << false;
        QTest::newRow("pl_PL") << true;
    }
    void pagesInBothLanguages()
    {
        QFETCH(bool, polish);
        usePolish(polish);
        saveProfile("Boiler House", plantProfile());
        saveProfile("Pump Station", plantProfile());
        saveProfile("Water Tower", plantProfile());

        // Each entry names a page or box for the failure message and the screenshot. Its texts
        // pair each English string with its Polish translation.
        struct Page {
            const char *name;
            QUrl url;
            // What the user did on the page before it is looked at; a nameless profile is
            // selected before the manual configuration page opens.
            std::function<void()> prepare;
            // English and Polish texts that the page shows.
            QList<QPair<QString, QString>> texts;
        };
        const QList<Page> pages = {
            {"ProfilesManagementWizardPage", profilesPage, [&] { QVERIFY(tapRow("profileList", 1)); },
             {{"Profile Selection:", "Wybór Profilu:"}, {"Import", "Import"}, {"Export", "Eksport"},
              {"Edit", "Edycja"}, {"Remove", "Usuń"}, {"New", "Nowy"}, {"OK", "OK"},
              {"Are you sure you want to delete selected profile?", "Czy na pewno wybrany profil ma zostać usunięty?"},
              {"Yes", "Tak"}, {"No", "Nie"}}},
            {"RemoveConfirmation", profilesPage,
             [&] {
                 QVERIFY(tapRow("profileList", 1));
                 QVERIFY(tap("removeButton"));
                 QTRY_VERIFY(find<QObject>("removeConfirmation")->property("opened").toBool());
             },
             {{"Yes", "Tak"}, {"No", "Nie"}}},
            {"CurrentProfileManualConfigWizardPage", manualConfigPage,
             [] {},
             {{"Profile Manual Settings", "Ręczne Ustawienia Profilu"}, {"Profile Name", "Nazwa Profilu"},
              {"New Profile", "Nowy Profil"}, {"Controller Application Settings", "Ustawienia Aplikacji Sterownika"},
              {"Application Name", "Nazwa Aplikacji"}, {"Service Name", "Nazwa Usługi"},
              {"Service Version", "Wersja Usługi"}, {"Controller Communication Settings", "Ustawienia Komunikacji Sterownika"},
              {"Host Name", "Nazwa Komputera"}, {"TCP Port", "Port TCP"},
              {"Communication Timeout [ms]", "Limit Czasowy Komunikacji [ms]"},
              {"Communication Interval [ms]", "Interwał Czasowy Komunikacji [ms]"},
              {"Controller Discovery Settings", "Mechanizm Wykrywania Sterownika"}, {"Query UDP Port", "Port UDP Zapytań"},
              {"Response UDP Port", "Port UDP Odpowiedzi"}, {"User Project Settings", "Ustawienia Projektu Użytkownika"},
              {"User Project Name", "Nazwa Projektu Użytkownika"},
              {"User Project Description File", "Plik Deskryptora Projektu Użytkownika"},
              {"Credentials", "Autoryzacja"}, {"Auto Settings", "Automatyczne Ustawienia"}, {"OK", "OK"},
              {"Cancel", "Anuluj"}}},
            {"CurrentProfileAuthorizationWizardPage", authorizationPage,
             [] {},
             {{"Authorization", "Autoryzacja"}, {"User Name", "Nazwa Użytkownika"}, {"Password", "Hasło"},
              {"OK", "OK"}, {"Cancel", "Anuluj"}}},
            {"AppSettingsWizardPage", settingsPage, [] {},
             {{"Application Settings", "Ustawienia Aplikacji"}, {"Normal", "Normalny"},
              {"Display Parameters", "Parametry Wyświetlania"}, {"Full Screen", "Pełny Ekran"},
              {"Window Width", "Szerokość Okna"}, {"Window Height", "Wysokość Okna"},
              {"Log Parameters", "Parametry Logowania"}, {"Level", "Poziom"}, {"Sink", "Wyjście"}, {"File", "Plik"},
              {"Reset", "Kasowanie Danych Aplikacji"}, {"Default", "Wartości Domyślne Aplikacji"},
              {"Quit", "Wyjście"}, {"Save", "Zapisz"}, {"Cancel", "Anuluj"}, {"OK", "OK"}}},
            {"ResetConfirmation", settingsPage,
             [&] {
                 auto *box = find<QObject>("resetConfirmation");
                 QVERIFY(box && tap("resetButton"));
                 QTRY_VERIFY(box->property("opened").toBool());
             },
             {{"Are you sure you want to delete all profiles, languages and settings?",
               "Czy na pewno wszystkie profile, języki i ustawienia mają zostać usunięte?"},
              {"Yes", "Tak"}, {"No", "Nie"}}},
        };

        for (const Page &p : pages) {
            // The manual page gets a nameless profile, so the translated default name is shown.
            // The other pages open with "Pump Station" selected.
            if (p.url == manualConfigPage)
                manager()->addAndSelectNewProfile();
            else
                manager()->selectProfileByName("Pump Station");
            openFirst(p.url);
            p.prepare();
            QCOMPARE(shownPage(), p.url);
            const QStringList shown = pageTexts();
            // Only the text of the current row's language is looked for, in everything pageTexts()
            // collects.
            for (const auto &[english, translated] : p.texts) {
                const QString expected = polish ? translated : english;
                QVERIFY2(shown.contains(expected), qPrintable(QStringLiteral("%1: %2").arg(p.name, expected)));
            }
            // A picture is taken at each screen size, named after the page and the language.
            QVERIFY(screenshotEachSize(QStringLiteral("wizard"), QStringLiteral("%1_%2").arg(p.name, polish ? "pl_PL" : "en")));
        }

        // The log levels and sinks keep their own names in every language.
        openFirst(settingsPage);
        const QStringList shown = pageTexts();
        // This runs with the row's language still set, so in the Polish row it shows that these
        // level and sink names stay untranslated.
        for (const char *name : {"TraceLo", "Debug", "Critical", "None", "File", "Console"})
            QVERIFY2(shown.contains(name), name);
    }
};

// The test class is declared with Q_OBJECT inside this .cpp file, so its moc output has to be
// included after it, on the next line.
KVGUI_SYSTEM_TEST_MAIN(WizardTest)
#include "wizard_test.moc"
