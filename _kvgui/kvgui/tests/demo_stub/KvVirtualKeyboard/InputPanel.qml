import QtQuick

// Test stand-in: the application offers an empty item under this name when no virtual keyboard is used.
Item {
}
