#pragma once
// The built-in settings pages by URL, and what those pages pass to each other: two flags and
// what was typed on the manual configuration page.
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <QUrl>

namespace kvgui {

class SettingsNavigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoStartDownloadingProject READ autoStartDownloadingProject WRITE
                   setAutoStartDownloadingProject NOTIFY autoStartDownloadingProjectChanged)
    Q_PROPERTY(bool userProjectWasLoaded READ userProjectWasLoaded WRITE setUserProjectWasLoaded NOTIFY
                   userProjectWasLoadedChanged)
    Q_PROPERTY(QVariantMap manualConfigDraft READ manualConfigDraft WRITE setManualConfigDraft
               NOTIFY manualConfigDraftChanged FINAL)
    Q_PROPERTY(QUrl currentProfileAuthorizationPage READ currentProfileAuthorizationPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileAutoConfigPage READ currentProfileAutoConfigPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileManualConfigPage READ currentProfileManualConfigPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileProjectUpdatePage READ currentProfileProjectUpdatePage CONSTANT)
    Q_PROPERTY(QUrl currentProfileSummaryPage READ currentProfileSummaryPage CONSTANT)
    Q_PROPERTY(QUrl languageSettingsPage READ languageSettingsPage CONSTANT)
    Q_PROPERTY(QUrl profilesManagementPage READ profilesManagementPage CONSTANT)
    Q_PROPERTY(QUrl applicationSettingsPage READ applicationSettingsPage CONSTANT)

public:
    explicit SettingsNavigator(QObject *parent = nullptr);

    /// The application's own instance for QML (the attached object), or null outside it.
    static SettingsNavigator *qmlAttachedProperties(QObject *);
    bool autoStartDownloadingProject() const { return m_autoStartDownloadingProject; }
    bool userProjectWasLoaded() const { return m_userProjectWasLoaded; }
    void setAutoStartDownloadingProject(bool value);
    void setUserProjectWasLoaded(bool value);
    /// What the manual configuration page held when it was left for the authorization or
    /// auto-configuration page, for the page to show again when the way leads back to it. Kept
    /// only while the pages of that way are shown (see enterPage()).
    QVariantMap manualConfigDraft() const { return m_manualConfigDraft; }
    void setManualConfigDraft(const QVariantMap &value);
    /// Tells that url is being shown: a page outside the ways from the manual configuration page
    /// and back (the authorization, auto-configuration and summary pages) drops its draft.
    void enterPage(const QUrl &url);

    QUrl currentProfileAuthorizationPage() const;
    QUrl currentProfileAutoConfigPage() const;
    QUrl currentProfileManualConfigPage() const;
    QUrl currentProfileProjectUpdatePage() const;
    QUrl currentProfileSummaryPage() const;
    QUrl languageSettingsPage() const;
    QUrl profilesManagementPage() const;
    QUrl applicationSettingsPage() const;

    /// Whether url is one of the eight settings pages. A resource URL counts however its
    /// authority is written ("qrc:/KvGUI/..." or "qrc:///KvGUI/...").
    bool isSettingsPage(const QUrl &url) const;

signals:
    void autoStartDownloadingProjectChanged(bool autoStartDownloadingProject);
    void userProjectWasLoadedChanged(bool userProjectWasLoaded);
    void manualConfigDraftChanged(const QVariantMap &manualConfigDraft);

private:
    bool m_autoStartDownloadingProject = false;
    bool m_userProjectWasLoaded = false;
    QVariantMap m_manualConfigDraft;
};

} // namespace kvgui

QML_DECLARE_TYPEINFO(kvgui::SettingsNavigator, QML_HAS_ATTACHED_PROPERTIES)
