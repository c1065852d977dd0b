import QtQuick
import QtQuick.Controls
import KvGUI

// Every setting of the selected profile, typed in by hand. The values reach the profile only
// with OK.
SettingsWizardPageBase {
    id: page

    readonly property ProfileConfig profile: KvGUI.profilesManager.selectedProfile

    // The groups of the page and, for each field, the profile property it shows and saves;
    // the time fields take whole milliseconds.
    readonly property var groups: [
        { title: qsTr("Controller Application Settings"), fields: [
            { label: qsTr("Application Name"), key: "kvServerAppName" },
            { label: qsTr("Service Name"), key: "kvServerAppServiceName" },
            { label: qsTr("Service Version"), key: "kvServerAppServiceVersion" } ] },
        { title: qsTr("Controller Communication Settings"), fields: [
            { label: qsTr("Host Name"), key: "kvServerHostName" },
            { label: qsTr("TCP Port"), key: "kvServerPortNumber" },
            { label: qsTr("Communication Timeout [ms]"), key: "kvServerCommunicationTimeout", numeric: true },
            { label: qsTr("Communication Interval [ms]"), key: "kvServerCommunicationInterval", numeric: true } ] },
        { title: qsTr("Controller Discovery Settings"), fields: [
            { label: qsTr("Query UDP Port"), key: "discoveryQueryPort" },
            { label: qsTr("Response UDP Port"), key: "discoveryResponsePort" },
            { label: qsTr("Communication Timeout [ms]"), key: "discoveryCommunicationTimeout", numeric: true } ] },
        { title: qsTr("User Project Settings"), fields: [
            { label: qsTr("User Project Name"), key: "selectedProjectName" },
            { label: qsTr("User Project Description File"), key: "projectDescFileUrl" } ] }
    ]

    // The property fields, as they are created.
    property var propertyFields: []
    readonly property bool complete: profile !== null && nameField.text !== ""
                                     && propertyFields.every(field => field.complete)

    Component.onCompleted: {
        if (!profile)
            return
        nameField.text = proposedProfileName(profile)
    }

    IntValidator {
        id: millisecondsValidator
        bottom: 0
    }

    function accept() {
        const name = nameField.text
        const refusal = profileNameRefusal(profile, name)
        if (refusal !== "") {
            frame.errorText = refusal
            return
        }
        const values = propertyFields.map(field => [field.key, field.value()])
        for (const [key, value] of values)
            profile[key] = value
        const failure = saveAndChooseProfile(profile, name)
        if (failure !== "") {
            frame.errorText = failure
            return
        }
        applyAutoStartRule()
        UndoManager.push(SettingsNavigator.currentProfileProjectUpdatePage, null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Profile Manual Settings")

        SettingsWizardPageBase.WizardScrollColumn {
            objectName: "settingsFlickable"

            SettingsWizardPageBase.WizardGroup {
                title: qsTr("Profile Name")
                SettingsWizardPageBase.WizardField {
                    id: nameField
                    objectName: "name"
                }
            }

            Repeater {
                model: page.groups
                delegate: SettingsWizardPageBase.WizardGroup {
                    required property var modelData
                    title: modelData.title
                    Repeater {
                        model: modelData.fields
                        delegate: Column {
                            id: entry
                            required property var modelData
                            width: parent ? parent.width : 0
                            spacing: 5
                            SettingsWizardPageBase.WizardLabel {
                                text: entry.modelData.label
                            }
                            SettingsWizardPageBase.WizardField {
                                readonly property string key: entry.modelData.key
                                readonly property bool numeric: entry.modelData.numeric === true
                                readonly property bool complete: text !== "" && acceptableInput
                                function value() {
                                    return numeric ? parseInt(text, 10) : text
                                }
                                objectName: key
                                validator: numeric ? millisecondsValidator : null
                                inputMethodHints: numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
                                Component.onCompleted: {
                                    text = page.profile ? String(page.profile[key]) : ""
                                    page.propertyFields = page.propertyFields.concat([this])
                                }
                            }
                        }
                    }
                }
            }
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "credentialsButton"
                text: qsTr("Credentials")
                onClicked: UndoManager.push(SettingsNavigator.currentProfileAuthorizationPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "autoSettingsButton"
                text: qsTr("Auto Settings")
                onClicked: UndoManager.push(SettingsNavigator.currentProfileAutoConfigPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                enabled: page.complete
                onClicked: page.accept()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: UndoManager.pop()
            }
        ]
    }
}
