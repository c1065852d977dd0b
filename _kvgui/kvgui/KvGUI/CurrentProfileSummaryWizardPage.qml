import QtQuick
import QtQuick.Controls
import KvGUI

// The projects that the chosen application's best service announces: a tap shows the
// project's comment, OK saves the profile with that project and goes on to download it.
SettingsWizardPageBase {
    id: page

    readonly property AppManager manager: KvGUI.appManager
    readonly property ProfileConfig profile: KvGUI.profilesManager.selectedProfile
    property int selectedRow: -1
    // Why projects of the chosen service are missing: one of its project descriptors did not
    // arrive or was refused (no text when every one was read).
    SettingsWizardPageBase.DescriptorProblemWords {
        id: descriptorNote
        problem: page.manager.svc ? page.manager.svc.descriptorProblem : null
    }

    Connections {
        target: page.manager
        function onUpiIdxChanged(idx) {
            page.selectedRow = idx
            if (idx >= 0 && page.manager.upi)
                commentField.text = page.manager.upi.comment
        }
    }

    // A name that cannot be saved keeps the page as it is, with the reason, and changes
    // nothing on disk.
    function accept() {
        const name = nameField.text
        const refusal = profileNameRefusal(profile, name)
        if (refusal !== "") {
            frame.errorText = refusal
            return
        }
        const project = manager.upi
        profile.selectedProjectName = project.name
        profile.projectDescFileUrl = project.descFileUrl
        const failure = saveAndChooseProfile(profile, name)
        if (failure !== "") {
            frame.errorText = failure
            return
        }
        applyAutoStartRule()
        UndoManager.push(SettingsNavigator.currentProfileProjectUpdatePage, null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Profile Summary")

        // Scrolls when the room is short (a small screen, the keyboard up, a line telling
        // what went wrong).
        SettingsWizardPageBase.WizardScrollColumn {
            id: content
            objectName: "summaryFlickable"

            SettingsWizardPageBase.WizardLabel {
                id: nameLabel
                text: qsTr("Profile Name")
            }
            SettingsWizardPageBase.WizardField {
                id: nameField
                objectName: "nameField"
                text: page.profile ? page.proposedProfileName(page.profile) : ""
                // Return or Enter does what OK does, when OK is offered.
                onAccepted: {
                    if (okButton.enabled)
                        page.accept()
                }
            }
            SettingsWizardPageBase.WizardList {
                id: projectList
                objectName: "projectList"
                width: parent.width
                // The height that the other items leave, and room for a row below the heading
                // at least.
                height: Math.max(headerItem ? headerItem.height + 72 : 0,
                                 content.height - nameLabel.height - nameField.height - commentLabel.height
                                 - commentField.height - 4 * 5)
                model: page.manager.srvcUpis
                currentIndex: page.selectedRow
                header: SettingsWizardPageBase.WizardHeading {
                    width: projectList.width
                    bottomPadding: 5
                    text: qsTr("Projects:")
                }
                footer: SettingsWizardPageBase.WizardText {
                    objectName: "descriptorProblemText"
                    width: projectList.width
                    leftPadding: 10
                    rightPadding: 10
                    // What the document said is cut already; a few lines of it are enough here.
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    text: descriptorNote.text
                    visible: text !== ""
                }
                delegate: Item {
                    id: row
                    required property int index
                    required property string name
                    required property string version
                    width: projectList.width
                    height: rowText.implicitHeight + 28
                    SettingsWizardPageBase.WizardText {
                        id: rowText
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        text: row.name + "-" + row.version
                    }
                    TapHandler {
                        onTapped: page.manager.selectUserProject(row.index)
                    }
                }
            }
            SettingsWizardPageBase.WizardLabel {
                id: commentLabel
                text: qsTr("Comment")
            }
            SettingsWizardPageBase.WizardShownField {
                id: commentField
                objectName: "commentField"
            }
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                id: okButton
                objectName: "okButton"
                text: qsTr("OK")
                enabled: page.selectedRow >= 0 && page.profile !== null && nameField.text !== ""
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
