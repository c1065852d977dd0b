import QtQuick
import QtQuick.Controls
import KvGUI

// The language of the application: the languages of the language package, which is downloaded
// again and again while the page is shown; OK makes the chosen one the configured language.
// A download never holds the user here: what is installed (English at least) can be chosen
// and taken while the next package comes.
SettingsWizardPageBase {
    id: page

    readonly property LangManager manager: KvGUI.langManager
    property int selectedRow: -1
    readonly property real rowHeight: rowMetrics.height + 28

    Component.onCompleted: manager.start()
    Component.onDestruction: manager.stop()

    FontMetrics {
        id: rowMetrics
        font.pointSize: 24
    }

    // The list is built anew at every cycle, which resets the view's own current row: the row
    // shown as chosen is always the one the manager announces.
    Connections {
        target: page.manager
        function onLanguageIdxChanged(idx) {
            page.selectedRow = idx
            languageList.currentIndex = idx
        }
    }

    // In memory: the file takes it with the next save.
    function takeUrl() {
        Config.languagesPackageRemoteUrl = urlField.text
    }

    function chooseLanguage() {
        Config.currentLanguage = manager.language.tag
        Config.saveSettings()
        if (SettingsNavigator.userProjectWasLoaded)
            UndoManager.pop()
        else
            UndoManager.push(SettingsNavigator.profilesManagementPage, null, null)
    }

    // Shown where a part holds more than it shows, hidden where everything is in view.
    component HiddenContentBar: ScrollBar {
        policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Language Selection")
        buttonColumns: 3

        Column {
            id: middle
            anchors.fill: parent
            spacing: 5
            // While a URL is typed the list gives its room to the settings, so that the outcome
            // of the download stays in view with the field and its button.
            readonly property bool typingUrl: urlField.activeFocus
            // What the list and the settings below it share; two rows of the list stay in view
            // on the smallest screen, whatever the settings take.
            readonly property real shared: typingUrl ? height : height - listHeading.height - 2 * spacing
            readonly property real listLeastHeight: typingUrl ? 0 : 2 * page.rowHeight

            // Outside the list, so that it never scrolls under the title.
            SettingsWizardPageBase.WizardHeading {
                id: listHeading
                objectName: "listHeading"
                visible: !middle.typingUrl
                text: qsTr("Available Languages:")
            }

            SettingsWizardPageBase.WizardList {
                id: languageList
                objectName: "languageList"
                width: parent.width
                visible: !middle.typingUrl
                height: middle.typingUrl ? 0 : Math.max(middle.listLeastHeight, middle.shared - settingsPart.height)
                model: page.manager.languages
                ScrollBar.vertical: HiddenContentBar {
                    objectName: "languageScrollBar"
                }
                delegate: Item {
                    id: row
                    required property int index
                    required property string nativeName
                    required property string tag
                    required property string englishName
                    width: languageList.width
                    height: page.rowHeight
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

            // The download's state and the advanced settings. Its height is that of all of its
            // items, the advanced ones too, as far as the list leaves room: showing or hiding
            // them moves nothing, the switch stays under the finger. On a small screen the
            // rest is scrolled to.
            Item {
                id: settingsPart
                width: parent.width
                // The settings column's items with their spacing of 5.
                readonly property real wholeHeight: progressBar.height + statusText.height
                        + advancedSwitch.height + urlLabel.implicitHeight + urlField.implicitHeight
                        + updateUrlButton.implicitHeight + 5 * 5
                height: Math.max(0, Math.min(wholeHeight, middle.shared - middle.listLeastHeight))

                SettingsWizardPageBase.WizardScrollColumn {
                    id: settings
                    objectName: "settingsPart"
                    ScrollBar.vertical: HiddenContentBar {
                        objectName: "settingsScrollBar"
                    }

                    SettingsWizardPageBase.WizardProgressBar {
                        id: progressBar
                        objectName: "progressBar"
                        value: page.manager.progress
                    }

                    SettingsWizardPageBase.WizardDownloadStatus {
                        id: statusText
                        objectName: "statusText"
                        keepsReasonRoom: true
                        manager: page.manager.downloadManager
                        status: page.manager.downloadManager.status
                        texts: [qsTr("OK"), qsTr("In Progress"), qsTr("Canceled"), qsTr("Error")]
                    }

                    // The text is part of the switch: a tap on it toggles the switch too.
                    Switch {
                        id: advancedSwitch
                        objectName: "advancedSwitch"
                        width: parent.width
                        height: Math.max(implicitHeight, 56)
                        checked: false
                        // A tap leaves the focus where it was: nothing scrolls to the switch.
                        focusPolicy: Qt.NoFocus
                        text: qsTr("Advanced Language Settings")
                        font.pointSize: 24
                        // Opened, the URL field and its button come into view (on a small screen
                        // the switch scrolls up for them); closed, the part shows its top again.
                        onToggled: {
                            if (checked)
                                settings.reveal(urlField, updateUrlButton)
                            else
                                settings.contentY = 0
                        }
                        contentItem: SettingsWizardPageBase.WizardText {
                            objectName: "advancedLabel"
                            leftPadding: advancedSwitch.indicator.width + advancedSwitch.spacing
                            verticalAlignment: Text.AlignVCenter
                            text: advancedSwitch.text
                            font: advancedSwitch.font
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
                        // Return or Enter does what the button does, which is kept in view
                        // with the field.
                        onAccepted: page.takeUrl()
                        applyButton: updateUrlButton
                        // The outcome of what the button took is read above the field.
                        shownFrom: statusText
                    }
                    SettingsWizardPageBase.WizardButtonGrid {
                        id: urlButtons
                        visible: advancedSwitch.checked
                        columns: 1
                        SettingsWizardPageBase.WizardButton {
                            id: updateUrlButton
                            objectName: "updateUrlButton"
                            text: qsTr("Update URL")
                            onClicked: page.takeUrl()
                        }
                    }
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
                // Whatever a download does: the languages listed are installed already.
                enabled: page.manager.language !== null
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
