import QtQuick
import KvGUI
import KvVirtualKeyboard 1.0

// The view's root item: shows the page navigation's current page above the input panel.
Rectangle {
    id: root
    color: "#707070"
    clip: true

    Connections {
        target: UndoManager
        function onSourceChanged(source) { pageLoader.source = source }
    }

    Loader {
        id: pageLoader
        clip: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: inputPanel.top
    }

    InputPanel {
        id: inputPanel
        z: 99
        y: root.height
        width: root.width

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
