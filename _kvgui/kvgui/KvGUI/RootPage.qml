import QtQuick
import KvGUI
import KvVirtualKeyboard

// The view's root item: the current page above the input panel. Every navigation replaces
// the page, so the page left is destroyed.
Rectangle {
    id: root

    color: "#707070"
    clip: true

    // The profiles manager comes into being on its first read and announces itself then; read
    // here first, outside any binding of a page, that announcement cannot loop into the
    // binding that read it.
    Component.onCompleted: KvGUI.profilesManager

    // True for a moment after every page change, while the page shown takes no taps: the rest
    // of a double tap that changed the page (or a tap meant for the page before) would land on
    // whatever the new page, a project's page as well as a wizard page, has under the finger.
    readonly property bool settling: settleTimer.running

    UndoManager.onSourceChanged: function(source) {
        pageLoader.source = source
        settleTimer.restart()
    }

    Timer {
        id: settleTimer
        interval: Qt.styleHints.mouseDoubleClickInterval
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: inputPanel.top
        clip: true
    }

    MouseArea {
        objectName: "tapGuard"
        anchors.fill: pageLoader
        z: 98
        enabled: root.settling
    }

    // Below the visible area until the input method shows it; the page shrinks meanwhile.
    InputPanel {
        id: inputPanel
        objectName: "inputPanel"
        z: 99
        width: root.width
        y: root.height

        states: State {
            name: "visible"
            when: Qt.inputMethod.visible
            PropertyChanges {
                target: inputPanel
                y: root.height - inputPanel.height
            }
        }
        transitions: Transition {
            from: ""
            to: "visible"
            reversible: true
            NumberAnimation {
                properties: "y"
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
    }
}
