import QtQuick
import QtQuick.Controls
import KvGUI

// How the communication with the kv-server goes.
Page {
    id: statisticsPage

    readonly property color blue: "#3399ff"
    readonly property color green: "#33dd33"
    readonly property color red: "#ff3333"
    readonly property string dateFormat: "yyyy-MM-dd hh:mm:ss"

    function permitted(status) {
        return status !== KvGUI.AUTHORIZATIONSTATUS_DENIED ? qsTr("Yes") : qsTr("No")
    }

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

    Flickable {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: backButton.top
        anchors.margins: 5
        contentHeight: fields.height
        clip: true

        Grid {
            id: fields
            columns: 2
            columnSpacing: 20
            rowSpacing: 5

            Label { text: qsTr("Communication Status:") }
            Label {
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

            Label { text: qsTr("Communication Alarm:") }
            Label {
                objectName: "communicationAlarm"
                text: KvGUI.communicationAlarm ? qsTr("Yes") : qsTr("No")
                color: KvGUI.communicationAlarm ? statisticsPage.red : statisticsPage.green
            }

            Label { text: qsTr("Correct Transactions:") }
            Label { objectName: "successes"; text: KvGUI.numberOfCommunicationSuccesses }
            Label { text: qsTr("Failed Transactions:") }
            Label { objectName: "errors"; text: KvGUI.numberOfCommunicationErrors }

            Label { text: qsTr("Last Correct Transaction:") }
            Label {
                objectName: "lastSuccess"
                text: Qt.formatDateTime(KvGUI.lastCommunicationSuccessDT, statisticsPage.dateFormat)
            }
            Label { text: qsTr("Last Failed Transaction:") }
            Label {
                objectName: "lastError"
                text: Qt.formatDateTime(KvGUI.lastCommunicationErrorDT, statisticsPage.dateFormat)
            }

            Label { text: qsTr("Authorization:") }
            Label {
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

            Label { text: qsTr("Read Permission:") }
            Label { objectName: "canRead"; text: statisticsPage.permitted(KvGUI.canRead) }
            Label { text: qsTr("Write Permission:") }
            Label { objectName: "canWrite"; text: statisticsPage.permitted(KvGUI.canWrite) }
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
