import QtQuick
import QtQuick.Controls
import KvGUI

// The loaded profile and the project that it runs.
Page {
    id: profilePage

    // The profile's project entry; none when its descriptor did not name the project.
    readonly property var info: ProfileConfig.projectInfo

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

            Label { text: qsTr("Profile Name:") }
            Label { objectName: "profileName"; text: ProfileConfig.name }
            Label { text: qsTr("Project Name:") }
            Label { objectName: "projectName"; text: ProfileConfig.selectedProjectName }
            Label { text: qsTr("Project Version:") }
            Label { objectName: "projectVersion"; text: profilePage.info ? profilePage.info.version : "" }
            Label { text: qsTr("Project Author:") }
            Label { objectName: "projectAuthor"; text: profilePage.info ? profilePage.info.author : "" }
            Label { text: qsTr("Project Creation Date:") }
            Label { objectName: "projectCreationDate"; text: profilePage.info ? profilePage.info.creationDT : "" }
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
