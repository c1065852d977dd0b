import QtQuick

WizardPageFrame {
    title: qsTr("Profile Summary")
}
