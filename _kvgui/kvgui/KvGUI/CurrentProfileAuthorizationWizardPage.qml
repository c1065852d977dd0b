import QtQuick

WizardPageFrame {
    title: qsTr("Authorization")
}
