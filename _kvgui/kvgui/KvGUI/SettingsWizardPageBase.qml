import QtQuick

// The root type of every wizard page.
Rectangle {
    signal changePage(string src)
    signal ok()
    signal quit()
    signal goBack()
    signal goForward()
    signal setBackButtonWizardPage(string src)
    signal setForwardButtonWizardPage(string src)

    gradient: Gradient {
        GradientStop { position: 0.0; color: "#707070" }
        GradientStop { position: 0.5; color: "#000000" }
        GradientStop { position: 1.0; color: "#707070" }
    }
}
