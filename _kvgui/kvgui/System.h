#pragma once
// The application object: owns what lives as long as the application and hands it out.
#include "kvgui/Gui/PageLoadWatch.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"

#include <QGuiApplication>
#include <QSharedPointer>
#include <QUrl>

class QQmlComponent;
class QQuickItem;
class QTranslator;

namespace kvgui {

class Config;
class Connection;
class MainView;
class SettingsNavigator;
class Storage;
namespace profiles {
class ProfileConfig;
}

/// The application's QGuiApplication. Other code reaches it by casting
/// QCoreApplication::instance() (a dynamic cast: it is null where the running application is
/// not a System).
///
/// The constructor creates the base directory with its temp and lang folders, reads
/// config.qml and configures the log; exec() opens the main view on the root page, loads the
/// configured profile's user project and runs the event loop. While a built-in settings page
/// is shown no project is loaded and no server connection runs.
class System : public QGuiApplication {
    Q_OBJECT
public:
    /// Throws when the base directory, its folders or the configuration cannot be made.
    System(int &argc, char **argv);
    ~System() override;

    /// Opens the main view and runs the event loop; its exit code.
    int exec();

    /// Unloads the user project; then, when load is true, loads the configured profile's.
    /// False when load is true and no project could be loaded.
    bool handleUserProject(bool load);
    /// Applies the configuration's log settings and shows every log line on the KvGUI object.
    void updateLogging();

    KvGUI *kvGui() { return &m_kvGui; }
    gui::UndoManager *undoManager() { return &m_undoManager; }
    QSharedPointer<Config> config() const { return m_config; }
    /// The profile of the loaded user project; null while none is loaded.
    QSharedPointer<profiles::ProfileConfig> currentProfile() const { return m_currentProfile; }
    QSharedPointer<Storage> storage() const { return m_storage; }
    QSharedPointer<SettingsNavigator> settingsNavigator() const { return m_settingsNavigator; }
    /// Tells the root page when a page of the loaded project does not load.
    gui::PageLoadWatch *pageLoadWatch() { return &m_pageLoadWatch; }

private slots:
    /// Entering a settings page unloads the user project, leaving the settings pages loads it.
    void onBeforeUrlChanged(const QUrl &from, const QUrl &to);
    /// A user project's page that the root page could not load gives way to the profiles page:
    /// the root page alone, grey, would take no input.
    void onPageShown(const QUrl &url);

private:
    void loadUserProject(const QString &language);
    void installApplicationTranslator(const QString &language);
    void installProjectTranslator(const QString &language);
    void createGlobalItem();
    /// Whether the page that the root page shows now failed to load.
    bool shownPageFailed() const;
    /// Tells problem, then shows the profiles page as the only page (in a root page loaded
    /// anew when reloadRootPage is set).
    void showProfilesPageFor(const std::string &problem, bool reloadRootPage);
    /// Keeps why the project's page did not load with the project's profile, for the pages
    /// that the failure leads to.
    void keepProjectProblem(const QUrl &page);

    // Released in the reverse order (after the connection, see the destructor).
    QSharedPointer<Config> m_config;
    QSharedPointer<profiles::ProfileConfig> m_currentProfile;
    QSharedPointer<Storage> m_storage;
    QSharedPointer<Connection> m_connection;
    KvGUI m_kvGui;
    gui::UndoManager m_undoManager;
    QSharedPointer<SettingsNavigator> m_settingsNavigator;
    QSharedPointer<MainView> m_mainView;
    QSharedPointer<QTranslator> m_appTranslator;
    QSharedPointer<QTranslator> m_projectTranslator;
    QSharedPointer<QQmlComponent> m_globalComponent;
    QSharedPointer<QQuickItem> m_globalItem;
    gui::PageLoadWatch m_pageLoadWatch;
    QString m_shownLanguage; ///< the language the main view's texts were last translated to
};

} // namespace kvgui
