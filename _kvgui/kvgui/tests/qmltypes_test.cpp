// The application's types as QML sees them.
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfileListModel.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/UserProjectInfo.h"

#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

class QmlTypesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { base = std::make_unique<kvgui::testing::TemporaryBase>(); }
    void cleanupTestCase() { base.reset(); }

    void everyTypeIsCreatable_data()
    {
        QTest::addColumn<QByteArray>("import");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("className");
        const std::pair<const char *, const char *> types[] = {
            {"Config", "kvgui::Config"},
            {"ProfileConfig", "kvgui::profiles::ProfileConfig"},
            {"ProfilesManager", "kvgui::profiles::ProfilesManager"},
            {"ProfileListModel", "kvgui::profiles::ProfileListModel"},
            {"UserProjectInfo", "kvgui::apps::UserProjectInfo"},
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
        component.setData(import + "\n" + type + " {}\n", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(QByteArray(object->metaObject()->className()), className);
        QCOMPARE(object->parent(), nullptr);
    }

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
        component.setData(import + "\nConfig {}\n", QUrl());
        QVERIFY(component.isError());
    }

    void pointerMetaTypesHaveQualifiedNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("project entry") << QByteArray("::kvgui::apps::UserProjectInfo*")
                                       << QMetaType::fromType<kvgui::apps::UserProjectInfo *>().id();
        QTest::newRow("profile manager") << QByteArray("::kvgui::profiles::ProfilesManager*")
                                         << QMetaType::fromType<kvgui::profiles::ProfilesManager *>().id();
    }
    void pointerMetaTypesHaveQualifiedNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, id);
        QCOMPARE(QMetaType::fromName(name).id(), id);
    }

private:
    std::unique_ptr<kvgui::testing::TemporaryBase> base;
};

KVGUI_TEST_MAIN(QmlTypesTest)
#include "qmltypes_test.moc"
