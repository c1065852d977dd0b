import QtQuick

// A tank with its fill level (per mille) as a filled area and a percentage label.
Rectangle {
    id: tank

    property real level: 0
    readonly property real shownLevel: Math.max(0, Math.min(1000, level))

    color: "#aaaaaa"
    radius: 8
    border.color: "#606060"
    border.width: 2

    Rectangle {
        id: fluid
        objectName: "fluid"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        height: (tank.height - 12) * tank.shownLevel / 1000
        radius: 4
        color: "#12d2bf"
    }

    Text {
        objectName: "levelLabel"
        anchors.centerIn: parent
        text: Math.round(tank.level / 10) + " %"
        color: "#ffffff"
        style: Text.Outline
        styleColor: "#000000"
        font.pointSize: 24
    }
}
