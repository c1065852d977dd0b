import QtQuick
import QtQuick.Controls
import KvGUI

// Every setting of the selected profile, typed in by hand. The values reach the profile only
// with OK; what was typed stays on the page across a visit to the authorization or the
// auto-configuration page.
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

    // While OK waits for fields to be filled in, each is marked in red and the line above the
    // buttons names the first two (a label that two groups have, once).
    readonly property string missingHint: {
        const missing = nameField.text === "" ? [qsTr("Profile Name")] : []
        for (const field of propertyFields)
            if (!field.complete && missing.indexOf(field.label) < 0)
                missing.push(field.label)
        if (missing.length === 0)
            return ""
        const named = missing.length > 2 ? missing.slice(0, 2).concat(["…"]) : missing
        return qsTr("Fill in: %1").arg(named.join(", "))
    }
    // Why the last OK did not go through.
    property string failure: ""

    Component.onCompleted: {
        if (!profile)
            return
        nameField.text = startText("name", profile.name, proposedProfileName(profile))
    }

    // What the page shows at first for the field key: what was typed there before the page was
    // left for another on the way back here, unless that other page has changed the profile's
    // value since (a server chosen on the auto-configuration page); otherwise shown.
    function startText(key, value, shown) {
        const typed = SettingsNavigator.manualConfigDraft[key]
        return typed !== undefined && typed.value === value ? typed.text : shown
    }

    // Leaves for url keeping what the fields hold, each with the profile's value it was typed over.
    function leaveFor(url) {
        const draft = { name: { text: nameField.text, value: profile ? profile.name : "" } }
        for (const field of propertyFields)
            draft[field.key] = { text: field.text, value: profile ? String(profile[field.key]) : "" }
        SettingsNavigator.manualConfigDraft = draft
        UndoManager.push(url, null, null)
    }

    function cancel() {
        SettingsNavigator.manualConfigDraft = {}
        UndoManager.pop()
    }

    // Return or Enter in a field does what OK does, when OK is offered.
    function acceptIfComplete() {
        if (complete)
            accept()
    }

    IntValidator {
        id: millisecondsValidator
        bottom: 0
    }

    function accept() {
        const name = nameField.text
        failure = profileNameRefusal(profile, name)
        if (failure !== "")
            return
        const values = propertyFields.map(field => [field.key, field.value()])
        for (const [key, value] of values)
            profile[key] = value
        failure = saveAndChooseProfile(profile, name)
        if (failure !== "")
            return
        applyAutoStartRule()
        UndoManager.push(SettingsNavigator.currentProfileProjectUpdatePage, null, null)
    }

    // The frame of a field that OK waits for.
    component MissingMark: Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: page.markColour
        border.width: 3
        radius: 3
    }
    readonly property color markColour: "#ff5050"

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Profile Manual Settings")
        errorText: page.missingHint !== "" ? page.missingHint : page.failure

        SettingsWizardPageBase.WizardScrollColumn {
            objectName: "settingsFlickable"

            SettingsWizardPageBase.WizardGroup {
                title: qsTr("Profile Name")
                SettingsWizardPageBase.WizardField {
                    id: nameField
                    objectName: "name"
                    onAccepted: page.acceptIfComplete()
                    MissingMark {
                        objectName: "nameMark"
                        visible: nameField.text === ""
                    }
                }
            }

            Repeater {
                model: page.groups
                delegate: SettingsWizardPageBase.WizardGroup {
                    id: group
                    required property var modelData
                    title: modelData.title
                    Repeater {
                        model: group.modelData.fields
                        delegate: Column {
                            id: entry
                            required property var modelData
                            width: parent ? parent.width : 0
                            spacing: 5
                            SettingsWizardPageBase.WizardLabel {
                                objectName: field.key + "Label"
                                text: entry.modelData.label
                                color: field.complete ? "#ffffff" : page.markColour
                            }
                            SettingsWizardPageBase.WizardField {
                                id: field
                                readonly property string key: entry.modelData.key
                                readonly property bool numeric: entry.modelData.numeric === true
                                readonly property bool complete: text !== "" && acceptableInput
                                readonly property string label: entry.modelData.label
                                function value() {
                                    return numeric ? parseInt(text, 10) : text
                                }
                                MissingMark {
                                    objectName: field.key + "Mark"
                                    visible: !field.complete
                                }
                                objectName: key
                                validator: numeric ? millisecondsValidator : null
                                inputMethodHints: numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
                                onAccepted: page.acceptIfComplete()
                                Component.onCompleted: {
                                    const value = page.profile ? String(page.profile[key]) : ""
                                    text = page.startText(key, value, value)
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
                onClicked: page.leaveFor(SettingsNavigator.currentProfileAuthorizationPage)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "autoSettingsButton"
                text: qsTr("Auto Settings")
                onClicked: page.leaveFor(SettingsNavigator.currentProfileAutoConfigPage)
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
                onClicked: page.cancel()
            }
        ]
    }
}
