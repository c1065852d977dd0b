/*
 * Builds the resource URLs of the built-in settings pages, holds the values those pages hand to
 * each other, and compares page URLs with an empty "qrc" authority ignored, so a page matches
 * however its URL was written. enterPage() is called with each page about to be shown and empties
 * the manual configuration draft whenever that page is not on the way from the manual
 * configuration page and back. The setters pass the field and its change signal to
 * updateProperty().
 */
#include "kvgui/SettingsNavigator.h"

#include "kvgui/Property.h"

#include "common/Log.h"

#include <algorithm>
#include <iterator>

namespace kvgui {

namespace {

QUrl page(const char *fileName)
{
    return QUrl(QLatin1String("qrc:///KvGUI/") + QLatin1String(fileName));
}

// "qrc:/x" and "qrc:///x" name the same resource but differ as QUrls (the second has an empty
// authority): compare without it.
QUrl withoutEmptyAuthority(const QUrl &url)
{
    QUrl result(url);
    if (result.scheme() == QLatin1String("qrc") && result.authority().isEmpty())
        result.setAuthority(QString());
    return result;
}

} // namespace

SettingsNavigator::SettingsNavigator(QObject *parent)
    : QObject(parent)
{
}

void SettingsNavigator::setAutoStartDownloadingProject(bool value)
{
    // Logged on every call, also when the value does not change.
    common::Log(common::LogLevel::Debug) << "Autostart download: " << value;
    updateProperty(this, m_autoStartDownloadingProject, value,
                   &SettingsNavigator::autoStartDownloadingProjectChanged);
}

void SettingsNavigator::setUserProjectWasLoaded(bool value)
{
    updateProperty(this, m_userProjectWasLoaded, value, &SettingsNavigator::userProjectWasLoadedChanged);
}

void SettingsNavigator::setManualConfigDraft(const QVariantMap &value)
{
    updateProperty(this, m_manualConfigDraft, value, &SettingsNavigator::manualConfigDraftChanged);
}

void SettingsNavigator::enterPage(const QUrl &url)
{
    // The manual configuration page is in this list too, so coming back to it keeps the draft. The
    // project update page, and every page outside these four, drops it.
    const QUrl wayBack[] = {currentProfileManualConfigPage(), currentProfileAuthorizationPage(),
                            currentProfileAutoConfigPage(), currentProfileSummaryPage()};
    // Both sides are normalised, so a url given as "qrc:/KvGUI/..." still matches a page built by
    // page().
    const QUrl shown = withoutEmptyAuthority(url);
    if (std::none_of(std::begin(wayBack), std::end(wayBack),
                     [&shown](const QUrl &p) { return withoutEmptyAuthority(p) == shown; }))
        setManualConfigDraft({});
}

QUrl SettingsNavigator::currentProfileAuthorizationPage() const
{
    return page("CurrentProfileAuthorizationWizardPage.qml");
}

QUrl SettingsNavigator::currentProfileAutoConfigPage() const
{
    return page("CurrentProfileAutoConfigWizardPage.qml");
}

QUrl SettingsNavigator::currentProfileManualConfigPage() const
{
    return page("CurrentProfileManualConfigWizardPage.qml");
}

QUrl SettingsNavigator::currentProfileProjectUpdatePage() const
{
    return page("CurrentProfileProjectUpdateWizardPage.qml");
}

QUrl SettingsNavigator::currentProfileSummaryPage() const
{
    return page("CurrentProfileSummaryWizardPage.qml");
}

QUrl SettingsNavigator::languageSettingsPage() const { return page("LanguageSettingsWizardPage.qml"); }
QUrl SettingsNavigator::profilesManagementPage() const { return page("ProfilesManagementWizardPage.qml"); }
QUrl SettingsNavigator::applicationSettingsPage() const { return page("AppSettingsWizardPage.qml"); }

bool SettingsNavigator::isSettingsPage(const QUrl &url) const
{
    // Each of the eight page getters appears here once. A page left out of this list would not
    // count as a settings page.
    const QUrl pages[] = {
        currentProfileAuthorizationPage(), currentProfileAutoConfigPage(), currentProfileManualConfigPage(),
        currentProfileProjectUpdatePage(), currentProfileSummaryPage(),    languageSettingsPage(),
        profilesManagementPage(),          applicationSettingsPage(),
    };
    const QUrl wanted = withoutEmptyAuthority(url);
    return std::any_of(std::begin(pages), std::end(pages),
                       [&wanted](const QUrl &p) { return withoutEmptyAuthority(p) == wanted; });
}

} // namespace kvgui
