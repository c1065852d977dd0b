import QtQuick

// A horizontal pipe: its case, and a band of fluid while `fluid` is true.
Rectangle {
    id: pipe

    property bool fluid: true

    color: "#aaaaaa"
    border.color: "#606060"
    border.width: 1

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: pipe.height / 4
        anchors.bottomMargin: pipe.height / 4
        color: "#12d2bf"
        visible: pipe.fluid
    }
}
