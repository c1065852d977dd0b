#pragma once
// Finds the server applications on the local network for the automatic profile configuration,
// and holds the user's choice of application, service and project.
#include "kvgui/Apps/AppInfo.h"
#include "kvgui/Apps/AppListModel.h"
#include "kvgui/Apps/ServicesListModel.h"
#include "kvgui/Apps/UserProjectListModel.h"
#include "kvgui/Config.h"
#include "kvgui/Profiles/ProfileConfig.h"

#include "common/helpers/FailureLog.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kvgui::apps {

/// While started, one discovery thread runs cycles: it broadcasts a discovery query with the
/// profile's ports and time-out, probes every announced "kvprotocol" service with the profile's
/// credentials (see ServiceProbe.h), keeps one record per application (the loopback address
/// wins over others of the same uid), and hands the cycle's list to the GUI thread, where the
/// application list merges it. Then it pauses for a second. Without a profile it only idles.
///
/// Each cycle uses the settings as they were at its start, so a profile or language change
/// counts from the next cycle on. A service that fails costs only its own probe. stop() (and
/// the destructor) end the thread promptly whatever the peers do: the flag ends the pause,
/// the discovery's wait, every wait of a probe's exchanges and descriptor downloads, and the
/// reading of the descriptors between two of them.
///
/// Everything but the thread runs in the GUI thread: construction, selection, the models and
/// destruction. The records of a cycle belong to the thread until updatedModel hands them over.
class AppManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(kvgui::apps::AppListModel *apps READ apps NOTIFY appsChanged FINAL)
    Q_PROPERTY(kvgui::apps::AppInfo *app READ app NOTIFY appChanged FINAL)
    Q_PROPERTY(kvgui::apps::ServiceInfo *svc READ svc NOTIFY svcChanged FINAL)
    Q_PROPERTY(kvgui::apps::ServicesListModel *appSrvcs READ appSrvcs NOTIFY appSrvcsChanged FINAL)
    Q_PROPERTY(kvgui::apps::UserProjectInfo *upi READ upi NOTIFY upiChanged FINAL)
    Q_PROPERTY(kvgui::apps::UserProjectListModel *srvcUpis READ srvcUpis NOTIFY srvcUpisChanged FINAL)
    /// True once a whole discovery cycle has ended with no server listed; false again when one
    /// is listed after a cycle, and when the discovery starts.
    Q_PROPERTY(bool unanswered READ unanswered NOTIFY unansweredChanged FINAL)

public:
    /// Applications read per discovery; later replies of the same discovery are ignored.
    static constexpr int maxApplications = 1000;
    /// The pause after each cycle, and the idle step without a profile.
    static constexpr std::chrono::seconds pause{1};

    /// Stopped, without a profile, nothing selected.
    explicit AppManager(QObject *parent = nullptr);
    /// Stops and joins the discovery thread.
    ~AppManager() override;

    AppListModel *apps() { return &m_apps; }
    AppInfo *app() const { return m_app.data(); }
    ServiceInfo *svc() const { return m_svc.data(); }
    ServicesListModel *appSrvcs() { return &m_appSrvcs; }
    UserProjectInfo *upi() const { return m_upi.data(); }
    UserProjectListModel *srvcUpis() { return &m_srvcUpis; }
    bool unanswered() const { return m_unanswered; }

    Q_INVOKABLE void selectApplication(int idx);
    Q_INVOKABLE void selectService(int idx);
    Q_INVOKABLE void selectUserProject(int idx);
    /// Unselects everything and empties the application list.
    Q_INVOKABLE void clearApplications();
    /// Ends the discovery thread; nothing when it is not running.
    Q_INVOKABLE void stop();
    /// Starts the discovery thread; nothing when it runs. When no thread can be made, the
    /// error is logged and the manager stays stopped.
    Q_INVOKABLE void start();

    /// Whether the discovery thread runs.
    bool isRunning() const { return !m_stopped; }

    /// The one log of the warnings that repeat from cycle to cycle (a failed cycle, a probe
    /// that fails, a descriptor refused or not downloaded): a new cause at once, its repeats
    /// held back for period (a minute by default), recovery told once (see FailureLog.h).
    void setFailureLogPeriod(std::chrono::milliseconds period) { failures.setPeriod(period); }

    /// Runs each application's best-service choice and stamps its last-seen time; of the
    /// applications of one uid answering from "127.0.0.1", only those are kept.
    static void consolidateDiscovered(QList<AppInfoPtr> &apps);

signals:
    void appsChanged(kvgui::apps::AppListModel *);
    void appChanged(kvgui::apps::AppInfo *);
    void appIdxChanged(int idx);
    void svcChanged(kvgui::apps::ServiceInfo *);
    void appSrvcsChanged(kvgui::apps::ServicesListModel *);
    void upiChanged(kvgui::apps::UserProjectInfo *);
    void upiIdxChanged(int idx);
    void srvcUpisChanged(kvgui::apps::UserProjectListModel *);
    void unansweredChanged(bool unanswered);
    /// Emitted by the discovery thread once per finished cycle.
    void updatedModel(kvgui::apps::AppInfosPtr appInfos);
    void clearModel();

public slots:
    /// Copies the profile's discovery, communication and credentials settings; a null
    /// profile keeps the copies and lets the thread idle.
    void profileConfigChanged(const kvgui::profiles::ProfileConfig *profile);
    void configChanged(const kvgui::Config &config);

private slots:
    /// Merges a cycle's result; the selection stays on its application while that is listed
    /// (following a newer record of it) and is cleared when it is no longer listed.
    void onUpdatedModel(kvgui::apps::AppInfosPtr appInfo);

private:
    /// What one cycle works with, copied under the settings mutex.
    struct CycleSettings {
        int commTimeout = 0;
        int discoveryTimeout = 0;
        std::string userName;
        std::string storedPassword;
        std::string discoveryQueryPort;
        std::string discoveryResponsePort;
        std::string language;
    };

    void copyProfile(const profiles::ProfileConfig &profile);
    void discoveryThread();
    void runCycle(QList<AppInfoPtr> &list);
    /// Sleeps for the pause or until stop(); false when stopped.
    bool sleep();

    // --- guarded by settingsMutex (haveProfile is also read without it) ---
    int commTimeout = 0;
    int discoveryTimeout = 0;
    std::atomic_bool haveProfile{false};
    std::mutex settingsMutex;
    std::string userName;
    std::string storedPassword;
    std::string discoveryQueryPort;
    std::string discoveryResponsePort;
    std::string language;

    // --- GUI thread only ---
    AppListModel m_apps;
    ServicesListModel m_appSrvcs;
    UserProjectListModel m_srvcUpis;
    bool m_unanswered = false;

    // --- the discovery thread's and its descriptor tasks' (thread-safe) ---
    common::helpers::FailureLog failures;

    // --- the discovery thread's flag and pause; worker started and joined by the GUI thread ---
    std::atomic_bool m_stopped{true};
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::thread worker;

    // --- GUI thread only: the selection ---
    AppInfoPtr m_app;
    ServiceInfoPtr m_svc;
    UserProjectInfoPtr m_upi;
};

} // namespace kvgui::apps
