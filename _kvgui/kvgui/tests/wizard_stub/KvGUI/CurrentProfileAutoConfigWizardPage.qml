import QtQuick
import QtQuick.Controls
import KvGUI

// TEST STAND-IN for the auto-configuration page until it exists: only its navigation.
SettingsWizardPageBase {
    SettingsWizardPageBase.WizardFrame {
        title: "Profile Auto Settings (test stand-in)"
        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "credentialsButton"
                text: "Credentials"
                onClicked: UndoManager.push(SettingsNavigator.currentProfileAuthorizationPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "manualSettingsButton"
                text: "Manual Settings"
                onClicked: UndoManager.push(SettingsNavigator.currentProfileManualConfigPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: UndoManager.pop()
            }
        ]
    }
}
