#pragma once
// One service (protocol endpoint) of a discovered server application, with what the discovery
// thread learned by talking to it. Read-only for QML: every property is constant.
#include "kvgui/Apps/UserProjectInfo.h"
#include "kvgui/UserProjectConfigLoader.h"

#include "kvprotocol/discovery/DiscoveryInfo.h"

#include <QObject>
#include <QQmlListProperty>
#include <QSharedPointer>
#include <QString>

#include <chrono>

namespace kvgui::apps {

class ServiceInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString wanTcpPort READ wanTcpPort CONSTANT FINAL)
    Q_PROPERTY(QString wanHostName READ wanHostName CONSTANT FINAL)
    Q_PROPERTY(QString tcpPort READ tcpPort CONSTANT FINAL)
    Q_PROPERTY(QString protocol READ protocol CONSTANT FINAL)
    Q_PROPERTY(QString protocolVersion READ protocolVersion CONSTANT FINAL)
    Q_PROPERTY(CredentialsStatus credentialsStatus READ credentialsStatus CONSTANT FINAL)
    Q_PROPERTY(QQmlListProperty<kvgui::apps::UserProjectInfo> userProjectInfos
               READ userProjectInfosProperty CONSTANT FINAL)
    Q_PROPERTY(kvgui::DescriptorProblem descriptorProblem READ descriptorProblem CONSTANT FINAL)

public:
    /// How the service took the profile's credentials.
    enum CredentialsStatus {
        CS_NOT_REQUIRED = 0,        ///< it answered the challenge without asking for a password
        CS_DENIED = 1,              ///< it refused the user name or password
        CS_GRANTED = 2,             ///< accepted (or no user name, and the request was not refused)
        CS_NO_READ_PERMISSIONS = 3, ///< the user is accepted but may not read variables
        CS_UNKNOWN = 4,             ///< not probed (another protocol, or not yet, or the probe failed)
    };
    Q_ENUM(CredentialsStatus)

    /// The steady clock of the last-seen times.
    using Clock = std::chrono::steady_clock;

    explicit ServiceInfo(QObject *parent = nullptr);
    /// Port, protocol and version of the record; CS_UNKNOWN, no WAN address, seen now.
    explicit ServiceInfo(const kvprotocol::v2::DiscoveryServiceInfo &record, QObject *parent = nullptr);
    ~ServiceInfo() override;

    QString wanTcpPort() const { return m_wanTcpPort; }
    QString wanHostName() const { return m_wanHostName; }
    QString tcpPort() const { return m_tcpPort; }
    QString protocol() const { return m_protocol; }
    QString protocolVersion() const { return m_protocolVersion; }
    CredentialsStatus credentialsStatus() const { return m_credentialsStatus; }
    QQmlListProperty<UserProjectInfo> userProjectInfosProperty();
    const UserProjectInfos &userProjectInfos() const { return m_userProjectInfos; }
    Clock::time_point lastSeen() const { return m_lastSeen; }
    /// Why the first of the service's project descriptors that did not arrive or was refused
    /// gave no projects; PROBLEM_NONE when every one was read.
    DescriptorProblem descriptorProblem() const { return m_descriptorProblem; }

    // Written by the thread that holds the record alone (see AppManager.h).
    void setCredentialsStatus(CredentialsStatus status) { m_credentialsStatus = status; }
    void setWanHostName(const QString &host) { m_wanHostName = host; }
    void setWanTcpPort(const QString &port) { m_wanTcpPort = port; }
    /// Takes the entries over; they stay owned by the application, not by the QML engine.
    void setUserProjectInfos(UserProjectInfos &&projects);
    void setLastSeen(Clock::time_point time) { m_lastSeen = time; }
    void setDescriptorProblem(const DescriptorProblem &problem) { m_descriptorProblem = problem; }

    /// Same protocol, version and port; strict also asks for the same credentials status and
    /// the same projects (by package URL). The WAN address never counts.
    bool isEqual(const ServiceInfo &other, bool strict) const;
    bool operator==(const ServiceInfo &other) const { return isEqual(other, false); }
    bool operator!=(const ServiceInfo &other) const { return !(*this == other); }

private:
    QString m_wanHostName;
    QString m_wanTcpPort;
    QString m_tcpPort;
    QString m_protocol;
    QString m_protocolVersion;
    UserProjectInfos m_userProjectInfos;
    CredentialsStatus m_credentialsStatus = CS_UNKNOWN;
    Clock::time_point m_lastSeen = Clock::now();
    DescriptorProblem m_descriptorProblem;
};

using ServiceInfoPtr = QSharedPointer<ServiceInfo>;
using ServiceInfos = QList<ServiceInfoPtr>;

/// A read-only QML list over a list of shared pointers that outlives the property.
template <typename T>
QQmlListProperty<T> readOnlyListProperty(QObject *owner, const QList<QSharedPointer<T>> *list)
{
    using List = QList<QSharedPointer<T>>;
    return QQmlListProperty<T>(
        owner, const_cast<List *>(list),
        [](QQmlListProperty<T> *property) { return static_cast<List *>(property->data)->size(); },
        [](QQmlListProperty<T> *property, qsizetype i) {
            const List &items = *static_cast<List *>(property->data);
            return i >= 0 && i < items.size() ? items.at(i).data() : nullptr;
        });
}

} // namespace kvgui::apps
