import QtQuick
import QtQuick.Controls
import KvGUI
import KvVirtualKeyboard
import "components" as Components

// The demonstration project's main page: the server variables of the simulated pump station,
// two minutes of history of the pump, and the loader that shows the project's pages.
Rectangle {
    id: project

    // The background of every page.
    readonly property Gradient pageGradient: Gradient {
        GradientStop { position: 0.0; color: "#707070" }
        GradientStop { position: 0.5; color: "#000000" }
        GradientStop { position: 1.0; color: "#707070" }
    }

    anchors.fill: parent
    clip: true
    color: "#707070"

    // A value written to a Variable that already has its name goes to the server as the user's
    // write. So every Variable gets its starting value first and its name only once it is
    // complete: loading the project writes nothing to the server.
    Variable { id: dtSecond; value: 0; Component.onCompleted: name = "kvmanager.dt.second" }
    Variable { id: dtMinute; value: 0; Component.onCompleted: name = "kvmanager.dt.minute" }
    Variable { id: dtHour; value: 0; Component.onCompleted: name = "kvmanager.dt.hour" }
    Variable { id: pumpDemand; value: 0; Component.onCompleted: name = "Simulation.Pump.demand.out.value" }
    Variable { id: pumpEnabled; value: 0; Component.onCompleted: name = "Simulation.Pump.enabled" }
    Variable { id: pumpHysteresis; value: 0; Component.onCompleted: name = "Simulation.Pump.hysteresis" }
    Variable { id: pumpInertia; value: 0; Component.onCompleted: name = "Simulation.Pump.inertia" }
    Variable { id: pumpOutValue; value: 0; Component.onCompleted: name = "Simulation.Pump.out.value" }
    Variable { id: pumpOutMax; value: 0; Component.onCompleted: name = "Simulation.Pump.out.max" }
    Variable { id: pumpOutMin; value: 0; Component.onCompleted: name = "Simulation.Pump.out.min" }
    Variable { id: pumpResistance; value: 0; Component.onCompleted: name = "Simulation.Pump.resistance" }
    Variable { id: pumpSrcActive; value: 0; Component.onCompleted: name = "Simulation.Pump.src.active" }
    Variable { id: pumpSrcPower; value: 0; Component.onCompleted: name = "Simulation.Pump.src.power" }

    Components.HistoryData { id: outputHistory; objectName: "outputHistory"; maxDepth: 120 }
    Components.HistoryData { id: sourceHistory; objectName: "sourceHistory"; maxDepth: 120 }

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: {
            outputHistory.newValue(pumpOutValue.value)
            sourceHistory.newValue(pumpSrcActive.value)
        }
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

    InputPanel {
        id: inputPanel
        z: 99
        width: project.width
        y: project.height

        states: State {
            name: "visible"
            when: Qt.inputMethod.visible
            PropertyChanges { target: inputPanel; y: project.height - inputPanel.height }
        }
        transitions: Transition {
            from: ""
            to: "visible"
            reversible: true
            NumberAnimation { properties: "y"; duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    Component.onCompleted: {
        KvGUI.alarmDelaySec = 12
        pageLoader.source = "pages/mainPage.qml"
    }
}
