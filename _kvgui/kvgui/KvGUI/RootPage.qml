import QtQuick
import KvGUI
import KvVirtualKeyboard

// The view's root item: the current page above the input panel. Every navigation replaces
// the page, so the page left is destroyed.
Rectangle {
    id: root

    color: "#707070"
    clip: true

    // The profiles manager comes into being on its first read and announces itself then; read
    // here first, outside any binding of a page, that announcement cannot loop into the
    // binding that read it.
    Component.onCompleted: KvGUI.profilesManager

    // True for a moment after every page change, while the page shown takes no taps: the rest
    // of a double tap that changed the page (or a tap meant for the page before) would land on
    // whatever the new page, a project's page as well as a wizard page, has under the finger.
    readonly property bool settling: settleTimer.running

    UndoManager.onSourceChanged: function(source) {
        pageLoader.source = source
        settleTimer.restart()
    }

    // A page of the user project that did not load, whichever way the project went to it.
    readonly property var pageProblem: PageLoadWatch.problem
    readonly property bool pageFailed: pageProblem !== null && pageProblem !== undefined && pageProblem.failed
    // The way to the built-in pages comes under the finger: the rest of the tap that made
    // the page fail goes nowhere.
    onPageFailedChanged: {
        if (pageFailed)
            settleTimer.restart()
    }

    Timer {
        id: settleTimer
        interval: Qt.styleHints.mouseDoubleClickInterval
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: root.pageFailed ? problemBar.top : inputPanel.top
        clip: true
    }

    // Why the project's page did not load and the way on: the project's page keeps what it
    // still shows above, and the built-in pages are a tap away.
    Rectangle {
        id: problemBar
        objectName: "pageProblemBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: inputPanel.top
        height: problemColumn.height + 10
        visible: root.pageFailed
        color: "#101010"

        SettingsWizardPageBase.PageProblemWords {
            id: problemWords
            problem: root.pageFailed ? root.pageProblem : null
        }

        Column {
            id: problemColumn
            x: 5
            y: 5
            width: parent.width - 10
            spacing: 5
            SettingsWizardPageBase.WizardText {
                objectName: "rootProblemText"
                width: parent.width
                font.pointSize: 18
                color: "#ff5050"
                maximumLineCount: 3
                elide: Text.ElideRight
                text: problemWords.text
            }
            SettingsWizardPageBase.WizardButtonGrid {
                columns: 1
                SettingsWizardPageBase.WizardButton {
                    objectName: "pageProblemProfilesButton"
                    text: qsTr("Profiles")
                    onClicked: UndoManager.push(SettingsNavigator.profilesManagementPage, null, null)
                }
            }
        }
    }

    MouseArea {
        objectName: "tapGuard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: inputPanel.top
        z: 98
        enabled: root.settling
    }

    // Below the visible area until the input method shows it; the page shrinks meanwhile.
    InputPanel {
        id: inputPanel
        objectName: "inputPanel"
        z: 99
        width: root.width
        y: root.height

        states: State {
            name: "visible"
            when: Qt.inputMethod.visible
            PropertyChanges {
                target: inputPanel
                y: root.height - inputPanel.height
            }
        }
        transitions: Transition {
            from: ""
            to: "visible"
            reversible: true
            NumberAnimation {
                properties: "y"
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
    }
}
