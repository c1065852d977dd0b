import QtQuick
import QtQuick.Controls
import KvGUI

// A settings page's frame: its title and a way back.
SettingsWizardPageBase {
    id: page
    property alias title: titleText.text

    Column {
        anchors.fill: parent
        anchors.margins: 5
        spacing: 5

        Text {
            id: titleText
            width: parent.width
            color: "#ffffff"
            font.pointSize: 24
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            width: parent.width
            text: qsTr("Cancel")
            font.pointSize: 24
            onClicked: UndoManager.pop()
        }
    }
}
