pragma Singleton
import QtQuick

// Test stand-in of the application's KvGUI object: the state of the server connection as the
// demonstration pages read it, preset to a connection that runs well.
QtObject {
    enum CommunicationStatus {
        COMMUNICATIONSTATUS_NOTREAD,
        COMMUNICATIONSTATUS_SUCCESS,
        COMMUNICATIONSTATUS_ERROR
    }
    enum AuthorizationStatus {
        AUTHORIZATIONSTATUS_DENIED,
        AUTHORIZATIONSTATUS_GRANTED,
        AUTHORIZATIONSTATUS_NOT_KNOWN
    }

    readonly property string version: "5.0.0.0"
    property int alarmDelaySec: 10
    property int lastCommunicationStatus: 1
    property bool communicationAlarm: false
    property int numberOfCommunicationSuccesses: 1834
    property int numberOfCommunicationErrors: 3
    property var lastCommunicationSuccessDT: new Date(2024, 4, 17, 9, 17, 42)
    property var lastCommunicationErrorDT: new Date(2024, 4, 17, 8, 2, 5)
    property int authorized: 1
    property int canRead: 1
    property int canWrite: 1
}
