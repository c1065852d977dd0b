#include "kvgui/System.h"

#include "kvgui/Config.h"
#include "kvgui/Connection.h"
#include "kvgui/Defs.h"
#include "kvgui/Lang/CheckedTranslator.h"
#include "kvgui/MainView.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/Recovery.h"
#include "kvgui/Report.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/Storage.h"

#include "common/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QTimer>
#include <QTranslator>

#include <sstream>
#include <stdexcept>

namespace kvgui {

namespace {

const QUrl rootPageUrl(QStringLiteral("qrc:///KvGUI/RootPage.qml"));

// A folder directly in the existing base directory; throws the plain runtime error that
// names what it is for.
void createFolder(const QString &path, const char *what)
{
    const QString folder = QDir::cleanPath(path);
    if (QFileInfo(folder).isDir() || QDir().mkdir(folder))
        return;
    const std::string message = std::string("unable to create ") + what + " directory: " + folder.toStdString();
    common::Log(common::LogLevel::Error) << message;
    throw std::runtime_error("System: " + message);
}

// The log setting named text, or fallback (with a warning) when text names none.
template <typename Setting>
Setting logSetting(const QString &text, const QString &fallback, const char *what)
{
    Setting value;
    try {
        std::istringstream(text.toStdString()) >> value;
    } catch (const std::exception &e) {
        common::Log(common::LogLevel::Warning)
            << "configured log " << what << " is unusable (" << common::failureReason(e) << "), using " << fallback.toStdString();
        std::istringstream(fallback.toStdString()) >> value;
    }
    return value;
}

// A page that the root page could not load, and why, as the user is told.
std::string notLoading(const QUrl &page)
{
    const QString path = page.toDisplayString(QUrl::PreferLocalFile);
    return path.toStdString() + (!page.isLocalFile() || QFileInfo::exists(path) ? " does not load" : " does not exist");
}

template <typename T>
QSharedPointer<T> deletedLater(T *object)
{
    return QSharedPointer<T>(object, &QObject::deleteLater);
}

// The end of the warning about a translation that was not loaded: the file that was refused
// and why, when one was found.
std::string refusal(const lang::CheckedTranslator &translator)
{
    return translator.problem().isEmpty() ? std::string() : ": " + translator.problem().toStdString();
}

} // namespace

System::System(int &argc, char **argv)
    : QGuiApplication(argc, argv)
    , m_storage(new Storage)
    , m_settingsNavigator(deletedLater(new SettingsNavigator))
{
    connect(&m_undoManager, &gui::UndoManager::beforeUrlChanged, this, &System::onBeforeUrlChanged);

    const QString configFilePath = getConfigFilePath();
    if (!createBaseDirectory())
        COMMON_THROW(KvGuiException, "unable to create directory " << getBaseDirectoryPath().toStdString());
    // Before anything is read: what a run ended halfway through a change left is settled. What
    // is large to delete goes in the background once the event loop runs, the window shown.
    QTimer::singleShot(0, this, [leftovers = recoverInterruptedChanges()] {
        safereplace::removeInBackground(leftovers);
    });
    m_config = Config::create(configFilePath);
    updateLogging();

    createFolder(getTempDirectoryPath(), "temporary");
    createFolder(getLanguagesDirectoryPath(), "language");
}

System::~System()
{
    // No line reaches the KvGUI object any more, and the connection's worker, whose signals
    // reach storage and the KvGUI object, is stopped and joined before those go.
    common::Log::setCallback({});
    m_globalItem.reset();
    m_globalComponent.reset();
    m_connection.reset();
    m_projectTranslator.reset();
    m_appTranslator.reset();
    m_mainView.reset();
    m_settingsNavigator.reset();
    // What was handed to deleteLater once the event loop had ended goes now.
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int System::exec()
{
    common::Log(common::LogLevel::Critical) << "kvgui version:          " << "5.0.0.0"
                                            << ", current path: " << QDir::currentPath().toStdString();
    m_mainView.reset(new MainView);
    connect(m_mainView->engine(), &QQmlEngine::quit, this, &QCoreApplication::quit);
    m_mainView->setResizeMode(QQuickView::SizeRootObjectToView);
    m_mainView->setSource(rootPageUrl);

    if (handleUserProject(true)) {
        m_undoManager.push(m_currentProfile->getMainProjectFileUrl(), QJSValue(), QJSValue());
        if (m_mainView->status() == QQuickView::Error || shownPageFailed()) {
            if (m_mainView->status() != QQuickView::Error)
                keepProjectProblem(m_currentProfile->getMainProjectFileUrl());
            showProfilesPageFor("the user project's main page " + notLoading(m_currentProfile->getMainProjectFileUrl()),
                                true);
        }
    } else {
        m_undoManager.push(m_config->currentLanguage().isEmpty() ? m_settingsNavigator->languageSettingsPage()
                                                                 : m_settingsNavigator->profilesManagementPage(),
                           QJSValue(), QJSValue());
    }
    // Once the root page has taken the page (it loads a local file at once).
    connect(&m_undoManager, &gui::UndoManager::sourceChanged, this, &System::onPageShown, Qt::QueuedConnection);
    m_mainView->showMaximizedWithin(QSize(int(m_config->wndWidth()), int(m_config->wndHeight())));
    return QGuiApplication::exec();
}

bool System::shownPageFailed() const
{
    // The root page shows the navigation's page with a Loader; it loads local files at once.
    QQuickItem *root = m_mainView->rootObject();
    if (!root)
        return true;
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
    for (const QQuickItem *item : items) {
        if (item->inherits("QQuickLoader") && item->property("source").toUrl() == m_undoManager.source()) {
            constexpr int loaderError = 3; // Loader.Error
            return item->property("status").toInt() == loaderError;
        }
    }
    return false;
}

void System::keepProjectProblem(const QUrl &page)
{
    if (!m_currentProfile || !m_mainView)
        return;
    // The engine keeps what it could not compile: this tells its errors again.
    const QQmlComponent check(m_mainView->engine(), page);
    m_currentProfile->setProjectProblem(gui::PageProblem::of(page, check.errors(), m_currentProfile->projectLocalDir()));
}

void System::showProfilesPageFor(const std::string &problem, bool reloadRootPage)
{
    reportProblem(problem + ", showing the profiles page");
    m_mainView->engine()->clearComponentCache();
    if (reloadRootPage)
        m_mainView->setSource(rootPageUrl);
    m_undoManager.clearStack();
    m_undoManager.push(m_settingsNavigator->profilesManagementPage(), QJSValue(), QJSValue());
}

void System::onPageShown(const QUrl &url)
{
    if (url.isEmpty() || url != m_undoManager.source() || m_settingsNavigator->isSettingsPage(url) ||
        !shownPageFailed())
        return;
    if (m_currentProfile && url == m_currentProfile->getMainProjectFileUrl())
        keepProjectProblem(url);
    showProfilesPageFor("the page " + notLoading(url), false);
}

bool System::handleUserProject(bool load)
{
    m_pageLoadWatch.stop();
    m_globalItem.reset();
    m_globalComponent.reset();
    m_connection.reset();
    m_currentProfile.reset();
    for (QSharedPointer<QTranslator> *translator : {&m_projectTranslator, &m_appTranslator}) {
        if (*translator) {
            removeTranslator(translator->data());
            translator->reset();
        }
    }
    updateLogging();

    const QString language = m_config->currentLanguage();
    installApplicationTranslator(language);
    // What stays on screen across pages (the root page) speaks the new language too.
    if (m_mainView && language != m_shownLanguage)
        m_mainView->engine()->retranslate();
    m_shownLanguage = language;
    if (!load)
        return true;

    const QString profileName = m_config->currentProfileName();
    if (profileName.isEmpty())
        return false;
    const std::string profile = "\"" + profileName.toStdString() + "\"";
    try {
        m_currentProfile = m_kvGui.profilesManager()->findProfile(profileName);
        if (!m_currentProfile) {
            reportProblem("the configured profile " + profile + " does not exist");
            return false;
        }
        loadUserProject(language);
        return true;
    } catch (const std::exception &e) {
        qDebug("%s error: %s", "handleUserProject", e.what());
        reportProblem("unable to load the user project of profile " + profile + ": " + common::failureReason(e));
    } catch (...) {
        qDebug("%s unknown error", "handleUserProject");
        reportProblem("unable to load the user project of profile " + profile + ": unknown error");
    }
    return false;
}

void System::loadUserProject(const QString &language)
{
    profiles::ProfileConfig &profile = *m_currentProfile;
    profile.loadProjectInfo(language);
    m_kvGui.profilesManager()->selectProfileByName(profile.name());

    m_connection.reset(new Connection(
        profile.kvServerHostName(), profile.kvServerPortNumber(), profile.kvServerCommunicationTimeout(),
        profile.kvServerCommunicationInterval(), profile.kvServerAppName(), profile.kvServerAppServiceName(),
        profile.kvServerAppServiceVersion(), profile.discoveryQueryPort(), profile.discoveryResponsePort(),
        profile.discoveryCommunicationTimeout(), profile.kvServerUserName(), profile.kvServerEncryptedPassword()));
    Connection *connection = m_connection.data();
    // Both sides live in the GUI thread: the connection's worker hands its reports to the
    // connection's thread itself, so nothing of a destroyed connection arrives afterwards.
    connect(m_storage.data(), &Storage::createdVariable, connection, &Connection::addedVariable);
    connect(m_storage.data(), &Storage::deletedVariable, connection, &Connection::removedVariable);
    connect(m_storage.data(), &Storage::changedVariable, connection, &Connection::changedVariable);
    connect(connection, &Connection::valuesReceived, m_storage.data(), &Storage::onReceivedValues);
    connect(connection, &Connection::communicationStatus, &m_kvGui, &KvGUI::communicationStatusChanged);
    connect(connection, &Connection::authorized, &m_kvGui, &KvGUI::onAuthorized);
    connect(connection, &Connection::accessGranted, &m_kvGui, &KvGUI::onAccessGranted);
    if (m_mainView)
        connect(connection, &Connection::deliveringChanged, m_mainView->frameHold(), &gui::FrameHold::setHeld);
    // Elements of the previous page that are not deleted yet unregister from this connection.
    for (const QString &name : m_storage->registeredNames())
        connection->addedVariable(name);

    installProjectTranslator(language);
    connection->start();
    if (m_mainView)
        m_pageLoadWatch.watch(m_mainView->engine(), profile.projectLocalDir());
    createGlobalItem();
    m_settingsNavigator->setUserProjectWasLoaded(true);
}

void System::installApplicationTranslator(const QString &language)
{
    const QString folder = QDir::cleanPath(getLanguagesDirectoryPath());
    if (!QFileInfo(folder).isDir() || language == QLatin1String("en") || language.isEmpty())
        return;
    auto *translator = new lang::CheckedTranslator;
    m_appTranslator = deletedLater<QTranslator>(translator);
    const std::string where = language.toStdString() + " in directory: " + folder.toStdString();
    if (!translator->loadChecked(language, folder)) {
        common::Log(common::LogLevel::Warning)
            << "unable to load translator for language: " << where << refusal(*translator);
        m_appTranslator.reset();
    } else if (!installTranslator(m_appTranslator.data())) {
        common::Log(common::LogLevel::Warning) << "unable to install translator for language: " << where;
        m_appTranslator.reset();
    }
}

void System::installProjectTranslator(const QString &language)
{
    auto *translator = new lang::CheckedTranslator;
    m_projectTranslator = deletedLater<QTranslator>(translator);
    const QString folder = m_currentProfile->projectLangDirectoryPath();
    const std::string where = language.toStdString() + " in directory: " + folder.toStdString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !translator->loadChecked(language, folder)) {
        common::Log(common::LogLevel::Warning)
            << "unable to load user project translator for language: " << where << refusal(*translator);
        m_projectTranslator.reset();
    } else if (!installTranslator(m_projectTranslator.data())) {
        common::Log(common::LogLevel::Warning) << "unable to install user project translator for language: " << where;
        m_projectTranslator.reset();
    } else {
        common::Log(common::LogLevel::Info)
            << "user project translator for language: " << where << " installed successfully";
    }
}

void System::createGlobalItem()
{
    const QString path = m_currentProfile->globalDataFilePath();
    if (!QFileInfo::exists(path))
        return;
    const QUrl url = m_currentProfile->globalDataFileUrl();
    // Told with the profile and on the project's page: the project is shown all the same.
    const auto keepProblem = [this, &url](const QList<QQmlError> &errors) {
        const gui::PageProblem problem = gui::PageProblem::of(url, errors, m_currentProfile->projectLocalDir());
        m_currentProfile->setProjectProblem(problem);
        m_pageLoadWatch.tell(problem);
    };
    m_globalComponent.reset(new QQmlComponent(m_mainView->engine(), url));
    if (m_globalComponent->status() != QQmlComponent::Ready) {
        common::Log(common::LogLevel::Warning) << m_globalComponent->errorString().toStdString();
        keepProblem(m_globalComponent->errors());
        m_globalComponent.reset();
        COMMON_THROW(KvGuiException, "unable to load user global data qml file " << path.toStdString());
    }
    QObject *object = m_globalComponent->create();
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        QQmlError notAnItem;
        notAnItem.setUrl(url);
        notAnItem.setDescription(QStringLiteral("its root object is not an Item"));
        keepProblem({notAnItem});
        m_globalComponent.reset();
        COMMON_THROW(KvGuiException, "user global data qml file " << path.toStdString() << " does not create an item");
    }
    m_globalItem.reset(item);
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    item->setParentItem(m_mainView->rootObject());
}

void System::updateLogging()
{
    const Config defaults;
    common::Log::setLevel(logSetting<common::LogLevel>(m_config->logLevel(), defaults.logLevel(), "level"));
    common::Log::setSink(logSetting<common::LogSink>(m_config->logSink(), defaults.logSink(), "sink"),
                         m_config->logParam().toStdString());
    // The line is shown in the GUI thread, whichever thread logged it; never in place, so a
    // line logged while a line is being shown waits its turn.
    KvGUI *kvGui = &m_kvGui;
    common::Log::setCallback([kvGui](common::LogLevel, const std::string &line) {
        QMetaObject::invokeMethod(
            kvGui, [kvGui, line] { kvGui->setLastLogMsg(line.c_str()); }, Qt::QueuedConnection);
    });
}

void System::onBeforeUrlChanged(const QUrl &from, const QUrl &to)
{
    m_settingsNavigator->enterPage(to);
    const bool entering = m_settingsNavigator->isSettingsPage(to);
    const bool leaving = m_settingsNavigator->isSettingsPage(from);
    if (!entering && !leaving)
        return;
    // Pages loaded from now on are read from disk again: the settings pages may have
    // downloaded a new project or language.
    if (m_mainView)
        m_mainView->engine()->clearComponentCache();
    try {
        handleUserProject(!entering);
    } catch (const std::exception &e) {
        common::Log(common::LogLevel::Error) << "page change: " << e.what();
    } catch (...) {
        common::Log(common::LogLevel::Error) << "page change: unknown error";
    }
}

} // namespace kvgui
