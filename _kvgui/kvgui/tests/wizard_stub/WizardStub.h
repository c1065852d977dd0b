#pragma once
// TEST STAND-IN, to be dropped when the application's own navigation, settings navigator and
// KvGUI object exist: the smallest objects that the wizard pages need from them, reached
// through the same attached-object names (KvGUI, Config, UndoManager, SettingsNavigator) and
// behaving as the application's do where the pages depend on it. The configuration and the
// profiles are the application's real classes.
#include "kvgui/Config.h"
#include "kvgui/Profiles/ProfilesManager.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QSharedPointer>
#include <QUrl>
#include <QtQml/qqml.h>

namespace kvgui::teststub {

class StubKvGui;
class StubUndoManager;
class StubSettingsNavigator;

/// The objects behind the attached objects, owned by the test.
struct Application {
    QSharedPointer<Config> config;
    StubKvGui *kvGui = nullptr;
    StubUndoManager *undoManager = nullptr;
    StubSettingsNavigator *settingsNavigator = nullptr;
};
/// What the attached objects hand out; set by the test before any page loads.
Application &application();

class StubKvGui : public QObject {
    Q_OBJECT
    QML_ATTACHED(StubKvGui)
    Q_PROPERTY(kvgui::profiles::ProfilesManager *profilesManager READ profilesManager NOTIFY profilesManagerChanged)
    Q_PROPERTY(bool fullScreenLocked READ fullScreenLocked CONSTANT)

public:
    enum MessageBoxMode { MESSAGEBOXMODE_YES_NO = 0, MESSAGEBOXMODE_OK = 1 };
    Q_ENUM(MessageBoxMode)

    using QObject::QObject;
    static StubKvGui *qmlAttachedProperties(QObject *);

    profiles::ProfilesManager *profilesManager();
    bool fullScreenLocked() const { return false; }
    /// Records the request; the application would delete profiles and languages and end.
    Q_INVOKABLE void resetApplication() { ++resetRequests; }
    /// Forgets the profiles manager; the next read loads the profiles from the disk again.
    void dropProfilesManager();

    int resetRequests = 0;

signals:
    void profilesManagerChanged(kvgui::profiles::ProfilesManager *);

private:
    QSharedPointer<profiles::ProfilesManager> manager;
};

/// The page navigation: push shows the page at once and remembers the way back with an undo
/// function; pop shows the remembered page first and then runs its undo function; popping the
/// last page would end the application, here it is counted.
class StubUndoManager : public QObject {
    Q_OBJECT
    QML_ATTACHED(StubUndoManager)
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY canPopChanged)

public:
    using QObject::QObject;
    static StubUndoManager *qmlAttachedProperties(QObject *);

    QUrl source() const { return current; }
    bool canPop() const { return !stack.isEmpty(); }
    void setSource(const QUrl &url);

    Q_INVOKABLE void push(const QUrl &url, const QJSValue &undoFun, const QJSValue &undoFunCtx);
    Q_INVOKABLE void pop();
    Q_INVOKABLE void clearStack();

    int exitRequests = 0;
    int failedUndos = 0;

signals:
    void sourceChanged(QUrl source);
    void canPopChanged(bool canPop);

private:
    struct Entry {
        QUrl previous;
        QJSValue undoFun;
        QJSValue undoFunCtx;
    };
    QUrl current;
    QList<Entry> stack;
};

class StubSettingsNavigator : public QObject {
    Q_OBJECT
    QML_ATTACHED(StubSettingsNavigator)
    Q_PROPERTY(bool autoStartDownloadingProject MEMBER autoStart NOTIFY autoStartDownloadingProjectChanged)
    Q_PROPERTY(bool userProjectWasLoaded MEMBER projectWasLoaded NOTIFY userProjectWasLoadedChanged)
    Q_PROPERTY(QUrl currentProfileAuthorizationPage READ currentProfileAuthorizationPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileAutoConfigPage READ currentProfileAutoConfigPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileManualConfigPage READ currentProfileManualConfigPage CONSTANT)
    Q_PROPERTY(QUrl currentProfileProjectUpdatePage READ currentProfileProjectUpdatePage CONSTANT)
    Q_PROPERTY(QUrl currentProfileSummaryPage READ currentProfileSummaryPage CONSTANT)
    Q_PROPERTY(QUrl languageSettingsPage READ languageSettingsPage CONSTANT)
    Q_PROPERTY(QUrl profilesManagementPage READ profilesManagementPage CONSTANT)
    Q_PROPERTY(QUrl applicationSettingsPage READ applicationSettingsPage CONSTANT)

public:
    using QObject::QObject;
    static StubSettingsNavigator *qmlAttachedProperties(QObject *);

    static QUrl page(const char *file) { return QUrl(QStringLiteral("qrc:///KvGUI/") + QLatin1String(file)); }
    static QUrl currentProfileAuthorizationPage() { return page("CurrentProfileAuthorizationWizardPage.qml"); }
    static QUrl currentProfileAutoConfigPage() { return page("CurrentProfileAutoConfigWizardPage.qml"); }
    static QUrl currentProfileManualConfigPage() { return page("CurrentProfileManualConfigWizardPage.qml"); }
    static QUrl currentProfileProjectUpdatePage() { return page("CurrentProfileProjectUpdateWizardPage.qml"); }
    static QUrl currentProfileSummaryPage() { return page("CurrentProfileSummaryWizardPage.qml"); }
    static QUrl languageSettingsPage() { return page("LanguageSettingsWizardPage.qml"); }
    static QUrl profilesManagementPage() { return page("ProfilesManagementWizardPage.qml"); }
    static QUrl applicationSettingsPage() { return page("AppSettingsWizardPage.qml"); }

    bool autoStart = false;
    bool projectWasLoaded = false;

signals:
    void autoStartDownloadingProjectChanged(bool);
    void userProjectWasLoadedChanged(bool);
};

/// Config as the pages see it: creatable, and its attached object is the application's.
class StubConfig : public Config {
    Q_OBJECT
    QML_ATTACHED(Config)

public:
    using Config::Config;
    static Config *qmlAttachedProperties(QObject *);
};

/// The empty input panel that stands for the virtual keyboard.
class StubInputPanel : public QQuickItem {
    Q_OBJECT

public:
    using QQuickItem::QQuickItem;
};

/// Registers the stand-ins beside the application's real types (after registerQmlTypes).
void registerStubTypes();

} // namespace kvgui::teststub
