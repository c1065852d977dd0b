import QtQuick
import Qt.labs.folderlistmodel
import QtQuick.Shapes

// Nothing loads this: its imports make the application carry these modules for user projects.
Item {
}
