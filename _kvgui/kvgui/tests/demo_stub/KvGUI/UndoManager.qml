pragma Singleton
import QtQuick

// Test stand-in of the application's page navigation: it only records what is pushed.
QtObject {
    property var pushes: []

    function push(url, undoFun, undoFunCtx) {
        pushes.push({ "url": String(url), "undoFun": undoFun, "undoFunCtx": undoFunCtx })
    }
}
