#pragma once
// The application-wide object that QML reaches as the attached object KvGUI.
#include "kvgui/Apps/AppManager.h"
#include "kvgui/Connection.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/Profiles/ProfilesManager.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqml.h>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

namespace kvgui {

/// Shows the state of the server connection (counters, time stamps, status, a delayed alarm
/// and the authorization, read and write states), the version and the last log line; creates
/// the managers of the wizard pages on first use. GUI thread only: the connection's reports
/// arrive through queued connections, the log lines through queued calls.
class KvGUI : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastLogMsg READ lastLogMsg NOTIFY lastLogMsgChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(bool fullScreenLocked READ fullScreenLocked CONSTANT)
    Q_PROPERTY(uint numberOfCommunicationErrors READ numberOfCommunicationErrors NOTIFY
                   numberOfCommunicationErrorsChanged)
    Q_PROPERTY(uint numberOfCommunicationSuccesses READ numberOfCommunicationSuccesses NOTIFY
                   numberOfCommunicationSuccessesChanged)
    Q_PROPERTY(CommunicationStatus lastCommunicationStatus READ lastCommunicationStatus NOTIFY
                   lastCommunicationStatusChanged)
    Q_PROPERTY(QVariant lastCommunicationErrorDT READ lastCommunicationErrorDT NOTIFY
                   lastCommunicationErrorDTChanged)
    Q_PROPERTY(QVariant lastCommunicationSuccessDT READ lastCommunicationSuccessDT NOTIFY
                   lastCommunicationSuccessDTChanged)
    Q_PROPERTY(bool communicationAlarm READ communicationAlarm NOTIFY communicationAlarmChanged)
    Q_PROPERTY(uint alarmDelaySec READ alarmDelaySec WRITE setAlarmDelaySec NOTIFY alarmDelaySecChanged)
    Q_PROPERTY(kvgui::apps::AppManager *appManager READ appManager NOTIFY appMangerChanged)
    Q_PROPERTY(kvgui::lang::LangManager *langManager
               READ langManager NOTIFY langMangerChanged FINAL)
    Q_PROPERTY(kvgui::profiles::ProfilesManager *profilesManager READ profilesManager NOTIFY
                   profilesManagerChanged)
    Q_PROPERTY(AuthorizationStatus authorized READ authorized NOTIFY authorizedChanged)
    Q_PROPERTY(AuthorizationStatus canRead READ canRead NOTIFY canReadChanged)
    Q_PROPERTY(AuthorizationStatus canWrite READ canWrite NOTIFY canWriteChanged)

public:
    enum MessageBoxMode {
        MESSAGEBOXMODE_YES_NO = 0,
        MESSAGEBOXMODE_OK = 1,
    };
    Q_ENUM(MessageBoxMode)

    enum CommunicationStatus {
        COMMUNICATIONSTATUS_NOTREAD = 0,
        COMMUNICATIONSTATUS_SUCCESS = 1,
        COMMUNICATIONSTATUS_ERROR = 2,
    };
    Q_ENUM(CommunicationStatus)

    enum AuthorizationStatus {
        AUTHORIZATIONSTATUS_DENIED = 0,
        AUTHORIZATIONSTATUS_GRANTED = 1,
        AUTHORIZATIONSTATUS_NOT_KNOWN = 2,
    };
    Q_ENUM(AuthorizationStatus)

    /// The numbers of common::LogLevel.
    enum LogLevel {
        LOGLEVEL_TRACELO = 0,
        LOGLEVEL_TRACE = 1,
        LOGLEVEL_TRACEHI = 2,
        LOGLEVEL_DEBUGLO = 3,
        LOGLEVEL_DEBUG = 4,
        LOGLEVEL_DEBUGHI = 5,
        LOGLEVEL_INFO = 6,
        LOGLEVEL_NOTICE = 7,
        LOGLEVEL_WARNING = 8,
        LOGLEVEL_ERROR = 9,
        LOGLEVEL_CRITICAL = 10,
    };
    Q_ENUM(LogLevel)

    /// For QML pages; the application itself does not read it.
    enum View {
        VIEW_USER = 0,
        VIEW_LANGUAGE_MANAGEMENT = 1,
        VIEW_PROFILES_MANAGEMENT = 2,
        VIEW_PROJECT_UPDATE = 3,
        VIEW_APPLICATION_SETTINGS = 4,
        VIEW_AUTHORIZATION = 5,
    };
    Q_ENUM(View)

    explicit KvGUI(QObject *parent = nullptr);
    ~KvGUI() override;

    /// The application's own instance for QML (the attached object), or null outside it.
    static KvGUI *qmlAttachedProperties(QObject *);
    /// Whether the window mode is fixed (the settings page then cannot change it).
    static bool isFullScreenLocked() { return false; }
    /// The configuration's default full-screen flag.
    static bool defaultFullScreen() { return false; }

    QString lastLogMsg() const { return m_lastLogMsg; }
    QString version() const;
    bool fullScreenLocked() const { return isFullScreenLocked(); }
    uint numberOfCommunicationErrors() const { return m_numberOfCommunicationErrors; }
    uint numberOfCommunicationSuccesses() const { return m_numberOfCommunicationSuccesses; }
    CommunicationStatus lastCommunicationStatus() const { return m_lastCommunicationStatus; }
    QVariant lastCommunicationErrorDT() const { return QVariant(m_lastCommunicationErrorDT); }
    QVariant lastCommunicationSuccessDT() const { return QVariant(m_lastCommunicationSuccessDT); }
    bool communicationAlarm() const { return m_communicationAlarm; }
    uint alarmDelaySec() const { return m_alarmDelaySec; }
    AuthorizationStatus authorized() const { return m_authorized; }
    AuthorizationStatus canRead() const { return m_canRead; }
    AuthorizationStatus canWrite() const { return m_canWrite; }

    /// Created on first use, fed by the profiles manager's selected profile and by the
    /// configuration.
    apps::AppManager *appManager();
    /// Created (reading every profile) on first use.
    profiles::ProfilesManager *profilesManager();
    /// Created on first use; its cycles run while the language page is shown.
    lang::LangManager *langManager();

    void setAlarmDelaySec(uint delay);
    /// Shows text (UTF-8) as the last log line; a null text is ignored. GUI thread only.
    void setLastLogMsg(const char *text);

    /// Writes "(QML) " and msg to the common log at level ll.
    Q_INVOKABLE void log(kvgui::KvGUI::LogLevel ll, const QString &msg);
    /// Removes every profile and language, restores the default configuration and ends the
    /// application.
    Q_INVOKABLE void resetApplication();
    /// Whether a user project is loaded.
    Q_INVOKABLE bool isUserProfileLoaded() const;

signals:
    void lastLogMsgChanged(QString logmsg);
    void versionChanged(QString version);
    void numberOfCommunicationErrorsChanged(uint numberOfCommunicationErrors);
    void numberOfCommunicationSuccessesChanged(uint numberOfCommunicationSuccesses);
    void lastCommunicationStatusChanged(kvgui::KvGUI::CommunicationStatus lastCommunicationStatus);
    void lastCommunicationErrorDTChanged(QVariant dt);
    void communicationAlarmChanged(bool alarm);
    void lastCommunicationSuccessDTChanged(QVariant dt);
    void alarmDelaySecChanged(uint delay);
    void appMangerChanged(kvgui::apps::AppManager *);
    void profilesManagerChanged(kvgui::profiles::ProfilesManager *);
    void authorizedChanged(kvgui::KvGUI::AuthorizationStatus status);
    void canReadChanged(kvgui::KvGUI::AuthorizationStatus status);
    void canWriteChanged(kvgui::KvGUI::AuthorizationStatus status);
    // Spelled as the pages bind to it.
    void langMangerChanged(kvgui::lang::LangManager *);

public slots:
    /// The outcome of one exchange of the server connection.
    void communicationStatusChanged(kvgui::Connection::Operation op, bool success);
    void onAlarmTimer();
    void onAuthorized(bool authorized);
    void onAccessGranted(kvgui::Connection::Operation op, bool accessGranted);

private:
    static AuthorizationStatus toStatus(bool granted);
    /// Emits changed with the manager just made, from the event loop.
    template <typename Manager>
    void announceLater(const QSharedPointer<Manager> &held, void (KvGUI::*changed)(Manager *));
    void setLastCommunicationStatus(CommunicationStatus status);
    /// One more outcome of a kind: its counter, its time stamp, both signalled.
    void countOutcome(quint32 &count, QDateTime &stamp, void (KvGUI::*stampChanged)(QVariant),
                      void (KvGUI::*countChanged)(uint));

    QTimer alarmTimer;
    QString m_lastLogMsg;
    quint32 m_numberOfCommunicationErrors = 0;
    quint32 m_numberOfCommunicationSuccesses = 0;
    CommunicationStatus m_lastCommunicationStatus = COMMUNICATIONSTATUS_NOTREAD;
    QDateTime m_lastCommunicationErrorDT;
    QDateTime m_lastCommunicationSuccessDT;
    bool m_communicationAlarm = false;
    quint32 m_alarmDelaySec = 10;
    QSharedPointer<apps::AppManager> m_appManager;
    AuthorizationStatus m_authorized = AUTHORIZATIONSTATUS_NOT_KNOWN;
    AuthorizationStatus m_canRead = AUTHORIZATIONSTATUS_NOT_KNOWN;
    AuthorizationStatus m_canWrite = AUTHORIZATIONSTATUS_NOT_KNOWN;
    QSharedPointer<lang::LangManager> m_langManager;
    QSharedPointer<profiles::ProfilesManager> m_profilesManager;
};

} // namespace kvgui

QML_DECLARE_TYPEINFO(kvgui::KvGUI, QML_HAS_ATTACHED_PROPERTIES)
