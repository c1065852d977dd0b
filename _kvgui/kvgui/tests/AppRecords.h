#pragma once
// Discovery records made by hand, for the tests of the application records, models and manager.
#include "kvgui/Apps/AppInfo.h"

#include <QStringList>

#include <initializer_list>
#include <string>

namespace kvgui::testing {

/// One service: protocol, version, port and the status a probe gave it.
struct ServiceRecord {
    std::string protocol = "kvprotocol";
    std::string version = "1.0";
    std::string port = "4100";
    apps::ServiceInfo::CredentialsStatus status = apps::ServiceInfo::CS_GRANTED;
};

/// An application as one discovery reply gives it, with the services' statuses set.
inline apps::AppInfoPtr makeApp(const std::string &uid, const std::string &ip = "10.0.0.5",
                                std::initializer_list<ServiceRecord> services = {ServiceRecord()},
                                const std::string &version = "1.0.0.0")
{
    kvprotocol::v2::DiscoveryInfo record;
    record.name = "plant";
    record.type = "kvserver";
    record.version = version;
    record.uid = uid;
    record.ip = ip;
    for (const ServiceRecord &service : services)
        record.services.push_back({service.port, service.protocol, service.version, false});
    const auto app = apps::AppInfoPtr::create(record);
    auto given = services.begin();
    for (const apps::ServiceInfoPtr &service : app->serviceInfos())
        service->setCredentialsStatus((given++)->status);
    return app;
}

inline apps::AppInfosPtr listOf(std::initializer_list<apps::AppInfoPtr> apps)
{
    return apps::AppInfosPtr::create(apps);
}

/// Makes every service of app look last seen `age` ago.
inline void ageApp(const apps::AppInfo &app, std::chrono::seconds age)
{
    for (const apps::ServiceInfoPtr &service : app.serviceInfos())
        service->setLastSeen(apps::ServiceInfo::Clock::now() - age);
}

/// The uid of every row of the model, in order.
template <typename Model>
QStringList uids(const Model &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row), Model::UidRole).toString();
    return result;
}

} // namespace kvgui::testing
