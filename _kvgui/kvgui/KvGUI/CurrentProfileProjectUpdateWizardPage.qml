import QtQuick
import QtQuick.Controls
import KvGUI

// Downloads the selected profile's project descriptor and then the package of its chosen
// project into the profile; OK leaves the settings pages for the project, offered once the
// profile has one to show (an earlier download's stays when a new one fails).
SettingsWizardPageBase {
    id: page

    readonly property ProfileConfig profile: KvGUI.profilesManager.selectedProfile
    property bool running: false

    UserProjectDownloader {
        id: downloader
        descriptorUrl: page.profile ? page.profile.projectDescFileUrl : ""
        projectName: page.profile ? page.profile.selectedProjectName : ""
        descriptorLocalPath: page.profile ? page.profile.projectDescFileLocalPath : ""
        projectLocalDir: page.profile ? page.profile.projectLocalDir : ""

        // The package is unpacked after this: the page waits for the end of the run.
        onProjectDownloaded: busyIndicator.running = true
        onRunningChanged: function (running) {
            page.running = running
            if (running)
                return
            busyIndicator.running = false
            // Now about the project that the run left in place.
            if (page.profile)
                page.profile.checkIfMainProjectFileExists()
        }
    }

    Component.onCompleted: {
        if (profile)
            profile.checkIfMainProjectFileExists()
        if (SettingsNavigator.autoStartDownloadingProject)
            downloader.download()
    }

    // The project now in the profile did not load when it was last opened: it is not offered
    // again until an update has brought another.
    SettingsWizardPageBase.PageProblemWords {
        id: problemWords
        problem: page.profile ? page.profile.projectProblem : null
    }
    readonly property bool projectFailed: problemWords.text !== ""

    function openProject() {
        UndoManager.clearStack()
        UndoManager.push(page.profile.getMainProjectFileUrl(), null, null)
    }

    SettingsWizardPageBase.WizardFrame {
        id: frame
        title: qsTr("Project Update")
        errorText: page.projectFailed ? qsTr("The project did not load. %1. Update downloads it again.").arg(problemWords.text)
                                      : ""
        errorPointSize: 18
        errorMaximumLineCount: 4

        Column {
            anchors.fill: parent
            spacing: 5

            // A long name takes one line at most and the whole at most two, so that the
            // download's bar and status stay in view below.
            SettingsWizardPageBase.WizardHeading {
                id: projectText
                objectName: "projectText"
                maximumLineCount: 2
                elide: Text.ElideRight
                text: page.profile ? nameMetrics.elidedText + " - " + page.profile.selectedProjectName : ""
                TextMetrics {
                    id: nameMetrics
                    font: projectText.font
                    elide: Text.ElideRight
                    elideWidth: projectText.width
                    text: page.profile ? page.profile.name : ""
                }
            }
            SettingsWizardPageBase.WizardProgressBar {
                objectName: "progressBar"
                value: downloader.progress
            }
            SettingsWizardPageBase.WizardDownloadStatus {
                objectName: "statusText"
                manager: downloader.downloadManager
                status: downloader.downloadManager.status
                descriptorProblem: downloader.descriptorProblem
                texts: [qsTr("OK"), qsTr("In Progress"), qsTr("Canceled"), qsTr("Error")]
                // The server's descriptor did not come: the stored one was used instead.
                note: downloader.descriptorFailure === DownloadManager.FAILURE_NONE ? ""
                      : qsTr("The server's project descriptor could not be fetched. %1")
                        .arg(reasonText(downloader.descriptorFailure, downloader.descriptorHttpStatus))
                        + (downloader.running ? ""
                           : " " + (downloader.storedVersionReinstalled ? qsTr("The stored version was installed again.")
                                                                        : qsTr("The stored version could not be installed again.")))
            }
        }

        BusyIndicator {
            id: busyIndicator
            objectName: "busyIndicator"
            anchors.centerIn: parent
            running: false
        }

        buttons: [
            SettingsWizardPageBase.WizardButton {
                objectName: "updateButton"
                text: qsTr("Update")
                enabled: !page.running
                onClicked: downloader.download()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "stopButton"
                text: qsTr("Stop")
                enabled: page.running
                onClicked: downloader.cancel()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "okButton"
                text: qsTr("OK")
                // Without a main page the project cannot be shown.
                enabled: !page.running && page.profile !== null && page.profile.gotMainProjectFile
                         && !page.projectFailed
                onClicked: page.openProject()
            },
            SettingsWizardPageBase.WizardButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                enabled: !page.running
                onClicked: UndoManager.pop()
            }
        ]
    }
}
