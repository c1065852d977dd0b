#include "kvgui/QmlTypes.h"

#include "kvgui/Config.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfileListModel.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/UserProjectInfo.h"

#include "common/Log.h"

#include <QMetaType>
#include <QtQml>

namespace kvgui {

namespace {

constexpr int versionMajor = 5;
constexpr int versionMinor = 0;

template <typename T>
void registerCreatable(const char *uri, const char *qmlName)
{
    qmlRegisterType<T>(uri, versionMajor, versionMinor, qmlName);
}

} // namespace

void registerQmlTypes(const char *uri, bool disableLog)
{
    if (disableLog)
        common::Log::setSink(common::LogSink::None, boost::none);

    // Every type is creatable in QML; they are registered in this order.
    registerCreatable<Config>(uri, "Config");
    registerCreatable<profiles::ProfileConfig>(uri, "ProfileConfig");
    registerCreatable<profiles::ProfilesManager>(uri, "ProfilesManager");
    registerCreatable<profiles::ProfileListModel>(uri, "ProfileListModel");
    registerCreatable<apps::UserProjectInfo>(uri, "UserProjectInfo");

    // Meta-types of the pointers that properties and queued signals carry.
    qRegisterMetaType<apps::UserProjectInfo *>("::kvgui::apps::UserProjectInfo*");
    qRegisterMetaType<profiles::ProfilesManager *>("::kvgui::profiles::ProfilesManager*");
}

} // namespace kvgui
