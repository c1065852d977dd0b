import QtQuick

// Test stand-in of the application's Variable element. Like the real one it registers when it
// gets a name, and a value set through the property counts as the user's write, which reaches
// the server only when the element has a name and the value is defined (StubStorage.writes).
QtObject {
    id: variable

    property string name
    property var value
    property bool fromServer: false

    onNameChanged: StubStorage.register(variable)
    onValueChanged: {
        if (!fromServer && name !== "" && value !== undefined)
            StubStorage.writes.push({ "name": name, "value": value })
    }
}
