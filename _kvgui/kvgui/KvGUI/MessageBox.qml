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

    // The page's buttons, which the box leaves free: a tap meant for them (the second of a
    // double tap, say) then never lands on Yes. Null: the box sits in the middle of the page.
    property Item clearOf: null

    // Modal over the page, which it dims; closed without an answer by Escape or a press
    // beside it. Half the page's width and height at least, wider on a narrow screen and as
    // high as its question needs, in the middle of the room above the page's buttons.
    modal: true
    dim: true
    width: parent ? Math.round(Math.max(parent.width / 2, Math.min(parent.width - 40, 600))) : 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    focus: true
    // The top of the page's buttons, followed as the page changes its size.
    readonly property real room: !parent ? 0 : clearOf ? topOf(clearOf, clearOf.y, parent.height) : parent.height
    readonly property real needed: messageText.implicitHeight + buttonGrid.height + 5 + topPadding + bottomPadding
    height: Math.round(Math.max(Math.min(room - 10, Math.max(parent ? parent.height / 2 : 0, needed)), needed))
    y: Math.max(0, Math.round((room - height) / 2))

    // Where item's top lies in the page; the other arguments name what moves it.
    function topOf(item, ...moves) {
        return item.mapToItem(parent, 0, 0).y
    }

    Overlay.modal: Rectangle {
        color: "#b0000000"
    }
    background: Item {
        SettingsWizardPageBase {
            anchors.fill: parent
            anchors.margins: 5
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 5
            color: "transparent"
            border.color: "#ffffff"
            border.width: 2
            radius: 4
        }
    }

    contentItem: Column {
        spacing: 5

        SettingsWizardPageBase.WizardText {
            id: messageText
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
