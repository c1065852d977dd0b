// Language packages: the language manager's cycles against python's http.server on loopback,
// serving a package made here of real translation files; the list model and the language
// records it fills.
#include "HttpServer.h"
#include "TestSupport.h"
#include "TranslationForms.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Lang/LangInfo.h"
#include "kvgui/Lang/LangListModel.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/System.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

using kvgui::DownloadManager;
using kvgui::lang::LangInfo;
using kvgui::lang::LangInfoPtr;
using kvgui::lang::LangInfos;
using kvgui::lang::LangInfosPtr;
using kvgui::lang::LangListModel;
using kvgui::lang::LangManager;
using kvgui::testing::HttpServer;
using kvgui::testing::OpenedFiles;

namespace {

// Long enough for a busy machine; a wait ends as soon as what it waits for happens.
constexpr int patience = 60000;

kvgui::System &app()
{
    return *dynamic_cast<kvgui::System *>(QCoreApplication::instance());
}

QString langDir()
{
    return kvgui::getLanguagesDirectoryPath();
}

QString qm(const char *name)
{
    return QStringLiteral(KVGUI_LANG_PACKAGE_QM_DIR "/") + QLatin1String(name);
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The tags of the manager's list, in its order.
QStringList tags(LangListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.data(model.index(row), LangListModel::TagRole).toString());
    return result;
}

// The tags after the first row (English, always there), in name order: the order of the
// folder's listing is the file system's.
QStringList packageTags(LangListModel &model)
{
    QStringList result = tags(model).mid(1);
    result.sort();
    return result;
}

// Installs languages as an earlier package would have left them.
void installLanguages(const QStringList &files)
{
    QDir(langDir()).removeRecursively();
    QVERIFY(QDir().mkpath(langDir()));
    for (const QString &file : files)
        QVERIFY(QFile::copy(qm("de.qm"), langDir() + QLatin1Char('/') + file));
}

// The manager's cycles as seen from outside: each start and end of a download.
struct Cycles {
    explicit Cycles(LangManager &manager)
        : running(&manager, &LangManager::runningChanged)
        , manager(manager)
    {
    }
    /// One cycle from start to its end, then stopped.
    bool once()
    {
        manager.start();
        const bool ended = waitForEnd(1);
        manager.stop();
        return ended;
    }
    /// Two cycles from the start, then stopped.
    bool twice()
    {
        manager.start();
        const bool ended = waitForEnd(2);
        manager.stop();
        return ended;
    }
    int started() const { return countOf(true); }
    int ended() const { return countOf(false); }
    bool waitForEnd(int count) { return QTest::qWaitFor([&] { return ended() >= count; }, patience); }
    bool waitForStart(int count) { return QTest::qWaitFor([&] { return started() >= count; }, patience); }

    QSignalSpy running;

private:
    LangManager &manager;
    int countOf(bool value) const
    {
        return int(std::count_if(running.cbegin(), running.cend(),
                                 [value](const QList<QVariant> &args) { return args.at(0).toBool() == value; }));
    }
};

} // namespace

class LangManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir served;
    std::unique_ptr<HttpServer> files;

    void usePackage(const QString &url) { app().config()->setLanguagesPackageRemoteUrl(url); }
    QString package(const char *name) const { return files->url(QStringLiteral("/") + QLatin1String(name)); }

    // One cycle more, of the whole package: it is installed.
    void theNextCycleInstallsTheWholePackage(LangManager &manager, Cycles &cycles)
    {
        usePackage(package("lang.zip"));
        manager.start();
        QVERIFY(cycles.waitForEnd(cycles.ended() + 1));
        manager.stop();
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_OK);
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "en", "pl"}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        const QString readme = served.filePath("readme.txt");
        kvgui::testing::writeFile(readme, "Languages of the kvgui client.\n");
        // The whole package: four languages of which one has a territory, one file named
        // with two dots, a text file and a subfolder with a translation in it.
        const QList<QPair<QString, QString>> full{
            {"pl.qm", QStringLiteral(KVGUI_APP_QM)}, {"de.qm", qm("de.qm")},       {"en.qm", qm("en.qm")},
            {"pt_BR.qm", qm("pt_BR.qm")},             {"fr.v2.qm", qm("de.qm")},   {"readme.txt", readme},
            {"sub/", QString()},                     {"sub/it.qm", qm("de.qm")},
        };
        QVERIFY(kvgui::testing::makeZip(served.filePath("lang.zip"), full));
        QVERIFY(kvgui::testing::makeZip(served.filePath("nopl.zip"), full.mid(1)));
        // Two languages among empty files whose names are no language.
        const QString empty = served.filePath("empty");
        kvgui::testing::writeFile(empty, QByteArray());
        QVERIFY(kvgui::testing::makeZip(served.filePath("unknown.zip"),
                                        {{"zz000001.qm", empty}, {"pl.qm", QStringLiteral(KVGUI_APP_QM)},
                                         {"zz000002.qm", empty}, {"de.qm", qm("de.qm")},
                                         {"pt_BR.qm", qm("pt_BR.qm")}}));
        // A sound translation beside one that the application's translator would refuse.
        const QString damaged = served.filePath("damaged-pl.qm");
        kvgui::testing::writeFile(damaged, kvgui::testing::damagedTranslations().first().bytes);
        QVERIFY(kvgui::testing::makeZip(served.filePath("damaged.zip"),
                                        {{"de.qm", qm("de.qm")}, {"pl.qm", damaged}, {"readme.txt", readme}}));
        // Not an archive, and an archive cut in the middle.
        kvgui::testing::writeFile(served.filePath("text.zip"), "<html>no package here</html>\n");
        const QByteArray whole = kvgui::testing::readFile(served.filePath("lang.zip"));
        kvgui::testing::writeFile(served.filePath("truncated.zip"), whole.left(whole.size() / 2));
        files = std::make_unique<HttpServer>(HttpServer::files(served.path()));
        QVERIFY(files->isRunning());
    }
    void cleanupTestCase() { files.reset(); }

    void init() { QDir(langDir()).removeRecursively(); }

    void aCycleInstallsThePackageAndListsItsLanguages()
    {
        installLanguages({"it.qm"});
        usePackage(package("lang.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(manager.running());
        QVERIFY(cycles.waitForEnd(1));
        manager.stop();

        QCOMPARE(cycles.running.at(0).at(0), QVariant(true));
        QVERIFY(!manager.running());
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_OK);
        // The package replaced the folder whole: the language installed before is gone.
        QCOMPARE(filesBelow(langDir()), QStringList({"de.qm", "en.qm", "fr.v2.qm", "pl.qm", "pt_BR.qm",
                                                     "readme.txt", "sub/it.qm"}));
        // English first; then a language per translation directly in the folder, named
        // "<tag>.qm" as the application's translator opens it; en.qm gives a second English
        // entry; the territory's file is no language of its own, and neither is a name with
        // a second dot, which the translator would never open.
        LangListModel &model = *manager.languages();
        QCOMPARE(model.data(model.index(0), LangListModel::TagRole), QVariant("en"));
        QCOMPARE(model.data(model.index(0), LangListModel::EnglishNameRole), QVariant("English"));
        QCOMPARE(packageTags(model), QStringList({"de", "en", "pl"}));
        const int polish = int(tags(model).indexOf("pl"));
        QCOMPARE(model.data(model.index(polish), LangListModel::NativeNameRole), QVariant("polski"));
        QCOMPARE(model.data(model.index(polish), LangListModel::EnglishNameRole), QVariant("Polish"));
        QCOMPARE(model.data(model.index(polish), LangListModel::LocaleNameRole), QVariant("pl_PL"));
        QCOMPARE(log.matching(common::LogLevel::Warning, "not found locales for file pt_BR.qm").size(), 1);
        QCOMPARE(log.matching(common::LogLevel::Warning, "not found locales for file fr.v2.qm").size(), 1);
        // The manager never picks a language itself.
        QVERIFY(!manager.language());
    }

    void cyclesRepeatThreeSecondsAfterEachEndUntilStopped()
    {
        usePackage(package("lang.zip"));
        kvgui::testing::LogRecorder log;
        const int before = files->requestsFor("/lang.zip");
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(cycles.waitForEnd(1));
        QElapsedTimer pause;
        pause.start();
        QVERIFY(cycles.waitForStart(2));
        QVERIFY2(pause.elapsed() >= LangManager::cyclePauseMilliseconds * 9 / 10, qPrintable(QString::number(pause.elapsed())));
        QVERIFY(cycles.waitForEnd(2));

        // Stopped in the pause, the pending tick starts nothing.
        manager.stop();
        QVERIFY(QTest::qWaitFor(
            [&] { return !log.matching(common::LogLevel::Debug, "LangManager::onTimeout(): start canceled").isEmpty(); },
            patience));
        QCOMPARE(cycles.started(), 2);
        QCOMPARE(files->requestsFor("/lang.zip") - before, 2);
    }

    void startWhileACycleRunsIsIgnored()
    {
        usePackage(package("lang.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        manager.start();
        QCOMPARE(log.matching(common::LogLevel::Debug, "LangManager::onTimeout(): start canceled").size(), 1);
        QCOMPARE(cycles.started(), 1);
        // The running cycle schedules the next one.
        QVERIFY(cycles.waitForStart(2));
        manager.stop();
        QVERIFY(cycles.waitForEnd(2));
    }

    void theSelectionFollowsItsLocaleIntoEachNewList()
    {
        usePackage(package("lang.zip"));
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(cycles.waitForEnd(1));
        const int polish = int(tags(*manager.languages()).indexOf("pl"));
        manager.selectLanguage(polish);
        QPointer<LangInfo> chosen = manager.language();
        QVERIFY(chosen);
        QCOMPARE(chosen->tag(), QStringLiteral("pl"));

        QSignalSpy rows(&manager, &LangManager::languageIdxChanged);
        QVERIFY(cycles.waitForEnd(2));
        // The same locale, now the new list's entry, in whatever row it has there.
        QVERIFY(manager.language());
        QVERIFY(manager.language() != chosen.data());
        QCOMPARE(manager.language()->tag(), QStringLiteral("pl"));
        QCOMPARE(rows.count(), 1);
        QCOMPARE(manager.languages()->at(rows.at(0).at(0).toInt()).data(), manager.language());

        // A list without it drops the selection.
        usePackage(package("nopl.zip"));
        QVERIFY(cycles.waitForEnd(3));
        manager.stop();
        QVERIFY(!tags(*manager.languages()).contains("pl"));
        QVERIFY(!manager.language());
        QCOMPARE(rows.last().at(0), QVariant(-1));
    }

    void failedDownloadsKeepTheInstalledLanguages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("faultServer");
        QTest::addColumn<int>("status");
        QTest::newRow("no such package") << "/missing.zip" << false << int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR);
        QTest::newRow("server error") << "/status/500" << true << int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR);
        QTest::newRow("connection reset") << "/reset/1000/50000" << true
                                          << int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR);
        QTest::newRow("not an archive") << "/text.zip" << false << int(DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR);
        QTest::newRow("truncated archive") << "/truncated.zip" << false
                                           << int(DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR);
    }
    void failedDownloadsKeepTheInstalledLanguages()
    {
        QFETCH(QString, path);
        QFETCH(bool, faultServer);
        QFETCH(int, status);
        installLanguages({"de.qm", "pl.qm"});
        HttpServer faults(HttpServer::faults());
        QVERIFY(faults.isRunning());
        usePackage(faultServer ? faults.url(path) : files->url(path));
        LangManager manager;
        Cycles cycles(manager);
        QVERIFY(cycles.once());
        QCOMPARE(int(manager.downloadManager()->status()), status);
        QCOMPARE(filesBelow(langDir()), QStringList({"de.qm", "pl.qm"}));
        QCOMPARE(tags(*manager.languages()).first(), QStringLiteral("en"));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "pl"}));
    }

    // A URL whose temporary file cannot be used refuses its own download only: the paths of
    // the next download follow the next URL, and its package is installed.
    void aRefusedUrlDoesNotHoldBackTheNextOne_data()
    {
        QTest::addColumn<QString>("path"); // on the file server; a null one: an empty URL
        QTest::newRow("empty") << QString();
        QTest::newRow("ending in a slash") << "/";
        QTest::newRow("named like the languages folder") << "/lang";
        QTest::newRow("ending in the parent folder") << "/packages/..";
    }
    void aRefusedUrlDoesNotHoldBackTheNextOne()
    {
        QFETCH(QString, path);
        usePackage(path.isNull() ? QString() : files->url(path));
        LangManager manager;
        Cycles cycles(manager);
        QVERIFY(cycles.once());
        QVERIFY(manager.downloadManager()->status() != DownloadManager::DOWNLOADSTATUS_OK);
        QCOMPARE(tags(*manager.languages()), QStringList({"en"}));
        // As after "Update URL" on the language page.
        theNextCycleInstallsTheWholePackage(manager, cycles);
    }

    // Only a file that the application's translator opens is offered: it loads a language as
    // QTranslator::load(tag, folder), which opens "<tag>.qm", letter case included.
    void onlyTranslationsThatLoadAreOffered_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("lower-case names") << QStringList{"de.qm", "pl.qm"} << QStringList{"de", "pl"};
        QTest::newRow("upper-case extension") << QStringList{"de.QM", "pl.qm"} << QStringList{"pl"};
        QTest::newRow("mixed-case extension") << QStringList{"de.Qm"} << QStringList{};
        QTest::newRow("upper-case tag") << QStringList{"DE.qm"} << QStringList{};
        QTest::newRow("a second dot") << QStringList{"de.v2.qm", "pl.qm"} << QStringList{"pl"};
        QTest::newRow("hidden") << QStringList{".de.qm"} << QStringList{};
    }
    void onlyTranslationsThatLoadAreOffered()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, offered);
        installLanguages(installed);
        usePackage(package("missing.zip"));
        LangManager manager;
        Cycles cycles(manager);
        QVERIFY(cycles.once());
        QCOMPARE(packageTags(*manager.languages()), offered);
        for (const QString &tag : tags(*manager.languages()).mid(1)) {
            QTranslator translator;
            QVERIFY2(translator.load(tag, langDir()), qPrintable(tag));
        }
    }

    // A translation that the application's translator would refuse is not offered; the
    // warning that names it comes once while the folder holds it.
    void aDamagedTranslationIsLeftOutWithOneWarning()
    {
        installLanguages({"de.qm"});
        const QString damaged = langDir() + "/pl.qm";
        kvgui::testing::writeFile(damaged, kvgui::testing::damagedTranslations().first().bytes);
        usePackage(package("missing.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        QVERIFY(Cycles(manager).twice());
        QCOMPARE(tags(*manager.languages()), QStringList({"en", "de"}));
        QCOMPARE(log.matching(common::LogLevel::Warning, "translation file " + damaged +
                                                             " left out: record running past the messages at byte 154")
                     .size(),
                 1);
        QCOMPARE(log.matching(common::LogLevel::Warning, "left out").size(), 1);
    }

    // The folder is listed at every cycle, and a file may be large: one that has not changed
    // since it was checked is not read again, one that changed (even to a damaged file of the
    // same size) is.
    void aTranslationIsReadAgainOnlyWhenItChanged()
    {
        installLanguages({"de.qm"});
        const QString polish = langDir() + "/pl.qm";
        kvgui::testing::writeFile(polish, kvgui::testing::goldenTranslation());
        usePackage(package("missing.zip"));
        OpenedFiles opened(langDir());
        LangManager manager;
        Cycles cycles(manager);
        manager.start(); // lists at once, then at the end of each cycle
        QVERIFY(cycles.waitForEnd(1));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "pl"}));
        QCOMPARE(opened.take(), QStringList({"de.qm", "pl.qm"}));
        QVERIFY(cycles.waitForEnd(2));
        QCOMPARE(opened.take(), QStringList());

        const kvgui::testing::DamagedTranslation &damaged = kvgui::testing::damagedTranslations().first();
        QCOMPARE(damaged.bytes.size(), kvgui::testing::goldenTranslation().size());
        kvgui::testing::writeFile(polish, damaged.bytes);
        opened.take();
        QVERIFY(cycles.waitForEnd(3));
        QCOMPARE(opened.take(), QStringList({"pl.qm"}));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de"}));
        QVERIFY(cycles.waitForEnd(4));
        manager.stop();
        QCOMPARE(opened.take(), QStringList());
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de"}));
    }

    // No translation is read on the GUI thread: the listings at start and at the end of a
    // download read the files while the GUI thread takes no event, and their lists come after.
    void theListingReadsTheTranslationsOffTheGuiThread()
    {
        installLanguages({"de.qm", "it.qm"});
        usePackage(package("missing.zip"));
        OpenedFiles opened(langDir());
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(opened.waitWithoutEvents({"de.qm", "it.qm"}, patience));
        QVERIFY(cycles.waitForEnd(1));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "it"}));

        // A file that changed is read again at the end of the next download.
        kvgui::testing::writeFile(langDir() + "/it.qm", kvgui::testing::goldenTranslation());
        opened.take();
        bool readWhileHeld = false;
        connect(manager.downloadManager(), &DownloadManager::allFinished, this,
                [&] { readWhileHeld = opened.waitWithoutEvents({"it.qm"}, patience); });
        QVERIFY(cycles.waitForEnd(2));
        manager.stop();
        QVERIFY(readWhileHeld);
        QCOMPARE(opened.take(), QStringList({"it.qm"}));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "it"}));
    }

    // What a package brings is checked once, in the extractor's thread before it is installed:
    // the listing after it takes those verdicts and reads none of the files again, however
    // often the package is installed anew.
    void anInstalledPackageIsNotReadAgain()
    {
        usePackage(package("lang.zip"));
        LangManager manager;
        Cycles cycles(manager);
        // The folder that each cycle installs, watched from the moment it is in place.
        std::unique_ptr<OpenedFiles> opened;
        QStringList openedPerCycle;
        connect(manager.downloadManager(), &DownloadManager::statusChanged, this,
                [&](DownloadManager::DownloadStatus status) {
                    if (status == DownloadManager::DOWNLOADSTATUS_OK)
                        opened = std::make_unique<OpenedFiles>(langDir());
                });
        connect(&manager, &LangManager::runningChanged, this, [&](bool running) {
            if (!running && opened)
                openedPerCycle.append(opened->take().join(' '));
        });
        manager.start();
        QVERIFY(cycles.waitForEnd(3));
        manager.stop();
        QCOMPARE(openedPerCycle, QStringList({"", "", ""}));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "en", "pl"}));
    }

    // A package that would offer a translation that does not pass its check is refused whole
    // before it replaces the folder: the installed languages stay, and the page is told why.
    void aPackageWithADamagedTranslationIsRefusedWhole()
    {
        installLanguages({"de.qm", "it.qm"});
        usePackage(package("damaged.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        // Refused at every cycle, and told once, as any failure that repeats itself.
        QVERIFY(cycles.twice());
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR);
        QCOMPARE(manager.downloadManager()->failureReason(), DownloadManager::FAILURE_DAMAGED_TRANSLATION);
        QCOMPARE(filesBelow(langDir()), QStringList({"de.qm", "it.qm"}));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "it"}));
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              "language package refused: translation file pl.qm: record running past the messages")
                     .size(),
                 1);
        // The next package that passes is installed.
        theNextCycleInstallsTheWholePackage(manager, cycles);
    }

    // A name of no language is logged once while the folder holds it, not at every cycle, and
    // the languages beside it are listed at every cycle.
    void aNameOfNoLanguageIsReportedOnce()
    {
        usePackage(package("unknown.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(cycles.waitForEnd(1));
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "pl"}));
        QVERIFY(cycles.waitForEnd(2));
        manager.stop();
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_OK);
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "pl"}));
        for (const char *file : {"zz000001.qm", "zz000002.qm", "pt_BR.qm"})
            QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("not found locales for file ") + file).size(),
                     1);
    }

    // The folder is read on the GUI thread at every cycle: past its bound, the rest of a folder
    // is not read, which is said once.
    void aFolderIsReadUpToItsBound()
    {
        installLanguages({});
        const int files = LangManager::maxFolderEntries + 10;
        for (int i = 0; i < files; ++i)
            kvgui::testing::writeFile(langDir() + QStringLiteral("/zz%1.qm").arg(i, 6, 10, QLatin1Char('0')),
                                      QByteArray());
        usePackage(package("missing.zip"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(cycles.waitForEnd(2));
        manager.stop();
        QCOMPARE(log.matching(common::LogLevel::Warning, "entries; only the first are read").size(), 1);
        QCOMPARE(log.matching(common::LogLevel::Warning, "not found locales for file").size(),
                 LangManager::maxFolderEntries);
        QCOMPARE(tags(*manager.languages()), QStringList({"en"}));
    }

    // start() has what is installed listed at once: a first download that takes long holds no
    // choice back.
    void theInstalledLanguagesCanBeChosenBeforeTheFirstDownloadEnds()
    {
        installLanguages({"de.qm"});
        HttpServer faults(HttpServer::faults());
        QVERIFY(faults.isRunning());
        usePackage(faults.url("/drip/100000/500"));
        LangManager manager;
        Cycles cycles(manager);
        manager.start();
        QVERIFY(manager.running());
        QVERIFY(QTest::qWaitFor([&] { return tags(*manager.languages()) == QStringList({"en", "de"}); }, patience));
        QVERIFY(manager.running());
        manager.selectLanguage(1);
        QCOMPARE(manager.language()->tag(), QStringLiteral("de"));
        manager.stop();
        QVERIFY(cycles.waitForEnd(1));
        QVERIFY(manager.language());
        QCOMPARE(manager.language()->tag(), QStringLiteral("de"));
    }

    // A download that does not end is given up, the languages staying as they were, and the
    // cycles go on: one that stalls, after six seconds without progress; one that sends just
    // enough never to stall (about 60 bytes a second), at its deadline, shortened here to
    // seconds a test can wait.
    void aDownloadThatDoesNotEndIsGivenUpAndTheCyclesGoOn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("deadline"); // 0: the manager's own
        QTest::newRow("stalled") << "/stall/1000/50000" << 0;
        QTest::newRow("never stalling") << "/drip/1000/1600" << 3;
    }
    void aDownloadThatDoesNotEndIsGivenUpAndTheCyclesGoOn()
    {
        QFETCH(QString, path);
        QFETCH(int, deadline);
        installLanguages({"de.qm"});
        HttpServer faults(HttpServer::faults());
        QVERIFY(faults.isRunning());
        usePackage(faults.url(path));
        LangManager manager;
        QCOMPARE(manager.downloadManager()->deadline(), LangManager::downloadDeadlineSeconds);
        if (deadline > 0)
            manager.downloadManager()->setDeadline(deadline);
        Cycles cycles(manager);
        kvgui::testing::LogRecorder log;
        QElapsedTimer elapsed;
        elapsed.start();
        manager.start();
        QVERIFY(cycles.waitForEnd(1));
        if (deadline > 0) {
            QCOMPARE(log.matching(common::LogLevel::Debug, "DownloadManager - deadline of 3 s passed").size(), 1);
        } else {
            // Qt's coarse timers may fire up to 5 % early.
            QVERIFY2(elapsed.elapsed() >= LangManager::downloadTimeoutSeconds * 900,
                     qPrintable(QString::number(elapsed.elapsed())));
        }
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_CANCELED);
        QCOMPARE(manager.downloadManager()->failureReason(), DownloadManager::FAILURE_TIMED_OUT);
        QCOMPARE(filesBelow(langDir()), QStringList({"de.qm"}));
        QCOMPARE(tags(*manager.languages()), QStringList({"en", "de"}));
        // The next cycle follows as after any other ending.
        usePackage(package("lang.zip"));
        QVERIFY(cycles.waitForEnd(2));
        manager.stop();
        QCOMPARE(packageTags(*manager.languages()), QStringList({"de", "en", "pl"}));
    }

    // A download that fails at every cycle is logged once per cause: the same failure again is
    // held back, another one is logged at once, and the first download that works says so.
    void aFailingDownloadIsLoggedOncePerCause()
    {
        installLanguages({"de.qm"});
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        const auto warnings = [&log](const char *text) { return log.matching(common::LogLevel::Warning, text).size(); };
        usePackage(package("missing.zip"));
        manager.start();
        QVERIFY(cycles.waitForEnd(3));
        QCOMPARE(warnings("DownloadManager, an error occurred: "), 1);
        QCOMPARE(warnings("network error: "), 1);
        // Another cause: not an archive.
        usePackage(package("text.zip"));
        QVERIFY(cycles.waitForStart(4));
        QVERIFY(cycles.waitForEnd(5));
        QCOMPARE(warnings("archive extraction "), 1);
        QCOMPARE(warnings("DownloadManager, an error occurred: "), 1);
        usePackage(package("lang.zip"));
        QVERIFY(cycles.waitForStart(6));
        QVERIFY(cycles.waitForEnd(6));
        manager.stop();
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_OK);
        QCOMPARE(log.matching(common::LogLevel::Info, " downloaded again").size(), 1);
    }

    void stopCancelsTheRunningDownloadAndStillRebuildsTheList()
    {
        installLanguages({"pl.qm"});
        HttpServer faults(HttpServer::faults());
        QVERIFY(faults.isRunning());
        // A package that arrives in drips, far slower than the test.
        usePackage(faults.url("/drip/1000/200"));
        kvgui::testing::LogRecorder log;
        LangManager manager;
        Cycles cycles(manager);
        QSignalSpy progress(&manager, &LangManager::progressChanged);
        manager.start();
        QVERIFY(QTest::qWaitFor([&] { return manager.progress() > 0; }, patience));
        manager.stop();
        QVERIFY(cycles.waitForEnd(1));
        QCOMPARE(manager.downloadManager()->status(), DownloadManager::DOWNLOADSTATUS_CANCELED);
        QCOMPARE(manager.progress(), 0.0);
        QCOMPARE(filesBelow(langDir()), QStringList({"pl.qm"}));
        QCOMPARE(tags(*manager.languages()), QStringList({"en", "pl"}));
        QCOMPARE(log.matching(common::LogLevel::Debug, "LangManager::onCycleFinished(): timer disabled").size(), 1);
        QVERIFY(!progress.isEmpty());
    }

    void aMissingFolderListsEnglishAlone()
    {
        usePackage(package("missing.zip"));
        LangManager manager;
        Cycles cycles(manager);
        QVERIFY(cycles.once());
        QVERIFY(!QFileInfo::exists(langDir()));
        QCOMPARE(tags(*manager.languages()), QStringList({"en"}));
        QCOMPARE(manager.languages()->data(manager.languages()->index(0), LangListModel::LocaleNameRole),
                 QVariant("en_US"));
    }

    void selectLanguageTakesARowOrNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("tag");
        QTest::newRow("first") << 0 << "en";
        QTest::newRow("second") << 1 << "de";
        QTest::newRow("none") << -1 << "";
        QTest::newRow("just past the end") << 2 << "";
        QTest::newRow("far past the end") << 1000 << "";
    }
    void selectLanguageTakesARowOrNothing()
    {
        QFETCH(int, row);
        QFETCH(QString, tag);
        installLanguages({"de.qm"});
        usePackage(package("missing.zip"));
        LangManager manager;
        Cycles cycles(manager);
        QVERIFY(cycles.once());
        manager.selectLanguage(1);
        QSignalSpy languages(&manager, &LangManager::languageChanged);
        QSignalSpy rows(&manager, &LangManager::languageIdxChanged);
        manager.selectLanguage(row);
        QCOMPARE(manager.language() ? manager.language()->tag() : QString(), tag);
        // Both signals, also when nothing changed.
        QCOMPARE(languages.count(), 1);
        QCOMPARE(languages.at(0).at(0).value<LangInfo *>(), manager.language());
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.at(0).at(0), QVariant(row));
        manager.selectLanguage(row);
        QCOMPARE(rows.count(), 2);
    }

    void cyclesRunOnlyUnderTheApplication()
    {
        // The manager's own properties are its parts, whatever runs.
        LangManager manager;
        QCOMPARE(manager.property("downloadManager").value<DownloadManager *>(), manager.downloadManager());
        QCOMPARE(manager.property("languages").value<LangListModel *>(), manager.languages());
        QCOMPARE(manager.downloadManager()->timeout(), LangManager::downloadTimeoutSeconds);
        QCOMPARE(manager.languages()->rowCount(), 0);
    }

    void languageRecordsNameTheirLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("nativeName");
        QTest::addColumn<QString>("englishName");
        QTest::addColumn<QString>("localeName");
        const auto only = [](QLocale::Language l) { return QLocale(l, QLocale::AnyScript, QLocale::AnyTerritory); };
        QTest::newRow("Polish") << only(QLocale::Polish) << "pl" << "polski" << "Polish" << "pl_PL";
        QTest::newRow("German") << only(QLocale::German) << "de" << "Deutsch" << "German" << "de_DE";
        QTest::newRow("English") << only(QLocale::English) << "en" << "American English" << "English" << "en_US";
        QTest::newRow("Brazilian Portuguese") << QLocale(QLocale::Portuguese, QLocale::Brazil) << "pt"
                                              << "português" << "Portuguese" << "pt_BR";
        QTest::newRow("European Portuguese") << QLocale(QLocale::Portuguese, QLocale::Portugal) << "pt-PT"
                                             << "português europeu" << "Portuguese" << "pt_PT";
    }
    void languageRecordsNameTheirLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, tag);
        QFETCH(QString, nativeName);
        QFETCH(QString, englishName);
        QFETCH(QString, localeName);
        const LangInfo info(locale);
        QCOMPARE(info.property("tag"), QVariant(tag));
        QCOMPARE(info.property("nativeName"), QVariant(nativeName));
        QCOMPARE(info.property("englishName"), QVariant(englishName));
        QCOMPARE(info.property("localeName"), QVariant(localeName));
        QVERIFY(info == LangInfo(locale));
        QVERIFY(info != LangInfo(QLocale(QLocale::Hungarian)));
        QCOMPARE(LangInfo().locale(), QLocale());
    }

    void theModelNamesItsRolesAndRefusesWhatItDoesNotHave()
    {
        LangListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> expected{{257, "tag"}, {258, "nativeName"}, {259, "englishName"}, {260, "localeName"}};
        QCOMPARE(model.roleNames(), expected);

        auto list = LangInfosPtr::create(LangInfos{LangInfoPtr::create(QLocale(QLocale::English)),
                                                   LangInfoPtr::create(QLocale(QLocale::Polish))});
        model.updateModel(list);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1), 258), QVariant("polski"));
        QCOMPARE(QJSEngine::objectOwnership(model.at(1).data()), QJSEngine::CppOwnership);
        QCOMPARE(model.rowOf(LangInfoPtr::create(QLocale(QLocale::Polish))), 1);
        QCOMPARE(model.rowOf(LangInfoPtr()), -1);

        QTest::ignoreMessage(QtDebugMsg, "LangListModel::data() - role  261  or index  0  out of range");
        QVERIFY(!model.data(model.index(0), 261).isValid());
        QTest::ignoreMessage(QtDebugMsg, "LangListModel::data() - role  257  or index  -1  out of range");
        QVERIFY(!model.data(model.index(2), 257).isValid());

        // A new list replaces every row; an empty one leaves none.
        model.updateModel(LangInfosPtr::create(LangInfos{LangInfoPtr::create(QLocale(QLocale::German))}));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), 257), QVariant("de"));
        model.updateModel(LangInfosPtr::create());
        QCOMPARE(model.rowCount(), 0);
        model.updateModel(LangInfosPtr());
        QCOMPARE(model.rowCount(), 0);
    }
};

KVGUI_SYSTEM_TEST_MAIN(LangManagerTest)
#include "langmanager_test.moc"
