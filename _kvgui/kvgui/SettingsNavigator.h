#pragma once
// The built-in settings pages by URL, and the two flags that those pages pass to each other.
#include <QObject>
#include <QtQml/qqml.h>
#include <QUrl>

namespace kvgui {

class SettingsNavigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoStartDownloadingProject READ autoStartDownloadingProject WRITE
                   setAutoStartDownloadingProject NOTIFY autoStartDownloadingProjectChanged)
    Q_PROPERTY(bool userProjectWasLoaded READ userProjectWasLoaded WRITE setUserProjectWasLoaded NOTIFY
                   userProjectWasLoadedChanged)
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

private:
    bool m_autoStartDownloadingProject = false;
    bool m_userProjectWasLoaded = false;
};

} // namespace kvgui

QML_DECLARE_TYPEINFO(kvgui::SettingsNavigator, QML_HAS_ATTACHED_PROPERTIES)
