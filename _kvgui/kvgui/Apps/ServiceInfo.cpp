/*
 * Builds a service from a discovery record, keeps the project entries read for it, and compares
 * two services. Port, protocol and version are copied from the record into QString; the entries
 * are marked for C++ ownership so the QML engine does not destroy them. isEqual compares the cheap
 * fields first and the project lists only when strict.
 */
#include "kvgui/Apps/ServiceInfo.h"

#include <QJSEngine>

#include <algorithm>

namespace kvgui::apps {

ServiceInfo::ServiceInfo(QObject *parent)
    : QObject(parent)
{
}

ServiceInfo::ServiceInfo(const kvprotocol::v2::DiscoveryServiceInfo &record, QObject *parent)
    : QObject(parent)
    , m_tcpPort(QString::fromStdString(record.tcpPort))
    , m_protocol(QString::fromStdString(record.protocol))
    , m_protocolVersion(QString::fromStdString(record.protocolVersion))
{
}

ServiceInfo::~ServiceInfo() = default;

QQmlListProperty<UserProjectInfo> ServiceInfo::userProjectInfosProperty()
{
    return readOnlyListProperty(this, &m_userProjectInfos);
}

void ServiceInfo::setUserProjectInfos(UserProjectInfos &&projects)
{
    m_userProjectInfos = std::move(projects);
    // The QML list hands out raw pointers, so without C++ ownership the engine could delete
    // objects the shared pointers still hold.
    for (const UserProjectInfoPtr &project : std::as_const(m_userProjectInfos))
        QJSEngine::setObjectOwnership(project.data(), QJSEngine::CppOwnership);
}

bool ServiceInfo::isEqual(const ServiceInfo &other, bool strict) const
{
    if (m_protocol != other.m_protocol || m_protocolVersion != other.m_protocolVersion ||
        m_tcpPort != other.m_tcpPort)
        return false;
    if (!strict)
        return true;
    if (m_credentialsStatus != other.m_credentialsStatus ||
        m_userProjectInfos.size() != other.m_userProjectInfos.size())
        return false;
    // Each entry must match an equal one in other, in any order; with equal sizes, [A,B] equals
    // [B,A].
    return std::all_of(m_userProjectInfos.cbegin(), m_userProjectInfos.cend(), [&other](const UserProjectInfoPtr &mine) {
        return std::any_of(other.m_userProjectInfos.cbegin(), other.m_userProjectInfos.cend(),
                           [&mine](const UserProjectInfoPtr &theirs) { return *mine == *theirs; });
    });
}

} // namespace kvgui::apps
