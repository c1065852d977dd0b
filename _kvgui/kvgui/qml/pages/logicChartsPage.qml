import QtQuick
import QtQuick.Controls
import KvGUI
import "../components" as Components

// The last two minutes of the pump: its output and whether its source was active.
Page {
    id: chartsPage

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: backButton.top
        anchors.margins: 5
        spacing: 5

        Components.Chart {
            id: outputChart
            objectName: "outputChart"
            width: parent.width
            height: (parent.height - parent.spacing) / 2
            title: qsTr("Output Value")
            yMin: pumpOutMin.value
            yMax: pumpOutMax.value
        }
        Components.Chart {
            id: sourceChart
            objectName: "sourceChart"
            width: parent.width
            height: (parent.height - parent.spacing) / 2
            title: qsTr("Source Activity")
            yMin: 0
            yMax: 1
        }
    }

    Connections {
        target: outputHistory
        function onHistoryChanged(dataSeries, maxDepth) { outputChart.redraw(dataSeries, maxDepth) }
    }
    Connections {
        target: sourceHistory
        function onHistoryChanged(dataSeries, maxDepth) { sourceChart.redraw(dataSeries, maxDepth) }
    }

    Component.onCompleted: {
        outputChart.redraw(outputHistory.dataSeries, outputHistory.maxDepth)
        sourceChart.redraw(sourceHistory.dataSeries, sourceHistory.maxDepth)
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
