import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The caption of a value, in the first column of a GridLayout (the row is the user's): as wide
// as its text where the page has room, wrapped where it has not.
Label {
    Layout.column: 0
    Layout.alignment: Qt.AlignLeft | Qt.AlignTop
    Layout.fillWidth: true
    Layout.preferredWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    wrapMode: Text.Wrap
}
