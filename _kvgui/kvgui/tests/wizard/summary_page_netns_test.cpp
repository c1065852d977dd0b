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

#include <QFileInfo>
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

    QString plantDescriptorUrl() const { return files->url("/plant.xml"); }

    // A new, nameless profile aimed at the server, the server chosen on the auto-configuration
    // page and its OK tapped: the summary page is shown.
    void openSummary()
    {
        manager()->addAndSelectNewProfile();
        QVERIFY(selected());
        aimAtServers(*selected());
        openFirst(autoConfigPage);
        QVERIFY(waitForRows("appList", 1));
        QVERIFY(tapRow("appList", 0));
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
                                                   {"Comment", "Komentaż"},
                                                   {"OK", "OK"},
                                                   {"Cancel", "Anuluj"}};
        QVERIFY(showsTexts(texts, polish));
        QVERIFY(screenshot("summary", QStringLiteral("CurrentProfileSummaryWizardPage_") + (polish ? "pl" : "en")));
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

    void cancelGoesBackToTheServers()
    {
        openSummary();
        QVERIFY(tap("cancelButton"));
        QCOMPARE(shownPage(), autoConfigPage);
        QVERIFY(apps()->isRunning());
        QVERIFY(!QFileInfo::exists(testing::profileFolder("Plant")));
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
