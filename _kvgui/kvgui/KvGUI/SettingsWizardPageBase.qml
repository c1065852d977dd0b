import QtQuick
import QtQuick.Controls
import KvGUI

// The root of every wizard page: its background and the page signals. The components below
// are the pieces the pages are built from, so that every page has the same look: white
// texts of 24 points on the dark gradient, black text in the fields, buttons in a grid,
// groups of fields with a centred heading, lists whose current row is framed. The middle
// part of a page and the line telling what went wrong lie on a field dark enough for the
// coloured marks and status words to stand out; every control is at least 44 px high, as a
// finger needs.
Rectangle {
    id: pageBase

    signal changePage(string src)
    signal ok()
    signal quit()
    signal goBack()
    signal goForward()
    signal setBackButtonWizardPage(string src)
    signal setForwardButtonWizardPage(string src)

    gradient: Gradient {
        GradientStop { position: 0.0; color: "#707070" }
        GradientStop { position: 0.5; color: "#000000" }
        GradientStop { position: 1.0; color: "#707070" }
    }

    // The page fades in while it takes no taps yet (the root page holds them back for a moment
    // after every page change).
    NumberAnimation on opacity {
        from: 0.0
        to: 1.0
        duration: 150
    }

    // The project update page starts its download by itself exactly when the selected profile
    // is saved, names a project descriptor and has no main project file yet.
    function applyAutoStartRule() {
        const profile = KvGUI.profilesManager.selectedProfile
        SettingsNavigator.autoStartDownloadingProject = profile !== null && !profile.gotMainProjectFile
                && profile.name !== "" && profile.projectDescFileUrl !== ""
    }

    // The profile's own name or, for a nameless one, a free name made from its server
    // application's name (whatever that holds), or from "New Profile" when nothing usable is
    // left of it.
    function proposedProfileName(profile) {
        if (profile.name !== "")
            return profile.name
        const fromServer = profile.proposeName(profile.kvServerAppName)
        return fromServer !== "" ? fromServer : profile.proposeName(qsTr("New Profile"))
    }

    // Why name cannot be given to profile, for the page to show, or "" when it can: it is
    // blank, too long for a folder's name, or another saved profile's.
    function profileNameRefusal(profile, name) {
        if (name.trim() === "" && !(name === profile.name && profile.isSaved()))
            return qsTr("The profile name is blank: type a name.")
        if (profile.isNameTooLong(name) && !(name === profile.name && profile.isSaved()))
            return qsTr("The profile name is too long: shorten it.")
        // getUniqueName gives a usable name back unchanged exactly when no profile folder has it.
        const unique = profile.getUniqueName(name)
        if (name !== profile.name && unique !== "" && unique !== name)
            return qsTr("A profile named \"%1\" exists already: choose another name.").arg(name)
        return ""
    }

    // Saves profile under name and makes it the configured profile. Returns what went wrong,
    // for the page to show, or "" when both are on disk; when the profile cannot be saved,
    // the configuration stays as it was.
    function saveAndChooseProfile(profile, name) {
        if (!profile.save(name))
            return qsTr("Unable to save the profile: choose a name that does not begin with a dot and has no slash or backslash, and check that the device has free space.")
        Config.currentProfileName = profile.name
        if (!Config.saveSettings())
            return qsTr("Unable to save the application settings: check that the device has free space.")
        return ""
    }

    // What was wrong with a project descriptor that was refused (problem, a DescriptorProblem),
    // in plain words with the line where the reader found it; "" when nothing was.
    component DescriptorProblemWords: QtObject {
        property var problem: null
        readonly property string text: describe(problem)

        function describe(problem) {
            if (!problem)
                return ""
            const at = problem.line > 0 ? " " + qsTr("(line %1)").arg(problem.line) : ""
            switch (problem.kind) {
            case DescriptorProblem.PROBLEM_NOT_READABLE:
                return qsTr("The project descriptor file could not be read: %1.").arg(problem.detail)
            case DescriptorProblem.PROBLEM_NOT_DOWNLOADED:
                return qsTr("The project descriptor %1 could not be downloaded.").arg(problem.detail)
            case DescriptorProblem.PROBLEM_NOT_XML:
                return qsTr("The project descriptor is not well-formed XML: %1").arg(problem.detail) + at + "."
            case DescriptorProblem.PROBLEM_TOO_LARGE:
                return qsTr("The project descriptor is larger than 1 MiB.")
            case DescriptorProblem.PROBLEM_TOO_MUCH_MARKUP:
                return qsTr("The project descriptor holds more markup ('<') than a descriptor may") + at + "."
            case DescriptorProblem.PROBLEM_TOO_MANY_ATTRIBUTES:
                return qsTr("The project descriptor holds more attributes ('=') than a descriptor may") + at + "."
            case DescriptorProblem.PROBLEM_TOO_MANY_ELEMENTS:
                return qsTr("The project descriptor holds more than 10,000 elements.")
            case DescriptorProblem.PROBLEM_TOO_DEEP:
                return qsTr("The project descriptor nests its elements more than 16 levels deep (at %1).")
                    .arg(problem.detail)
            case DescriptorProblem.PROBLEM_NO_ROOT:
                return qsTr("The project descriptor has no KvGuiProjects element.")
            case DescriptorProblem.PROBLEM_NO_VERSION:
                return qsTr("The project descriptor's KvGuiProjects element has no Version.")
            case DescriptorProblem.PROBLEM_WRONG_VERSION:
                return qsTr("The project descriptor is of version \"%1\"; version 1.0 is read.").arg(problem.detail)
            case DescriptorProblem.PROBLEM_INCOMPLETE_PROJECT:
                return qsTr("A project in the project descriptor has no %1 attribute.").arg(problem.detail)
            case DescriptorProblem.PROBLEM_OTHER:
                return qsTr("The project descriptor could not be read: %1").arg(problem.detail)
            }
            return ""
        }
    }

    // Why a page of the user project did not load (problem, a PageProblem), in plain words with
    // the file and line where the engine found the fault; "" when nothing failed.
    component PageProblemWords: QtObject {
        property var problem: null
        readonly property bool failed: problem !== null && problem !== undefined && problem.failed
        // Where and what: "main.qml, line 4: NoSuchType is not a type".
        readonly property string cause: !failed ? ""
            : problem.missing ? qsTr("the page %1 does not exist").arg(problem.page)
            : problem.line > 0 ? qsTr("%1, line %2: %3").arg(problem.file).arg(problem.line).arg(problem.message)
            : qsTr("%1: %2").arg(problem.file).arg(problem.message)
        readonly property string text: !failed ? ""
            : problem.missing ? qsTr("The page %1 does not exist").arg(problem.page)
            : qsTr("The page %1 does not load: %2").arg(problem.page).arg(cause)
    }

    // Shown as it stands: a text from the network (a server's or a project's name) that looks
    // like markup loads and styles nothing.
    component WizardText: Text {
        color: "#ffffff"
        font.pointSize: 24
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    // A title or a group heading, centred over the width of its column.
    component WizardHeading: WizardText {
        width: parent ? parent.width : 0
        horizontalAlignment: Text.AlignHCenter
    }

    // The label above a field.
    component WizardLabel: WizardText {
        width: parent ? parent.width : 0
    }

    component WizardField: TextField {
        // The button that takes what the field holds, when it has one: it stays in view with
        // the field while the field is typed in.
        property Item applyButton: null
        // An item above the field (of the same column) that stays in view with it while it is
        // typed in, where the room allows: what the button's action brings, say.
        property Item shownFrom: null
        width: parent ? parent.width : 0
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding, 44)
        padding: 10
        color: "#000000"
        font.pointSize: 24
        selectByMouse: true
    }

    // A field that only shows a text, in white on a dark ground: the light ground of an
    // editable field would swallow the white text.
    component WizardShownField: WizardField {
        enabled: false
        color: "#ffffff"
        background: Rectangle {
            color: "#2c2c2c"
            border.color: "#4a4a4a"
            border.width: 2
        }
    }

    // A field that takes a whole number of zero or more, nothing else.
    component WizardNumberField: WizardField {
        inputMethodHints: Qt.ImhDigitsOnly
        validator: IntValidator { bottom: 0 }
    }

    component WizardButton: Button {
        id: button
        width: parent ? parent.buttonWidth : 0
        font.pointSize: 24
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.enabled ? "#ffffff" : "#7a7a7a"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
        background: Rectangle {
            implicitHeight: 72
            radius: 8
            color: button.down ? "#606060" : "#2c2c2c"
            border.color: button.enabled ? "#b4b4b4" : "#4a4a4a"
            border.width: 2
        }
    }

    // Buttons side by side, each (width - (columns - 1) x spacing) / columns wide.
    component WizardButtonGrid: Grid {
        readonly property real buttonWidth: (width - (columns - 1) * spacing) / columns
        width: parent ? parent.width : 0
        columns: 2
        spacing: 5
    }

    component WizardCombo: ComboBox {
        id: combo
        width: parent ? parent.width : 0
        height: 80
        font.pointSize: 24
        contentItem: Text {
            leftPadding: 12
            rightPadding: combo.indicator.width + 12
            text: combo.displayText
            font: combo.font
            color: combo.enabled ? "#ffffff" : "#7a7a7a"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: Text {
            x: combo.width - width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u25be"
            font: combo.font
            color: combo.enabled ? "#ffffff" : "#7a7a7a"
        }
        background: Rectangle {
            radius: 8
            color: combo.down ? "#606060" : "#2c2c2c"
            border.color: combo.enabled ? "#b4b4b4" : "#4a4a4a"
            border.width: 2
        }
        delegate: ItemDelegate {
            width: combo.width
            height: 64
            text: modelData
            font: combo.font
            highlighted: combo.highlightedIndex === index
        }
    }

    // A group of fields headed by its centred title; its children stack in a column.
    component WizardGroup: GroupBox {
        id: group
        default property alias content: groupColumn.data
        width: parent ? parent.width : 0
        padding: 5
        label: Text {
            x: group.leftPadding
            width: group.availableWidth
            text: group.title
            color: "#ffffff"
            font.pointSize: 24
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Column {
            id: groupColumn
            width: group.availableWidth
            spacing: 5
        }
    }

    // The scrollable middle part of a page: a column that can be flicked when it is higher
    // than the room it has (for instance while the keyboard is up). The field being typed in
    // is kept in view.
    component WizardScrollColumn: Flickable {
        id: flick
        default property alias content: scrollColumn.data
        anchors.fill: parent
        contentWidth: width
        contentHeight: scrollColumn.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        // Scrolls as little as brings the column's part from top to bottom into view; a part
        // higher than the view shows its top.
        function keepInView(top, bottom) {
            if (top < contentY || bottom - top > height)
                contentY = Math.max(0, top)
            else if (bottom > contentY + height)
                contentY = Math.min(bottom - height, Math.max(0, contentHeight - height))
        }
        // Brings the items from first to last (in column order) into view, for a part that has
        // just been shown: the column lays them out first.
        function reveal(first, last) {
            scrollColumn.forceLayout()
            keepInView(first.mapToItem(scrollColumn, 0, 0).y, last.mapToItem(scrollColumn, 0, last.height).y)
        }
        function showFocusedItem() {
            const item = Window.activeFocusItem
            let inside = item
            while (inside && inside !== scrollColumn)
                inside = inside.parent
            if (!inside)
                return
            // The field's label above it stays in view as well, and its button below; where the
            // room is short, the label gives way.
            const area = item.mapToItem(scrollColumn, 0, -item.height, item.width, 2 * item.height)
            const button = item.applyButton
            const bottom = button ? button.mapToItem(scrollColumn, 0, button.height).y : area.y + area.height
            const from = item.shownFrom ? item.shownFrom.mapToItem(scrollColumn, 0, 0).y : area.y
            if (from < area.y && bottom - from <= height)
                keepInView(from, bottom)
            else
                keepInView(bottom - area.y > height ? area.y + item.height : area.y, bottom)
        }
        onHeightChanged: showFocusedItem()
        Connections {
            target: flick.Window.window
            function onActiveFocusItemChanged() {
                flick.showFocusedItem()
            }
        }
        Column {
            id: scrollColumn
            width: flick.width
            spacing: 5
        }
    }

    // The outcome of a download manager's download, by its status: the page gives the texts
    // (in its own translation context) for OK, In Progress, Canceled and any error. Given the
    // manager, it says nothing before a download has ended (no "OK" for nothing done), and a
    // line under the status tells why a download did not end well. A page that downloads again
    // and again keeps the line's room (keepsReasonRoom) while the next download runs, so that
    // nothing below moves at every download.
    component WizardDownloadStatus: WizardHeading {
        id: downloadStatus
        property DownloadManager manager: null
        property bool keepsReasonRoom: false
        // The height of the reason shown since the last download that ended well (or since the
        // width changed); one line at least.
        property real reasonRoom: 0
        property int status: manager ? manager.status : DownloadManager.DOWNLOADSTATUS_OK
        property var texts: ["", "", "", ""]
        // What was wrong with a refused project descriptor (a DescriptorProblem), when known.
        property var descriptorProblem: null
        readonly property DescriptorProblemWords problemWords: DescriptorProblemWords {
            problem: downloadStatus.descriptorProblem
        }
        readonly property int kind: status === DownloadManager.DOWNLOADSTATUS_OK ? 0
                                    : status === DownloadManager.DOWNLOADSTATUS_INPROGRESS ? 1
                                    : status === DownloadManager.DOWNLOADSTATUS_CANCELED ? 2 : 3
        readonly property bool nothingYet: manager !== null && !manager.hasOutcome
                                           && status === DownloadManager.DOWNLOADSTATUS_OK
        text: nothingYet ? "" : texts[kind]
        color: ["#00ff00", "#ffffff", "#ffff00", "#ff0000"][kind]
        // An empty line is one line high.
        bottomPadding: keepsReasonRoom ? Math.max(reasonRoom, reasonLine.height)
                                       : reasonLine.visible ? reasonLine.height : 0
        onStatusChanged: {
            if (status === DownloadManager.DOWNLOADSTATUS_OK)
                reasonRoom = 0
        }
        onWidthChanged: reasonRoom = 0

        function reasonText(reason, httpStatus) {
            switch (reason) {
            case DownloadManager.FAILURE_HTTP_STATUS:
                return qsTr("The server answered with HTTP status %1.").arg(httpStatus)
            case DownloadManager.FAILURE_HOST_NOT_FOUND:
                return qsTr("The server's host name was not found.")
            case DownloadManager.FAILURE_UNSUPPORTED_URL:
                return qsTr("The URL does not start with http:// or https://.")
            case DownloadManager.FAILURE_CONNECTION:
                return qsTr("The server could not be reached.")
            case DownloadManager.FAILURE_TLS:
                return qsTr("The server's certificate was not accepted.")
            case DownloadManager.FAILURE_INCOMPLETE:
                return qsTr("The transfer broke off before its end.")
            case DownloadManager.FAILURE_TOO_LARGE:
                return qsTr("The download is larger than allowed.")
            case DownloadManager.FAILURE_TIMED_OUT:
                return qsTr("The server stopped sending: timed out.")
            case DownloadManager.FAILURE_CANCELED:
                return qsTr("The download was canceled.")
            case DownloadManager.FAILURE_NOT_A_PACKAGE:
                return qsTr("The download is not a ZIP package.")
            case DownloadManager.FAILURE_NO_SPACE:
                return qsTr("No space left on the device.")
            case DownloadManager.FAILURE_FILE_ERROR:
                return qsTr("The file could not be written.")
            case DownloadManager.FAILURE_BAD_DESCRIPTOR:
                return problemWords.text || qsTr("The project descriptor could not be read.")
            case DownloadManager.FAILURE_NO_PROJECT:
                return qsTr("The project descriptor names no package for this project.")
            case DownloadManager.FAILURE_DAMAGED_TRANSLATION:
                return qsTr("A translation file in the package is damaged.")
            case DownloadManager.FAILURE_UNSAFE_ENTRY:
                return qsTr("The package holds a file that would be written outside its folder.")
            }
            return ""
        }

        // Said before the reason of the manager's last download, when the page has more to tell.
        property string note: ""

        WizardText {
            id: reasonLine
            objectName: "failureText"
            y: downloadStatus.topPadding + downloadStatus.contentHeight
            width: downloadStatus.width
            horizontalAlignment: Text.AlignHCenter
            font.pointSize: 18
            // What a server or a document said is cut already; a few lines of it are enough.
            maximumLineCount: 4
            elide: Text.ElideRight
            text: [downloadStatus.note,
                   downloadStatus.manager ? downloadStatus.reasonText(downloadStatus.manager.failureReason,
                                                                      downloadStatus.manager.httpStatus) : ""]
                  .filter(part => part !== "").join(" ")
            visible: text !== ""
            onHeightChanged: {
                if (height > downloadStatus.reasonRoom)
                    downloadStatus.reasonRoom = height
            }
        }
    }

    // The bar of a download; a download that did not end well leaves it empty.
    component WizardProgressBar: ProgressBar {
        width: parent ? parent.width : 0
        from: 0.0
        to: 1.0
    }

    // A list whose current row is framed; it starts with no current row.
    component WizardList: ListView {
        currentIndex: -1
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A frame, not a fill: the row keeps the dark field behind its coloured text.
        highlight: Rectangle {
            objectName: "rowHighlight"
            color: "transparent"
            border.color: "#ffffff"
            border.width: 3
            radius: 4
        }
        highlightMoveDuration: 0
        highlightResizeDuration: 0
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    // What lies behind the middle part of a page and the line telling what went wrong: dark
    // enough for every mark and status colour of the pages to stand out from it.
    component WizardPlate: Rectangle {
        color: "#101010"
        radius: 4
    }

    // The layout of a page: the title, the middle part taking the height that the others
    // leave, a line telling what went wrong (shown only then) and the buttons.
    component WizardFrame: Column {
        id: frame
        property alias title: titleText.text
        property alias errorText: errorLine.text
        // A page whose list must keep its room makes the line smaller and cuts it short.
        property alias errorPointSize: errorLine.font.pointSize
        property alias errorMaximumLineCount: errorLine.maximumLineCount
        property alias buttonColumns: buttonGrid.columns
        property alias buttons: buttonGrid.data
        // Where the buttons are, for a box that must leave them free.
        readonly property alias buttonArea: buttonGrid
        default property alias content: middle.data
        anchors.fill: parent
        anchors.margins: 5
        spacing: 5
        WizardHeading {
            id: titleText
            visible: text !== ""
        }
        WizardPlate {
            id: middle
            objectName: "pageField"
            width: frame.width
            height: frame.height - buttonGrid.height - frame.spacing
                    - (titleText.visible ? titleText.height + frame.spacing : 0)
                    - (errorField.visible ? errorField.height + frame.spacing : 0)
        }
        WizardPlate {
            id: errorField
            objectName: "errorField"
            width: frame.width
            height: errorLine.height
            visible: errorLine.text !== ""
            WizardHeading {
                id: errorLine
                objectName: "errorText"
                padding: 5
                color: "#ff5050"
                elide: Text.ElideRight
            }
        }
        WizardButtonGrid {
            id: buttonGrid
        }
    }
}
