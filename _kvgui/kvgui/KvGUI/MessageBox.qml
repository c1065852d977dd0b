import QtQuick
import QtQuick.Controls
import KvGUI

// A modal yes/no question.
Popup {
    id: messageBox
    property string title
    property int messageBoxMode: KvGUI.MESSAGEBOXMODE_YES_NO

    signal yes()
    signal no()

    background: SettingsWizardPageBase {
        anchors.fill: parent
        anchors.margins: 5
    }

    contentItem: Column {
        spacing: 5

        Text {
            width: parent.width
            height: parent.height - buttons.height - parent.spacing
            text: messageBox.title
            color: "#ffffff"
            font.pointSize: 24
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Grid {
            id: buttons
            width: parent.width
            columns: 2
            spacing: 5

            Button {
                width: (buttons.width - buttons.spacing) / 2
                text: qsTr("Yes")
                font.pointSize: 24
                onClicked: { messageBox.yes(); messageBox.close() }
            }
            Button {
                width: (buttons.width - buttons.spacing) / 2
                text: qsTr("No")
                font.pointSize: 24
                onClicked: { messageBox.no(); messageBox.close() }
            }
        }
    }
}
