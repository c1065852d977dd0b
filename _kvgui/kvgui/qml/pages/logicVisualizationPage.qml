import QtQuick
import QtQuick.Controls
import KvGUI
import "../components" as Components

// The pump station: the source feeds the pump, the pump fills the tank, and the valve drains
// the tank while the source rests.
Page {
    id: visualizationPage

    readonly property bool sourceActive: pumpSrcActive.value > 0
    // The fill level in per mille of the output range.
    readonly property real level: {
        const range = pumpOutMax.value - pumpOutMin.value
        return pumpOutValue.value * 1000 / (range > 0 ? range : 1)
    }
    readonly property real pipeHeight: 30

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

    function writePower() {
        if (!powerField.acceptableInput)
            return
        pumpSrcPower.value = parseInt(powerField.text, 10)
        powerField.text = Qt.binding(() => String(pumpSrcPower.value))
    }

    Row {
        id: powerRow
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 5
        spacing: 10

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Source Power:")
        }
        TextField {
            id: powerField
            objectName: "powerField"
            width: 160
            color: "#000000"
            selectByMouse: true
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator {}
            text: String(pumpSrcPower.value)
        }
        Button {
            objectName: "changeButton"
            text: qsTr("Change")
            onClicked: visualizationPage.writePower()
        }
    }

    Item {
        id: station
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: powerRow.bottom
        anchors.bottom: backButton.top
        anchors.margins: 5

        // The pipes run along this line, at the tank's bottom.
        readonly property real pipeY: tank.y + tank.height - visualizationPage.pipeHeight - 20

        Components.HPipe {
            id: inletPipe
            objectName: "inletPipe"
            x: 0
            y: station.pipeY
            width: pump.x - x + pump.width / 2
            height: visualizationPage.pipeHeight
            fluid: visualizationPage.sourceActive
        }
        Components.Pump {
            id: pump
            objectName: "pump"
            x: station.width * 0.12
            width: 120
            height: width
            y: station.pipeY + visualizationPage.pipeHeight / 2 - height / 2
            speed: visualizationPage.sourceActive ? 100 : 0
        }
        Components.HPipe {
            objectName: "pumpPipe"
            x: pump.x + pump.width
            y: station.pipeY
            width: tank.x - x
            height: visualizationPage.pipeHeight
            fluid: visualizationPage.sourceActive
            z: -1
        }
        Components.Tank {
            id: tank
            objectName: "tank"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(station.width * 0.3, 240)
            height: station.height * 0.85
            level: visualizationPage.level
        }
        Components.HPipe {
            objectName: "outletPipe"
            x: tank.x + tank.width
            y: station.pipeY
            width: valve.x - x + valve.width / 2
            height: visualizationPage.pipeHeight
            fluid: tank.level > 0
            z: -1
        }
        Components.HValve {
            id: valve
            objectName: "valve"
            x: station.width * 0.78
            width: 70
            height: width
            y: station.pipeY + visualizationPage.pipeHeight / 2 - height / 2
            open: !visualizationPage.sourceActive
        }
        Components.HPipe {
            objectName: "exhaustPipe"
            x: valve.x + valve.width / 2
            y: station.pipeY
            width: station.width - x
            height: visualizationPage.pipeHeight
            fluid: valve.opened
            z: -1
        }
    }

    Button {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 5
        text: qsTr("Back")
        onClicked: pageLoader.source = "pages/mainPage.qml"
    }
}
