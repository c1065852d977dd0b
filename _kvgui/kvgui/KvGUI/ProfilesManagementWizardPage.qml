import QtQuick
import QtQuick.Controls
import KvGUI
import "UndoHandlers.js" as UndoHandlers

// The list of profiles: select one and go on with it, make a new one, edit or remove one.
SettingsWizardPageBase {
    id: page

    readonly property ProfilesManager manager: KvGUI.profilesManager
    readonly property bool profileSelected: manager.selectedProfile !== null
    // The project of the profile chosen here, or of the configured one while none is, that did
    // not load when it was last opened: why, so that the way round to it again is not blind.
    readonly property ProfileConfig problemProfile: profileSelected ? manager.selectedProfile
                                                                    : manager.profileNamed(Config.currentProfileName)
    SettingsWizardPageBase.PageProblemWords {
        id: problemWords
        problem: page.problemProfile ? page.problemProfile.projectProblem : null
    }
    // Why the last OK did not go through.
    property string failure: ""
    // A name that leaves the line room for what went wrong.
    function shortName(name) {
        return name.length > 40 ? name.slice(0, 39) + "\u2026" : name
    }

    // The page always opens with nothing selected.
    Component.onCompleted: manager.selectProfile(-1)

    Connections {
        target: page.manager
        function onProfileIdxChanged(idx) {
            profileList.currentIndex = idx
            editButton.enabled = idx >= 0
            removeButton.enabled = idx >= 0
        }
    }

    function editProfile() {
        UndoManager.push(SettingsNavigator.currentProfileAutoConfigPage, UndoHandlers.pmwpUndoEditProfile,
                         { selectedProfile: manager.selectedProfile })
    }

    function newProfile() {
        manager.addAndSelectNewProfile()
        UndoManager.push(SettingsNavigator.currentProfileAutoConfigPage, UndoHandlers.pmwpUndoNewProfile,
                         { profilesManager: manager, profile: manager.selectedProfile })
    }

    // The removed profile stays selected in the manager, without a name; nothing is selected
    // afterwards, so that it can be neither edited nor chosen.
    function removeSelectedProfile() {
        const name = manager.selectedProfile.name
        manager.selectProfile(-1)
        manager.removeProfile(name)
    }

    function chooseSelectedProfile() {
        Config.currentProfileName = manager.selectedProfile.name
        if (!Config.saveSettings()) {
            failure = qsTr("Unable to save the application settings: check that the device has free space.")
            return
        }
        applyAutoStartRule()
        UndoManager.push(SettingsNavigator.currentProfileProjectUpdatePage, null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        errorText: page.failure !== "" ? page.failure
                   : problemWords.failed ? qsTr("The project of profile \"%1\" did not load: %2.")
                                           .arg(page.shortName(page.problemProfile.name)).arg(problemWords.cause)
                   : ""
        // Rows of the list stay in view on a small screen.
        errorPointSize: 18
        errorMaximumLineCount: 3

        SettingsWizardPageBase.WizardList {
            id: profileList
            objectName: "profileList"
            anchors.fill: parent
            model: page.manager.profiles
            header: SettingsWizardPageBase.WizardHeading {
                width: profileList.width
                bottomPadding: 5
                text: qsTr("Profile Selection:")
            }
            delegate: Item {
                width: profileList.width
                height: rowText.implicitHeight + 28
                SettingsWizardPageBase.WizardText {
                    id: rowText
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    text: model.name
                }
                TapHandler {
                    onTapped: page.manager.selectProfile(index)
                }
            }
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "importButton"
                text: qsTr("Import")
                enabled: false
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "exportButton"
                text: qsTr("Export")
                enabled: false
            },
            SettingsWizardPageBase.WizardButton {
                id: editButton
                objectName: "editButton"
                text: qsTr("Edit")
                enabled: false
                onClicked: page.editProfile()
            },
            SettingsWizardPageBase.WizardButton {
                id: removeButton
                objectName: "removeButton"
                text: qsTr("Remove")
                enabled: false
                onClicked: removeConfirmation.open()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "newButton"
                text: qsTr("New")
                onClicked: page.newProfile()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                enabled: page.profileSelected
                onClicked: page.chooseSelectedProfile()
            }
        ]
    }

    MessageBox {
        id: removeConfirmation
        objectName: "removeConfirmation"
        clearOf: frame.buttonArea
        title: qsTr("Are you sure you want to delete selected profile?")
        onYes: page.removeSelectedProfile()
    }
}
