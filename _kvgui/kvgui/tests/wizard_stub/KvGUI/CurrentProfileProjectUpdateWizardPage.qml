import QtQuick
import QtQuick.Controls
import KvGUI

// TEST STAND-IN for the project update page until it exists: only its way back.
SettingsWizardPageBase {
    SettingsWizardPageBase.WizardFrame {
        title: "Project Update (test stand-in)"
        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: UndoManager.pop()
            }
        ]
    }
}
