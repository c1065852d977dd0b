// The demonstration project as a user runs it: put into a profile's project folder as a project
// package would leave it, loaded by the application itself and shown in its main view, against
// the stand-in kv-server on loopback serving the demonstration table.
//
// The test functions run inside the application's event loop (see main()), so what they see is
// what the running application shows: its navigation, its connection, its translators.
#include "DemoStation.h"
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <iostream>
#include <memory>

using kvgui::KvGUI;
using kvgui::System;
using kvgui::Variable;

namespace {

const QString profileName = QStringLiteral("Pump Station");
const QString shotDir = QStringLiteral(DEMO_SHOT_DIR);

const QStringList projectVariables = {
    "kvmanager.dt.second", "kvmanager.dt.minute", "kvmanager.dt.hour",
    "Simulation.Pump.demand.out.value", "Simulation.Pump.enabled", "Simulation.Pump.hysteresis",
    "Simulation.Pump.inertia", "Simulation.Pump.out.value", "Simulation.Pump.out.max",
    "Simulation.Pump.out.min", "Simulation.Pump.resistance", "Simulation.Pump.src.active",
    "Simulation.Pump.src.power"};

// The project entry of the profile's descriptor, as the profile page shows it.
const char descriptor[] = "<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">\n"
                          "  <KvGuiProject Name=\"Demo Project\" PackageUrl=\"http://127.0.0.1:9/demo.zip\""
                          " Version=\"1.0.2.0\" Author=\"Korvel\" CreationDT=\"2024-05-02 14:30:00\"/>\n"
                          "</KvGuiProjects>\n";

// The demonstration table with every variable writable, so that the test can stand for the
// server's own logic (another client of the server) and change what the pump station shows.
QJsonObject demoTable()
{
    return kvgui::testing::writableDemoTable(QStringLiteral(DEMO_TABLE));
}

QString tableValue(const QString &name)
{
    for (const QJsonValue entry : demoTable().value("variables").toArray())
        if (entry["name"].toString() == name)
            return entry["value"].toVariant().toString();
    return {};
}

bool put(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool copy(const QString &from, const QString &to)
{
    QFile file(from);
    return file.open(QIODevice::ReadOnly) && put(to, file.readAll());
}

QString projectFolder()
{
    return kvgui::testing::profileFolder(profileName) + "/qml";
}

// The configuration, the profile "Pump Station" pointing at the server, its descriptor and the
// demonstration project as a package unpacks it (pages and the project's translation), and the
// application's own Polish translation.
bool installProfile(const std::string &port)
{
    const QString profile = kvgui::testing::profileFolder(profileName);
    const QByteArray config = QStringLiteral("import KvGUI\n\nConfig {\n  logLevel: \"Info\"\n  logSink: \"File\"\n"
                                             "  logParam: \"%1\"\n  currentProfileName: \"%2\"\n"
                                             "  currentLanguage: \"en\"\n"
                                             // The language page fetches nothing from outside.
                                             "  languagesPackageRemoteUrl: \"http://127.0.0.1:9/lang.zip\"\n}\n")
                                  .arg(kvgui::getBaseDirectoryPath() + "/kvgui.log", profileName)
                                  .toUtf8();
    const QByteArray profileFile = QStringLiteral("import KvGUI\n\nProfileConfig {\n"
                                                  "  kvServerHostName: \"127.0.0.1\"\n"
                                                  "  kvServerPortNumber: \"%1\"\n"
                                                  "  kvServerCommunicationInterval: 50\n"
                                                  "  kvServerCommunicationTimeout: 1000\n"
                                                  "  projectDescFileUrl: \"http://127.0.0.1:9/projdesc.xml\"\n"
                                                  "  selectedProjectName: \"Demo Project\"\n"
                                                  "  discoveryQueryPort: \"\"\n  discoveryResponsePort: \"\"\n"
                                                  "  discoveryCommunicationTimeout: 0\n}\n")
                                       .arg(QString::fromStdString(port))
                                       .toUtf8();
    bool done = put(kvgui::getConfigFilePath(), config) && put(profile + "/profcfg.qml", profileFile) &&
                put(profile + "/projdesc.xml", descriptor);
    done = done && kvgui::testing::copyDemoProject(QStringLiteral(DEMO_QML_DIR), projectFolder());
    return done && copy(QStringLiteral(DEMO_POLISH_QM), projectFolder() + "/lang/pl_PL.qm") &&
           copy(QStringLiteral(APP_POLISH_QM), kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm");
}

System &app()
{
    return *dynamic_cast<System *>(QCoreApplication::instance());
}

KvGUI *kvGui()
{
    return app().kvGui();
}

QQuickView *view()
{
    return kvgui::testing::mainView();
}

// The item that the root page shows: the project's main page, or a built-in page.
QQuickItem *shownItem()
{
    QQuickView *mainView = view();
    QQuickItem *loader = mainView && mainView->rootObject()
                             ? mainView->rootObject()->findChild<QQuickItem *>("pageLoader", Qt::FindDirectChildrenOnly)
                             : nullptr;
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

bool projectShown()
{
    return app().undoManager()->source() == app().currentProfile()->getMainProjectFileUrl();
}

// The project's main page, or null while a built-in page is shown.
QQuickItem *project()
{
    return app().currentProfile() && projectShown() ? shownItem() : nullptr;
}

QQuickItem *projectLoader()
{
    QQuickItem *root = project();
    return root ? root->findChild<QQuickItem *>("pageLoader", Qt::FindDirectChildrenOnly) : nullptr;
}

// The page of the project that its main page shows.
QQuickItem *page()
{
    QQuickItem *loader = projectLoader();
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

QString pageFile()
{
    QQuickItem *loader = projectLoader();
    return loader ? loader->property("source").toUrl().fileName() : QString();
}

// The project's global object: the item below the root page that is neither its loader nor its
// input panel.
QQuickItem *globalItem()
{
    for (QQuickItem *item : view()->rootObject()->childItems())
        if (item->objectName() != QLatin1String("pageLoader") && item->objectName() != QLatin1String("inputPanel"))
            return item;
    return nullptr;
}

// Every Variable of the main page and of the global object, once each holds the server's value.
QList<Variable *> synchronizedVariables()
{
    QQuickItem *root = project();
    QQuickItem *global = root ? globalItem() : nullptr;
    if (!global)
        return {};
    const QList<Variable *> variables = root->findChildren<Variable *>(QString(), Qt::FindDirectChildrenOnly) +
                                        global->findChildren<Variable *>(QString(), Qt::FindDirectChildrenOnly);
    for (const Variable *variable : variables)
        if (variable->state() != Variable::STATE_SYNCHRONIZED)
            return {};
    return variables;
}

bool projectRunning()
{
    return !synchronizedVariables().isEmpty();
}

} // namespace

class DemoProjectTest : public QObject {
    Q_OBJECT

public:
    explicit DemoProjectTest(std::unique_ptr<kvtest::KvServerSim> &server)
        : server(server)
    {
    }

private:
    std::unique_ptr<kvtest::KvServerSim> &server;

    std::vector<kvgui::testing::Request> requests() const { return kvgui::testing::requests(*server); }

    // The writes ("name=value") of the requests from index first on.
    QStringList writesFrom(size_t first) const
    {
        const std::vector<kvgui::testing::Request> all = requests();
        QStringList writes;
        for (size_t i = first; i < all.size(); ++i)
            for (const auto &[name, expressions] : all[i].commands)
                if (name == QLatin1String("set"))
                    writes << expressions;
        return writes;
    }

    // Lets the client ask the server a few more times.
    bool waitForRequests(size_t count) const
    {
        const size_t first = requests().size();
        return QTest::qWaitFor([&] { return requests().size() >= first + count; }, 5000);
    }

    // The server's values change as its own logic would change them: through another client.
    void serverSets(const QString &assignments) const { kvgui::testing::serverSets(server->port(), assignments); }

    static QQuickItem *find(const char *name)
    {
        QQuickItem *item = page() ? page()->findChild<QQuickItem *>(name) : nullptr;
        if (!item)
            qWarning("no %s on %s", name, qPrintable(pageFile()));
        return item;
    }

    static QString text(const char *name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    static QVariant read(const char *name, const char *property)
    {
        QQuickItem *item = find(name);
        return item ? item->property(property) : QVariant();
    }

    static QString colour(const char *name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("color").value<QColor>().name() : QString();
    }

    // A tap in the middle of the item, as a finger would give it.
    static bool tap(QQuickItem *item)
    {
        // A page just loaded lays its items out first; the root page takes taps again a moment
        // after a page change.
        if (!QQuickTest::qWaitForPolish(view()) || !item || !item->isVisible() || !item->isEnabled() ||
            !QTest::qWaitFor([] { return !view()->rootObject()->property("settling").toBool(); }))
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
        return true;
    }
    static bool tap(const char *name) { return tap(find(name)); }

    // Types text (ASCII) into the field over what it held.
    static void typeInto(const char *name, const QByteArray &typed)
    {
        QQuickItem *field = find(name);
        QVERIFY(field);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(view(), Qt::Key_Backspace);
        for (const char key : typed)
            QTest::keyClick(view(), key);
    }

    // Opens a page of the menu.
    static bool open(const char *menuButton, const QString &file)
    {
        return tap(menuButton) && QTest::qWaitFor([&file] { return pageFile() == file && page(); });
    }

    static bool back()
    {
        return tap("backButton") && QTest::qWaitFor([] { return pageFile() == QLatin1String("mainPage.qml"); });
    }

    // Saves the window under <build>/screenshots/demo and checks that it shows more than a plain area.
    static void screenshot(const QString &name)
    {
        QVERIFY(QQuickTest::qWaitForPolish(view()));
        const QImage image = view()->grabWindow();
        QVERIFY2(!image.isNull(), qPrintable(name));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(name + " looks empty"));
        QVERIFY(QDir().mkpath(shotDir));
        QVERIFY2(image.save(shotDir + "/" + name + ".png"), qPrintable(name));
    }

    // A value of a page and the English text of its caption.
    struct Row {
        const char *value;
        const char *caption;
    };

    // What the user reads on the page shown: each value on its caption's row, right of it, the
    // rows in their order from the top, and no text running out of the page's width or out of
    // its own.
    static void checkRows(const char *context, std::initializer_list<Row> rows)
    {
        QVERIFY(QQuickTest::qWaitForPolish(view()));
        QQuickItem *shown = page();
        QVERIFY(shown);
        QList<QQuickItem *> texts;
        for (QQuickItem *item : shown->findChildren<QQuickItem *>())
            if (item->inherits("QQuickText") && item->isVisible())
                texts << item;
        const auto area = [shown](QQuickItem *item) {
            return item->mapRectToItem(shown, QRectF(0, 0, item->width(), item->height()));
        };
        qreal previousBottom = -1;
        for (const Row &row : rows) {
            const QString caption = QCoreApplication::translate(context, row.caption);
            QQuickItem *captionItem = nullptr;
            for (QQuickItem *item : texts)
                if (item->property("text").toString() == caption)
                    captionItem = item;
            QQuickItem *valueItem = find(row.value);
            QVERIFY2(captionItem && valueItem, qPrintable(caption));
            const QRectF captionArea = area(captionItem);
            const QRectF valueArea = area(valueItem);
            const QString where = QStringLiteral("%1 \"%2\" at %3,%4 beside \"%5\" at %6,%7")
                                      .arg(row.value, valueItem->property("text").toString())
                                      .arg(valueArea.x()).arg(valueArea.y())
                                      .arg(caption).arg(captionArea.x()).arg(captionArea.y());
            QVERIFY2(qAbs(valueArea.top() - captionArea.top()) < 1, qPrintable(where));
            QVERIFY2(captionArea.right() <= valueArea.left(), qPrintable(where));
            QVERIFY2(captionArea.top() >= previousBottom, qPrintable(where));
            previousBottom = qMax(captionArea.bottom(), valueArea.bottom());
        }
        for (QQuickItem *item : texts) {
            const QRectF textArea = area(item);
            const QString what = QStringLiteral("\"%1\" %2 px wide at %3 of %4 px, its text %5 px")
                                     .arg(item->property("text").toString())
                                     .arg(textArea.width()).arg(textArea.x()).arg(shown->width())
                                     .arg(item->property("contentWidth").toReal());
            QVERIFY2(textArea.left() >= 0 && textArea.right() <= shown->width(), qPrintable(what));
            QVERIFY2(item->property("contentWidth").toReal() <= item->width() + 0.5, qPrintable(what));
        }
    }

    static void checkStatisticsRows()
    {
        checkRows("statisticsPage", {{"communicationStatus", "Communication Status:"},
                                     {"communicationAlarm", "Communication Alarm:"},
                                     {"successes", "Correct Transactions:"},
                                     {"errors", "Failed Transactions:"},
                                     {"lastSuccess", "Last Correct Transaction:"},
                                     {"lastError", "Last Failed Transaction:"},
                                     {"authorization", "Authorization:"},
                                     {"canRead", "Read Permission:"},
                                     {"canWrite", "Write Permission:"}});
    }

    // Runs script in the scope of the project's main page.
    static QVariant eval(const QString &script, QObject *scope = nullptr)
    {
        scope = scope ? scope : project();
        if (!scope) {
            qWarning("no project to run %s in", qPrintable(script));
            return {};
        }
        QQmlExpression expression(qmlContext(scope), scope, script);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning("%s: %s", qPrintable(script), qPrintable(expression.error().toString()));
        return result;
    }

    // Two minutes of a pump that fills its tank, rests and starts again, as the histories of the
    // main page would have collected them.
    static void feedHistories()
    {
        double output = 0;
        for (int second = 0; second < 120; ++second) {
            const bool active = second < 55 || second >= 85;
            output += ((active ? 65.0 : 0.0) - output) / 12.0;
            eval(QString("outputHistory.newValue(%1); sourceHistory.newValue(%2)")
                     .arg(std::round(output))
                     .arg(active ? 1 : 0));
        }
    }

    // The language page of the menu, the language chosen there, and back to the project, which
    // loads again with its translation.
    void useLanguage(const QString &language)
    {
        if (app().config()->currentLanguage() == language)
            return;
        QVERIFY(tap("languageButton"));
        QCOMPARE(app().undoManager()->source(), app().settingsNavigator()->languageSettingsPage());
        app().config()->setCurrentLanguage(language);
        app().undoManager()->pop();
        QTRY_VERIFY_WITH_TIMEOUT(projectRunning(), 10000);
        QTRY_COMPARE(pageFile(), QStringLiteral("mainPage.qml"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(view());
        QVERIFY(QTest::qWaitForWindowExposed(view()));
        QTRY_VERIFY_WITH_TIMEOUT(projectRunning(), 15000);
        QCOMPARE(pageFile(), QStringLiteral("mainPage.qml"));
    }

    // A warning of a page (a binding that fails, a missing file) fails the test.
    void init() { QTest::failOnWarning(QRegularExpression("\\.(qml|js):")); }

    // Every test starts on the menu, in English.
    void cleanup()
    {
        if (page() && pageFile() != QLatin1String("mainPage.qml"))
            QVERIFY(back());
        useLanguage("en");
    }

    // What the project declares is described and read, and loading it writes nothing.
    void loadsAsAUserProject()
    {
        QVERIFY(kvGui()->isUserProfileLoaded());
        QCOMPARE(app().currentProfile()->name(), profileName);
        QCOMPARE(kvGui()->alarmDelaySec(), 12u);

        QStringList registered = app().storage()->registeredNames();
        registered.sort();
        QStringList twice = projectVariables + projectVariables;
        twice.sort();
        QCOMPARE(registered, twice); // main.qml and global.qml hold the same thirteen

        for (const Variable *variable : synchronizedVariables())
            QCOMPARE(variable->value().toString(), tableValue(variable->name()));

        QSet<QString> described;
        for (const kvgui::testing::Request &request : requests())
            for (const auto &[name, expressions] : request.commands)
                if (name == QLatin1String("describe"))
                    described += QSet<QString>(expressions.begin(), expressions.end());
        QCOMPARE(described, QSet<QString>(projectVariables.begin(), projectVariables.end()));
        QCOMPARE(writesFrom(0), QStringList());
    }

    void everyPageInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Polish") << QStringLiteral("pl_PL");
    }

    // Every page of the menu opens, shows its texts in the language and goes back to the menu.
    void everyPageInBothLanguages()
    {
        QFETCH(QString, language);
        useLanguage(language);
        const bool english = language == QLatin1String("en");
        const QString suffix = english ? QString() : "-" + language;
        // A pump that fills its tank, with two minutes behind it.
        serverSets("Simulation.Pump.out.value=58;Simulation.Pump.src.active=1;");
        QTRY_COMPARE(eval("pumpSrcActive.value").toInt(), 1);
        feedHistories();
        screenshot("mainPage" + suffix);

        const struct {
            const char *button;
            QString file;
            const char *caption; // the object and its English text
            const char *english;
        } pages[] = {
            {"profileButton", "profilePage.qml", "backButton", "Back"},
            {"statisticsButton", "statisticsPage.qml", "backButton", "Back"},
            {"visualizationButton", "logicVisualizationPage.qml", "changeButton", "Change"},
            {"chartsButton", "logicChartsPage.qml", "backButton", "Back"},
        };
        for (const auto &p : pages) {
            QVERIFY2(open(p.button, p.file), p.button);
            const QString context = QFileInfo(p.file).baseName();
            const QString expected = QCoreApplication::translate(context.toUtf8().constData(), p.english);
            QTRY_COMPARE(text(p.caption), expected);
            if (!english)
                QVERIFY2(expected != QLatin1String(p.english), p.english); // the project's translation is used
            screenshot(context + suffix);
            QVERIFY(back());
        }
    }

    void settingsButtonsLeaveTheProjectAndComeBack_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QUrl>("url");
        const kvgui::SettingsNavigator &navigator = *app().settingsNavigator();
        QTest::newRow("language") << QByteArray("languageButton") << navigator.languageSettingsPage();
        QTest::newRow("profiles") << QByteArray("profilesButton") << navigator.profilesManagementPage();
        QTest::newRow("project update") << QByteArray("projectUpdateButton")
                                        << navigator.currentProfileProjectUpdatePage();
        QTest::newRow("application") << QByteArray("applicationSettingsButton") << navigator.applicationSettingsPage();
        QTest::newRow("authorization") << QByteArray("authorizationButton")
                                       << navigator.currentProfileAuthorizationPage();
        QTest::newRow("profile") << QByteArray("profileSettingsButton") << navigator.currentProfileManualConfigPage();
    }

    // A settings button shows the built-in page with the project unloaded and its connection
    // stopped; going back loads the project again, which writes nothing.
    void settingsButtonsLeaveTheProjectAndComeBack()
    {
        QFETCH(QByteArray, button);
        QFETCH(QUrl, url);
        const size_t first = requests().size();
        QVERIFY(tap(button.constData()));
        QCOMPARE(app().undoManager()->source(), url);
        QVERIFY(!app().currentProfile());
        QVERIFY(!kvGui()->isUserProfileLoaded());
        QTRY_VERIFY(shownItem() && !project());
        const size_t whileAway = requests().size();
        QTest::qWait(300); // six intervals of the profile
        QCOMPARE(requests().size(), whileAway);

        app().undoManager()->pop();
        QTRY_VERIFY_WITH_TIMEOUT(projectRunning(), 10000);
        QCOMPARE(pageFile(), QStringLiteral("mainPage.qml"));
        QCOMPARE(writesFrom(first), QStringList());
    }

    // The statistics page shows what the KvGUI object knows of the connection.
    void statisticsFollowTheKvGuiObject()
    {
        QVERIFY(open("statisticsButton", "statisticsPage.qml"));
        const QString green = "#33dd33";
        QTRY_COMPARE(text("communicationStatus"), QStringLiteral("OK"));
        QCOMPARE(colour("communicationStatus"), green);
        QCOMPARE(text("communicationAlarm"), QStringLiteral("No"));
        QCOMPARE(colour("communicationAlarm"), green);
        QVERIFY(waitForRequests(3));
        QTRY_COMPARE(text("successes"), QString::number(kvGui()->numberOfCommunicationSuccesses()));
        QCOMPARE(text("errors"), QStringLiteral("0"));
        const QString format = "yyyy-MM-dd hh:mm:ss";
        QTRY_COMPARE(text("lastSuccess"), kvGui()->lastCommunicationSuccessDT().toDateTime().toString(format));
        QCOMPARE(text("lastError"), QStringLiteral("\u2013")); // none yet
        // Anonymous access with reading and writing allowed.
        QCOMPARE(kvGui()->authorized(), KvGUI::AUTHORIZATIONSTATUS_GRANTED);
        QCOMPARE(text("authorization"), QStringLiteral("Access Granted"));
        QCOMPARE(colour("authorization"), green);
        QCOMPARE(text("canRead"), QStringLiteral("Yes"));
        QCOMPARE(text("canWrite"), QStringLiteral("Yes"));
    }

    void captionsAndValuesShareTheirRows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("pl_PL")}) {
            for (const QSize &size : {QSize(800, 600), QSize(768, 1024)}) {
                const QString tag = QStringLiteral("%1, %2x%3").arg(language).arg(size.width()).arg(size.height());
                QTest::newRow(qPrintable(tag)) << language << size;
            }
        }
    }

    // On a tablet held either way, in either language, the statistics and the profile pages
    // show each value on its caption's row, whatever is empty: before any failure the last
    // failed transaction is a dash.
    void captionsAndValuesShareTheirRows()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        useLanguage(language);
        // The maximized window keeps its size: it is made a plain one of the tablet's size.
        const QSize before = view()->size();
        const Qt::WindowStates state = view()->windowStates();
        const auto restore = qScopeGuard([before, state] {
            view()->setWindowStates(state);
            view()->resize(before);
        });
        view()->setWindowStates(Qt::WindowNoState);
        view()->resize(size);
        QTRY_COMPARE(view()->size(), size);
        QTRY_COMPARE(project()->size().toSize(), size);
        const QString suffix = QStringLiteral("-%1x%2-%3").arg(size.width()).arg(size.height()).arg(language);

        QVERIFY(open("statisticsButton", "statisticsPage.qml"));
        QTRY_COMPARE(text("communicationStatus"), QCoreApplication::translate("statisticsPage", "OK"));
        QVERIFY(!kvGui()->lastCommunicationErrorDT().toDateTime().isValid());
        QCOMPARE(text("lastError"), QStringLiteral("\u2013"));
        checkStatisticsRows();
        screenshot("statisticsPage" + suffix);
        QVERIFY(back());

        QVERIFY(open("profileButton", "profilePage.qml"));
        QTRY_COMPARE(text("projectVersion"), QStringLiteral("1.0.2.0"));
        checkRows("profilePage", {{"profileName", "Profile Name:"},
                                  {"projectName", "Project Name:"},
                                  {"projectVersion", "Project Version:"},
                                  {"projectAuthor", "Project Author:"},
                                  {"projectCreationDate", "Project Creation Date:"}});
        screenshot("profilePage" + suffix);
    }

    void changeWritesTheTypedSourcePower_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QString>("written"); // empty: nothing goes to the server
        QTest::addColumn<QString>("shown");
        QTest::newRow("number") << QByteArray("55") << "55" << "55";
        QTest::newRow("leading zeros") << QByteArray("007") << "7" << "7";
        QTest::newRow("sign only") << QByteArray("-") << "" << "-";
        QTest::newRow("letters") << QByteArray("abc") << "" << "";
        QTest::newRow("empty") << QByteArray() << "" << "";
    }

    // Change writes the field's text, read as an integer, to the server, and the field then
    // shows the server's value.
    void changeWritesTheTypedSourcePower()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QString, written);
        QFETCH(QString, shown);
        serverSets("Simulation.Pump.src.power=90;");
        QVERIFY(open("visualizationButton", "logicVisualizationPage.qml"));
        QTRY_COMPARE(text("powerField"), QStringLiteral("90"));

        const size_t first = requests().size();
        typeInto("powerField", typed);
        QVERIFY(tap("changeButton"));
        if (written.isEmpty()) {
            QVERIFY(waitForRequests(4));
            QCOMPARE(writesFrom(first), QStringList());
        } else {
            QTRY_COMPARE(writesFrom(first), QStringList("Simulation.Pump.src.power=" + written));
            QVERIFY(waitForRequests(2));
        }
        QCOMPARE(text("powerField"), shown);
    }

    void stationFollowsTheServer_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("active");
        QTest::addColumn<double>("level"); // per mille
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("running");
        QTest::newRow("filling") << 58 << 0 << 100 << 1 << 580.0 << "58 %" << true;
        QTest::newRow("wider range") << 50 << 0 << 200 << 2 << 250.0 << "25 %" << true;
        QTest::newRow("resting") << 0 << 0 << 200 << 0 << 0.0 << "0 %" << false;
        QTest::newRow("no range: divided by 1") << 5 << 10 << 10 << 0 << 5000.0 << "500 %" << false;
        QTest::newRow("inverted range") << 3 << 20 << 10 << 1 << 3000.0 << "300 %" << true;
    }

    // The tank, pump, inlet and valve follow the server's output range and source activity.
    void stationFollowsTheServer()
    {
        QFETCH(int, value);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, active);
        QFETCH(double, level);
        QFETCH(QString, label);
        QFETCH(bool, running);
        QVERIFY(open("visualizationButton", "logicVisualizationPage.qml"));
        serverSets(QString("Simulation.Pump.out.min=%1;Simulation.Pump.out.max=%2;Simulation.Pump.out.value=%3;"
                           "Simulation.Pump.src.active=%4;")
                       .arg(min)
                       .arg(max)
                       .arg(value)
                       .arg(active));
        QTRY_COMPARE(read("tank", "level").toDouble(), level);
        QCOMPARE(text("levelLabel"), label);
        QVERIFY(read("fluid", "height").toReal() <= read("tank", "height").toReal()); // the fluid stays in the tank
        QTRY_COMPARE(read("pump", "speed").toDouble(), running ? 100.0 : 0.0);
        QCOMPARE(read("pump", "turning").toBool(), running);
        QCOMPARE(read("inletPipe", "fluid").toBool(), running);
        QCOMPARE(read("valve", "open").toBool(), !running);
    }

    void exhaustShowsFluidOnlyOnceTheValveHasTurnedOpen()
    {
        QVERIFY(open("visualizationButton", "logicVisualizationPage.qml"));
        serverSets("Simulation.Pump.out.min=0;Simulation.Pump.out.max=100;Simulation.Pump.out.value=64;"
                   "Simulation.Pump.src.active=1;");
        QTRY_VERIFY(!read("valve", "open").toBool());
        QVERIFY(!read("exhaustPipe", "fluid").toBool());

        serverSets("Simulation.Pump.src.active=0;");
        QTRY_VERIFY(read("valve", "open").toBool());
        QVERIFY2(!read("exhaustPipe", "fluid").toBool(), "the gate is still turning");
        QTRY_VERIFY_WITH_TIMEOUT(read("exhaustPipe", "fluid").toBool(), 3000);
        screenshot("logicVisualizationPage-draining");

        serverSets("Simulation.Pump.src.active=1;");
        QTRY_VERIFY(!read("valve", "open").toBool());
        QVERIFY2(!read("exhaustPipe", "fluid").toBool(), "a closing valve stops the flow at once");
    }

    void historyKeepsTheNewestSamples()
    {
        QQmlComponent component(view()->engine());
        component.setData("import \"components\"\nHistoryData {\n  property var seen: []\n"
                          "  onHistoryChanged: function (series, depth) { seen.push(series.join(\",\") + \"/\" + depth) }\n}\n",
                          QUrl::fromLocalFile(projectFolder() + "/probe.qml"));
        std::unique_ptr<QObject> history(component.create());
        QVERIFY2(history, qPrintable(component.errorString()));
        QCOMPARE(history->property("maxDepth").toInt(), 120);

        history->setProperty("maxDepth", 3);
        for (int value = 1; value <= 5; ++value)
            eval(QString("newValue(%1)").arg(value), history.get());
        QCOMPARE(eval("JSON.stringify(seen)", history.get()).toString(),
                 QStringLiteral(R"(["1/3","1,2/3","1,2,3/3","2,3,4/3","3,4,5/3"])"));

        history->setProperty("maxDepth", 2);
        eval("newValue(6)", history.get());
        // A smaller depth takes effect with the next sample.
        QCOMPARE(eval("JSON.stringify(dataSeries)", history.get()).toString(), QStringLiteral("[5,6]"));

        eval("clear()", history.get());
        QCOMPARE(eval("JSON.stringify(dataSeries)", history.get()).toString(), QStringLiteral("[]"));
    }

    // The charts show the main page's histories, the output in the server's output range.
    void chartsFollowTheirHistories()
    {
        QVERIFY(open("chartsButton", "logicChartsPage.qml"));
        eval("outputHistory.newValue(42); sourceHistory.newValue(1)");
        const QList<QQuickItem *> captions = page()->findChildren<QQuickItem *>("caption");
        QCOMPARE(captions.size(), 2);
        QCOMPARE(captions[0]->property("text").toString(), QStringLiteral("Output Value: 42"));
        QCOMPARE(captions[1]->property("text").toString(), QStringLiteral("Source Activity: 1"));

        serverSets("Simulation.Pump.out.min=10;Simulation.Pump.out.max=150;");
        QTRY_COMPARE(read("outputChart", "yMin").toDouble(), 10.0);
        QCOMPARE(read("outputChart", "yMax").toDouble(), 150.0);
        QCOMPARE(read("sourceChart", "yMin").toDouble(), 0.0);
        QCOMPARE(read("sourceChart", "yMax").toDouble(), 1.0);
    }

    // Last: the server goes away. The statistics page shows the error at once and the alarm
    // that the project asked for 12 seconds after the first failure.
    void unreachableServerRaisesTheAlarm()
    {
        QVERIFY(open("statisticsButton", "statisticsPage.qml"));
        QTRY_COMPARE(text("communicationStatus"), QStringLiteral("OK"));
        QElapsedTimer sinceFirstFailure;
        connect(kvGui(), &KvGUI::lastCommunicationStatusChanged, this, [&sinceFirstFailure](KvGUI::CommunicationStatus s) {
            if (s == KvGUI::COMMUNICATIONSTATUS_ERROR && !sinceFirstFailure.isValid())
                sinceFirstFailure.start();
        });
        server.reset();

        const QString red = "#ff3333";
        QTRY_COMPARE_WITH_TIMEOUT(text("communicationStatus"), QStringLiteral("Error"), 5000);
        QCOMPARE(colour("communicationStatus"), red);
        QCOMPARE(text("communicationAlarm"), QStringLiteral("No"));
        QCOMPARE(text("authorization"), QStringLiteral("Not Known"));
        QVERIFY(!text("lastError").isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(text("communicationAlarm"), QStringLiteral("Yes"), 20000);
        const qint64 elapsed = sinceFirstFailure.elapsed();
        QCOMPARE(colour("communicationAlarm"), red);
        // The status colours stand out from what lies behind them.
        QVERIFY(find("valuesField"));
        for (const char *value : {"communicationStatus", "communicationAlarm", "authorization"}) {
            const double ratio = kvgui::testing::contrastRatio(QColor(colour(value)), QColor(colour("valuesField")));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(value).arg(ratio)));
        }
        // The delay is a coarse timer's, which may end up to 5 % early.
        QVERIFY2(elapsed >= 11400 && elapsed < 16000, qPrintable(QString::number(elapsed)));
        QCOMPARE(text("communicationStatus"), QStringLiteral("Error"));
        QTRY_COMPARE(text("errors"), QString::number(kvGui()->numberOfCommunicationErrors()));
        QCOMPARE(text("lastError"), kvGui()->lastCommunicationErrorDT().toDateTime().toString("yyyy-MM-dd hh:mm:ss"));
        checkStatisticsRows();
        screenshot("statisticsPage-unreachable");
    }
};

// The application as its program runs it, with the profile installed before it starts; the
// tests run once its event loop runs, and end it.
int main(int argc, char **argv)
{
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication::setOrganizationName(QString());
    kvgui::registerQmlTypes("KvGUI", false);
    const kvgui::testing::TemporaryBase base;
    auto server = std::make_unique<kvtest::KvServerSim>(
        QJsonDocument(demoTable()).toJson(QJsonDocument::Compact).toStdString());
    if (!installProfile(server->port())) {
        std::cerr << "demo_project_test: cannot install the profile below " << qPrintable(base.root()) << std::endl;
        return 1;
    }
    System application(argc, argv);
    DemoProjectTest tests(server);
    return kvgui::testing::execWithTests(application, tests, argc, argv);
}

#include "demo_project_test.moc"
