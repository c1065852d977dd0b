import QtQuick
import QtQuick.Controls
import KvGUI

// The application's own settings: display and log. Nothing reaches the configuration before
// Save or OK.
SettingsWizardPageBase {
    id: page

    readonly property var logLevels: ["TraceLo", "Trace", "TraceHi", "DebugLo", "Debug", "DebugHi", "Info", "Notice",
                                      "Warning", "Error", "Critical"]
    readonly property var logSinks: ["None", "File", "Console"]
    readonly property bool fullScreen: displayCombo.currentIndex === 1
    // The window size counts only while it is shown (Normal display).
    readonly property bool complete: fullScreen || (widthField.acceptableInput && heightField.acceptableInput)

    Component.onCompleted: show(Config)

    // A configuration with nothing but the defaults.
    Config {
        id: defaults
    }

    // The entry of combo that reads text, or the one that reads fallback when none does.
    function entryOf(combo, text, fallback) {
        const index = combo.find(text)
        return index >= 0 ? index : combo.find(fallback)
    }

    function show(config) {
        displayCombo.currentIndex = config.wndFullScreen ? 1 : 0
        widthField.text = config.wndWidth
        heightField.text = config.wndHeight
        fileField.text = config.logParam
        sinkCombo.currentIndex = entryOf(sinkCombo, config.logSink, defaults.logSink)
        levelCombo.currentIndex = entryOf(levelCombo, config.logLevel, defaults.logLevel)
    }

    // The defaults of everything on this page; the language, the language package and the
    // current profile are not on it and stay as they are.
    function showDefaults() {
        show(defaults)
    }

    function save() {
        Config.logLevel = levelCombo.currentText
        Config.logSink = sinkCombo.currentText
        Config.logParam = fileField.text
        Config.wndFullScreen = fullScreen
        // A size hidden by Full Screen that does not read as a number stays as stored.
        if (heightField.acceptableInput)
            Config.wndHeight = parseInt(heightField.text, 10)
        if (widthField.acceptableInput)
            Config.wndWidth = parseInt(widthField.text, 10)
        if (!Config.saveSettings()) {
            frame.errorText = qsTr("Unable to save the application settings: check that the device has free space.")
            return false
        }
        frame.errorText = ""
        return true
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Application Settings")

        SettingsWizardPageBase.WizardScrollColumn {
            SettingsWizardPageBase.WizardGroup {
                title: qsTr("Display Parameters")

                SettingsWizardPageBase.WizardCombo {
                    id: displayCombo
                    objectName: "displayCombo"
                    enabled: !KvGUI.fullScreenLocked
                    model: [qsTr("Normal"), qsTr("Full Screen")]
                }
                SettingsWizardPageBase.WizardLabel {
                    objectName: "widthLabel"
                    visible: !page.fullScreen
                    text: qsTr("Window Width")
                }
                SettingsWizardPageBase.WizardNumberField {
                    id: widthField
                    objectName: "widthField"
                    visible: !page.fullScreen
                }
                SettingsWizardPageBase.WizardLabel {
                    objectName: "heightLabel"
                    visible: !page.fullScreen
                    text: qsTr("Window Height")
                }
                SettingsWizardPageBase.WizardNumberField {
                    id: heightField
                    objectName: "heightField"
                    visible: !page.fullScreen
                }
            }

            SettingsWizardPageBase.WizardGroup {
                title: qsTr("Log Parameters")

                SettingsWizardPageBase.WizardLabel {
                    text: qsTr("Level")
                }
                SettingsWizardPageBase.WizardCombo {
                    id: levelCombo
                    objectName: "levelCombo"
                    model: page.logLevels
                }
                SettingsWizardPageBase.WizardLabel {
                    text: qsTr("Sink")
                }
                SettingsWizardPageBase.WizardCombo {
                    id: sinkCombo
                    objectName: "sinkCombo"
                    model: page.logSinks
                }
                SettingsWizardPageBase.WizardLabel {
                    objectName: "fileLabel"
                    visible: sinkCombo.currentText === "File"
                    text: qsTr("File")
                }
                SettingsWizardPageBase.WizardField {
                    id: fileField
                    objectName: "fileField"
                    visible: sinkCombo.currentText === "File"
                }
            }
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "resetButton"
                text: qsTr("Reset")
                onClicked: resetConfirmation.open()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "defaultButton"
                text: qsTr("Default")
                onClicked: page.showDefaults()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "quitButton"
                text: qsTr("Quit")
                onClicked: Qt.quit()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "saveButton"
                text: qsTr("Save")
                enabled: page.complete
                onClicked: page.save()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: UndoManager.pop()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                enabled: page.complete
                onClicked: {
                    if (page.save())
                        UndoManager.pop()
                }
            }
        ]
    }

    // Reset deletes every profile with its project and every language, and ends the program.
    MessageBox {
        id: resetConfirmation
        objectName: "resetConfirmation"
        clearOf: frame.buttonArea
        title: qsTr("Are you sure you want to delete all profiles, languages and settings?")
        onYes: KvGUI.resetApplication()
    }
}
