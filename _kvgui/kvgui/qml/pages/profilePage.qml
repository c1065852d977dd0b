import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KvGUI
import "../components" as Components

// The loaded profile and the project that it runs.
Page {
    id: profilePage

    // The profile's project entry; none when its descriptor did not name the project.
    readonly property var info: ProfileConfig.projectInfo

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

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

            Components.CaptionLabel { Layout.row: 0; text: qsTr("Profile Name:") }
            Components.ValueLabel { Layout.row: 0; objectName: "profileName"; text: ProfileConfig.name }
            Components.CaptionLabel { Layout.row: 1; text: qsTr("Project Name:") }
            Components.ValueLabel { Layout.row: 1; objectName: "projectName"; text: ProfileConfig.selectedProjectName }
            Components.CaptionLabel { Layout.row: 2; text: qsTr("Project Version:") }
            Components.ValueLabel {
                Layout.row: 2
                objectName: "projectVersion"
                text: profilePage.info ? profilePage.info.version : ""
            }
            Components.CaptionLabel { Layout.row: 3; text: qsTr("Project Author:") }
            Components.ValueLabel {
                Layout.row: 3
                objectName: "projectAuthor"
                text: profilePage.info ? profilePage.info.author : ""
            }
            Components.CaptionLabel { Layout.row: 4; text: qsTr("Project Creation Date:") }
            Components.ValueLabel {
                Layout.row: 4
                objectName: "projectCreationDate"
                text: profilePage.info ? profilePage.info.creationDT : ""
            }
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
