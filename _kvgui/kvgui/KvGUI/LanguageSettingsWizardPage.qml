import QtQuick

WizardPageFrame {
    title: qsTr("Language Settings")
}
