import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KvGUI
import "../components" as Components

// How the communication with the kv-server goes.
Page {
    id: statisticsPage

    readonly property color blue: "#3399ff"
    readonly property color green: "#33dd33"
    readonly property color red: "#ff3333"
    readonly property string dateFormat: "yyyy-MM-dd hh:mm:ss"

    // A time stamp, or a dash while there has been none.
    function stamp(dateTime) {
        const text = Qt.formatDateTime(dateTime, dateFormat)
        return text !== "" ? text : "\u2013"
    }

    function permitted(status) {
        return status !== KvGUI.AUTHORIZATIONSTATUS_DENIED ? qsTr("Yes") : qsTr("No")
    }

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

    // Behind the values: dark enough for their status colours to stand out.
    Rectangle {
        objectName: "valuesField"
        anchors.fill: flickable
        color: "#101010"
        radius: 4
    }

    // Each value on its caption's row, whatever is empty.
    Flickable {
        id: flickable
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: backButton.top
        anchors.margins: 5
        contentHeight: fields.height
        clip: true

        GridLayout {
            id: fields
            width: flickable.width
            columns: 2
            columnSpacing: 20
            rowSpacing: 5

            Components.CaptionLabel { Layout.row: 0; text: qsTr("Communication Status:") }
            Components.ValueLabel {
                Layout.row: 0
                objectName: "communicationStatus"
                text: {
                    switch (KvGUI.lastCommunicationStatus) {
                    case KvGUI.COMMUNICATIONSTATUS_SUCCESS: return qsTr("OK")
                    case KvGUI.COMMUNICATIONSTATUS_ERROR: return qsTr("Error")
                    default: return qsTr("Not Read")
                    }
                }
                color: {
                    switch (KvGUI.lastCommunicationStatus) {
                    case KvGUI.COMMUNICATIONSTATUS_SUCCESS: return statisticsPage.green
                    case KvGUI.COMMUNICATIONSTATUS_ERROR: return statisticsPage.red
                    default: return statisticsPage.blue
                    }
                }
            }

            Components.CaptionLabel { Layout.row: 1; text: qsTr("Communication Alarm:") }
            Components.ValueLabel {
                Layout.row: 1
                objectName: "communicationAlarm"
                text: KvGUI.communicationAlarm ? qsTr("Yes") : qsTr("No")
                color: KvGUI.communicationAlarm ? statisticsPage.red : statisticsPage.green
            }

            Components.CaptionLabel { Layout.row: 2; text: qsTr("Correct Transactions:") }
            Components.ValueLabel { Layout.row: 2; objectName: "successes"; text: KvGUI.numberOfCommunicationSuccesses }
            Components.CaptionLabel { Layout.row: 3; text: qsTr("Failed Transactions:") }
            Components.ValueLabel { Layout.row: 3; objectName: "errors"; text: KvGUI.numberOfCommunicationErrors }

            Components.CaptionLabel { Layout.row: 4; text: qsTr("Last Correct Transaction:") }
            Components.ValueLabel {
                Layout.row: 4
                objectName: "lastSuccess"
                text: statisticsPage.stamp(KvGUI.lastCommunicationSuccessDT)
            }
            Components.CaptionLabel { Layout.row: 5; text: qsTr("Last Failed Transaction:") }
            Components.ValueLabel {
                Layout.row: 5
                objectName: "lastError"
                text: statisticsPage.stamp(KvGUI.lastCommunicationErrorDT)
            }

            Components.CaptionLabel { Layout.row: 6; text: qsTr("Authorization:") }
            Components.ValueLabel {
                Layout.row: 6
                objectName: "authorization"
                text: {
                    switch (KvGUI.authorized) {
                    case KvGUI.AUTHORIZATIONSTATUS_DENIED: return qsTr("Access Denied")
                    case KvGUI.AUTHORIZATIONSTATUS_GRANTED: return qsTr("Access Granted")
                    default: return qsTr("Not Known")
                    }
                }
                color: {
                    switch (KvGUI.authorized) {
                    case KvGUI.AUTHORIZATIONSTATUS_DENIED: return statisticsPage.red
                    case KvGUI.AUTHORIZATIONSTATUS_GRANTED: return statisticsPage.green
                    default: return statisticsPage.blue
                    }
                }
            }

            Components.CaptionLabel { Layout.row: 7; text: qsTr("Read Permission:") }
            Components.ValueLabel { Layout.row: 7; objectName: "canRead"; text: statisticsPage.permitted(KvGUI.canRead) }
            Components.CaptionLabel { Layout.row: 8; text: qsTr("Write Permission:") }
            Components.ValueLabel { Layout.row: 8; objectName: "canWrite"; text: statisticsPage.permitted(KvGUI.canWrite) }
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
