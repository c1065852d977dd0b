// Saving and downloading onto a full disk: the base directory lies on the small tmpfs that
// tests/mountns/run-in-small-tmpfs.sh mounts for this program (KV_SMALL_TMPFS), which each case
// fills up before it writes. A write that does not reach the disk must be reported, and the
// file or folder it was to replace must stay whole.
#include "HttpServer.h"
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Profiles/ProfileConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <memory>

using namespace kvgui;

namespace {

QString smallFileSystem()
{
    return qEnvironmentVariable("KV_SMALL_TMPFS");
}

// Fills the file system of folder until at most keep bytes are free.
void fillUp(const QString &folder, qint64 keep = 0)
{
    QFile filler(folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (QStorageInfo(folder).bytesAvailable() > keep) {
        const qint64 free = QStorageInfo(folder).bytesAvailable() - keep;
        if (filler.write(block.constData(), std::min<qint64>(block.size(), free)) <= 0)
            break;
    }
    filler.close();
    QVERIFY2(QStorageInfo(folder).bytesAvailable() <= keep, qPrintable(folder));
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// The entries of folder, hidden ones too, but for the filler.
QStringList entriesBeside(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral("filler"));
    return entries;
}

} // namespace

class FullDiskTest : public QObject {
    Q_OBJECT

    QString dataHome;
    QByteArray previousDataHome;

private slots:
    void initTestCase()
    {
        if (smallFileSystem().isEmpty())
            QSKIP("KV_SMALL_TMPFS is not set: run this through tests/mountns/run-in-small-tmpfs.sh");
        previousDataHome = qgetenv("XDG_DATA_HOME");
    }

    // Each case on an empty file system of its own: the base directory is <tmpfs>/data/kvgui.
    void init()
    {
        dataHome = smallFileSystem() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(dataHome));
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        QVERIFY(createBaseDirectory());
        QVERIFY(QDir().mkpath(getTempDirectoryPath()));
    }
    void cleanup()
    {
        QVERIFY(QDir(dataHome).removeRecursively());
        QFile::remove(smallFileSystem() + QStringLiteral("/filler"));
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    void aSaveOntoAFullDiskFailsAndKeepsTheFile_data()
    {
        QTest::addColumn<bool>("profile");
        QTest::newRow("config.qml") << false;
        QTest::newRow("profcfg.qml") << true;
    }
    void aSaveOntoAFullDiskFailsAndKeepsTheFile()
    {
        QFETCH(bool, profile);
        QSharedPointer<Config> config = Config::create(getConfigFilePath());
        profiles::ProfileConfig home;
        const QString file = profile ? testing::profileFolder(QStringLiteral("home")) + QStringLiteral("/profcfg.qml")
                                     : getConfigFilePath();
        if (profile) {
            home.setKvServerHostName(QStringLiteral("plant.example"));
            QVERIFY(home.save(QStringLiteral("home")));
        } else {
            config->setCurrentProfileName(QStringLiteral("home"));
            config->setCurrentLanguage(QStringLiteral("pl_PL"));
            QVERIFY(config->saveSettings());
        }
        const QByteArray before = testing::readFile(file);
        QVERIFY(!before.isEmpty());
        const QStringList entries = entriesBeside(QFileInfo(file).path());

        fillUp(smallFileSystem());
        // Changes that need more room than the file had.
        const QString longer = QString(300, QLatin1Char('x'));
        home.setKvServerUserName(longer);
        config->setLogParam(longer);
        testing::LogRecorder log;
        QVERIFY(!(profile ? home.save(QString()) : config->saveSettings()));

        QCOMPARE(testing::readFile(file), before);
        QCOMPARE(entriesBeside(QFileInfo(file).path()), entries); // no temporary file left
        const QStringList warnings = log.matching(common::LogLevel::Warning,
                                                  QStringLiteral("can not write config file: ") + file);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("No space left on device")), qPrintable(warnings.first()));

        // With room again the same save goes through.
        QVERIFY(QFile::remove(smallFileSystem() + QStringLiteral("/filler")));
        QVERIFY(profile ? home.save(QString()) : config->saveSettings());
        QVERIFY(testing::readFile(file).contains(longer.toUtf8()));
    }

    // A new profile whose file cannot be written leaves no folder that would keep its name.
    void aNewProfileThatCannotBeWrittenLeavesNoFolder()
    {
        QVERIFY(QDir().mkpath(getProfilesDirectoryPath()));
        fillUp(smallFileSystem());
        profiles::ProfileConfig p;
        QVERIFY(!p.save(QStringLiteral("new")));
        QVERIFY(!QFileInfo::exists(testing::profileFolder(QStringLiteral("new"))));
        QCOMPARE(p.getUniqueName(QStringLiteral("new")), QStringLiteral("new"));
    }

    void aDownloadOntoAFullDiskFailsAndKeepsTheTarget_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<QString>("served");
        QTest::addColumn<qint64>("keepFree");
        // The transfer itself does not fit in the temporary folder.
        QTest::newRow("file") << false << "body.bin" << qint64(0);
        // A write meets the end of the room half-way: the file system takes part of it.
        QTest::newRow("file filling the room") << false << "body.bin" << qint64(100 * 1024 + 123);
        QTest::newRow("archive") << true << "big.zip" << qint64(0);
        // The package fits, what it unpacks to does not.
        QTest::newRow("archive unpacking past the room") << true << "zeros.zip" << qint64(128 * 1024);
    }
    void aDownloadOntoAFullDiskFailsAndKeepsTheTarget()
    {
        QFETCH(bool, archive);
        QFETCH(QString, served);
        QFETCH(qint64, keepFree);
        QTemporaryDir files; // outside the small file system
        QVERIFY(files.isValid());
        testing::writeFile(files.filePath(QStringLiteral("body.bin")), randomBytes(400 * 1024));
        testing::writeFile(files.filePath(QStringLiteral("zeros.bin")), QByteArray(900 * 1024, '\0'));
        QVERIFY(testing::makeZip(files.filePath(QStringLiteral("big.zip")),
                                 {{QStringLiteral("main.qml"), files.filePath(QStringLiteral("body.bin"))}}));
        QVERIFY(testing::makeZip(files.filePath(QStringLiteral("zeros.zip")),
                                 {{QStringLiteral("main.qml"), files.filePath(QStringLiteral("zeros.bin"))}}));
        testing::HttpServer server(testing::HttpServer::files(files.path()));
        QVERIFY(server.isRunning());

        // The old target: a file, or a folder with a file in it.
        const QString target = getBaseDirectoryPath() + (archive ? QStringLiteral("/qml") : QStringLiteral("/projdesc.xml"));
        const QString oldFile = archive ? target + QStringLiteral("/main.qml") : target;
        testing::writeFile(oldFile, "the old target");
        fillUp(smallFileSystem(), keepFree);

        DownloadManager manager;
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        manager.setArchive(archive);
        manager.setUrl(server.url(QLatin1Char('/') + served));
        manager.setLocalPath(target);
        testing::LogRecorder log;
        manager.download();
        QVERIFY(finished.wait(60000));
        QCOMPARE(manager.status(), DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR);
        // Named as what it is, to the page (its reason line) and in the log.
        QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_NO_SPACE);
        const QStringList warnings = log.matching(common::LogLevel::Warning, QString());
        QVERIFY2(!warnings.filter(QStringLiteral("No space left on device")).isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY2(warnings.filter(QStringLiteral("Unknown error")).isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(testing::readFile(oldFile), QByteArray("the old target"));
        if (archive)
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("main.qml")});
    }
};

KVGUI_TEST_MAIN(FullDiskTest)
#include "fulldisk_mountns_test.moc"
