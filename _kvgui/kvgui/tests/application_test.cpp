// The whole application, as its program runs it, against the stand-in kv-server on loopback.
//
// Every case runs the application in a process of its own: this program starts itself again
// with KVGUI_APP_CASE naming a probe, which runs the application exactly as the kvgui program
// does and, from inside its event loop, looks at what the user would see. The probe writes
// what it found as "probe: key=value" lines and ends the application by popping its last
// page; this side checks those facts, the exit status and what the server received.
#include "HostileDescriptors.h"
#include "HttpServer.h"
#include "KvServerRecords.h"
#include "TestSupport.h"
#include "TranslationForms.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Lang/LangListModel.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/SettingsNavigator.h"
#include "kvgui/Startup.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include "common/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickView>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <thread>

using kvgui::KvGUI;
using kvgui::System;
using kvgui::Variable;
using kvgui::testing::variable;

namespace probe {

System *application()
{
    return dynamic_cast<System *>(QCoreApplication::instance());
}

void report(const char *key, const QVariant &value)
{
    std::cout << "probe: " << key << '=' << value.toString().toStdString() << std::endl;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QQuickView *view()
{
    return kvgui::testing::mainView();
}

// The page that the root page's loader shows, or null.
QObject *shownPage()
{
    QQuickView *mainView = view();
    if (!mainView || !mainView->rootObject())
        return nullptr;
    for (QQuickItem *item : mainView->rootObject()->findChildren<QQuickItem *>()) {
        if (item->inherits("QQuickLoader"))
            return item->property("item").value<QObject *>();
    }
    return nullptr;
}

QObject *globalItem()
{
    for (QQuickItem *item : view()->rootObject()->childItems()) {
        if (item->objectName() == QLatin1String("globalItem"))
            return item;
    }
    return nullptr;
}

QObject *projectPage()
{
    QObject *page = shownPage();
    return page && page->objectName() == QLatin1String("projectPage") ? page : nullptr;
}

const char *const variableNames[] = {"temperature", "setPoint", "counter", "flags", "label"};

bool projectValuesShown()
{
    QObject *page = projectPage();
    if (!page)
        return false;
    for (const char *name : variableNames) {
        auto *element = page->findChild<Variable *>(name);
        if (!element || element->state() != Variable::STATE_SYNCHRONIZED)
            return false;
    }
    return true;
}

// Pops every page: popping the last one ends the application with 0.
void finish()
{
    kvgui::gui::UndoManager *undoManager = application()->undoManager();
    do
        undoManager->pop();
    while (undoManager->canPop());
}

void reportStart()
{
    System *system = application();
    report("page", system->undoManager()->source());
    report("loaded", system->kvGui()->isUserProfileLoaded());
    report("logLevel", int(common::Log::getLevel()));
    // Translated only by the application's own Polish (the project's has its own text).
    report("translated", QCoreApplication::translate("main", "Temperature"));
    if (view()) {
        const QSize window = view()->frameGeometry().size();
        report("window", QStringLiteral("%1x%2").arg(window.width()).arg(window.height()));
        const QSize screen = view()->screen()->availableGeometry().size();
        report("screen", QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()));
    }
}

// What the start shows, once what it settles in the background is done; nothing more.
void start()
{
    waitFor([] { return view() && view()->isExposed(); });
    report("exposed", true);
    reportStart();
    // The start hands what it settles over once its event loop has run.
    QTest::qWait(20);
    report("settled", kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
    finish();
}

// The QML attached objects are the application's own instances.
bool attachedObjectsAreTheApplications()
{
    System *system = application();
    QQmlComponent component(view()->engine());
    component.setData("import QtQml\nimport KvGUI\nQtObject {\n  property var k: KvGUI\n  property var c: Config\n"
                      "  property var p: ProfileConfig\n  property var s: SettingsNavigator\n"
                      "  property var u: UndoManager\n}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        return false;
    auto attached = [&object](const char *name) { return object->property(name).value<QObject *>(); };
    return attached("k") == system->kvGui() && attached("c") == system->config().data() &&
           attached("p") == system->currentProfile().data() && attached("s") == system->settingsNavigator().data() &&
           attached("u") == system->undoManager();
}

// Lines logged by another thread reach the KvGUI object in the GUI thread, in their order.
bool workerLinesArriveInOrder()
{
    KvGUI *kvGui = application()->kvGui();
    QList<int> seen;
    bool inGuiThread = true;
    const QRegularExpression number("worker line (\\d+)$");
    const QMetaObject::Connection connection =
        QObject::connect(kvGui, &KvGUI::lastLogMsgChanged, kvGui, [&](const QString &line) {
            inGuiThread &= QThread::currentThread() == kvGui->thread();
            const QRegularExpressionMatch match = number.match(line);
            if (match.hasMatch())
                seen << match.captured(1).toInt();
        });
    std::thread worker([] {
        for (int i = 1; i <= 50; ++i)
            common::Log(common::LogLevel::Info) << "worker line " << i;
    });
    worker.join();
    const bool all = waitFor([&seen] { return !seen.isEmpty() && seen.last() == 50; }, 5000);
    QObject::disconnect(connection);
    return all && inGuiThread && std::is_sorted(seen.begin(), seen.end()) && seen.size() == 50;
}

void live()
{
    System *system = application();
    KvGUI *kvGui = system->kvGui();
    if (!waitFor(projectValuesShown)) {
        reportStart();
        report("shown", false);
        finish();
        return;
    }
    QObject *page = projectPage();
    for (const char *name : variableNames) {
        const QVariant value = page->findChild<Variable *>(name)->value();
        report(name, value);
        report(QByteArray(name).append(".type").constData(), value.typeName());
    }
    report("title", page->findChild<QObject *>("title")->property("text"));
    report("counterCaption", page->property("counterCaption"));
    QObject *global = globalItem();
    report("global", global != nullptr);
    if (global) {
        auto *mode = global->findChild<Variable *>("mode");
        waitFor([mode] { return mode->state() == Variable::STATE_SYNCHRONIZED; });
        report("mode", mode->value());
    }
    report("alarmDelaySec", kvGui->alarmDelaySec());

    QMetaObject::invokeMethod(page, "writeSetPoint", Q_ARG(QVariant, 42));
    auto *setPoint = page->findChild<Variable *>("setPoint");
    report("written.state", int(setPoint->state()));
    report("written.synchronized", waitFor([setPoint] {
               return setPoint->state() == Variable::STATE_SYNCHRONIZED && setPoint->value() == QVariant(42u);
           }));

    report("status", int(kvGui->lastCommunicationStatus()));
    report("successes", kvGui->numberOfCommunicationSuccesses());
    report("errors", kvGui->numberOfCommunicationErrors());
    report("successStamp", kvGui->lastCommunicationSuccessDT().toDateTime().isValid());
    report("canRead", int(kvGui->canRead()));
    report("canWrite", int(kvGui->canWrite()));
    report("loaded", kvGui->isUserProfileLoaded());
    report("profile", system->currentProfile()->name());
    report("attached", attachedObjectsAreTheApplications());
    report("logOrder", workerLinesArriveInOrder());

    const QString screenshot = qEnvironmentVariable("KVGUI_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QDir().mkpath(QFileInfo(screenshot).path());
        const QImage image = view()->grabWindow();
        report("screenshot", image.save(screenshot));
        report("windowSize", image.size() == view()->size() * view()->devicePixelRatio() && !image.size().isEmpty());
    }

    // A settings page unloads the project; coming back loads it anew. The user stays on the
    // settings page until the project's page has gone.
    // A page edited on disk meanwhile is read again on the way back.
    const QString mainFile = system->currentProfile()->getMainProjectFileUrl().toLocalFile();
    const QPointer<QObject> leftPage(page);
    system->undoManager()->push(system->settingsNavigator()->profilesManagementPage(), QJSValue(), QJSValue());
    report("settings.loaded", kvGui->isUserProfileLoaded());
    report("settings.global", globalItem() != nullptr);
    waitFor([&leftPage] { return leftPage.isNull(); });
    QByteArray edited = kvgui::testing::readFile(mainFile);
    edited.replace("objectName: \"projectPage\"", "objectName: \"projectPage\"; property bool editedOnDisk: true");
    kvgui::testing::writeFile(mainFile, edited);
    system->undoManager()->pop();
    report("back.shown", waitFor(projectValuesShown));
    report("back.editedOnDisk", projectPage() ? projectPage()->property("editedOnDisk") : QVariant());
    report("back.loaded", kvGui->isUserProfileLoaded());
    report("back.global", globalItem() != nullptr && globalItem() != global);
    report("userProjectWasLoaded", system->settingsNavigator()->userProjectWasLoaded());
    finish();
}

// The server goes away while the project runs.
void alarm()
{
    KvGUI *kvGui = application()->kvGui();
    waitFor(projectValuesShown);
    QElapsedTimer sinceFirstError;
    QObject::connect(kvGui, &KvGUI::lastCommunicationStatusChanged, kvGui,
                     [&sinceFirstError](KvGUI::CommunicationStatus status) {
                         if (status == KvGUI::COMMUNICATIONSTATUS_ERROR && !sinceFirstError.isValid())
                             sinceFirstError.start();
                     });
    report("counterCaption", projectPage() ? projectPage()->property("counterCaption") : QVariant());
    report("ready", kvGui->lastCommunicationStatus() == KvGUI::COMMUNICATIONSTATUS_SUCCESS);
    report("alarm", waitFor([kvGui] { return kvGui->communicationAlarm(); }));
    report("alarmAfterMs", sinceFirstError.isValid() ? sinceFirstError.elapsed() : -1);
    report("status", int(kvGui->lastCommunicationStatus()));
    report("errors", kvGui->numberOfCommunicationErrors());
    report("authorized", int(kvGui->authorized()));
    report("canRead", int(kvGui->canRead()));
    finish();
}

// From the profiles page into the profile "fixture"'s project, as the project update page's
// OK goes: its main page the only page. What is shown once the root page has taken it.
void openProject()
{
    System *system = application();
    waitFor([] { return view() && view()->isExposed() && shownPage(); });
    system->config()->setCurrentProfileName(QStringLiteral("fixture"));
    const QUrl mainPage = system->kvGui()->profilesManager()->findProfile("fixture")->getMainProjectFileUrl();
    system->undoManager()->clearStack();
    system->undoManager()->push(mainPage, QJSValue(), QJSValue());
    report("left", waitFor([&] { return system->undoManager()->source() != mainPage && shownPage(); }, 5000));
    report("page", system->undoManager()->source());
    report("shown", shownPage() ? shownPage()->metaObject()->className() : "");
    report("canPop", system->undoManager()->canPop());
    report("loaded", system->kvGui()->isUserProfileLoaded());
    finish();
}

// The text of the line that tells what went wrong on the page shown, as the user reads it.
QString toldOnPage()
{
    QObject *page = shownPage();
    QObject *line = page ? page->findChild<QObject *>("errorText") : nullptr;
    return line && line->property("visible").toBool() ? line->property("text").toString() : QString();
}

QQuickItem *control(const char *name)
{
    QObject *page = shownPage();
    return page ? page->findChild<QQuickItem *>(name) : nullptr;
}

// A start on a project that does not load: what the profiles page says, then what the
// project update page of that profile says and offers, as its OK leads there.
void failedProject()
{
    System *system = application();
    const QUrl profiles = system->settingsNavigator()->profilesManagementPage();
    waitFor([&] { return view() && view()->isExposed() && system->undoManager()->source() == profiles && shownPage(); });
    report("page", system->undoManager()->source());
    report("profiles.told", toldOnPage());
    system->kvGui()->profilesManager()->selectProfileByName(system->config()->currentProfileName());
    system->undoManager()->push(system->settingsNavigator()->currentProfileProjectUpdatePage(), QJSValue(), QJSValue());
    waitFor([&] { return control("okButton") != nullptr; });
    report("update.told", toldOnPage());
    report("update.ok", control("okButton")->isEnabled());
    finish();
}

// Every button of every built-in page lies inside the screen: each page is shown in turn from
// the running project. The buttons that do not, with where they are.
void buttonsOnScreen()
{
    System *system = application();
    waitFor([] { return view() && view()->isExposed() && projectPage(); });
    const kvgui::SettingsNavigator &navigator = *system->settingsNavigator();
    system->kvGui()->profilesManager()->selectProfileByName("fixture");
    const QRect screen = view()->screen()->geometry();
    report("screen", QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()));
    QStringList outside;
    int buttons = 0;
    // The profiles page last: it opens with nothing selected.
    for (const QUrl &url : {navigator.currentProfileManualConfigPage(), navigator.currentProfileAuthorizationPage(),
                            navigator.currentProfileProjectUpdatePage(), navigator.currentProfileAutoConfigPage(),
                            navigator.currentProfileSummaryPage(), navigator.languageSettingsPage(),
                            navigator.applicationSettingsPage(), navigator.profilesManagementPage()}) {
        const QPointer<QObject> before(shownPage());
        system->undoManager()->push(url, QJSValue(), QJSValue());
        // Laid out once a frame of it has been drawn.
        QSignalSpy frames(view(), &QQuickWindow::frameSwapped);
        waitFor([&] { return shownPage() && shownPage() != before && frames.count() > 0; });
        for (QQuickItem *item : shownPage()->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickAbstractButton") || !item->isVisible() || item->objectName().isEmpty())
                continue;
            ++buttons;
            const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const QRect onScreen(view()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
            if (!screen.contains(onScreen))
                outside << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                               .arg(url.fileName(), item->objectName())
                               .arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height());
        }
    }
    report("buttons", buttons);
    report("outside", outside.join("; "));
    finish();
}

// Which texts the start translated, then which languages the language page offers.
void translations()
{
    System *system = application();
    waitFor([] { return view() && view()->isExposed(); });
    report("page", system->undoManager()->source());
    QObject *page = projectPage();
    report("title", page ? page->findChild<QObject *>("title")->property("text") : QVariant());
    report("counterCaption", page ? page->property("counterCaption") : QVariant());
    system->undoManager()->push(system->settingsNavigator()->languageSettingsPage(), QJSValue(), QJSValue());
    kvgui::lang::LangListModel *languages = system->kvGui()->langManager()->languages();
    waitFor([languages] { return languages->rowCount() > 0; });
    QStringList offered;
    for (int row = 0; row < languages->rowCount(); ++row)
        offered.append(languages->at(row)->tag());
    report("offered", offered.join(QLatin1Char(',')));
    finish();
}

// A download that the test kills: the language page downloads the configured package. This
// says when its transfer (KVGUI_KILL_AT "transfer") or its unpacking ("unpacking") has put
// something in the temporary folder, and then waits to be killed.
void killed()
{
    waitFor([] { return view() && view()->isExposed(); });
    kvgui::DownloadManager *manager = application()->kvGui()->langManager()->downloadManager();
    const QDir temp(kvgui::getTempDirectoryPath());
    const bool unpacking = qgetenv("KVGUI_KILL_AT") == "unpacking";
    report("underWay", waitFor(
                           [&] {
                               if (unpacking)
                                   return QDir(temp.filePath("lang/many")).count() > 100;
                               return manager->progress() > 0 && QFileInfo(temp.filePath("200")).size() > 0;
                           },
                           60000));
    waitFor([] { return false; }, 60000);
    finish();
}

// Changes the base directory as the program does, round after round, until the test kills it:
// config.qml saved, the profile "churn" saved, its project folder and its descriptor replaced
// by downloads (KVGUI_CHURN_PACKAGE and KVGUI_CHURN_DESCRIPTOR), and every other round the
// profile removed.
void churn()
{
    waitFor([] { return view() && view()->isExposed(); });
    System *system = application();
    const QString folder = kvgui::testing::profileFolder("churn");
    const auto download = [](kvgui::DownloadManager &manager, const QByteArray &url, const QString &target) {
        bool finished = false;
        const QMetaObject::Connection connection =
            QObject::connect(&manager, &kvgui::DownloadManager::allFinished, [&finished] { finished = true; });
        manager.setUrl(QString::fromUtf8(url));
        manager.setLocalPath(target);
        manager.download();
        waitFor([&finished] { return finished; }, 60000);
        QObject::disconnect(connection);
    };
    kvgui::DownloadManager package;
    kvgui::DownloadManager descriptor;
    descriptor.setArchive(false);
    for (int round = 0;; ++round) {
        system->config()->setLanguagesPackageRemoteUrl(QStringLiteral("http://127.0.0.1:9/%1.zip").arg(round));
        system->config()->saveSettings();
        const QSharedPointer<kvgui::profiles::ProfileConfig> profile =
            QFileInfo::exists(folder) ? kvgui::profiles::ProfileConfig::load(QStringLiteral("churn"))
                                      : QSharedPointer<kvgui::profiles::ProfileConfig>::create();
        profile->setKvServerPortNumber(QString::number(1000 + round));
        profile->save(QStringLiteral("churn"));
        download(package, qgetenv("KVGUI_CHURN_PACKAGE"), folder + "/qml");
        download(descriptor, qgetenv("KVGUI_CHURN_DESCRIPTOR"), folder + "/projdesc.xml");
        if (round == 0)
            report("busy", true);
        if (round % 2 == 1)
            profile->removeFiles();
    }
}

void run()
{
    const QByteArray name = qgetenv("KVGUI_APP_CASE");
    const std::pair<const char *, void (*)()> probes[] = {
        {"start", start},
        {"live", live},
        {"alarm", alarm},
        {"openProject", openProject},
        {"failedProject", failedProject},
        {"buttonsOnScreen", buttonsOnScreen},
        {"translations", translations},
        {"killed", killed},
        {"churn", churn}};
    for (const auto &[probeName, probe] : probes) {
        if (name == probeName) {
            probe();
            return;
        }
    }
    report("unknown probe", name);
    QCoreApplication::exit(99);
}

} // namespace probe

// Runs in the application object's constructor; the probe starts with its event loop.
static void installProbe()
{
    if (qEnvironmentVariableIsSet("KVGUI_APP_CASE"))
        QTimer::singleShot(0, QCoreApplication::instance(), probe::run);
}
Q_COREAPP_STARTUP_FUNCTION(installProbe)

namespace {

const QString fixtures = QStringLiteral(KVGUI_APP_FIXTURES);

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QMap<QString, QString> facts;
    QByteArray output;
    QByteArray errors;

    QString describe() const { return QString::fromUtf8("output:\n" + output + "\nerrors:\n" + errors); }
};

void copyFile(const QString &from, const QString &to)
{
    kvgui::testing::writeFile(to, kvgui::testing::readFile(from));
}

// Writes config.qml with the given current profile, language and log level.
void writeConfig(const QString &profile, const QString &language, const QString &logLevel = "Info")
{
    kvgui::testing::writeFile(kvgui::getConfigFilePath(),
                              QStringLiteral("import KvGUI\n\nConfig {\n  logLevel: \"%1\"\n  logSink: \"File\"\n"
                                             "  logParam: \"%2\"\n  currentProfileName: \"%3\"\n"
                                             "  currentLanguage: \"%4\"\n}\n")
                                  .arg(logLevel, kvgui::getBaseDirectoryPath() + "/kvgui.log", profile, language)
                                  .toUtf8());
}

// The profile "fixture" pointing at port, with no discovery; the port written as a text or, as
// a hand-written file may have it, as a number.
void writeProfile(const std::string &port, bool portAsNumber = false)
{
    QByteArray text = kvgui::testing::readFile(fixtures + "/profcfg.qml");
    text.replace(portAsNumber ? "\"@PORT@\"" : "@PORT@", QByteArray::fromStdString(port));
    kvgui::testing::writeFile(kvgui::testing::profileFolder("fixture") + "/profcfg.qml", text);
}

QString projectFolder()
{
    return kvgui::testing::profileFolder("fixture") + "/qml";
}

void writeProject(const QString &mainFile, const QString &globalFile)
{
    if (!mainFile.isEmpty())
        copyFile(fixtures + "/" + mainFile, projectFolder() + "/main.qml");
    if (!globalFile.isEmpty())
        copyFile(fixtures + "/" + globalFile, projectFolder() + "/global.qml");
    copyFile(QStringLiteral(KVGUI_APP_TRANSLATIONS) + "/project/pl_PL.qm", projectFolder() + "/lang/pl_PL.qm");
    copyFile(QStringLiteral(KVGUI_APP_TRANSLATIONS) + "/application/pl_PL.qm",
             kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm");
}

std::string plantTable()
{
    return kvgui::testing::table({
        variable("plant.temperature", "T_INT", "-21"),
        variable("plant.setpoint", "T_UINT", "20"),
        variable("plant.counter", "T_LONGLONG", "9000000000"),
        variable("plant.flags", "T_UINTHEX", "0x1f"),
        variable("plant.label", "T_STRING", "oven 1"),
        variable("plant.mode", "T_STRING", "auto"),
    });
}

// Files a user may keep in the base directory whose names look like what a run cut short
// leaves: relative path -> content.
QMap<QString, QByteArray> makeUsersFiles()
{
    const QMap<QString, QByteArray> files{{"config.qml.backup", "the user's copy"},
                                          {"config.qml.q1W2e3", "an earlier version's save, or the user's"},
                                          {".config.qml.old", "the user's"},
                                          {"profiles/.x.removed/notes.txt", "the user's"}};
    for (auto it = files.begin(); it != files.end(); ++it)
        kvgui::testing::writeFile(kvgui::getBaseDirectoryPath() + '/' + it.key(), it.value());
    return files;
}

// What of those files is there now.
QMap<QString, QByteArray> usersFiles(const QMap<QString, QByteArray> &made)
{
    QMap<QString, QByteArray> found;
    for (auto it = made.begin(); it != made.end(); ++it) {
        const QString path = kvgui::getBaseDirectoryPath() + '/' + it.key();
        if (QFileInfo::exists(path))
            found.insert(it.key(), kvgui::testing::readFile(path));
    }
    return found;
}

// The owned names (SafeReplace.h) left where the program keeps them: the base directory, the
// profiles folder, each profile folder, and anything in the temporary folder.
QStringList ownedLeftovers()
{
    QStringList found;
    QStringList folders{kvgui::getBaseDirectoryPath(), kvgui::getProfilesDirectoryPath()};
    for (const QString &profile : QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << kvgui::testing::profileFolder(profile);
    for (const QString &folder : folders)
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (kvgui::safereplace::isOwnedName(name.toStdString()))
                found << folder + '/' + name;
    for (const QString &name :
         QDir(kvgui::getTempDirectoryPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        found << kvgui::getTempDirectoryPath() + '/' + name;
    return found;
}

// Makes count empty files in folder.
void makeFiles(const QString &folder, int count)
{
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/%2.qml").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// The offscreen platform's configuration of one 640x480 screen, written beside the base
// directory.
QString smallScreen()
{
    const QString path = QFileInfo(kvgui::getBaseDirectoryPath()).path() + "/small-screen.json";
    kvgui::testing::writeFile(path, R"({"screens": [{"name": "panel", "x": 0, "y": 0, "width": 640, "height": 480,
                                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

QString readLog()
{
    return QString::fromUtf8(kvgui::testing::readFile(kvgui::getBaseDirectoryPath() + "/kvgui.log"));
}

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kvgui::testing::TemporaryBase> base;

    // Runs the probe in a process of its own; onFact sees every fact as it arrives. The fact
    // killAt, when given, kills the process (SIGKILL) killDelayMs after it came.
    Run runApplication(const char *probeName, const QStringList &arguments = {},
                       const std::function<void(const QString &, const QString &)> &onFact = {},
                       const QString &killAt = QString(), int killDelayMs = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVGUI_APP_CASE", probeName);
        env.insert("KVGUI_SCREENSHOT", QStringLiteral(KVGUI_SCREENSHOT_DIR) + "/project-page.png");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        Run run;
        if (!process.waitForStarted())
            return run;
        QByteArray pending;
        QElapsedTimer timer;
        timer.start();
        qint64 killAtMs = -1;
        auto takeLines = [&] {
            pending += process.readAllStandardOutput();
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                run.output += line + '\n';
                if (!line.startsWith("probe: "))
                    continue;
                const int equals = line.indexOf('=');
                const QString key = QString::fromUtf8(line.mid(7, equals - 7));
                const QString value = QString::fromUtf8(line.mid(equals + 1));
                run.facts[key] = value;
                if (onFact)
                    onFact(key, value);
                if (key == killAt)
                    killAtMs = timer.elapsed() + killDelayMs;
            }
        };
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
            process.waitForReadyRead(killAtMs >= 0 ? 5 : 100);
            takeLines();
            if (killAtMs >= 0 && timer.elapsed() >= killAtMs) {
                process.kill();
                process.waitForFinished();
            }
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        takeLines();
        run.errors = process.readAllStandardError();
        run.exitStatus = process.exitStatus();
        run.exitCode = process.exitCode();
        return run;
    }

private slots:
    void init()
    {
        base = std::make_unique<kvgui::testing::TemporaryBase>();
        QVERIFY(QDir().mkpath(kvgui::getBaseDirectoryPath()));
    }
    void cleanup() { base.reset(); }

    void firstStartMakesTheBaseDirectoryAndAsksForTheLanguage()
    {
        QDir(kvgui::getBaseDirectoryPath()).removeRecursively();
        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/LanguageSettingsWizardPage.qml"));
        for (const QString &folder : {kvgui::getTempDirectoryPath(), kvgui::getLanguagesDirectoryPath()})
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        const QSharedPointer<kvgui::Config> config = kvgui::Config::create(kvgui::getConfigFilePath());
        QCOMPARE(config->logLevel(), QStringLiteral("Info"));
        QCOMPARE(config->currentLanguage(), QString());
        QVERIFY(!QFileInfo::exists(kvgui::getProfilesDirectoryPath()));
    }

    // The first window lies in the screen's room, maximized where the platform can maximize
    // it; where it cannot (as X without a window manager), at the configured size where that
    // fits and as large as the room where not. The minimal platform's screen is 240x320 and
    // maximizes nothing; the offscreen one's is made 640x480 here, as a small panel's.
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QSize>("configured");
        QTest::addColumn<QString>("window"); // "screen": the screen's room
        QTest::newRow("a platform that maximizes") << QByteArray("offscreen") << QSize(640, 470) << "screen";
        QTest::newRow("a small screen that maximizes")
            << QByteArray("offscreen:configfile=@SMALL@") << QSize(800, 600) << "screen";
        QTest::newRow("a platform that cannot, the size fits") << QByteArray("minimal") << QSize(200, 300) << "200x300";
        QTest::newRow("a platform that cannot, the size does not fit")
            << QByteArray("minimal") << QSize(640, 470) << "240x320";
    }
    void windowFitsTheScreen()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QSize, configured);
        QFETCH(QString, window);
        kvgui::testing::writeFile(kvgui::getConfigFilePath(),
                                  QStringLiteral("import KvGUI\n\nConfig {\n  wndWidth: %1\n  wndHeight: %2\n"
                                                 "  currentLanguage: \"en\"\n}\n")
                                      .arg(configured.width())
                                      .arg(configured.height())
                                      .toUtf8());
        platform.replace("@SMALL@", smallScreen().toUtf8());
        const QByteArray previous = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", platform);
        const Run run = runApplication("start");
        qputenv("QT_QPA_PLATFORM", previous);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        if (platform.contains("configfile"))
            QCOMPARE(run.facts["screen"], QStringLiteral("640x480"));
        QCOMPARE(run.facts["window"], window == "screen" ? run.facts["screen"] : window);
    }

    // On a 640x480 screen every button of every built-in page lies inside the screen, in both
    // languages (Polish words are the longer).
    void everyButtonOfEveryPageIsOnASmallScreen_data()
    {
        QTest::addColumn<bool>("polish");
        QTest::newRow("en") << false;
        QTest::newRow("pl") << true;
    }
    void everyButtonOfEveryPageIsOnASmallScreen()
    {
        QFETCH(bool, polish);
        kvtest::KvServerSim server(plantTable());
        writeConfig("fixture", polish ? "pl_PL" : "en");
        writeProfile(server.port());
        writeProject("project/main.qml", "project/global.qml");
        copyFile(QStringLiteral(KVGUI_WIZARD_POLISH_QM), kvgui::getLanguagesDirectoryPath() + "/pl_PL.qm");
        const QByteArray previous = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + smallScreen().toUtf8());
        const Run run = runApplication("buttonsOnScreen");
        qputenv("QT_QPA_PLATFORM", previous);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["screen"], QStringLiteral("640x480"));
        QVERIFY2(run.facts["buttons"].toInt() >= 30, qPrintable(run.facts["buttons"]));
        QVERIFY2(run.facts["outside"].isEmpty(), qPrintable(run.facts["outside"]));
    }

    // What keeps the configured project from showing is logged and, whatever the log's sink,
    // told on standard error ("told": its lines there, with <profiles> and <main> standing for
    // the profiles folder and the project's main page).
    void startsOnTheProfilesPageWithoutALoadableProject_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("profileExists");
        QTest::addColumn<QString>("mainFile");
        QTest::addColumn<QString>("globalFile");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QStringList>("told");
        const QString missing = "kvgui: the configured profile \"fixture\" does not exist";
        const QString projectFailed = "kvgui: unable to load the user project of profile \"fixture\": ";
        QTest::newRow("no profile configured") << "" << false << "" << "" << "" << QStringList();
        QTest::newRow("the profile does not exist") << "fixture" << false << "" << "" << "" << QStringList{missing};
        QTest::newRow("the profile's port is a number")
            << "fixture" << true << "project/main.qml" << "project/global.qml"
            << "Invalid property assignment: string expected"
            << QStringList{"kvgui: unable to load profile configuration file in directory: <profiles>, problem: "
                           "<profiles>/fixture/profcfg.qml - unable to load file: line 5, column 23: Invalid property "
                           "assignment: string expected\n",
                           missing};
        QTest::newRow("global.qml does not load")
            << "fixture" << true << "project/main.qml" << "broken/global.qml"
            << "handleUserProject error: [_kvgui/kvgui/System.cpp:"
            << QStringList{projectFailed + "unable to load user global data qml file"};
        QTest::newRow("global.qml makes no item")
            << "fixture" << true << "project/main.qml" << "broken/global-not-an-item.qml" << "does not create an item"
            << QStringList{projectFailed + "user global data qml file", "does not create an item"};
        QTest::newRow("main.qml does not load")
            << "fixture" << true << "broken/main.qml" << "project/global.qml" << "NoSuchType is not a type"
            << QStringList{"kvgui: the user project's main page <main> does not load, showing the profiles page"};
        QTest::newRow("no project downloaded")
            << "fixture" << true << "" << "" << "qml/main.qml: No such file or directory"
            << QStringList{"kvgui: the user project's main page <main> does not exist, showing the profiles page"};
    }
    void startsOnTheProfilesPageWithoutALoadableProject()
    {
        QFETCH(QString, profile);
        QFETCH(bool, profileExists);
        QFETCH(QString, mainFile);
        QFETCH(QString, globalFile);
        QFETCH(QString, logged);
        QFETCH(QStringList, told);
        kvtest::KvServerSim server(plantTable());
        writeConfig(profile, "pl_PL", "Debug");
        if (profileExists)
            writeProfile(server.port(), QTest::currentDataTag() == QLatin1String("the profile's port is a number"));
        writeProject(mainFile, globalFile);

        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        // The settings page unloaded whatever the failed load had started.
        QCOMPARE(run.facts["loaded"], QStringLiteral("false"));
        QVERIFY2(readLog().contains(logged), qPrintable(readLog()));
        const QString errors = QString::fromLocal8Bit(run.errors);
        for (QString line : told) {
            line.replace("<profiles>", kvgui::getProfilesDirectoryPath()).replace("<main>", projectFolder() + "/main.qml");
            QVERIFY2(errors.contains(line), qPrintable(line + "\nnot in:\n" + errors));
        }
        if (told.isEmpty())
            QVERIFY2(!errors.contains("configured profile"), qPrintable(errors));
        // What the user hears of says what went wrong, not where in the code.
        QVERIFY2(!errors.contains(".cpp:"), qPrintable(errors));
    }

    // A project page that the root page cannot load leaves no grey window that takes no
    // input: the profiles page comes back, with the reason on standard error.
    void aProjectThatDoesNotLoadGivesWayToTheProfilesPage_data()
    {
        QTest::addColumn<QString>("mainFile");
        QTest::addColumn<QString>("told");
        QTest::newRow("main.qml does not load") << "broken/main.qml" << "does not load";
        QTest::newRow("no project downloaded") << "" << "does not exist";
    }
    void aProjectThatDoesNotLoadGivesWayToTheProfilesPage()
    {
        QFETCH(QString, mainFile);
        QFETCH(QString, told);
        kvtest::KvServerSim server(plantTable());
        writeConfig("", "en");
        writeProfile(server.port());
        writeProject(mainFile, "project/global.qml");

        const Run run = runApplication("openProject");
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["left"], QStringLiteral("true"));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        QVERIFY2(run.facts["shown"].startsWith("ProfilesManagementWizardPage"), qPrintable(run.facts["shown"]));
        QCOMPARE(run.facts["canPop"], QStringLiteral("true"));
        QCOMPARE(run.facts["loaded"], QStringLiteral("false"));
        const QString line = "kvgui: the page " + projectFolder() + "/main.qml " + told + ", showing the profiles page";
        QVERIFY2(QString::fromLocal8Bit(run.errors).contains(line), qPrintable(line + "\nnot in:\n" + run.errors));
    }

    // A project that did not load at the start is told on the pages the start leads to: the
    // profiles page says why (file, line and the engine's words), and the project update page
    // says it again and offers no OK for that project.
    void aProjectThatDidNotLoadIsToldWhereItLeads_data()
    {
        QTest::addColumn<QString>("mainFile");
        QTest::addColumn<QString>("globalFile");
        QTest::addColumn<QString>("cause");   // the start of what the profiles page tells
        QTest::addColumn<QString>("problem"); // the start of what the project update page tells
        QTest::newRow("main.qml does not load")
            << "broken/main.qml" << "project/global.qml" << "main.qml, line 4: NoSuchType is not a type."
            << "The page main.qml does not load: main.qml, line 4: NoSuchType is not a type.";
        QTest::newRow("global.qml does not load")
            << "project/main.qml" << "broken/global.qml" << "global.qml, line 5: "
            << "The page global.qml does not load: global.qml, line 5: ";
        QTest::newRow("global.qml makes no item")
            << "project/main.qml" << "broken/global-not-an-item.qml" << "global.qml: its root object is not an Item."
            << "The page global.qml does not load: global.qml: its root object is not an Item.";
        QTest::newRow("no project downloaded")
            << "" << "" << "the page main.qml does not exist." << "The page main.qml does not exist.";
    }
    void aProjectThatDidNotLoadIsToldWhereItLeads()
    {
        QFETCH(QString, mainFile);
        QFETCH(QString, globalFile);
        QFETCH(QString, cause);
        QFETCH(QString, problem);
        kvtest::KvServerSim server(plantTable());
        writeConfig("fixture", "en");
        writeProfile(server.port());
        writeProject(mainFile, globalFile);

        const Run run = runApplication("failedProject");
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        const QString told = "The project of profile \"fixture\" did not load: " + cause;
        QVERIFY2(run.facts["profiles.told"].startsWith(told), qPrintable(run.facts["profiles.told"]));
        QVERIFY2(run.facts["update.told"].startsWith("The project did not load. " + problem),
                 qPrintable(run.facts["update.told"]));
        QVERIFY2(run.facts["update.told"].endsWith(". Update downloads it again."), qPrintable(run.facts["update.told"]));
        QCOMPARE(run.facts["update.ok"], QStringLiteral("false"));
    }

    // Whatever the profile's stored project descriptor holds, the program starts and loads the
    // project; a descriptor that is refused only leaves it without project information.
    void startsWhateverTheProfilesDescriptorHolds_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("refused");
        for (const kvgui::testing::HostileDescriptor &hostile : kvgui::testing::hostileDescriptors())
            QTest::newRow(hostile.name) << hostile.text << (hostile.problem != kvgui::DescriptorProblem::PROBLEM_NONE);
    }
    void startsWhateverTheProfilesDescriptorHolds()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, refused);
        kvtest::KvServerSim server(plantTable());
        writeConfig("fixture", "en", "Debug");
        writeProfile(server.port());
        writeProject("project/main.qml", "project/global.qml");
        kvgui::testing::writeFile(kvgui::testing::profileFolder("fixture") + "/projdesc.xml", descriptor);

        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["loaded"], QStringLiteral("true"));
        QCOMPARE(readLog().contains("unable to load user project info: "), refused);
    }

    // Killed between the two renames of a replacement: the old copy stands aside, nothing in
    // its place. The start puts it back before it loads the project or the languages.
    void aReplacementCutShortIsUndoneAtStart_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("languagesAside");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("translated");
        QTest::newRow("the project") << "fixture" << "en" << false << "<main>" << "Temperature";
        QTest::newRow("the languages") << "" << "pl_PL" << true
                                       << "qrc:///KvGUI/ProfilesManagementWizardPage.qml"
                                       << "Temperatura (aplikacja)";
    }
    void aReplacementCutShortIsUndoneAtStart()
    {
        QFETCH(QString, profile);
        QFETCH(QString, language);
        QFETCH(bool, languagesAside);
        QFETCH(QString, page);
        QFETCH(QString, translated);
        kvtest::KvServerSim server(plantTable());
        writeConfig(profile, language);
        writeProfile(server.port());
        writeProject("project/main.qml", "project/global.qml");
        const QString moved = languagesAside ? kvgui::getLanguagesDirectoryPath() : projectFolder();
        const QString aside = QFileInfo(moved).path() + "/." + QFileInfo(moved).fileName() + ".kvgui-aside";
        QVERIFY(QDir().rename(moved, aside));

        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QString(page).replace("<main>", QUrl::fromLocalFile(projectFolder() + "/main.qml").toString()));
        QCOMPARE(run.facts["translated"], translated);
        QVERIFY(QFileInfo(moved).isDir());
        QVERIFY(!QFileInfo::exists(aside));
        // Logged before the configuration is read, so where the log starts: standard output.
        QVERIFY2(run.output.contains(("put back " + moved).toUtf8()), qPrintable(run.describe()));
    }

    // Killed while a profile was made or removed, or while config.qml was saved: the start
    // clears what was left, and says nothing about it on standard error. The user's files of
    // similar names stay.
    void leftoversOfAKilledRunGoAtStart()
    {
        writeConfig("", "en");
        const QStringList leftovers{kvgui::testing::profileFolder("empty"),
                                    kvgui::getProfilesDirectoryPath() + "/.gone.kvgui-removed/qml",
                                    kvgui::getProfilesDirectoryPath() + "/.old.removed/qml",
                                    kvgui::getBaseDirectoryPath() + "/.config.qml.kvgui-save"};
        QVERIFY(QDir().mkpath(leftovers[0]));
        QVERIFY(QDir().mkpath(leftovers[1]));
        QVERIFY(QDir().mkpath(leftovers[2]));
        kvgui::testing::writeFile(leftovers[3], "import KvGUI\n");
        const QMap<QString, QByteArray> users = makeUsersFiles();

        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        QVERIFY2(!run.errors.contains("unable to load profile configuration file"), run.errors.constData());
        for (const QString &leftover : leftovers)
            QVERIFY2(!QFileInfo::exists(leftover), qPrintable(leftover));
        QCOMPARE(QDir(kvgui::getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{".x.removed"});
        QCOMPARE(usersFiles(users), users);
    }

    // The run is killed (SIGKILL) while the language page downloads its package: during the
    // transfer, and while the package is unpacked. The next start leaves the temporary folder
    // empty and keeps every file the program did not write, and the installed languages.
    void aKilledDownloadLeavesNothingAtTheNextStart_data()
    {
        QTest::addColumn<QByteArray>("killAt");
        QTest::newRow("during the transfer") << QByteArray("transfer");
        QTest::newRow("during the unpacking") << QByteArray("unpacking");
    }
    void aKilledDownloadLeavesNothingAtTheNextStart()
    {
        QFETCH(QByteArray, killAt);
        QTemporaryDir served;
        QVERIFY(served.isValid());
        // A package that takes a while to unpack.
        QProcess maker;
        maker.start("python3", {QFileInfo(QStringLiteral(KVGUI_HTTP_FAULT_SERVER)).path() + "/make_zip.py",
                                served.filePath("lang.zip"), "--many", "30000"});
        QVERIFY(maker.waitForFinished(-1) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0);
        kvgui::testing::HttpServer files(kvgui::testing::HttpServer::files(served.path()));
        kvgui::testing::HttpServer faults(kvgui::testing::HttpServer::faults());
        QVERIFY(files.isRunning() && faults.isRunning());
        const QString package = killAt == "unpacking" ? files.url("/lang.zip") : faults.url("/drip/1000/200");
        // No language yet: the start shows the language page, which downloads the package.
        kvgui::testing::writeFile(kvgui::getConfigFilePath(),
                                  QStringLiteral("import KvGUI\n\nConfig {\n  languagesPackageRemoteUrl: \"%1\"\n}\n")
                                      .arg(package)
                                      .toUtf8());
        kvgui::testing::writeFile(kvgui::getLanguagesDirectoryPath() + "/de.qm", "installed before");
        const QMap<QString, QByteArray> users = makeUsersFiles();

        qputenv("KVGUI_KILL_AT", killAt);
        const Run killed = runApplication("killed", {}, {}, QStringLiteral("underWay"));
        qunsetenv("KVGUI_KILL_AT");
        QCOMPARE(killed.facts["underWay"], QStringLiteral("true"));
        QCOMPARE(killed.exitStatus, QProcess::CrashExit);
        const QDir temp(kvgui::getTempDirectoryPath());
        QVERIFY(!temp.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        if (killAt == "unpacking")
            QVERIFY(QFileInfo(temp.filePath("lang/many")).isDir());

        writeConfig("", "en");
        const Run run = runApplication("start");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(run.facts["settled"], QStringLiteral("true"));
        QCOMPARE(ownedLeftovers(), QStringList());
        QCOMPARE(usersFiles(users), users);
        QCOMPARE(QDir(kvgui::getLanguagesDirectoryPath()).entryList(QDir::Files), QStringList{"de.qm"});
        QCOMPARE(kvgui::testing::readFile(kvgui::getLanguagesDirectoryPath() + "/de.qm"), QByteArray("installed before"));
    }

    // Killed (SIGKILL) at moments spread over its saves, profile removals and replacements by
    // downloads, the program leaves only what its next start settles: every file the user made
    // in its folders stays byte for byte, whatever its name, and none of the program's own
    // leftovers is left; the profile it was changing is whole or gone, its project and
    // descriptor the old or the new ones, never a part.
    void usersFilesStayAndTheProgramsLeftoversGoAfterAKillAtAnyMoment()
    {
        QTemporaryDir served;
        QVERIFY(served.isValid());
        QProcess maker;
        maker.start("python3", {QFileInfo(QStringLiteral(KVGUI_HTTP_FAULT_SERVER)).path() + "/make_zip.py",
                                served.filePath("project.zip"), "main.qml=import QtQuick\nItem {}\n", "--many", "500"});
        QVERIFY(maker.waitForFinished(-1) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0);
        const QByteArray descriptor = "<KvGuiProjects Version=\"1.0\"/>\n";
        kvgui::testing::writeFile(served.filePath("projdesc.xml"), descriptor);
        kvgui::testing::HttpServer files(kvgui::testing::HttpServer::files(served.path()));
        QVERIFY(files.isRunning());
        qputenv("KVGUI_CHURN_PACKAGE", files.url("/project.zip").toUtf8());
        qputenv("KVGUI_CHURN_DESCRIPTOR", files.url("/projdesc.xml").toUtf8());
        const auto unset = qScopeGuard([] {
            qunsetenv("KVGUI_CHURN_PACKAGE");
            qunsetenv("KVGUI_CHURN_DESCRIPTOR");
        });
        writeConfig("", "en");
        writeProfile("1");
        const QString fixture = kvgui::testing::profileFolder("fixture");
        // Named as the program's asides were named once, or as its saves' copies: the user's.
        const QMap<QString, QByteArray> users{
            {"config.qml.backup", "the user's copy"},
            {"notes.txt", "the user's notes"},
            {".lang.old/pl_PL.qm", "the user's backup"},
            {".lang.old/notes.txt", "the user's"},
            {"profiles/fixture/.qml.old/main.qml", "import QtQuick\nItem {} // the user's backup\n"},
            {"profiles/fixture/.projdesc.xml.old", "<KvGuiProjects Version=\"1.0\"/> <!-- the user's -->"},
            {"profiles/fixture/notes.txt", "the user's"}};
        for (auto it = users.begin(); it != users.end(); ++it)
            kvgui::testing::writeFile(kvgui::getBaseDirectoryPath() + '/' + it.key(), it.value());
        const QByteArray profileFile = kvgui::testing::readFile(fixture + "/profcfg.qml");

        QMap<QString, int> outcomes;
        for (int round = 0; round < 8; ++round) {
            // From at once to well into the later rounds, at a moment of its own each time.
            const int delayMs = round * 200 + QRandomGenerator::global()->bounded(200);
            const Run killed = runApplication("churn", {}, {}, QStringLiteral("busy"), delayMs);
            QVERIFY2(killed.exitStatus == QProcess::CrashExit, qPrintable(killed.describe()));

            const Run run = runApplication("start");
            QCOMPARE(run.exitStatus, QProcess::NormalExit);
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
            QCOMPARE(run.facts["settled"], QStringLiteral("true"));
            QCOMPARE(usersFiles(users), users);
            QCOMPARE(kvgui::testing::readFile(fixture + "/profcfg.qml"), profileFile);
            QCOMPARE(ownedLeftovers(), QStringList());
            QVERIFY(!QFileInfo::exists(kvgui::getConfigFilePath() + ".bak"));
            QVERIFY(!readLog().contains("does not load"));
            // The profile being changed: whole, or not there at all.
            const QString churn = kvgui::testing::profileFolder("churn");
            QStringList kept = QDir(churn).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            QVERIFY2(kept.isEmpty() || kept.contains("profcfg.qml"), qPrintable(kept.join(' ')));
            if (QFileInfo::exists(churn + "/qml"))
                QCOMPARE(QDir(churn + "/qml/many").count() - 2, 500U);
            if (QFileInfo::exists(churn + "/projdesc.xml"))
                QCOMPARE(kvgui::testing::readFile(churn + "/projdesc.xml"), descriptor);
            outcomes[kept.join(',')] += 1;
        }
        qInfo() << "the profile after each kill:" << outcomes;
    }

    // The first start after a kill in the middle of a large update (100,000 files unpacked into
    // the temporary folder, an old project of 20,000 aside) shows its window as soon as a start
    // without leftovers does, and deletes them once it is up.
    void aStartAfterAKilledLargeUpdateShowsItsWindowAtOnce()
    {
        writeConfig("fixture", "en");
        writeProfile("1");
        writeProject("project/main.qml", "");
        const auto timedStart = [this](qint64 &exposedMs) {
            QElapsedTimer clock;
            clock.start();
            exposedMs = -1;
            const Run run = runApplication("start", {}, [&](const QString &key, const QString &) {
                if (key == QLatin1String("exposed"))
                    exposedMs = clock.elapsed();
            });
            QCOMPARE(run.exitStatus, QProcess::NormalExit);
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
            QCOMPARE(run.facts["settled"], QStringLiteral("true"));
            QVERIFY(exposedMs >= 0);
        };
        qint64 base = 0;
        timedStart(base);
        makeFiles(kvgui::getTempDirectoryPath() + "/qml/many", 100000);
        makeFiles(projectFolder() + "/../.qml.kvgui-aside/pages", 20000);
        qint64 withLeftovers = 0;
        timedStart(withLeftovers);
        qInfo("window shown %lld ms after the start without leftovers, %lld ms with them", base, withLeftovers);
        QVERIFY2(withLeftovers < 2 * base + 1000, qPrintable(QStringLiteral("%1 ms, %2 ms without leftovers")
                                                                 .arg(withLeftovers).arg(base)));
        QVERIFY2(ownedLeftovers().isEmpty(), qPrintable(ownedLeftovers().join(' ')));
        QVERIFY(QFileInfo(projectFolder() + "/main.qml").isFile());
    }

    // A translation that does not pass its check, the application's or the project's, is left
    // out with a warning that names it: the program starts, shows the texts of the other
    // translation, and the language page offers the languages that are sound.
    void aDamagedTranslationIsLeftOutAndTheProgramStarts_data()
    {
        QTest::addColumn<bool>("projects");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const QList<kvgui::testing::DamagedTranslation> forms = kvgui::testing::damagedTranslations();
        for (const kvgui::testing::DamagedTranslation &form : forms)
            QTest::addRow("application's: %s", form.name) << false << form.bytes << QString(form.problem);
        for (const kvgui::testing::DamagedTranslation &form : forms.mid(0, 3))
            QTest::addRow("project's: %s", form.name) << true << form.bytes << QString(form.problem);
    }
    void aDamagedTranslationIsLeftOutAndTheProgramStarts()
    {
        QFETCH(bool, projects);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        kvtest::KvServerSim server(plantTable());
        writeConfig("fixture", "pl");
        // Nothing answers there: the language page lists what is installed.
        QByteArray config = kvgui::testing::readFile(kvgui::getConfigFilePath());
        config.replace("}\n", "  languagesPackageRemoteUrl: \"http://127.0.0.1:9/lang.zip\"\n}\n");
        kvgui::testing::writeFile(kvgui::getConfigFilePath(), config);
        writeProfile(server.port());
        writeProject("project/main.qml", "project/global.qml");
        const QString translations = QStringLiteral(KVGUI_APP_TRANSLATIONS);
        const QString applicationFile = kvgui::getLanguagesDirectoryPath() + "/pl.qm";
        const QString projectFile = projectFolder() + "/lang/pl.qm";
        // The application's damaged file alone translates "Temperature" (the damaged message)
        // when the project has none.
        copyFile(translations + "/application/pl_PL.qm", applicationFile);
        if (projects)
            copyFile(translations + "/project/pl_PL.qm", projectFile);
        kvgui::testing::writeFile(projects ? projectFile : applicationFile, bytes);

        const Run run = runApplication("translations");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QUrl::fromLocalFile(projectFolder() + "/main.qml").toString());
        if (projects) {
            QCOMPARE(run.facts["title"], QStringLiteral("Temperatura (aplikacja)"));
            QCOMPARE(run.facts["counterCaption"], QStringLiteral("Licznik"));
            QCOMPARE(run.facts["offered"], QStringLiteral("en,pl"));
        } else {
            QCOMPARE(run.facts["title"], QStringLiteral("Temperature"));
            QCOMPARE(run.facts["counterCaption"], QStringLiteral("Counter"));
            QCOMPARE(run.facts["offered"], QStringLiteral("en"));
        }
        const QString warning = (projects ? "unable to load user project translator for language: pl in directory: " +
                                                projectFolder() + "/lang: " + projectFile
                                          : "unable to load translator for language: pl in directory: " +
                                                kvgui::getLanguagesDirectoryPath() + ": " + applicationFile) +
                                ": " + problem;
        QVERIFY2(readLog().contains(warning), qPrintable(warning + "\nnot in:\n" + readLog()));
    }

    void unknownOptionsAndAnUnusableLogLevelDoNotStopTheStart()
    {
        writeConfig("", "en", "Loud");
        const Run run = runApplication("start", {"--unknown", "positional", "-x", "--level=3"});
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["page"], QStringLiteral("qrc:///KvGUI/ProfilesManagementWizardPage.qml"));
        QCOMPARE(run.facts["logLevel"], QString::number(int(common::LogLevel::Info)));
        // In plain words, without the place in the code.
        QVERIFY2(readLog().contains(" W  configured log level is unusable (Unknown string: Loud), using Info"),
                 qPrintable(readLog()));
    }

    void aLoadedProjectShowsAndWritesServerValues()
    {
        kvtest::KvServerSim server(plantTable());
        writeConfig("fixture", "pl_PL");
        writeProfile(server.port());
        writeProject("project/main.qml", "project/global.qml");

        const Run run = runApplication("live");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QMap<QString, QString> &facts = run.facts;
        QVERIFY2(!facts.contains("shown"), qPrintable(run.describe() + readLog()));
        const std::pair<const char *, QString> expected[] = {
            {"temperature", "-21"},
            {"temperature.type", "int"},
            {"setPoint", "20"},
            {"setPoint.type", "uint"},
            {"counter", "9000000000"},
            {"counter.type", "qlonglong"},
            {"flags", "31"},
            {"flags.type", "uint"},
            {"label", "oven 1"},
            {"label.type", "QString"},
            // The project's translation takes precedence over the application's.
            {"title", "Temperatura"},
            {"counterCaption", "Licznik"},
            {"global", "true"},
            {"mode", "auto"},
            // Set by the project's global.qml.
            {"alarmDelaySec", "1"},
            {"written.state", QString::number(Variable::STATE_DIRTY)},
            {"written.synchronized", "true"},
            {"status", QString::number(KvGUI::COMMUNICATIONSTATUS_SUCCESS)},
            {"errors", "0"},
            {"successStamp", "true"},
            {"canRead", QString::number(KvGUI::AUTHORIZATIONSTATUS_GRANTED)},
            {"canWrite", QString::number(KvGUI::AUTHORIZATIONSTATUS_GRANTED)},
            {"loaded", "true"},
            {"profile", "fixture"},
            {"attached", "true"},
            {"logOrder", "true"},
            {"screenshot", "true"},
            {"windowSize", "true"},
            {"settings.loaded", "false"},
            {"settings.global", "false"},
            {"back.shown", "true"},
            {"back.editedOnDisk", "true"},
            {"back.loaded", "true"},
            {"back.global", "true"},
            {"userProjectWasLoaded", "true"},
        };
        for (const auto &[key, value] : expected)
            QVERIFY2(facts.value(key) == value,
                     qPrintable(QStringLiteral("%1 is \"%2\", expected \"%3\"").arg(key, facts.value(key), value)));
        QVERIFY(facts.value("successes").toUInt() > 3);

        // The user's write reached the server's record.
        bool written = false;
        bool globalDescribed = false;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server)) {
            written |= request.expressions("set").contains("plant.setpoint=42");
            globalDescribed |= request.expressions("describe").contains("plant.mode");
        }
        QVERIFY(written);
        QVERIFY(globalDescribed);

        const QImage screenshot(QStringLiteral(KVGUI_SCREENSHOT_DIR) + "/project-page.png");
        QVERIFY(!screenshot.isNull());
        // The page's own background, not an empty window.
        QCOMPARE(screenshot.pixelColor(screenshot.width() - 5, screenshot.height() - 5), QColor("#1c2630"));
    }

    void theAlarmRisesWhenTheServerGoesAway()
    {
        auto server = std::make_unique<kvtest::KvServerSim>(plantTable());
        writeConfig("fixture", "en");
        writeProfile(server->port());
        writeProject("project/main.qml", "project/global.qml");

        const Run run = runApplication("alarm", {}, [&server](const QString &key, const QString &) {
            if (key == QLatin1String("ready"))
                server.reset();
        });
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.facts["ready"], QStringLiteral("true"));
        // English: no translator at all, although the languages folder has Polish.
        QCOMPARE(run.facts["counterCaption"], QStringLiteral("Counter"));
        QCOMPARE(run.facts["alarm"], QStringLiteral("true"));
        const qint64 after = run.facts["alarmAfterMs"].toLongLong();
        // global.qml sets a delay of one second; a coarse timer may fire up to 5 % early, and
        // the measurement starts a little after the timer and rounds down.
        QVERIFY2(after >= 900 && after < 5000, qPrintable(run.facts["alarmAfterMs"]));
        QCOMPARE(run.facts["status"], QString::number(KvGUI::COMMUNICATIONSTATUS_ERROR));
        QVERIFY(run.facts["errors"].toUInt() > 0);
        QCOMPARE(run.facts["authorized"], QString::number(KvGUI::AUTHORIZATIONSTATUS_NOT_KNOWN));
        QCOMPARE(run.facts["canRead"], QString::number(KvGUI::AUTHORIZATIONSTATUS_NOT_KNOWN));
    }

    void programOptions_data()
    {
        const QByteArray help = "Allowed options:\n"
                                "  --help                produce help message\n"
                                "  --version             displays application version\n"
                                "\n";
        const QByteArray version = QByteArray(KVGUI_MAKER_NAME).toUpper() + ", " + __DATE__ + ", " +
                                   KVGUI_MAKER_CONTACT + " kvgui-5.0.0.0\n";
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("help") << QStringList{"--help"} << help;
        QTest::newRow("help and version") << QStringList{"--version", "--help"} << help;
        QTest::newRow("version") << QStringList{"--version"} << version;
        QTest::newRow("version among unknown options") << QStringList{"-q", "--version", "file"} << version;
    }
    void programOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, output);
        QDir(kvgui::getBaseDirectoryPath()).removeRecursively();
        QProcess program;
        program.start(QStringLiteral(KVGUI_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), output);
        // Nothing was started: no file was made.
        QVERIFY(!QFileInfo::exists(kvgui::getBaseDirectoryPath()));
    }

    void aFailedStartSaysWhyAndEndsWithOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("baseIsAFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("a value given to a switch") << QStringList{"--help=yes"} << false
                                                  << "kvgui: option '--help' does not take any arguments";
        QTest::newRow("no base directory") << QStringList{} << true
                                           << "kvgui: [_kvgui/kvgui/System.cpp:";
    }
    void aFailedStartSaysWhyAndEndsWithOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, baseIsAFile);
        QFETCH(QString, message);
        QDir(kvgui::getBaseDirectoryPath()).removeRecursively();
        if (baseIsAFile)
            kvgui::testing::writeFile(kvgui::getBaseDirectoryPath(), "not a folder");
        QProcess program;
        program.start(QStringLiteral(KVGUI_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(errors.contains(message), qPrintable(errors));
        if (baseIsAFile)
            QVERIFY2(errors.contains("unable to create directory " + kvgui::getBaseDirectoryPath()), qPrintable(errors));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KVGUI_APP_CASE")) {
        // The application exactly as the kvgui program runs it, with its name.
        QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
        return kvgui::runMain(argc, argv);
    }
    ApplicationTest tests;
    return kvgui::testing::runTests(argc, argv, tests);
}

#include "application_test.moc"
