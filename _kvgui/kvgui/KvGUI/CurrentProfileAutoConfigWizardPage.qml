import QtQuick
import QtQuick.Controls
import KvGUI

// The server applications found on the local network, each marked by what its best service
// lets the profile's credentials do; a tap fills the selected profile with the application's
// address and service (in memory, saved by the summary page).
SettingsWizardPageBase {
    id: page

    readonly property AppManager manager: KvGUI.appManager
    readonly property ProfileConfig profile: KvGUI.profilesManager.selectedProfile
    property bool usable: false

    // The discovery runs exactly while the page is shown.
    Component.onCompleted: manager.start()
    Component.onDestruction: manager.stop()

    // The mark and colour of a credentials state.
    function markOf(status) {
        switch (status) {
        case ServiceInfo.CS_GRANTED: return { mark: "v", color: "#00ff00" }
        case ServiceInfo.CS_NOT_REQUIRED: return { mark: "*", color: "#ffffff" }
        case ServiceInfo.CS_NO_READ_PERMISSIONS: return { mark: "!", color: "#ffff00" }
        case ServiceInfo.CS_DENIED: return { mark: "x", color: "#ff0000" }
        default: return { mark: "?", color: "#888888" }
        }
    }

    // The profile takes the address and service under which the application is reached: the
    // one it announces for the outside when it gives both host and port.
    function takeOver(app) {
        profile.kvServerAppName = app.name
        profile.kvServerHostName = app.ip
        const service = app.bestService
        if (!service)
            return false
        profile.kvServerAppServiceName = service.protocol
        profile.kvServerAppServiceVersion = service.protocolVersion
        profile.kvServerPortNumber = service.tcpPort
        if (service.wanTcpPort !== "" && service.wanHostName !== "") {
            profile.kvServerPortNumber = service.wanTcpPort
            profile.kvServerHostName = service.wanHostName
        }
        return service.credentialsStatus !== ServiceInfo.CS_DENIED
                && service.credentialsStatus !== ServiceInfo.CS_UNKNOWN
    }

    // The manager keeps the selection on the chosen application through every cycle (a newer
    // record of it is chosen again, one no longer listed is unselected) and tells each change.
    Connections {
        target: page.manager
        function onAppIdxChanged(idx) {
            // Set, not bound: the view moves its current row itself when rows go, and the
            // selected row may come back to the number it had before.
            appList.currentIndex = idx
            page.usable = idx > -1 && page.manager.app !== null && page.profile !== null
                    && page.takeOver(page.manager.app)
        }
    }

    function accept() {
        if (profile.name === "")
            profile.makeUniqueName(profile.kvServerAppName)
        UndoManager.push(SettingsNavigator.currentProfileSummaryPage, null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Profile Auto Settings")

        SettingsWizardPageBase.WizardList {
            id: appList
            objectName: "appList"
            anchors.fill: parent
            model: page.manager.apps
            header: SettingsWizardPageBase.WizardHeading {
                width: appList.width
                bottomPadding: 5
                text: qsTr("Detected Controllers:")
            }
            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string ip
                required property var bestService
                readonly property var look: page.markOf(bestService ? bestService.credentialsStatus
                                                                    : ServiceInfo.CS_UNKNOWN)
                width: appList.width
                height: rowText.implicitHeight + 28
                SettingsWizardPageBase.WizardText {
                    id: rowText
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    color: row.look.color
                    text: "[" + row.look.mark + "]" + (row.name ? row.name : qsTr("unknown")) + " - " + row.ip
                }
                TapHandler {
                    onTapped: page.manager.selectApplication(row.index)
                }
            }
        }

        // A sign of life while the list is empty.
        SettingsWizardPageBase.WizardText {
            objectName: "discoveryStatus"
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            visible: appList.count === 0
            text: page.manager.unanswered ? qsTr("No server answered") : qsTr("Searching…")
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "credentialsButton"
                text: qsTr("Credentials")
                onClicked: UndoManager.push(SettingsNavigator.currentProfileAuthorizationPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "manualButton"
                text: qsTr("Manual Settings")
                onClicked: UndoManager.push(SettingsNavigator.currentProfileManualConfigPage, null, null)
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                enabled: page.usable
                onClicked: page.accept()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: UndoManager.pop()
            }
        ]
    }
}
