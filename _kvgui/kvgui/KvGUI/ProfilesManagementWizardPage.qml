import QtQuick

WizardPageFrame {
    title: qsTr("Profile Selection:")
}
