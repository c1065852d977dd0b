pragma Singleton
import QtQuick

// Test stand-in of the application's settings navigator: the built-in page URLs.
QtObject {
    readonly property url currentProfileAuthorizationPage: "qrc:///KvGUI/CurrentProfileAuthorizationWizardPage.qml"
    readonly property url currentProfileAutoConfigPage: "qrc:///KvGUI/CurrentProfileAutoConfigWizardPage.qml"
    readonly property url currentProfileManualConfigPage: "qrc:///KvGUI/CurrentProfileManualConfigWizardPage.qml"
    readonly property url currentProfileProjectUpdatePage: "qrc:///KvGUI/CurrentProfileProjectUpdateWizardPage.qml"
    readonly property url currentProfileSummaryPage: "qrc:///KvGUI/CurrentProfileSummaryWizardPage.qml"
    readonly property url languageSettingsPage: "qrc:///KvGUI/LanguageSettingsWizardPage.qml"
    readonly property url profilesManagementPage: "qrc:///KvGUI/ProfilesManagementWizardPage.qml"
    readonly property url applicationSettingsPage: "qrc:///KvGUI/AppSettingsWizardPage.qml"
}
