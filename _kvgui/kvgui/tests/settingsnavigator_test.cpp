// The settings pages by URL and the two flags of the settings navigator.
#include "TestSupport.h"

#include "kvgui/SettingsNavigator.h"

#include <QMetaProperty>
#include <QSignalSpy>

using kvgui::SettingsNavigator;

namespace {

const std::pair<const char *, const char *> pages[] = {
    {"currentProfileAuthorizationPage", "CurrentProfileAuthorizationWizardPage.qml"},
    {"currentProfileAutoConfigPage", "CurrentProfileAutoConfigWizardPage.qml"},
    {"currentProfileManualConfigPage", "CurrentProfileManualConfigWizardPage.qml"},
    {"currentProfileProjectUpdatePage", "CurrentProfileProjectUpdateWizardPage.qml"},
    {"currentProfileSummaryPage", "CurrentProfileSummaryWizardPage.qml"},
    {"languageSettingsPage", "LanguageSettingsWizardPage.qml"},
    {"profilesManagementPage", "ProfilesManagementWizardPage.qml"},
    {"applicationSettingsPage", "AppSettingsWizardPage.qml"},
};

} // namespace

class SettingsNavigatorTest : public QObject {
    Q_OBJECT

private slots:
    void pagePropertiesAreConstantResourceUrls()
    {
        SettingsNavigator navigator;
        for (const auto &[property, file] : pages) {
            // indexOfProperty gives -1 for an unknown name, and the invalid property this yields
            // is not constant. A missing property therefore fails here with its name as the
            // message.
            const QMetaProperty meta =
                navigator.metaObject()->property(navigator.metaObject()->indexOfProperty(property));
            QVERIFY2(meta.isConstant() && !meta.isWritable(), property);
            // The URL is compared as text, so it must use the triple-slash form.
            QCOMPARE(meta.read(&navigator).toUrl().toString(), QStringLiteral("qrc:///KvGUI/") + file);
        }
    }

    void isSettingsPage_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("expected");
        for (const auto &[property, file] : pages) {
            QTest::addRow("%s", property) << QUrl(QStringLiteral("qrc:///KvGUI/") + file) << true;
            QTest::addRow("%s, short form", property) << QUrl(QStringLiteral("qrc:/KvGUI/") + file) << true;
        }
        QTest::newRow("root page") << QUrl("qrc:///KvGUI/RootPage.qml") << false;
        QTest::newRow("message box") << QUrl("qrc:/KvGUI/MessageBox.qml") << false;
        QTest::newRow("a project's main.qml") << QUrl::fromLocalFile("/data/kvgui/profiles/p/qml/main.qml") << false;
        QTest::newRow("a project file of a page's name")
            << QUrl::fromLocalFile("/data/KvGUI/ProfilesManagementWizardPage.qml") << false;
        QTest::newRow("the demonstration project") << QUrl("qrc:///qml/main.qml") << false;
        QTest::newRow("empty") << QUrl() << false;
    }
    void isSettingsPage()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, expected);
        QCOMPARE(SettingsNavigator().isSettingsPage(url), expected);
    }

    // Starting from false, the calls false, true, true, false log each value twice. The value
    // changes only twice, to true and back to false, so two signals carry those values.
    void autoStartIsLoggedAtEveryCallAndSignalledOnChange()
    {
        kvgui::testing::LogRecorder log;
        SettingsNavigator navigator;
        QSignalSpy changed(&navigator, &SettingsNavigator::autoStartDownloadingProjectChanged);
        for (bool value : {false, true, true, false})
            navigator.setAutoStartDownloadingProject(value);
        QCOMPARE(log.matching(common::LogLevel::Debug, "Autostart download: 0").size(), 2);
        QCOMPARE(log.matching(common::LogLevel::Debug, "Autostart download: 1").size(), 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0), QVariant(true));
        QCOMPARE(changed.at(1).at(0), QVariant(false));
    }

    // It starts false; checkSetterRule then exercises the property with true and its change
    // signal, by the rule TestSupport defines.
    void userProjectWasLoadedFollowsTheSetterRule()
    {
        SettingsNavigator navigator;
        QVERIFY(!navigator.userProjectWasLoaded());
        kvgui::testing::checkSetterRule(navigator, {"userProjectWasLoaded", true, "userProjectWasLoadedChanged"});
    }
};

KVGUI_TEST_MAIN(SettingsNavigatorTest)
#include "settingsnavigator_test.moc"
