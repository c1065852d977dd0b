import QtQuick
import QtQuick.Controls
import KvGUI

// The user name and password with which the selected profile logs in.
SettingsWizardPageBase {
    id: page

    readonly property ProfileConfig profile: KvGUI.profilesManager.selectedProfile
    // The password field starts empty; only a password typed in replaces the stored one.
    property bool passwordEdited: false

    Component.onCompleted: {
        userNameField.forceActiveFocus()
        userNameField.selectAll()
    }

    // A profile that was never saved (a new one may have a name already) keeps the
    // credentials in memory; they are written when the profile itself is saved, and a new
    // profile given up leaves nothing on disk.
    function accept() {
        if (profile) {
            profile.kvServerUserName = userNameField.text
            if (passwordEdited || profile.kvServerEncryptedPassword === "")
                profile.setKvServerPassword(passwordField.text)
            profile.notifyChanges()
            if (profile.isSaved() && !profile.save(profile.name)) {
                frame.errorText = qsTr("Unable to save the profile: check that the device has free space.")
                return
            }
        }
        UndoManager.pop()
    }

    function cancel() {
        UndoManager.pop()
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame

        SettingsWizardPageBase.WizardScrollColumn {
            SettingsWizardPageBase.WizardGroup {
                title: qsTr("Authorization")

                SettingsWizardPageBase.WizardLabel {
                    text: qsTr("User Name")
                }
                SettingsWizardPageBase.WizardField {
                    id: userNameField
                    objectName: "userName"
                    text: page.profile ? page.profile.kvServerUserName : ""
                    Keys.onReturnPressed: page.accept()
                    Keys.onEnterPressed: page.accept()
                    Keys.onEscapePressed: page.cancel()
                }
                SettingsWizardPageBase.WizardLabel {
                    text: qsTr("Password")
                }
                SettingsWizardPageBase.WizardField {
                    id: passwordField
                    objectName: "password"
                    echoMode: TextInput.Password
                    onTextEdited: page.passwordEdited = true
                    Keys.onReturnPressed: page.accept()
                    Keys.onEnterPressed: page.accept()
                    Keys.onEscapePressed: page.cancel()
                }
            }
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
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
