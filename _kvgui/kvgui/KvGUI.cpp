/*
 * Implements the application-wide object: it counts successful and failed exchanges with the
 * server, raises the communication alarm when a failure is not followed by a success within
 * alarmDelaySec, and resets the authorization, read and write states on the first failure of a
 * series. The managers are made lazily on first read and kept in shared pointers; the application
 * and language managers are announced from the event loop. resetApplication releases them, deletes
 * their folders, restores and saves the configuration and ends the event loop.
 */
#include "kvgui/KvGUI.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Property.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QJSEngine>
#include <QPointer>

namespace kvgui {

namespace {

// Null whenever the running application object is not a System, as in tools and tests.
System *application()
{
    return dynamic_cast<System *>(QCoreApplication::instance());
}

// Gone at once, deleted in the background (what an exit cuts short, the next start deletes).
void removeDirectory(const QString &path)
{
    // A failure is only logged; the caller goes on.
    if (const boost::system::error_code failed = safereplace::discard(QDir::cleanPath(path).toStdString()))
        common::Log(common::LogLevel::Warning) << "can not remove " << path.toStdString() << ": " << failed.message();
}

} // namespace

KvGUI::KvGUI(QObject *parent)
    : QObject(parent)
{
    alarmTimer.setSingleShot(true);
    connect(&alarmTimer, &QTimer::timeout, this, &KvGUI::onAlarmTimer);
}

KvGUI::~KvGUI()
{
    alarmTimer.stop();
}

QString KvGUI::version() const
{
    return QString::asprintf("%d.%d.%d.%d", 5, 0, 0, 0);
}

// held refers to a member of this object, so it still exists when the timer fires; the QPointer
// catches a manager that was deleted, the comparison one that was replaced, for example after
// resetApplication and a new read.
template <typename Manager>
void KvGUI::announceLater(const QSharedPointer<Manager> &held, void (KvGUI::*changed)(Manager *))
{
    // A QML binding that made the manager by reading the property would otherwise see its own
    // read change the value (a binding loop). A manager released before then is not told.
    QTimer::singleShot(0, this, [this, &held, changed, made = QPointer<Manager>(held.data())] {
        if (made && made == held.data())
            emit(this->*changed)(made);
    });
}

apps::AppManager *KvGUI::appManager()
{
    if (!m_appManager) {
        m_appManager.reset(new apps::AppManager);
        apps::AppManager *manager = m_appManager.data();
        // CppOwnership keeps the JS garbage collector from deleting a manager that QML was handed.
        QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
        profiles::ProfilesManager *profiles = profilesManager();
        connect(profiles, &profiles::ProfilesManager::selectedProfileChanged, manager,
                &apps::AppManager::profileConfigChanged);
        // The manager is given the current profile and configuration at once, so it does not wait
        // for the first change signal.
        manager->profileConfigChanged(profiles->selectedProfile());
        if (System *system = application()) {
            if (const QSharedPointer<Config> config = system->config()) {
                connect(config.data(), &Config::configChanged, manager, &apps::AppManager::configChanged);
                manager->configChanged(*config);
            }
        }
        announceLater(m_appManager, &KvGUI::appMangerChanged);
    }
    return m_appManager.data();
}

profiles::ProfilesManager *KvGUI::profilesManager()
{
    if (!m_profilesManager) {
        m_profilesManager.reset(new profiles::ProfilesManager);
        QJSEngine::setObjectOwnership(m_profilesManager.data(), QJSEngine::CppOwnership);
        emit profilesManagerChanged(m_profilesManager.data());
    }
    return m_profilesManager.data();
}

lang::LangManager *KvGUI::langManager()
{
    if (!m_langManager) {
        m_langManager.reset(new lang::LangManager);
        QJSEngine::setObjectOwnership(m_langManager.data(), QJSEngine::CppOwnership);
        announceLater(m_langManager, &KvGUI::langMangerChanged);
    }
    return m_langManager.data();
}

// The new delay applies from the next failure on; an alarm timer already running keeps its
// interval.
void KvGUI::setAlarmDelaySec(uint delay)
{
    updateProperty(this, m_alarmDelaySec, quint32(delay), &KvGUI::alarmDelaySecChanged);
}

void KvGUI::setLastLogMsg(const char *text)
{
    if (!text)
        return;
    updateProperty(this, m_lastLogMsg, QString::fromUtf8(text), &KvGUI::lastLogMsgChanged);
}

void KvGUI::communicationStatusChanged(Connection::Operation, bool success)
{
    if (success) {
        countOutcome(m_numberOfCommunicationSuccesses, m_lastCommunicationSuccessDT,
                     &KvGUI::lastCommunicationSuccessDTChanged, &KvGUI::numberOfCommunicationSuccessesChanged);
        // A success following a success changes only the counter and time stamp.
        if (m_lastCommunicationStatus == COMMUNICATIONSTATUS_SUCCESS)
            return;
        // Ends a pending alarm or clears a raised one; after NOTREAD there is none to clear. The
        // authorization states are not restored here; onAuthorized and onAccessGranted set them.
        if (m_lastCommunicationStatus == COMMUNICATIONSTATUS_ERROR) {
            alarmTimer.stop();
            updateProperty(this, m_communicationAlarm, false, &KvGUI::communicationAlarmChanged);
        }
        setLastCommunicationStatus(COMMUNICATIONSTATUS_SUCCESS);
        return;
    }

    countOutcome(m_numberOfCommunicationErrors, m_lastCommunicationErrorDT, &KvGUI::lastCommunicationErrorDTChanged,
                 &KvGUI::numberOfCommunicationErrorsChanged);
    // Later failures of the same series neither restart the timer nor reset the rights: with a
    // delay of 10 s and failures at 0, 3 and 6 s the alarm rises at 10 s unless a success comes
    // first.
    if (m_lastCommunicationStatus == COMMUNICATIONSTATUS_ERROR)
        return;
    // The alarm rises when no success follows within the delay.
    alarmTimer.start(std::chrono::seconds(m_alarmDelaySec));
    // What the server allows is unknown until it answers again; said even when already so.
    for (auto [member, changed] : {std::make_pair(&m_authorized, &KvGUI::authorizedChanged),
                                   std::make_pair(&m_canRead, &KvGUI::canReadChanged),
                                   std::make_pair(&m_canWrite, &KvGUI::canWriteChanged)}) {
        *member = AUTHORIZATIONSTATUS_NOT_KNOWN;
        emit(this->*changed)(*member);
    }
    setLastCommunicationStatus(COMMUNICATIONSTATUS_ERROR);
}

void KvGUI::countOutcome(quint32 &count, QDateTime &stamp, void (KvGUI::*stampChanged)(QVariant),
                         void (KvGUI::*countChanged)(uint))
{
    ++count;
    stamp = QDateTime::currentDateTime();
    // The time stamp is signalled before the counter.
    emit(this->*stampChanged)(QVariant(stamp));
    emit(this->*countChanged)(count);
}

void KvGUI::setLastCommunicationStatus(CommunicationStatus status)
{
    m_lastCommunicationStatus = status;
    emit lastCommunicationStatusChanged(status);
}

void KvGUI::onAlarmTimer()
{
    updateProperty(this, m_communicationAlarm, true, &KvGUI::communicationAlarmChanged);
}

KvGUI::AuthorizationStatus KvGUI::toStatus(bool granted)
{
    return granted ? AUTHORIZATIONSTATUS_GRANTED : AUTHORIZATIONSTATUS_DENIED;
}

void KvGUI::onAuthorized(bool authorized)
{
    updateProperty(this, m_authorized, toStatus(authorized), &KvGUI::authorizedChanged);
}

void KvGUI::onAccessGranted(Connection::Operation op, bool accessGranted)
{
    switch (op) {
    // A description request and a read both report the right to read.
    case Connection::OPERATION_DESC:
    case Connection::OPERATION_GET:
        updateProperty(this, m_canRead, toStatus(accessGranted), &KvGUI::canReadChanged);
        break;
    case Connection::OPERATION_SET:
        updateProperty(this, m_canWrite, toStatus(accessGranted), &KvGUI::canWriteChanged);
        break;
    default:
        // The salt request of the credentials step says nothing about rights.
        break;
    }
}

void KvGUI::log(LogLevel ll, const QString &msg)
{
    // Works only while both enums keep the same numbers.
    common::Log(static_cast<common::LogLevel>(ll)) << "(QML) " << msg.toStdString();
}

void KvGUI::resetApplication()
{
    // The application manager stops its discovery thread when its last holder lets it go.
    m_appManager.reset();
    // Every manager is released and announced as null before its folder is deleted below.
    emit appMangerChanged(nullptr);
    m_profilesManager.reset();
    emit profilesManagerChanged(nullptr);
    m_langManager.reset();
    emit langMangerChanged(nullptr);

    removeDirectory(getProfilesDirectoryPath());
    removeDirectory(getLanguagesDirectoryPath());

    if (System *system = application()) {
        if (const QSharedPointer<Config> config = system->config()) {
            // The defaults are saved before the exit so that the next start reads them.
            config->reset();
            config->saveSettings();
        }
    }
    QCoreApplication::exit(0);
}

bool KvGUI::isUserProfileLoaded() const
{
    const System *system = application();
    return system && system->currentProfile();
}

} // namespace kvgui
