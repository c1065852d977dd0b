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

    // As the pages ask: modal over the middle of the page, half its width and height, closed
    // without an answer by Escape or a press beside it.
    modal: true
    width: parent ? parent.width / 2 : 0
    height: parent ? parent.height / 2 : 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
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
