// The summary page, in the root page of a window of its own, inside the private network
// namespace: a stand-in kv-server found on the auto-configuration page announces two project
// descriptors (served by python's http.server), and the summary page lists their projects,
// shows the tapped one's comment and saves the profile with it. Outside such a namespace every
// test here skips.
#include "DiscoveryPageHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/SettingsNavigator.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QJsonObject>

using kvgui::testing::ShownRow;
namespace testing = kvgui::testing;

namespace {

const QUrl autoConfigPage = testing::builtInPage("CurrentProfileAutoConfigWizardPage.qml");
const QUrl summaryPage = testing::builtInPage("CurrentProfileSummaryWizardPage.qml");
const QUrl projectUpdatePage = testing::builtInPage("CurrentProfileProjectUpdateWizardPage.qml");
const QColor white("#ffffff");

QByteArray descriptor(const QString &projects)
{
    return ("<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">" + projects + "</KvGuiProjects>\n").toUtf8();
}

QString project(const QString &name, const QString &version, const QString &comments)
{
    return QStringLiteral("<KvGuiProject Name=\"%1\" PackageUrl=\"http://127.0.0.1:9/%2.zip\" Version=\"%3\" "
                          "Author=\"Korvel\" CreationDT=\"2024-05-02 14:30:00\">%4</KvGuiProject>")
        .arg(name.toHtmlEscaped(), QString::number(qHash(name)), version, comments);
}

} // namespace

class SummaryPageTest : public testing::DiscoveryPageHarness {
    Q_OBJECT

    QString spyImage;
    QString spyComment;

    static QStringList profileFolders()
    {
        return QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QString plantDescriptorUrl() const { return files->url("/plant.xml"); }

    // A new, nameless profile aimed at the server, the server chosen on the auto-configuration
    // page and its OK tapped: the summary page is shown. With serverName, the server is taken
    // to announce that name.
    void openSummary(const QString &serverName = {})
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        aimAtServers(*selected());
        openFirst(autoConfigPage);
        QVERIFY(waitForRows("appList", 1));
        QVERIFY(tapRow("appList", 0));
        if (!serverName.isEmpty())
            selected()->setKvServerAppName(serverName);
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), summaryPage);
    }

private slots:
    void initTestCase()
    {
        if (!insideNamespace())
            QSKIP("not inside the test network namespace (run through tests/netns/run-in-netns.sh)");
        serveFiles();
        spyImage = files->url("/spy.png");
        spyComment = QStringLiteral("<img src=\"%1\"><b>Spy</b>").arg(spyImage);
        testing::writeFile(
            served.filePath("plant.xml"),
            descriptor(project("Plant View", "1.2.0.0",
                               "<Comment Lang=\"pl\">Widok zakładu z pompami</Comment>"
                               "<Comment>The plant with its pumps</Comment>") +
                       project("Plant Service", "2.0.0.0", "<Comment>For the service staff</Comment>")));
        testing::writeFile(served.filePath("other.xml"),
                           descriptor(project(spyComment, "0.9.0.0", "<Comment>" + spyComment.toHtmlEscaped() +
                                                                         "</Comment>")));
        addServer("granted", "Plant", serverTable(plantDescriptorUrl() + "|" + files->url("/other.xml"), {}, {},
                                                  {{"bob", QJsonObject{{"password", "secret"}}}}),
                  {"--credentials", "required"});
        openWindow();
    }
    void cleanupTestCase() { closeAll(); }

    void init()
    {
        startAfresh();
        app().config()->setCurrentProfileName(QString());
        app().settingsNavigator()->setAutoStartDownloadingProject(false);
    }
    void cleanup() { openFirst(QUrl()); }

    // The projects of both descriptors, in the order of their URLs; OK waits for a tap, which
    // shows the project's comment in the configured language.
    void aTappedProjectShowsItsComment_data()
    {
        addLanguageRows();
    }
    void aTappedProjectShowsItsComment()
    {
        QFETCH(bool, polish);
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        // The discovery reads projects in the language announced last, as the language page's
        // saveSettings announces it.
        app().config()->notifyChanges();
        openSummary();
        QCOMPARE(text("nameField"), QStringLiteral("Plant"));
        const QList<ShownRow> expected{{"Plant View-1.2.0.0", white},
                                       {"Plant Service-2.0.0.0", white},
                                       {spyComment + "-0.9.0.0", white}};
        QCOMPARE(rows("projectList"), expected);
        QCOMPARE(find("projectList")->property("currentIndex").toInt(), -1);
        QVERIFY(!isEnabled("okButton"));
        QCOMPARE(text("commentField"), QString());

        QVERIFY(tapRow("projectList", 0));
        QCOMPARE(find("projectList")->property("currentIndex").toInt(), 0);
        QVERIFY(isEnabled("okButton"));
        QCOMPARE(text("commentField"),
                 polish ? QStringLiteral("Widok zakładu z pompami") : QStringLiteral("The plant with its pumps"));
        QCOMPARE(color("commentField"), white);
        QVERIFY(!isEnabled("commentField"));
        // White on a dark ground, so that it can be read.
        const auto *ground = find("commentField")->property("background").value<QQuickItem *>();
        QVERIFY(ground);
        QVERIFY2(ground->property("color").value<QColor>().lightnessF() < 0.3,
                 qPrintable(ground->property("color").value<QColor>().name()));
        // A project without a comment in the language shows the one without a language.
        QVERIFY(tapRow("projectList", 1));
        QCOMPARE(text("commentField"), QStringLiteral("For the service staff"));
        QVERIFY(tapRow("projectList", 0));

        const QList<QPair<QString, QString>> texts{{"Profile Summary", "Podsumowanie Profilu"},
                                                   {"Profile Name", "Nazwa Profilu"},
                                                   {"Projects:", "Projekty:"},
                                                   {"Comment", "Komentarz"},
                                                   {"OK", "OK"},
                                                   {"Cancel", "Anuluj"}};
        QVERIFY(showsTexts(texts, polish));
        QVERIFY(screenshotEachSize("summary", QStringLiteral("CurrentProfileSummaryWizardPage_") + (polish ? "pl" : "en")));
    }

    // OK saves the profile under the name in the field with the chosen project, makes it the
    // configured profile and goes on to the project update page.
    void okSavesTheProfileWithTheProject_data()
    {
        QTest::addColumn<QString>("typedName"); // empty: the proposed one
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("proposed name") << "" << "Plant";
        QTest::newRow("typed name") << "North Plant" << "North Plant";
    }
    void okSavesTheProfileWithTheProject()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, savedAs);
        openSummary();
        if (!typedName.isEmpty())
            QVERIFY(typeInto("nameField", typedName));
        QVERIFY(tapRow("projectList", 1));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);

        QCOMPARE(selected()->name(), savedAs);
        QCOMPARE(selected()->selectedProjectName(), QStringLiteral("Plant Service"));
        QCOMPARE(selected()->projectDescFileUrl(), plantDescriptorUrl());
        QCOMPARE(app().config()->currentProfileName(), savedAs);
        QVERIFY(testing::readFile(kvgui::getConfigFilePath()).contains("currentProfileName: \"" + savedAs.toUtf8() + "\""));
        // On disk: what the auto-configuration page took from the server and the project.
        const QByteArray saved = testing::readFile(testing::profileFolder(savedAs) + "/profcfg.qml");
        for (const QByteArray &line :
             {QByteArray("kvServerAppName: \"Plant\""), "kvServerHostName: \"" + lan.toUtf8() + "\"",
              QByteArray("selectedProjectName: \"Plant Service\""),
              "projectDescFileUrl: \"" + plantDescriptorUrl().toUtf8() + "\"", QByteArray("kvServerUserName: \"bob\"")})
            QVERIFY2(saved.contains(line), line.constData());
        // Saved, named, with a descriptor and no project yet: the download starts by itself.
        QVERIFY(app().settingsNavigator()->autoStartDownloadingProject());

        pop();
        manager()->selectProfile(-1);
        manager()->removeProfile(savedAs);
    }

    // Return or Enter in the name field does what OK does, once OK is offered: before a
    // project is tapped it does nothing.
    void enterInTheNameFieldDoesWhatOkDoes_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void enterInTheNameFieldDoesWhatOkDoes()
    {
        QFETCH(int, key);
        openSummary();
        QVERIFY(typeInto("nameField", "East Plant"));
        QTest::keyClick(view.get(), Qt::Key(key));
        flush();
        QCOMPARE(shownPage(), summaryPage);
        QVERIFY(!QFileInfo::exists(testing::profileFolder("East Plant")));
        QVERIFY(tapRow("projectList", 0));
        QVERIFY(typeInto("nameField", "East Plant"));
        QTest::keyClick(view.get(), Qt::Key(key));
        flush();
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(selected()->name(), QStringLiteral("East Plant"));
        QCOMPARE(selected()->selectedProjectName(), QStringLiteral("Plant View"));
        pop();
        manager()->selectProfile(-1);
        manager()->removeProfile("East Plant");
    }

    // A name that cannot be saved (not a folder name, or another saved profile's) keeps the
    // page with the reason, in the configured language; nothing changes on disk, and the
    // configured profile stays.
    void aNameThatCannotBeSavedKeepsThePage_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<bool>("polish");
        QTest::addColumn<QString>("reason");
        const QString invalid = QStringLiteral("Unable to save the profile: choose a name that does not begin with a dot "
                                               "and has no slash or backslash, and check that the device has free space.");
        const QString invalidPl = QStringLiteral("Nie można zapisać profilu: wybierz nazwę, która nie zaczyna się od kropki "
                                                 "i nie zawiera ukośnika ani ukośnika wstecznego, oraz sprawdź, czy w "
                                                 "urządzeniu jest wolne miejsce.");
        QTest::newRow("slash, en") << "Hall A/Pump 1" << false << invalid;
        QTest::newRow("slash, pl") << "Hall A/Pump 1" << true << invalidPl;
        QTest::newRow("leading dot, en") << ".plant" << false << invalid;
        QTest::newRow("blanks only, en") << "   " << false << QStringLiteral("The profile name is blank: type a name.");
        QTest::newRow("blanks only, pl") << "   " << true << QStringLiteral("Nazwa profilu jest pusta: wpisz nazwę.");
        QTest::newRow("another profile's, en")
            << "Spare" << false << QStringLiteral("A profile named \"Spare\" exists already: choose another name.");
        QTest::newRow("another profile's, pl")
            << "Spare" << true << QStringLiteral("Profil o nazwie \"Spare\" już istnieje: wybierz inną nazwę.");
    }
    void aNameThatCannotBeSavedKeepsThePage()
    {
        QFETCH(QString, typedName);
        QFETCH(bool, polish);
        QFETCH(QString, reason);
        saveProfile("Spare", {{"kvServerHostName", "10.0.0.7"}});
        const auto removeSpare = qScopeGuard([] { QDir(testing::profileFolder("Spare")).removeRecursively(); });
        const QByteArray spareFile = testing::readFile(testing::profileFolder("Spare") + "/profcfg.qml");
        app().config()->setCurrentProfileName("Spare");
        QVERIFY(app().config()->saveSettings());
        const QByteArray configBefore = testing::readFile(kvgui::getConfigFilePath());
        const QStringList foldersBefore = profileFolders();
        if (polish)
            useLanguage("pl", QStringLiteral(WIZARD_POLISH_QM));
        app().config()->notifyChanges();
        openSummary();
        QVERIFY(typeInto("nameField", typedName));
        QVERIFY(tapRow("projectList", 0));
        QVERIFY(tap("okButton"));

        // A while later, still on the page with the reason.
        QTest::qWait(500);
        flush();
        QCOMPARE(shownPage(), summaryPage);
        QVERIFY(isVisible("errorText"));
        QCOMPARE(text("errorText"), reason);
        QVERIFY(isEnabled("okButton") && isEnabled("cancelButton"));
        QVERIFY(screenshotEachSize("summary", QStringLiteral("CurrentProfileSummaryWizardPage_refused_%1")
                                          .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"))));
        QCOMPARE(testing::readFile(kvgui::getConfigFilePath()), configBefore);
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("Spare"));
        QCOMPARE(profileFolders(), foldersBefore);
        QCOMPARE(testing::readFile(testing::profileFolder("Spare") + "/profcfg.qml"), spareFile);

        // Another name goes through.
        QVERIFY(typeInto("nameField", "North Plant"));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(app().config()->currentProfileName(), QStringLiteral("North Plant"));
        pop();
        manager()->selectProfile(-1);
        manager()->removeProfile("North Plant");
    }

    // A server whose name cannot name a folder as it stands still gives the profile a free name
    // made from it, which OK saves and configures; an empty name is never proposed.
    void aServerNameThatCannotNameAFolderStillNamesTheProfile_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("slash") << "Hall A/Pump 1" << QStringList() << "Hall A-Pump 1";
        QTest::newRow("slash, taken") << "Hall A/Pump 1" << QStringList{"Hall A-Pump 1"} << "Hall A-Pump 1 1";
        QTest::newRow("backslash") << "Hall A\\Pump 1" << QStringList() << "Hall A-Pump 1";
        QTest::newRow("leading dot") << ".hidden" << QStringList() << "hidden";
        QTest::newRow("nothing usable") << ".." << QStringList() << "New Profile";
    }
    void aServerNameThatCannotNameAFolderStillNamesTheProfile()
    {
        QFETCH(QString, serverName);
        QFETCH(QStringList, existing);
        QFETCH(QString, proposed);
        for (const QString &name : existing)
            saveProfile(name, {});
        const auto removeAll = qScopeGuard([&] {
            for (const QString &name : existing + QStringList{proposed})
                QDir(testing::profileFolder(name)).removeRecursively();
        });
        openSummary(serverName);
        QCOMPARE(text("nameField"), proposed);
        QVERIFY(tapRow("projectList", 0));
        QVERIFY(tap("okButton"));
        QCOMPARE(shownPage(), projectUpdatePage);
        QCOMPARE(selected()->name(), proposed);
        QCOMPARE(app().config()->currentProfileName(), proposed);
        QVERIFY(QFileInfo::exists(testing::profileFolder(proposed) + "/profcfg.qml"));
        QVERIFY(testing::readFile(kvgui::getConfigFilePath()).contains("currentProfileName: \"" + proposed.toUtf8() + "\""));
        pop();
        manager()->selectProfile(-1);
    }

    void cancelGoesBackToTheServers()
    {
        openSummary();
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(apps()->isRunning());
        QVERIFY(!QFileInfo::exists(testing::profileFolder("Plant")));
    }

    // A descriptor of the server that was refused is named under the projects of the others,
    // with what was wrong with it; with every descriptor read, nothing is.
    void aRefusedDescriptorIsToldUnderTheProjects()
    {
        openSummary();
        QCOMPARE(text("descriptorProblemText"), QString());
        QVERIFY(!find("descriptorProblemText")->property("visible").toBool());
        openFirst(QUrl());
        apps()->clearApplications();

        const QByteArray other = testing::readFile(served.filePath("other.xml"));
        const auto restore = qScopeGuard([&] { testing::writeFile(served.filePath("other.xml"), other); });
        testing::writeFile(served.filePath("other.xml"), "<KvGuiProjects Version=\"1.0\">\n<KvGuiProject/>");
        openSummary();
        QCOMPARE(rows("projectList"), (QList<ShownRow>{{"Plant View-1.2.0.0", white}, {"Plant Service-2.0.0.0", white}}));
        QCOMPARE(text("descriptorProblemText"),
                 QStringLiteral("The project descriptor is not well-formed XML: unexpected end of data (line 2)."));
        QVERIFY(find("descriptorProblemText")->property("visible").toBool());
        QVERIFY(screenshot("summary", "CurrentProfileSummaryWizardPage_RefusedDescriptor_en"));
    }

    // A project's name and comment are shown as they stand: markup loads and styles nothing.
    void projectTextsFromTheNetworkAreShownAsPlainText()
    {
        openSummary();
        QVERIFY(tapRow("projectList", 2));
        QCOMPARE(text("commentField"), spyComment);
        QTest::qWait(300);
        QCOMPARE(files->requestsFor("/spy.png"), 0);
        const QList<ShownRow> shown = rows("projectList");
        QCOMPARE(shown.value(2).text, spyComment + "-0.9.0.0");
    }
};

KVGUI_SYSTEM_TEST_MAIN(SummaryPageTest)
#include "summary_page_netns_test.moc"
