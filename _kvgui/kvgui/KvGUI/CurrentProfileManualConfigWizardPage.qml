import QtQuick

WizardPageFrame {
    title: qsTr("Profile Manual Settings")
}
