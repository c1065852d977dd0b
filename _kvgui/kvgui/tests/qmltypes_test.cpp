// The application's types as QML sees them.
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfileListModel.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/System.h"
#include "kvgui/Apps/AppManager.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/Apps/UserProjectInfo.h"
#include "kvgui/Variable.h"

#include <QGuiApplication>
#include <QMetaType>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

class QmlTypesTest : public QObject {
    Q_OBJECT

private slots:
    // One TemporaryBase lives from before the first test function to after the last, so every
    // component created in this class uses the same base directory; resetting it in
    // cleanupTestCase removes it before the runner returns.
    void initTestCase() { base = std::make_unique<kvgui::testing::TemporaryBase>(); }
    void cleanupTestCase() { base.reset(); }

    // Each QML type name is paired with the C++ class name its instance must report, and each pair
    // is added twice, once with the unversioned import and once with 5.0; the 19 pairs give 38
    // rows named like "Config, import KvGUI 5.0".
    void everyTypeIsCreatable_data()
    {
        QTest::addColumn<QByteArray>("import");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("className");
        const std::pair<const char *, const char *> types[] = {
            {"KvGUI", "kvgui::KvGUI"},
            {"Config", "kvgui::Config"},
            {"ProfileConfig", "kvgui::profiles::ProfileConfig"},
            {"ProfilesManager", "kvgui::profiles::ProfilesManager"},
            {"ProfileListModel", "kvgui::profiles::ProfileListModel"},
            {"Variable", "kvgui::Variable"},
            {"DownloadManager", "kvgui::DownloadManager"},
            {"ServiceInfo", "kvgui::apps::ServiceInfo"},
            {"AppInfo", "kvgui::apps::AppInfo"},
            {"AppManager", "kvgui::apps::AppManager"},
            {"AppListModel", "kvgui::apps::AppListModel"},
            {"UserProjectInfo", "kvgui::apps::UserProjectInfo"},
            {"UserProjectListModel", "kvgui::apps::UserProjectListModel"},
            {"LangManager", "kvgui::lang::LangManager"},
            {"LangListModel", "kvgui::lang::LangListModel"},
            {"LangInfo", "kvgui::lang::LangInfo"},
            {"UserProjectDownloader", "kvgui::UserProjectDownloader"},
            {"SettingsNavigator", "kvgui::SettingsNavigator"},
            {"UndoManager", "kvgui::gui::UndoManager"},
        };
        for (const auto &[type, className] : types) {
            for (const char *import : {"import KvGUI", "import KvGUI 5.0"})
                QTest::addRow("%s, %s", type, import) << QByteArray(import) << QByteArray(type) << QByteArray(className);
        }
    }
    void everyTypeIsCreatable()
    {
        QFETCH(QByteArray, import);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, className);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The document is the import line followed by an empty instance of the type, for example
        // "import KvGUI 5.0\nConfig {}\n"; the empty URL is used because the text comes from no
        // file.
        component.setData(import + "\n" + type + " {}\n", QUrl());
        // create() returns null when the document fails to build, and the unique_ptr owns the
        // result so it is deleted even when a later check fails.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Comparing the full class name catches a QML name that is registered against the wrong
        // C++ class.
        QCOMPARE(QByteArray(object->metaObject()->className()), className);
        // The object must come out without a parent, since the unique_ptr alone deletes it.
        QCOMPARE(object->parent(), nullptr);
    }

    // QML 6.4 assigns no 64-bit integer property: the limits of a download are numbers QML has.
    void downloadLimitsAreSetFromQml()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // maxBytes is also read in a JavaScript expression and written from a function: 64 * 1024
        // * 1024 * 1024 is 68719476736, beyond the 32-bit int range, so QML holds it as a number.
        component.setData("import KvGUI\nDownloadManager {\n  maxBytes: 1000\n  timeout: 5\n  deadline: 60\n"
                          "  property real doubled: maxBytes * 2\n  function raise() { maxBytes = 64 * 1024 * 1024 * 1024 }\n}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The cast gives access to the C++ getters, so the values QML assigned can be compared on
        // the C++ side.
        auto *manager = qobject_cast<kvgui::DownloadManager *>(object.get());
        QCOMPARE(manager->maxBytes(), 1000.0);
        QCOMPARE(manager->timeout(), 5);
        QCOMPARE(manager->deadline(), 60);
        QCOMPARE(object->property("doubled").toDouble(), 2000.0);
        QMetaObject::invokeMethod(object.get(), "raise");
        // qint64(64) << 30 equals 64 * 1024 * 1024 * 1024, so the whole value must arrive without
        // being cut to 32 bits.
        QCOMPARE(manager->maxBytes(), double(qint64(64) << 30));
    }

    // These rows cover a minor version above 5.0, a major version above it and one below it; only
    // 5.0 and the unversioned import may resolve.
    void noOtherVersionExists_data()
    {
        QTest::addColumn<QByteArray>("import");
        QTest::newRow("5.1") << QByteArray("import KvGUI 5.1");
        QTest::newRow("6.0") << QByteArray("import KvGUI 6.0");
        QTest::newRow("4.0") << QByteArray("import KvGUI 4.0");
    }
    void noOtherVersionExists()
    {
        QFETCH(QByteArray, import);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // setData compiles the text at once, so an import that does not resolve already shows in
        // isError() without calling create().
        component.setData(import + "\nConfig {}\n", QUrl());
        QVERIFY(component.isError());
    }

    // Each row pairs the text a lookup by name must accept with the id registered for the C++
    // type; the pointer names start with "::", while the AppInfosPtr alias does not.
    void pointerMetaTypesHaveQualifiedNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("application manager") << QByteArray("::kvgui::apps::AppManager*")
                                             << QMetaType::fromType<kvgui::apps::AppManager *>().id();
        QTest::newRow("discovery result") << QByteArray("kvgui::apps::AppInfosPtr")
                                          << QMetaType::fromType<kvgui::apps::AppInfosPtr>().id();
        QTest::newRow("project entry") << QByteArray("::kvgui::apps::UserProjectInfo*")
                                       << QMetaType::fromType<kvgui::apps::UserProjectInfo *>().id();
        QTest::newRow("language manager") << QByteArray("::kvgui::lang::LangManager*")
                                          << QMetaType::fromType<kvgui::lang::LangManager *>().id();
        QTest::newRow("profile manager") << QByteArray("::kvgui::profiles::ProfilesManager*")
                                         << QMetaType::fromType<kvgui::profiles::ProfilesManager *>().id();
        QTest::newRow("extraction result") << QByteArray("::kvgui::PackageExtractor::ExtractStatus")
                                           << QMetaType::fromType<kvgui::PackageExtractor::ExtractStatus>().id();
    }
    void pointerMetaTypesHaveQualifiedNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, id);
        // An unknown name gives an invalid QMetaType whose id is 0, which matches no registered
        // type, so the row fails.
        QCOMPARE(QMetaType::fromName(name).id(), id);
    }

    void attachedObjectsAreNullOutsideTheApplication()
    {
        // The checks below are about a process whose application object is not a kvgui::System,
        // which is true of this test binary.
        QVERIFY(!dynamic_cast<kvgui::System *>(QCoreApplication::instance()));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Each property reads one member through the attached form TypeName.member, one for each
        // type that provides attached properties.
        component.setData("import QtQml\nimport KvGUI 5.0\nQtObject {\n"
                          "  property var kvGui: KvGUI.version\n"
                          "  property var config: Config.logLevel\n"
                          "  property var profile: ProfileConfig.name\n"
                          "  property var navigator: SettingsNavigator.profilesManagementPage\n"
                          "  property var undoManager: UndoManager.source\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Each read must leave its var property holding no valid value, and the property's name
        // becomes the failure message.
        for (const char *property : {"kvGui", "config", "profile", "navigator", "undoManager"})
            QVERIFY2(!object->property(property).isValid(), property);
        // The providers are also called directly; the unary + turns each capture-less lambda into
        // a plain function pointer, so all five fit one initializer list of a single type, and
        // each must return null for an object created outside the application.
        for (QObject *(*provider)(QObject *) : {
                 +[](QObject *o) -> QObject * { return kvgui::KvGUI::qmlAttachedProperties(o); },
                 +[](QObject *o) -> QObject * { return kvgui::Config::qmlAttachedProperties(o); },
                 +[](QObject *o) -> QObject * { return kvgui::profiles::ProfileConfig::qmlAttachedProperties(o); },
                 +[](QObject *o) -> QObject * { return kvgui::SettingsNavigator::qmlAttachedProperties(o); },
                 +[](QObject *o) -> QObject * { return kvgui::gui::UndoManager::qmlAttachedProperties(o); },
             })
            QCOMPARE(provider(object.get()), nullptr);
    }

    // Expected values are written as numbers, so a renumbered enumerator fails as well as a
    // missing one.
    void enumerationsAreReadThroughTheTypeName_data()
    {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<int>("value");
        QTest::newRow("status") << QByteArray("KvGUI.COMMUNICATIONSTATUS_ERROR") << 2;
        QTest::newRow("authorization") << QByteArray("KvGUI.AUTHORIZATIONSTATUS_NOT_KNOWN") << 2;
        QTest::newRow("message box") << QByteArray("KvGUI.MESSAGEBOXMODE_OK") << 1;
        QTest::newRow("log level") << QByteArray("KvGUI.LOGLEVEL_CRITICAL") << 10;
        QTest::newRow("view") << QByteArray("KvGUI.VIEW_AUTHORIZATION") << 5;
        QTest::newRow("variable state") << QByteArray("Variable.STATE_DIRTY") << 1;
    }
    void enumerationsAreReadThroughTheTypeName()
    {
        QFETCH(QByteArray, expression);
        QFETCH(int, value);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Binding to a property of type int makes the enumerator arrive as its integer value.
        component.setData("import QtQml\nimport KvGUI\nQtObject { property int value: " + expression + " }\n", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("value").toInt(), value);
    }

    // The name recorded for each enum metatype must include the namespace and the enclosing class,
    // not only the enum's own name.
    void enumerationsHaveQualifiedMetaTypeNames()
    {
        QCOMPARE(QByteArray(QMetaType::fromType<kvgui::KvGUI::CommunicationStatus>().name()),
                 QByteArray("kvgui::KvGUI::CommunicationStatus"));
        QCOMPARE(QByteArray(QMetaType::fromType<kvgui::KvGUI::AuthorizationStatus>().name()),
                 QByteArray("kvgui::KvGUI::AuthorizationStatus"));
    }

    // The registration reads QT_IM_MODULE once, so each case runs in a process of its own.
    void inputPanelUnlessTheVirtualKeyboardModuleIsSelected_data()
    {
        // Only the exact lower-case "kvvirtualkeyboard" takes the panel away; unset, empty,
        // another module's name and a different letter case all keep it.
        QTest::addColumn<QByteArray>("imModule");
        QTest::addColumn<bool>("offered");
        QTest::newRow("unset") << QByteArray() << true;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("another module") << QByteArray("qtvirtualkeyboard") << true;
        QTest::newRow("other letter case") << QByteArray("KvVirtualKeyboard") << true;
        QTest::newRow("the virtual keyboard") << QByteArray("kvvirtualkeyboard") << false;
    }
    void inputPanelUnlessTheVirtualKeyboardModuleIsSelected()
    {
        QFETCH(QByteArray, imModule);
        QFETCH(bool, offered);
        // The child starts from this process's environment; KVGUI_INPUT_PANEL_PROBE makes its main
        // run the probe instead of the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVGUI_INPUT_PANEL_PROBE", "1");
        // A null QByteArray stands for unset, so the variable is removed, while the "empty" row
        // sets it to an empty string.
        if (imModule.isNull())
            env.remove("QT_IM_MODULE");
        else
            env.insert("QT_IM_MODULE", QString::fromLatin1(imModule));
        QProcess probe;
        probe.setProcessEnvironment(env);
        // The test binary starts itself with no arguments, so the probe registers the types fresh
        // and reads QT_IM_MODULE as set here.
        probe.start(QCoreApplication::applicationFilePath(), {});
        // waitForFinished returns false when the process does not start or does not finish within
        // 30 seconds.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        // 0 means a FakeInputPanel was created and 3 that no InputPanel could be made; 4, any
        // other class, matches neither expectation.
        QCOMPARE(probe.exitCode(), offered ? 0 : 3);
    }

private:
    std::unique_ptr<kvgui::testing::TemporaryBase> base;
};

namespace {

// In a process of its own: whether import KvVirtualKeyboard 1.0 offers an InputPanel item
// (0), or not (3).
int probeInputPanel(int argc, char **argv)
{
    // The types are registered before the QGuiApplication exists, and the engine below then
    // resolves the KvVirtualKeyboard import against them.
    kvgui::registerQmlTypes("KvGUI", true);
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import KvVirtualKeyboard 1.0\nInputPanel {}\n", QUrl());
    std::unique_ptr<QObject> panel(component.create());
    if (!panel)
        return 3;
    // A panel that was created but is of another class is told apart from a missing one by a
    // separate exit code.
    return panel->inherits("kvgui::gui::FakeInputPanel") ? 0 : 4;
}

} // namespace

int main(int argc, char **argv)
{
    // With the probe variable set, the binary acts as the child started by
    // inputPanelUnlessTheVirtualKeyboardModuleIsSelected and runs no test.
    if (qEnvironmentVariableIsSet("KVGUI_INPUT_PANEL_PROBE"))
        return probeInputPanel(argc, argv);
    QmlTypesTest tests;
    return kvgui::testing::runTests(argc, argv, tests);
}
#include "qmltypes_test.moc"
