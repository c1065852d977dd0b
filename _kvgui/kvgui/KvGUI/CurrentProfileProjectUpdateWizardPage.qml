import QtQuick

WizardPageFrame {
    title: qsTr("User Project Update")
}
