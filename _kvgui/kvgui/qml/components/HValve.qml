import QtQuick

// A valve in a horizontal pipe: its gate turns by 90 degrees in one second when `open` changes;
// `opened` tells that it is open and its gate has come to rest.
Rectangle {
    id: valve

    property bool open: false
    readonly property bool opened: open && gate.rotation === 90

    color: "#aaaaaa"
    radius: width / 2
    border.color: "#606060"
    border.width: 2

    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 12
        height: width
        radius: width / 2
        color: valve.opened ? "#12d2bf" : "#606060"
    }

    Rectangle {
        id: gate
        anchors.centerIn: parent
        width: parent.width / 6
        height: parent.height - 8
        radius: width / 2
        color: "#303030"
        rotation: valve.open ? 90 : 0

        Behavior on rotation {
            NumberAnimation { duration: 1000 }
        }
    }
}
