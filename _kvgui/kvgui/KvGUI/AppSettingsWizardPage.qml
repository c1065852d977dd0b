import QtQuick

WizardPageFrame {
    title: qsTr("Application Settings")
}
