import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A value beside its caption, in the second column of a GridLayout (the row is the user's): it
// takes the rest of the width and wraps, within a word where one is longer than that.
Label {
    Layout.column: 1
    Layout.alignment: Qt.AlignLeft | Qt.AlignTop
    Layout.fillWidth: true
    Layout.preferredWidth: implicitWidth
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
}
