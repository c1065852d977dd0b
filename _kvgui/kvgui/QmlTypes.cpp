/*
 * Makes the application's C++ types known to the QML engine: registerQmlTypes registers them in
 * one module, together with the meta-types of pointers that properties and queued signals carry.
 * The attached-property factories of several types hand QML the single instances that the System
 * application object holds, through attached(), which marks each as C++-owned so the engine never
 * deletes it. A FakeInputPanel takes the name InputPanel in a KvVirtualKeyboard module unless that
 * virtual keyboard is the input method.
 */
#include "kvgui/QmlTypes.h"

#include "kvgui/Config.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/Download/UserProjectDownloader.h"
#include "kvgui/Gui/FakeInputPanel.h"
#include "kvgui/Gui/PageLoadWatch.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Lang/LangInfo.h"
#include "kvgui/Lang/LangListModel.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfileListModel.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/UserProjectConfigLoader.h"
#include "kvgui/System.h"
#include "kvgui/Apps/AppInfo.h"
#include "kvgui/Apps/AppListModel.h"
#include "kvgui/Apps/AppManager.h"
#include "kvgui/Apps/ServiceInfo.h"
#include "kvgui/Apps/UserProjectInfo.h"
#include "kvgui/Apps/UserProjectListModel.h"
#include "kvgui/Variable.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaType>
#include <QtQml>

namespace kvgui {

namespace {

// The one version, 5.0, of every type registered in the application's module below.
constexpr int versionMajor = 5;
constexpr int versionMinor = 0;

template <typename T>
void registerCreatable(const char *uri, const char *qmlName)
{
    qmlRegisterType<T>(uri, versionMajor, versionMinor, qmlName);
}

// The two overloads let attached() take accessors of System that return a raw pointer or a shared
// pointer alike; the shared one only gives its data(), the pointer keeps ownership.
template <typename T>
T *rawPointer(T *object)
{
    return object;
}
template <typename T>
T *rawPointer(const QSharedPointer<T> &object)
{
    return object.data();
}

// The attached objects: the application's own instances, which stay the application's.
template <typename T, typename Accessor>
T *attached(Accessor accessor)
{
    // With no application object, or one that is not a System, the cast gives null and so does the
    // attached property.
    auto *system = dynamic_cast<System *>(QCoreApplication::instance());
    if (!system)
        return nullptr;
    T *object = rawPointer((system->*accessor)());
    // Marked as C++-owned, the instance is never collected by the JavaScript engine, however many
    // QML objects attach to it.
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace

// Each factory ignores the object it is attached to, so every attachee sees the same application
// instance.
KvGUI *KvGUI::qmlAttachedProperties(QObject *) { return attached<KvGUI>(&System::kvGui); }
Config *Config::qmlAttachedProperties(QObject *) { return attached<Config>(&System::config); }
SettingsNavigator *SettingsNavigator::qmlAttachedProperties(QObject *)
{
    return attached<SettingsNavigator>(&System::settingsNavigator);
}

namespace profiles {
ProfileConfig *ProfileConfig::qmlAttachedProperties(QObject *)
{
    return attached<ProfileConfig>(&System::currentProfile);
}
} // namespace profiles

namespace gui {
UndoManager *UndoManager::qmlAttachedProperties(QObject *) { return attached<UndoManager>(&System::undoManager); }
PageLoadWatch *PageLoadWatch::qmlAttachedProperties(QObject *)
{
    return attached<PageLoadWatch>(&System::pageLoadWatch);
}
} // namespace gui

// The attached factories look System up when QML first asks, not here, which is why registering
// before the application object exists works.
void registerQmlTypes(const char *uri, bool disableLog)
{
    // The sink is set before anything is registered, so nothing goes through common::Log for the
    // run; reportProblem still reaches standard error.
    if (disableLog)
        common::Log::setSink(common::LogSink::None, boost::none);

    // Every type is creatable in QML; they are registered in this order.
    registerCreatable<KvGUI>(uri, "KvGUI");
    registerCreatable<Config>(uri, "Config");
    // ProfileConfig is creatable as well as attached: the attached object is System's current
    // profile, a created one is a separate instance.
    registerCreatable<profiles::ProfileConfig>(uri, "ProfileConfig");
    registerCreatable<profiles::ProfilesManager>(uri, "ProfilesManager");
    registerCreatable<profiles::ProfileListModel>(uri, "ProfileListModel");
    registerCreatable<Variable>(uri, "Variable");
    registerCreatable<DownloadManager>(uri, "DownloadManager");
    registerCreatable<apps::ServiceInfo>(uri, "ServiceInfo");
    registerCreatable<apps::AppInfo>(uri, "AppInfo");
    registerCreatable<apps::AppManager>(uri, "AppManager");
    registerCreatable<apps::AppListModel>(uri, "AppListModel");
    registerCreatable<apps::UserProjectInfo>(uri, "UserProjectInfo");
    registerCreatable<apps::UserProjectListModel>(uri, "UserProjectListModel");
    registerCreatable<lang::LangManager>(uri, "LangManager");
    registerCreatable<lang::LangListModel>(uri, "LangListModel");
    registerCreatable<lang::LangInfo>(uri, "LangInfo");
    registerCreatable<UserProjectDownloader>(uri, "UserProjectDownloader");
    registerCreatable<SettingsNavigator>(uri, "SettingsNavigator");
    registerCreatable<gui::UndoManager>(uri, "UndoManager");
    // Its enumerators for the pages (DescriptorProblem.PROBLEM_NOT_XML); its values come from C++.
    qmlRegisterUncreatableMetaObject(DescriptorProblem::staticMetaObject, uri, versionMajor, versionMinor,
                                     "DescriptorProblem", QStringLiteral("read only: a descriptor's problem"));
    // The root page reads what did not load of the project through the attached object.
    qmlRegisterUncreatableType<gui::PageLoadWatch>(uri, versionMajor, versionMinor, "PageLoadWatch",
                                                   QStringLiteral("the application's own"));

    // The virtual keyboard module of that name brings its own input panel.
    if (qgetenv("QT_IM_MODULE") != "kvvirtualkeyboard")
        qmlRegisterType<gui::FakeInputPanel>("KvVirtualKeyboard", 1, 0, "InputPanel");

    // Meta-types of the pointers that properties and queued signals carry.
    qRegisterMetaType<QQmlListProperty<apps::ServiceInfo>>();
    // Each type is registered under the name given, the spelling that signatures naming it must
    // use for queued connections to find it.
    qRegisterMetaType<apps::AppInfosPtr>("kvgui::apps::AppInfosPtr");
    qRegisterMetaType<apps::AppManager *>("::kvgui::apps::AppManager*");
    qRegisterMetaType<lang::LangManager *>("::kvgui::lang::LangManager*");
    qRegisterMetaType<apps::UserProjectInfo *>("::kvgui::apps::UserProjectInfo*");
    qRegisterMetaType<profiles::ProfilesManager *>("::kvgui::profiles::ProfilesManager*");
    qRegisterMetaType<PackageExtractor::ExtractStatus>("::kvgui::PackageExtractor::ExtractStatus");
}

} // namespace kvgui
