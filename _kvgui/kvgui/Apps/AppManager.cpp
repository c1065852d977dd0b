/*
 * Runs discovery cycles on a worker thread and turns their results into the GUI thread's
 * application list and selection. Slots copy the settings under settingsMutex, and each cycle
 * takes a snapshot of them. A cycle reads replies through a CycleBudget, probes the kvprotocol
 * services, consolidates the records, moves them to the manager's thread and emits updatedModel
 * for onUpdatedModel. start, stop and sleep coordinate the worker through m_stopped, wakeMutex and
 * the condition variable.
 */
#include "kvgui/Apps/AppManager.h"

#include "kvgui/Apps/CycleBudget.h"
#include "kvgui/Apps/ServiceProbe.h"
#include "kvgui/Property.h"
#include "kvgui/System.h"

#include "common/Log.h"
#include "common/Exception.h"
#include "common/helpers/Helpers.h"
#include "common/helpers/OutsideText.h"
#include "kvprotocol/discovery/DiscoveryClient.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QSet>
#include <QThread>

#include <system_error>

namespace kvgui::apps {

using common::Log;
using common::LogLevel;

namespace {

const QString loopbackAddress = QStringLiteral("127.0.0.1");

/// The records go to thread (the manager's) with the list, so that QML meets them in its own.
void handOver(const QList<AppInfoPtr> &list, QThread *thread)
{
    // QObject::moveToThread has to run in the objects' current thread, which is this discovery
    // thread that created them; applications, services and projects all move.
    for (const AppInfoPtr &app : list) {
        app->moveToThread(thread);
        for (const ServiceInfoPtr &service : app->serviceInfos()) {
            service->moveToThread(thread);
            for (const UserProjectInfoPtr &project : service->userProjectInfos())
                project->moveToThread(thread);
        }
    }
}

} // namespace

AppManager::AppManager(QObject *parent)
    : QObject(parent)
{
    Log(LogLevel::Debug) << "AppManager::AppManager()";
    // These models are members of the manager, so the JavaScript engine must never take them over
    // and delete them.
    for (QObject *model : {static_cast<QObject *>(&m_apps), static_cast<QObject *>(&m_appSrvcs),
                           static_cast<QObject *>(&m_srvcUpis)})
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    // A queued connection copies its argument through the meta-type system, so the type must be
    // registered before the first emit.
    qRegisterMetaType<AppInfosPtr>("kvgui::apps::AppInfosPtr");
    // Emitted from the worker, the signal runs onUpdatedModel later, in the manager's own thread.
    connect(this, &AppManager::updatedModel, this, &AppManager::onUpdatedModel, Qt::QueuedConnection);

    // The running application's profile, until profileConfigChanged tells which one is chosen.
    if (const auto *system = dynamic_cast<const System *>(QCoreApplication::instance())) {
        if (const QSharedPointer<profiles::ProfileConfig> profile = system->currentProfile())
            copyProfile(*profile);
    }
}

AppManager::~AppManager()
{
    Log(LogLevel::Debug) << "AppManager::~AppManager()";
    stop();
}

void AppManager::copyProfile(const profiles::ProfileConfig &profile)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    commTimeout = profile.kvServerCommunicationTimeout();
    discoveryTimeout = profile.discoveryCommunicationTimeout();
    userName = profile.kvServerUserName().toStdString();
    storedPassword = profile.kvServerEncryptedPassword().toStdString();
    discoveryQueryPort = profile.discoveryQueryPort().toStdString();
    discoveryResponsePort = profile.discoveryResponsePort().toStdString();
}

void AppManager::profileConfigChanged(const profiles::ProfileConfig *profile)
{
    if (profile)
        copyProfile(*profile);
    // The flag is set after the copy is complete, so a thread that reads it without the mutex only
    // sees true once the settings are there.
    std::lock_guard<std::mutex> lock(settingsMutex);
    haveProfile = profile != nullptr;
}

void AppManager::configChanged(const Config &config)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    language = config.currentLanguage().toStdString();
}

void AppManager::onUpdatedModel(AppInfosPtr appInfo)
{
    // The row is taken before the merge; if afterwards the row differs or holds another record of
    // the same application, the selection is redone. When the application is gone, rowOf gives -1,
    // at(-1) is null, and selectApplication(-1) clears everything.
    const int selectedRow = m_app ? m_apps.rowOf(*m_app) : -1;
    m_apps.updateModel(appInfo, false);
    if (m_app) {
        const int row = m_apps.rowOf(*m_app);
        if (row != selectedRow || m_apps.at(row) != m_app)
            selectApplication(row);
    }
    updateProperty(this, m_unanswered, m_apps.rowCount() == 0, &AppManager::unansweredChanged);
}

// ---------------------------------------------------------------------------------------------
// Selection, in the GUI thread

void AppManager::selectUserProject(int idx)
{
    const UserProjectInfos *projects = m_svc ? &m_svc->userProjectInfos() : nullptr;
    const bool valid = projects && idx >= 0 && idx < projects->size();
    m_upi = valid ? projects->at(idx) : UserProjectInfoPtr();
    if (valid) {
        emit upiChanged(m_upi.data());
        emit upiIdxChanged(idx);
    } else {
        emit upiIdxChanged(-1);
    }
}

void AppManager::selectService(int idx)
{
    m_upi.reset();
    emit upiChanged(nullptr);
    emit upiIdxChanged(-1);
    const ServiceInfos *services = m_app ? &m_app->serviceInfos() : nullptr;
    m_svc = services && idx >= 0 && idx < services->size() ? services->at(idx) : ServiceInfoPtr();
    m_srvcUpis.setService(m_svc);
    emit svcChanged(m_svc.data());
}

void AppManager::selectApplication(int idx)
{
    m_upi.reset();
    emit upiChanged(nullptr);
    emit upiIdxChanged(-1);
    // Clears the previous application's service first; the services model is then pointed at the
    // new application, so indexOf below searches its list.
    selectService(-1);
    m_app = m_apps.at(idx);
    m_srvcUpis.setService(m_svc);
    m_appSrvcs.setApp(m_app);
    if (m_app) {
        emit appChanged(m_app.data());
        emit appIdxChanged(idx);
    } else {
        emit appIdxChanged(-1);
    }
    if (m_app && m_app->bestService())
        selectService(m_appSrvcs.indexOf(m_app->bestService()));
}

void AppManager::clearApplications()
{
    // Unselects first, so that no selection refers to a record that the clear removes.
    selectApplication(-1);
    m_apps.updateModel(AppInfosPtr(), true);
}

// ---------------------------------------------------------------------------------------------
// The discovery thread

void AppManager::start()
{
    if (!m_stopped)
        return;
    updateProperty(this, m_unanswered, false, &AppManager::unansweredChanged);
    // Cleared before the thread starts, so that its loop does not exit at once; restored when the
    // thread cannot be made.
    m_stopped = false;
    try {
        worker = std::thread(&AppManager::discoveryThread, this);
    } catch (const std::system_error &e) {
        m_stopped = true;
        Log(LogLevel::Error) << "AppManager::start() cannot start the discovery thread: " << e.what();
    }
}

void AppManager::stop()
{
    if (m_stopped && !worker.joinable())
        return;
    {
        // Set under wakeMutex, so that a thread between checking the flag in wait_for and starting
        // to wait cannot miss the notification.
        std::lock_guard<std::mutex> lock(wakeMutex);
        m_stopped = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

bool AppManager::sleep()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    // The predicate's result is returned: true on stop, so sleep gives false when stopped and true
    // after a full pause.
    return !wake.wait_for(lock, pause, [this] { return m_stopped.load(); });
}

void AppManager::discoveryThread()
{
    Log(LogLevel::Debug) << "AppManager::thread() started";
    while (!m_stopped) {
        if (!haveProfile) {
            sleep();
            continue;
        }
        // A fresh list per cycle; the signal keeps its own reference, and the reset drops the
        // thread's before the next cycle.
        AppInfosPtr list = AppInfosPtr::create();
        static const std::string subject = "discovery cycle";
        try {
            runCycle(*list);
            // A cycle cut short by stop() is neither handed over nor logged as a failure.
            if (!m_stopped) {
                handOver(*list, QObject::thread());
                emit updatedModel(list);
                failures.recovered(subject, "AppManager: the discovery works again");
            }
        } catch (...) {
            if (!m_stopped) {
                // Any exception counts as a failed cycle; the failure log holds back its repeats
                // and reports recovery once.
                const std::string reason = common::helpers::shownText(common::currentFailureReason());
                failures.failed(subject, reason, "AppManager thread exception: " + reason);
            }
        }
        sleep();
        list.reset();
    }
    Log(LogLevel::Debug) << "AppManager::thread() finished";
}

void AppManager::runCycle(QList<AppInfoPtr> &list)
{
    CycleSettings settings;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        // A snapshot under the mutex, so a profile change in mid-cycle cannot mix old and new
        // settings.
        settings = {commTimeout,        discoveryTimeout,      userName, storedPassword,
                    discoveryQueryPort, discoveryResponsePort, language};
    }
    ProbeSettings probe;
    probe.commTimeoutMs = settings.commTimeout;
    probe.userName = settings.userName;
    if (!settings.userName.empty())
        probe.passwordHash = common::helpers::unscramblePassword(settings.storedPassword);
    probe.language = settings.language;
    // A new budget per cycle restarts every limit and warning flag; the probe settings point to it
    // only for this cycle.
    CycleBudget budget;
    budget.setFailureLog(&failures);
    probe.budget = &budget;
    probe.failures = &failures;

    kvprotocol::v2::DiscoveryClient client(settings.discoveryQueryPort, settings.discoveryResponsePort,
                                           settings.discoveryTimeout,
                                           kvprotocol::v2::DCF_REMAINING_TIME | kvprotocol::v2::DCF_ALL_INTERFACES);
    Log(LogLevel::DebugLo) << "AppManager::thread() start disocvery";
    bool full = false;
    // Called once per reply; returning false ends the discovery early, and the client is also
    // handed m_stopped.
    client.doDiscovery([this, &list, &full, &budget](kvprotocol::v2::DiscoveryInfo &&info) {
        using common::helpers::shownText;
        if (Log::getLevel() <= LogLevel::DebugLo)
            Log(LogLevel::DebugLo) << "AppManager::thread() discovered: " << shownText(info.ip) << ' '
                                   << shownText(info.name) << ' ' << shownText(info.type) << ' '
                                   << shownText(info.version) << ' ' << shownText(info.uid)
                                   << " services: " << info.services.size();
        // The budget may trim the reply's services in place and refuses repeated replies, so only
        // admitted replies become records.
        if (budget.admitReply(info))
            list.append(AppInfoPtr::create(info));
        // Checked after every reply: at 1000 records the callback returns false and the warning
        // below is logged.
        full = list.size() >= maxApplications;
        return !full && !m_stopped;
    }, &m_stopped);
    Log(LogLevel::DebugLo) << "AppManager::thread() disocvery finished";
    if (full)
        failures.failed("discovery replies", "too many", "AppManager::thread() " + std::to_string(maxApplications) +
                                                             " applications answered; further replies of this "
                                                             "discovery are ignored");

    for (const AppInfoPtr &app : std::as_const(list)) {
        for (const ServiceInfoPtr &service : app->serviceInfos()) {
            // Checked before each probe, so a stop returns without consolidating; the caller then
            // discards the list.
            if (m_stopped)
                return;
            if (service->protocol() == QLatin1String("kvprotocol"))
                probeService(app->ip(), *service, probe, m_stopped);
        }
    }
    consolidateDiscovered(list);
}

void AppManager::consolidateDiscovered(QList<AppInfoPtr> &apps)
{
    QSet<QString> onLoopback;
    for (const AppInfoPtr &app : std::as_const(apps)) {
        app->selectBestService();
        app->refreshLastSeen();
        if (app->ip() == loopbackAddress)
            onLoopback.insert(app->uid());
    }
    apps.removeIf([&onLoopback](const AppInfoPtr &app) {
        return app->ip() != loopbackAddress && onLoopback.contains(app->uid());
    });
}

} // namespace kvgui::apps
