#pragma once
// One server application that answered a discovery query, with its services. Read-only for QML:
// every property is constant.
//
// The discovery thread builds a record per reply, completes it during its cycle (statuses, WAN
// address, projects, best service, last-seen time) and hands the cycle's list over as an
// AppInfosPtr; from then on only the GUI thread touches it (AppListModel renews last-seen times).
#include "kvgui/Apps/ServiceInfo.h"

#include "kvprotocol/discovery/DiscoveryInfo.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QQmlListProperty>
#include <QSharedPointer>
#include <QString>

namespace kvgui::apps {

class AppInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString type READ type CONSTANT FINAL)
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QString uid READ uid CONSTANT FINAL)
    Q_PROPERTY(QString ip READ ip CONSTANT FINAL)
    Q_PROPERTY(QString version READ version CONSTANT FINAL)
    Q_PROPERTY(kvgui::apps::ServiceInfo *bestService READ bestService CONSTANT FINAL)
    Q_PROPERTY(QQmlListProperty<kvgui::apps::ServiceInfo> serviceInfos READ serviceInfosProperty CONSTANT FINAL)

public:
    explicit AppInfo(QObject *parent = nullptr);
    /// The reply's texts and one service per service record, in record order; no best service.
    explicit AppInfo(const kvprotocol::v2::DiscoveryInfo &record, QObject *parent = nullptr);
    ~AppInfo() override;

    QString type() const { return m_type; }
    QString name() const { return m_name; }
    QString uid() const { return m_uid; }
    QString ip() const { return m_ip; }
    QString version() const { return m_version; }
    ServiceInfo *bestService() const { return m_bestService.data(); }
    QQmlListProperty<ServiceInfo> serviceInfosProperty();

    const ServiceInfos &serviceInfos() const { return m_serviceInfos; }
    ServiceInfoPtr bestServicePtr() const { return m_bestService; }

    /// The first service that is granted or needs no credentials; else the last one without
    /// read permissions; else the last denied one; else the first service (null without any).
    void selectBestService();
    /// Same name, address, type and uid (not version), as many services, and each service
    /// found in the other's list by ServiceInfo::isEqual with strict.
    bool isEqual(const AppInfo &other, bool strict) const;
    bool operator==(const AppInfo &other) const { return isEqual(other, false); }
    bool operator!=(const AppInfo &other) const { return !(*this == other); }
    /// Every service seen now (one reading of the clock).
    void refreshLastSeen();
    /// Whether a service was seen strictly later than time.
    bool seenAfter(ServiceInfo::Clock::time_point time) const;

private:
    QString m_type;
    QString m_name;
    QString m_uid;
    QString m_ip;
    QString m_version;
    ServiceInfoPtr m_bestService;
    ServiceInfos m_serviceInfos;
};

using AppInfoPtr = QSharedPointer<AppInfo>;
/// One discovery cycle's result, carried from the discovery thread to the GUI thread.
using AppInfosPtr = QSharedPointer<QList<AppInfoPtr>>;

} // namespace kvgui::apps

Q_DECLARE_METATYPE(kvgui::apps::AppInfosPtr)
