/*
 * Turns one discovery reply into the record that QML reads: the reply's texts become strings and
 * each service record becomes a ServiceInfo. After construction, selectBestService fills
 * bestService and refreshLastSeen stamps every service. seenAfter reads those stamps back, which
 * is how the list model decides when an application has expired.
 */
#include "kvgui/Apps/AppInfo.h"

#include <algorithm>

namespace kvgui::apps {

AppInfo::AppInfo(QObject *parent)
    : QObject(parent)
{
}

AppInfo::AppInfo(const kvprotocol::v2::DiscoveryInfo &record, QObject *parent)
    : QObject(parent)
    , m_type(QString::fromStdString(record.type))
    , m_name(QString::fromStdString(record.name))
    , m_uid(QString::fromStdString(record.uid))
    , m_ip(QString::fromStdString(record.ip))
    , m_version(QString::fromStdString(record.version))
{
    // Services keep the record's order, which selectBestService relies on for its first-found
    // choices.
    m_serviceInfos.reserve(qsizetype(record.services.size()));
    for (const kvprotocol::v2::DiscoveryServiceInfo &service : record.services)
        m_serviceInfos.append(ServiceInfoPtr::create(service));
}

AppInfo::~AppInfo() = default;

QQmlListProperty<ServiceInfo> AppInfo::serviceInfosProperty()
{
    return readOnlyListProperty(this, &m_serviceInfos);
}

void AppInfo::selectBestService()
{
    // Starts from the first service; with no services the loop never runs and the best service
    // stays null.
    ServiceInfoPtr candidate = m_serviceInfos.isEmpty() ? ServiceInfoPtr() : m_serviceInfos.first();
    for (const ServiceInfoPtr &service : std::as_const(m_serviceInfos)) {
        const ServiceInfo::CredentialsStatus status = service->credentialsStatus();
        if (status == ServiceInfo::CS_GRANTED || status == ServiceInfo::CS_NOT_REQUIRED) {
            candidate = service;
            break;
        }
        // Statuses [denied, no read permissions, denied]: the first denied becomes the candidate,
        // no read permissions replaces it, and the last denied does not, since the candidate then
        // lacks read permissions.
        if (status == ServiceInfo::CS_NO_READ_PERMISSIONS ||
            (status == ServiceInfo::CS_DENIED &&
             candidate->credentialsStatus() != ServiceInfo::CS_NO_READ_PERMISSIONS))
            candidate = service;
    }
    m_bestService = candidate;
}

bool AppInfo::isEqual(const AppInfo &other, bool strict) const
{
    if (m_name != other.m_name || m_ip != other.m_ip || m_type != other.m_type || m_uid != other.m_uid ||
        m_serviceInfos.size() != other.m_serviceInfos.size())
        return false;
    // Membership per service, not a one-to-one pairing.
    return std::all_of(m_serviceInfos.cbegin(), m_serviceInfos.cend(), [&](const ServiceInfoPtr &mine) {
        return std::any_of(other.m_serviceInfos.cbegin(), other.m_serviceInfos.cend(),
                           [&](const ServiceInfoPtr &theirs) { return mine->isEqual(*theirs, strict); });
    });
}

void AppInfo::refreshLastSeen()
{
    const ServiceInfo::Clock::time_point now = ServiceInfo::Clock::now();
    for (const ServiceInfoPtr &service : std::as_const(m_serviceInfos))
        service->setLastSeen(now);
}

bool AppInfo::seenAfter(ServiceInfo::Clock::time_point time) const
{
    // Without services this is false, so an application that lists none is dropped at its first
    // expiry check.
    return std::any_of(m_serviceInfos.cbegin(), m_serviceInfos.cend(),
                       [time](const ServiceInfoPtr &service) { return service->lastSeen() > time; });
}

} // namespace kvgui::apps
