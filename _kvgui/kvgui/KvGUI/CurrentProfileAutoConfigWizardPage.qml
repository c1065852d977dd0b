import QtQuick

WizardPageFrame {
    title: qsTr("Profile Auto Settings")
}
