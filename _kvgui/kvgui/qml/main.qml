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

    // Why the page asked for last did not load, shown above the menu, which stays. The text is
    // the QML engine's: the file, its line and what is wrong there, cut to two lines.
    property string pageProblem: ""
    readonly property url menuPage: Qt.resolvedUrl("pages/mainPage.qml")
    // The menu shown in place of a page that did not load keeps the reason.
    property bool keepProblem: false

    // "pages/x.qml, line 12: what is wrong", from the innermost error the engine gives for
    // page (its last line: a page fails for the file it uses that fails).
    function loadingError(page) {
        const lines = Qt.createComponent(page).errorString().trim().split("\n")
        const last = lines[lines.length - 1]
        const folder = Qt.resolvedUrl(".").toString()
        const match = /^(.*\.qml):(-?\d+):? (.*)$/.exec(last)
        if (!match)
            return last
        const file = match[1].startsWith(folder) ? match[1].slice(folder.length) : match[1]
        return parseInt(match[2]) > 0 ? qsTr("%1, line %2: %3").arg(file).arg(match[2]).arg(match[3])
                                      : qsTr("%1: %2").arg(file).arg(match[3])
    }

    function pageFailed(page) {
        const folder = Qt.resolvedUrl(".").toString()
        const name = page.toString().startsWith(folder) ? page.toString().slice(folder.length) : page.toString()
        const reason = qsTr("The page %1 does not load: %2").arg(name).arg(loadingError(page))
        pageProblem = reason.length > 300 ? reason.slice(0, 299) + "\u2026" : reason
        if (page.toString() !== menuPage.toString()) {
            keepProblem = true
            pageLoader.source = menuPage
        }
    }

    Rectangle {
        id: problemStrip
        objectName: "pageProblemStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? problemText.height : 0
        visible: project.pageProblem !== ""
        color: "#101010"
        Text {
            id: problemText
            objectName: "pageProblemText"
            width: parent.width
            padding: 5
            color: "#ff5050"
            font.pointSize: 18
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: project.pageProblem
        }
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: problemStrip.bottom
        anchors.bottom: inputPanel.top
        clip: true
        onStatusChanged: {
            if (status === Loader.Error) {
                project.pageFailed(source)
            } else if (status === Loader.Ready) {
                if (!project.keepProblem)
                    project.pageProblem = ""
                project.keepProblem = false
            }
        }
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
