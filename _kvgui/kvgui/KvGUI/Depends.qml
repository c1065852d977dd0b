import QtQuick
import Qt.labs.folderlistmodel
import QtQuick.Shapes

// Nothing loads this document: its imports make the application carry the folder list model
// and the shapes, which no built-in page uses, so that user projects can use them.
Item {
}
