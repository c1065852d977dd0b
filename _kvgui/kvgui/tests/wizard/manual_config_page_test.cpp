// The manual configuration page, in the root page of a window of its own, at the sizes of a
// small screen: what it shows while OK waits for fields, and the names it cannot save.
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace testing = kvgui::testing;

namespace {

const QUrl manualConfigPage = testing::builtInPage("CurrentProfileManualConfigWizardPage.qml");
const QUrl projectUpdatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");
// A page before the manual page that leaves the selection as it is.
const QUrl earlierPage = testing::builtInPage("AppSettingsWizardPage.qml");

const QColor white("#ffffff");
const QColor markColour("#ff5050");

// A saved profile with every field filled in; nothing on the page reaches out of loopback.
QVariantMap plantProfile()
{
    return {
        {"kvServerHostName", "127.0.0.5"},    {"kvServerPortNumber", "4001"},
        {"kvServerAppName", "plantsrv"},      {"selectedProjectName", "Plant View"},
        {"projectDescFileUrl", "http://127.0.0.1:9/plant.xml"},
    };
}

} // namespace

class ManualConfigPageTest : public testing::WizardHarness {
    Q_OBJECT

    // Shows the page in the language asked for, as a settings visit shows it.
    void openPage(bool polish)
    {
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        openFirst(earlierPage);
        push(manualConfigPage);
    }
    bool marked(const QString &key) { return isVisible(key + "Mark"); }
    QStringList markedFields(const QStringList &keys)
    {
        QStringList found;
        for (const QString &key : keys)
            if (marked(key))
                found << key;
        return found;
    }
    // The line above the buttons lies whole in the window, above them.
    bool lineShown()
    {
        const QQuickItem *line = find("errorText");
        if (!line || !line->isVisible() || text("errorText").isEmpty())
            return false;
        const QRectF where = sceneRect(line);
        return QRectF(QPointF(0, 0), QSizeF(view->size())).contains(where) &&
               where.bottom() <= sceneRect(find("okButton")).top();
    }
    QStringList profileFolders() const
    {
        return QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    const QStringList keys{"name",
                           "kvServerAppName",
                           "kvServerAppServiceName",
                           "kvServerAppServiceVersion",
                           "kvServerHostName",
                           "kvServerPortNumber",
                           "kvServerCommunicationTimeout",
                           "kvServerCommunicationInterval",
                           "discoveryQueryPort",
                           "discoveryResponsePort",
                           "discoveryCommunicationTimeout",
                           "selectedProjectName",
                           "projectDescFileUrl"};

private slots:
    void initTestCase() { openWindow(); }
    void cleanupTestCase() { closeWindow(); }

    // Every test starts without profiles, in English, as the application's reset leaves it
    // (its end of the event loop ends nothing here); the profiles saved next are read by the
    // profiles manager made anew.
    void init()
    {
        app().config()->setCurrentProfileName(QString());
        openFirst(QUrl());
        app().kvGui()->resetApplication();
        useEnglish();
    }
    void cleanup()
    {
        resizeWindow(QSize(1024, 768));
        openFirst(QUrl());
    }

    // While OK is disabled, every field it waits for is framed in red with its label in red,
    // and the line above the buttons names them; each mark goes as its field is filled in, and
    // then OK saves.
    void emptyRequiredFieldsAreMarked_data() { addSmallScreenRows(true); }
    void emptyRequiredFieldsAreMarked()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openPage(polish);
        QCOMPARE(markedFields(keys), QStringList());
        QVERIFY(!isVisible("errorText"));
        QVERIFY(isEnabled("okButton"));
        QCOMPARE(color("kvServerHostNameLabel"), white);

        QVERIFY(typeInto("kvServerHostName", QString()));
        QVERIFY(typeInto("discoveryCommunicationTimeout", QString()));
        QCOMPARE(markedFields(keys), QStringList({"kvServerHostName", "discoveryCommunicationTimeout"}));
        QCOMPARE(color("kvServerHostNameLabel"), markColour);
        QCOMPARE(color("discoveryCommunicationTimeoutLabel"), markColour);
        QCOMPARE(color("kvServerPortNumberLabel"), white);
        QVERIFY(!isEnabled("okButton"));
        QCOMPARE(text("errorText"), polish ? QStringLiteral("Uzupełnij: Nazwa Komputera, Limit Czasowy Komunikacji [ms]")
                                           : QStringLiteral("Fill in: Host Name, Communication Timeout [ms]"));
        QVERIFY(lineShown());
        QVERIFY(screenshot("manual-config", QStringLiteral("marked_%1").arg(QTest::currentDataTag()).replace(' ', '_')));

        // Once shown, the marks stay while the fields are empty.
        QTest::qWait(500);
        flush();
        QCOMPARE(markedFields(keys), QStringList({"kvServerHostName", "discoveryCommunicationTimeout"}));

        QVERIFY(typeInto("kvServerHostName", "127.0.0.7"));
        QCOMPARE(markedFields(keys), QStringList({"discoveryCommunicationTimeout"}));
        QCOMPARE(color("kvServerHostNameLabel"), white);
        QCOMPARE(text("errorText"), polish ? QStringLiteral("Uzupełnij: Limit Czasowy Komunikacji [ms]")
                                           : QStringLiteral("Fill in: Communication Timeout [ms]"));
        QVERIFY(typeInto("discoveryCommunicationTimeout", "700"));
        QCOMPARE(markedFields(keys), QStringList());
        QVERIFY(!isVisible("errorText"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(testing::readFile(testing::profileFolder("Plant") + "/profcfg.qml").contains("127.0.0.7"), true);
    }

    // A new profile has no application or project yet: the page says so as it opens, the
    // first two fields named and the rest left to the marks.
    void aNewProfileShowsWhatIsMissingAtOnce_data() { addSmallScreenRows(true); }
    void aNewProfileShowsWhatIsMissingAtOnce()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        manager()->addAndSelectNewProfile();
        openPage(polish);
        QCOMPARE(markedFields(keys), QStringList({"kvServerAppName", "selectedProjectName"}));
        QCOMPARE(text("errorText"), polish ? QStringLiteral("Uzupełnij: Nazwa Aplikacji, Nazwa Projektu Użytkownika")
                                           : QStringLiteral("Fill in: Application Name, User Project Name"));
        QVERIFY(lineShown());
        QVERIFY(!isEnabled("okButton"));
        for (const char *key : {"name", "kvServerPortNumber", "discoveryQueryPort", "projectDescFileUrl"})
            QVERIFY(typeInto(key, QString()));
        QCOMPARE(markedFields(keys), QStringList({"name", "kvServerAppName", "kvServerPortNumber", "discoveryQueryPort",
                                                  "selectedProjectName", "projectDescFileUrl"}));
        QCOMPARE(text("errorText"), polish ? QStringLiteral("Uzupełnij: Nazwa Profilu, Nazwa Aplikacji, …")
                                           : QStringLiteral("Fill in: Profile Name, Application Name, …"));
        QVERIFY(lineShown());
        QVERIFY(screenshot("manual-config", QStringLiteral("newProfile_%1").arg(QTest::currentDataTag()).replace(' ', '_')));
    }

    // A name longer than a folder's name can be, or of blanks only, is refused for what it
    // is: the page stays, says so (a second OK the same), and nothing is written; a name that
    // can be goes through.
    void aNameThatCannotBeSavedIsRefused_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("polish");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("typed"); // or given as an input method commits it
        QTest::addColumn<QString>("accepted");
        for (const QSize size : {QSize(640, 480), QSize(800, 600)}) {
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            const QString longName(300, 'n');
            const QString polishName = QString::fromUtf8("źdźbło ").repeated(29).left(200);
            QTest::addRow("%s, 300 letters typed", qPrintable(tag)) << size << false << longName << true << longName.left(100);
            QTest::addRow("%s, 200 Polish letters, pl", qPrintable(tag))
                << size << true << polishName << false << polishName.left(100);
            QTest::addRow("%s, three blanks", qPrintable(tag)) << size << false << "   " << true << "Plant 2";
            QTest::addRow("%s, one blank, pl", qPrintable(tag)) << size << true << " " << true << "Plant 2";
        }
    }
    void aNameThatCannotBeSavedIsRefused()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        QFETCH(QString, name);
        QFETCH(bool, typed);
        QFETCH(QString, accepted);
        resizeWindow(size);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        app().config()->setCurrentProfileName("Plant");
        QVERIFY(app().config()->saveSettings());
        const QByteArray configBefore = testing::readFile(kvgui::getConfigFilePath());
        openPage(polish);
        if (typed)
            QVERIFY(typeInto("name", name));
        else
            QVERIFY(find("name")->setProperty("text", name));
        QCOMPARE(text("name"), name);
        const bool blank = name.trimmed().isEmpty();
        const QString reason = blank ? (polish ? QStringLiteral("Nazwa profilu jest pusta: wpisz nazwę.")
                                               : QStringLiteral("The profile name is blank: type a name."))
                                     : (polish ? QStringLiteral("Nazwa profilu jest za długa: skróć ją.")
                                               : QStringLiteral("The profile name is too long: shorten it."));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(tap("okButton"));
            QCOMPARE(shownPage(), manualConfigPage);
            QCOMPARE(text("errorText"), reason);
            QVERIFY(lineShown());
        }
        QVERIFY(screenshot("manual-config", QStringLiteral("%1_%2")
                                                .arg(blank ? "blankName" : "nameTooLong",
                                                     QString::fromLatin1(QTest::currentDataTag()))
                                                .replace(", ", "_").replace(' ', '-')));
        QCOMPARE(profileFolders(), QStringList{"Plant"});
        QCOMPARE(testing::readFile(kvgui::getConfigFilePath()), configBefore);
        QCOMPARE(selected()->name(), QStringLiteral("Plant"));
        // Nor does the profile save under it by other ways.
        QVERIFY(!selected()->save(name));
        QCOMPARE(profileFolders(), QStringList{"Plant"});

        QVERIFY(find("name")->setProperty("text", accepted));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(app().config()->currentProfileName(), accepted);
        QVERIFY(QFileInfo::exists(testing::profileFolder(accepted) + "/profcfg.qml"));
    }

    // What was typed stays on the page across visits to the authorization page, whether it
    // ends with OK (which saves the profile's credentials, not what was typed here) or Cancel,
    // and after a double tap on Credentials; Cancel here lets it go, and OK saves it.
    void typedValuesOutliveACredentialsRoundTrip_data() { addSmallScreenRows(true); }
    void typedValuesOutliveACredentialsRoundTrip()
    {
        QFETCH(QSize, size);
        QFETCH(bool, polish);
        resizeWindow(size);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openPage(polish);
        const QList<QPair<QString, QString>> typed{{"name", "Plant North"},
                                                   {"kvServerHostName", "127.0.0.8"},
                                                   {"kvServerPortNumber", "4555"},
                                                   {"kvServerCommunicationTimeout", "2500"},
                                                   {"projectDescFileUrl", "http://127.0.0.1:9/north.xml"}};
        for (const auto &[key, value] : typed)
            QVERIFY(typeInto(key, value));
        const auto stillTyped = [&](const char *when) {
            QCOMPARE(shownPage(), manualConfigPage);
            for (const auto &[key, value] : typed)
                QVERIFY2(text(key) == value, qPrintable(QStringLiteral("%1 %2: %3").arg(when, key, text(key))));
            QCOMPARE(text("kvServerAppName"), QStringLiteral("plantsrv")); // untouched, as it was
        };
        const QUrl authorizationPage = app().settingsNavigator()->currentProfileAuthorizationPage();

        QVERIFY(tap("credentialsButton"));
        QCOMPARE(shownPage(), authorizationPage);
        QVERIFY(typeInto("userName", "bob"));
        QVERIFY(tap("okButton"));
        stillTyped("after OK on the authorization page");
        QVERIFY(screenshot("manual-config", QStringLiteral("afterCredentials_%1").arg(QTest::currentDataTag()).replace(' ', '_')));
        // The authorization page saved the user, nothing of what was typed here.
        const QByteArray saved = testing::readFile(testing::profileFolder("Plant") + "/profcfg.qml");
        QVERIFY(saved.contains("bob") && saved.contains("127.0.0.5") && !saved.contains("127.0.0.8"));

        QVERIFY(tap("credentialsButton"));
        QVERIFY(tap("cancelButton"));
        stillTyped("after Cancel on the authorization page");

        QVERIFY(settle());
        QQuickItem *credentials = find("credentialsButton");
        QTest::mouseDClick(view.get(), Qt::LeftButton, {},
                           credentials->mapToScene(QPointF(credentials->width() / 2, credentials->height() / 2)).toPoint());
        flush();
        QCOMPARE(shownPage(), authorizationPage);
        QVERIFY(tap("cancelButton"));
        stillTyped("after a double tap on Credentials");

        // Cancel lets it go: the next visit shows the profile.
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), earlierPage);
        push(manualConfigPage);
        QCOMPARE(text("kvServerHostName"), QStringLiteral("127.0.0.5"));
        QCOMPARE(text("name"), QStringLiteral("Plant"));

        // Typed again, and saved with OK.
        for (const auto &[key, value] : typed)
            QVERIFY(typeInto(key, value));
        QVERIFY(tap("credentialsButton"));
        QVERIFY(tap("cancelButton"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        const QByteArray north = testing::readFile(testing::profileFolder("Plant North") + "/profcfg.qml");
        for (const char *value : {"127.0.0.8", "4555", "2500", "north.xml", "bob"})
            QVERIFY2(north.contains(value), value);
    }

    // Return or Enter in a field does what OK does, once OK is offered; before, nothing.
    void enterInAFieldDoesWhatOkDoes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::newRow("the name, Return") << "name" << int(Qt::Key_Return);
        QTest::newRow("a time field, Enter") << "kvServerCommunicationInterval" << int(Qt::Key_Enter);
        QTest::newRow("the descriptor, Return") << "projectDescFileUrl" << int(Qt::Key_Return);
    }
    void enterInAFieldDoesWhatOkDoes()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        saveProfile("Plant", plantProfile());
        manager()->selectProfileByName("Plant");
        openPage(false);
        QVERIFY(typeInto("kvServerHostName", QString()));
        QVERIFY(typeInto(field, field == "kvServerCommunicationInterval" ? "750" : text(field)));
        QTest::keyClick(view.get(), Qt::Key(key));
        flush();
        QCOMPARE(shownPage(), manualConfigPage); // OK waits for the host name
        QVERIFY(typeInto("kvServerHostName", "127.0.0.6"));
        QVERIFY(typeInto(field, field == "kvServerCommunicationInterval" ? "750" : text(field)));
        QTest::keyClick(view.get(), Qt::Key(key));
        flush();
        QCOMPARE(shownPage(), projectUpdatePage);
        QVERIFY(testing::readFile(testing::profileFolder("Plant") + "/profcfg.qml").contains("127.0.0.6"));
    }
};

KVGUI_SYSTEM_TEST_MAIN(ManualConfigPageTest)
#include "manual_config_page_test.moc"
