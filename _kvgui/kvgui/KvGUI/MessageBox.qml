import QtQuick
import QtQuick.Controls
import KvGUI

// A yes/no question over the page.
Popup {
    id: box

    property string title
    property int messageBoxMode: KvGUI.MESSAGEBOXMODE_YES_NO

    signal yes()
    signal no()

    focus: true
    background: Item {
        SettingsWizardPageBase {
            anchors.fill: parent
            anchors.margins: 5
        }
    }

    contentItem: Column {
        spacing: 5

        SettingsWizardPageBase.WizardText {
            objectName: "messageText"
            width: parent.width
            height: parent.height - buttonGrid.height - parent.spacing
            text: box.title
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        SettingsWizardPageBase.WizardButtonGrid {
            id: buttonGrid
            SettingsWizardPageBase.WizardButton {
                objectName: "yesButton"
                text: qsTr("Yes")
                onClicked: {
                    box.yes()
                    box.close()
                }
            }
            SettingsWizardPageBase.WizardButton {
                objectName: "noButton"
                text: qsTr("No")
                onClicked: {
                    box.no()
                    box.close()
                }
            }
        }
    }
}
