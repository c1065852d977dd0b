pragma Singleton
import QtQuick

// Test stand-in of the loaded project's profile.
QtObject {
    property string name: "Pump Station"
    property string selectedProjectName: "Demo Project"
    property var projectInfo: QtObject {
        readonly property string version: "1.0.2.0"
        readonly property string author: "Korvel"
        readonly property string creationDT: "2024-05-02 14:30:00"
    }
}
