import QtQuick
import QtQuick.Controls
import KvGUI

// The language of the application: the languages of the language package, which is downloaded
// again and again while the page is shown; OK makes the chosen one the configured language.
SettingsWizardPageBase {
    id: page

    readonly property LangManager manager: KvGUI.langManager
    property int selectedRow: -1

    Component.onCompleted: manager.start()
    Component.onDestruction: manager.stop()

    Connections {
        target: page.manager
        function onLanguageIdxChanged(idx) {
            page.selectedRow = idx
        }
    }

    function chooseLanguage() {
        Config.currentLanguage = manager.language.tag
        Config.saveSettings()
        if (SettingsNavigator.userProjectWasLoaded)
            UndoManager.pop()
        else
            UndoManager.push(SettingsNavigator.profilesManagementPage, null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Language Selection")
        buttonColumns: 3

        SettingsWizardPageBase.WizardScrollColumn {
            id: middle

            SettingsWizardPageBase.WizardList {
                id: languageList
                objectName: "languageList"
                width: parent.width
                height: frame.height / 2
                model: page.manager.languages
                currentIndex: page.selectedRow
                header: SettingsWizardPageBase.WizardHeading {
                    width: languageList.width
                    bottomPadding: 5
                    text: qsTr("Available Languages:")
                }
                delegate: Item {
                    id: row
                    required property int index
                    required property string nativeName
                    required property string tag
                    required property string englishName
                    width: languageList.width
                    height: rowText.implicitHeight + 28
                    SettingsWizardPageBase.WizardText {
                        id: rowText
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        text: row.nativeName + " (" + row.tag + ") - " + row.englishName
                    }
                    TapHandler {
                        onTapped: page.manager.selectLanguage(row.index)
                    }
                }
            }

            SettingsWizardPageBase.WizardProgressBar {
                objectName: "progressBar"
                value: page.manager.progress
            }

            SettingsWizardPageBase.WizardDownloadStatus {
                objectName: "statusText"
                manager: page.manager.downloadManager
                status: page.manager.downloadManager.status
                texts: [qsTr("OK"), qsTr("In Progress"), qsTr("Canceled"), qsTr("Error")]
            }

            Row {
                spacing: 10
                Switch {
                    id: advancedSwitch
                    objectName: "advancedSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: false
                    // The advanced part opens below the fold of a small screen: it comes
                    // into view whole, once its items are shown.
                    onCheckedChanged: if (checked) Qt.callLater(middle.reveal, urlLabel, urlButtons)
                }
                SettingsWizardPageBase.WizardText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: middle.width - advancedSwitch.width - parent.spacing
                    text: qsTr("Advanced Language Settings")
                }
            }

            SettingsWizardPageBase.WizardLabel {
                id: urlLabel
                visible: advancedSwitch.checked
                text: qsTr("Languages Package URL")
            }
            SettingsWizardPageBase.WizardField {
                id: urlField
                objectName: "urlField"
                visible: advancedSwitch.checked
                text: Config.languagesPackageRemoteUrl
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            SettingsWizardPageBase.WizardButtonGrid {
                id: urlButtons
                visible: advancedSwitch.checked
                columns: 1
                SettingsWizardPageBase.WizardButton {
                    objectName: "updateUrlButton"
                    text: qsTr("Update URL")
                    // In memory: the file takes it with the next save.
                    onClicked: Config.languagesPackageRemoteUrl = urlField.text
                }
            }
        }

        BusyIndicator {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            running: page.manager.running
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                enabled: !page.manager.running && page.manager.language !== null
                onClicked: page.chooseLanguage()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: UndoManager.pop()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "quitButton"
                text: qsTr("Quit")
                onClicked: Qt.quit()
            }
        ]
    }
}
