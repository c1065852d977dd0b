import QtQuick
import QtQuick.Controls
import KvGUI

// The menu: the project's own pages and the application's settings pages.
Page {
    id: menu

    font.pointSize: 24
    palette.windowText: "#ffffff"
    background: Rectangle { gradient: project.pageGradient }

    function openSettings(url) {
        UndoManager.push(url, null, null)
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 5
        contentHeight: content.height
        clip: true

        Column {
            id: content
            width: parent.width
            spacing: 5

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Demo Project")
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Korvel kvgui-") + KvGUI.version
            }

            Button {
                objectName: "profileButton"
                width: parent.width
                text: qsTr("Profile Informations")
                onClicked: pageLoader.source = "pages/profilePage.qml"
            }
            Button {
                objectName: "statisticsButton"
                width: parent.width
                text: qsTr("Communication Statistics")
                onClicked: pageLoader.source = "pages/statisticsPage.qml"
            }
            Button {
                objectName: "visualizationButton"
                width: parent.width
                text: qsTr("Logic Visualization")
                onClicked: pageLoader.source = "pages/logicVisualizationPage.qml"
            }
            Button {
                objectName: "chartsButton"
                width: parent.width
                text: qsTr("Logic Charts")
                onClicked: pageLoader.source = "pages/logicChartsPage.qml"
            }

            Button {
                objectName: "languageButton"
                width: parent.width
                text: qsTr("Language Management")
                onClicked: menu.openSettings(SettingsNavigator.languageSettingsPage)
            }
            Button {
                objectName: "profilesButton"
                width: parent.width
                text: qsTr("Profiles Management")
                onClicked: menu.openSettings(SettingsNavigator.profilesManagementPage)
            }
            Button {
                objectName: "projectUpdateButton"
                width: parent.width
                text: qsTr("Project Update")
                onClicked: menu.openSettings(SettingsNavigator.currentProfileProjectUpdatePage)
            }
            Button {
                objectName: "applicationSettingsButton"
                width: parent.width
                text: qsTr("Global Application Settings")
                onClicked: menu.openSettings(SettingsNavigator.applicationSettingsPage)
            }
            Button {
                objectName: "authorizationButton"
                width: parent.width
                text: qsTr("Authorization")
                onClicked: menu.openSettings(SettingsNavigator.currentProfileAuthorizationPage)
            }
            Button {
                objectName: "profileSettingsButton"
                width: parent.width
                text: qsTr("Current Profile Settings")
                onClicked: menu.openSettings(SettingsNavigator.currentProfileManualConfigPage)
            }
        }
    }
}
