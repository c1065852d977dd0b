import QtQuick

// A pump whose rotor turns once every 100000 / speed milliseconds (speed in percent).
Rectangle {
    id: pump

    property real speed: 0
    readonly property bool turning: spin.running

    color: "#aaaaaa"
    radius: width / 2
    border.color: "#606060"
    border.width: 2

    Item {
        id: rotor
        anchors.centerIn: parent
        width: parent.width * 0.8
        height: width

        Repeater {
            model: 3
            Rectangle {
                anchors.centerIn: parent
                width: rotor.width
                height: rotor.height / 7
                radius: height / 2
                rotation: index * 60
                color: "#12d2bf"
            }
        }

        RotationAnimation on rotation {
            id: spin
            from: 0
            to: 360
            duration: pump.speed > 0 ? 100000 / pump.speed : 1000
            loops: Animation.Infinite
            running: pump.speed > 0
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: parent.width / 4
        height: width
        radius: width / 2
        color: "#606060"
    }
}
