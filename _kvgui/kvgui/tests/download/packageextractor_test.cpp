// The package extractor against packages made at test time: what the destination holds after
// each outcome, the one signal, and the replacement that keeps the old folder until the new
// one is in place.
#include "DownloadHarness.h"

#include "kvgui/Defs.h"
#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <boost/filesystem/operations.hpp>

using kvgui::PackageExtractor;
using namespace kvgui::testing;

namespace {

// The older project that init installs at the destination before each test. Every outcome except
// success expects the destination to equal it afterwards, and a successful replacement shows
// because old-only.txt is gone.
const QMap<QString, QByteArray> oldProject{{"main.qml", "old main"}, {"old-only.txt", "old"}};

// Writes each map entry as a file named by its key, a path relative to root, with its value as the
// content.
void writeTree(const QString &root, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(root + QLatin1Char('/') + it.key(), it.value());
}

// A copy of data with the byte at offset flipped.
QByteArray flipped(QByteArray data, int offset)
{
    // Any byte XORed with the nonzero 0x55 differs from itself, so the copy always differs at
    // offset. The argument is taken by value, so the caller's array is left unchanged.
    data[offset] = char(data[offset] ^ 0x55);
    return data;
}

} // namespace

// Each test function gets a fresh temporary base from init. Packages go in temp/, the extractor
// unpacks to temp/qml, and the project is installed at profiles/p/qml.
class PackageExtractorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryBase> base;
    // The root path of the current test's temporary base, set again in init.
    QString work;

    QString archivePath() const { return work + QStringLiteral("/temp/package.zip"); }
    QString tmpDir() const { return work + QStringLiteral("/temp/qml"); }
    QString destination() const { return work + QStringLiteral("/profiles/p/qml"); }

    // Returns the one status the extractor reported. With stopped set, the stop is requested
    // before the thread starts, so the extractor sees it from the outset.
    PackageExtractor::ExtractStatus runExtractor(const QString &archive, const QString &dest, bool removeArchive = true,
                                                 bool stopped = false)
    {
        // In a thread of its own, as the download manager runs it, and the outcome queued to
        // this thread as the download manager gets it. A quick outcome can come before the
        // wait begins: the wait is for the outcome, not for a signal still to come.
        auto *extractor = new PackageExtractor(archive, tmpDir(), dest, removeArchive);
        const auto stop = std::make_shared<PackageExtractor::Stop>();
        if (stopped)
            stop->stop();
        extractor->setStop(stop);
        QThread thread;
        // Only after the move does the started connection run extract on the new thread rather
        // than on this one.
        extractor->moveToThread(&thread);
        connect(&thread, &QThread::started, extractor, &PackageExtractor::extract);
        // The receiver lives in this thread, so the lambda runs only when this thread processes
        // events. qWaitFor does that while it polls.
        QObject receiver;
        QList<PackageExtractor::ExtractStatus> outcomes;
        connect(extractor, &PackageExtractor::extracted, &receiver,
                [&outcomes](PackageExtractor::ExtractStatus status) { outcomes.append(status); });
        thread.start();
        // qFatal ends the whole run instead of failing one row. Without an outcome, the thread
        // could not be shut down in a known state.
        if (!QTest::qWaitFor([&outcomes] { return !outcomes.isEmpty(); }, patientMs))
            qFatal("no extracted signal");
        // The thread is stopped and joined before the extractor is deleted, so nothing can still
        // be running in it.
        thread.quit();
        thread.wait();
        // Whatever else the extractor emitted is posted by now.
        QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
        delete extractor;
        // A second emission delivered by the sendPostedEvents call above is counted here and fails
        // the run.
        if (outcomes.size() != 1)
            qFatal("extracted %d times", int(outcomes.size()));
        return outcomes.first();
    }

private slots:
    void init()
    {
        base = std::make_unique<TemporaryBase>();
        work = base->base();
        // Only temp/ is made here. The destination's folders come from writing oldProject.
        QVERIFY(QDir().mkpath(work + QStringLiteral("/temp")));
        writeTree(destination(), oldProject);
    }
    void cleanup() { base.reset(); }

    // Each kind of package against a destination holding an older project.
    void outcomeOfEachPackage_data()
    {
        QTest::addColumn<QString>("kind");
        // The status is kept as an int and compared as an int in the test.
        QTest::addColumn<int>("status");
        QTest::newRow("the demonstration project by the zip tool") << "demo" << int(PackageExtractor::EXTRACTSTATUS_OK);
        QTest::newRow("nested folders by zipfile") << "nested" << int(PackageExtractor::EXTRACTSTATUS_OK);
        QTest::newRow("not a ZIP file") << "text" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("truncated") << "truncated" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("bad CRC") << "crc" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("unsafe path") << "unsafe" << int(PackageExtractor::EXTRACTSTATUS_UNSAFE_ENTRY);
        // Refusal after 2,000 files have already been unpacked must still leave the destination
        // and temp/ as if nothing happened.
        QTest::newRow("an unsafe path after 2,000 files") << "late unsafe" << int(PackageExtractor::EXTRACTSTATUS_UNSAFE_ENTRY);
        QTest::newRow("more than 100,000 entries") << "entries" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("more than 1 GiB") << "bytes" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        // A name longer than the file system takes is the package's fault, not the disk's.
        QTest::newRow("a file name of 300 bytes") << "long file" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("a folder name of 300 bytes") << "long folder" << int(PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        QTest::newRow("stopped") << "stopped" << int(PackageExtractor::EXTRACTSTATUS_STOPPED);
    }
    void outcomeOfEachPackage()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        const QString archive = archivePath();
        // Every failing kind keeps this default: the old project must survive untouched.
        QMap<QString, QByteArray> expected = oldProject;
        if (kind == QLatin1String("demo")) {
            QVERIFY(makeDemoPackage(archive));
            expected = snapshot(QStringLiteral(DEMO_QML_DIR));
        } else if (kind == QLatin1String("nested")) {
            // Worked example of the expected bytes: "@3000" gives 3000 bytes of i % 251, so byte
            // 251 is 0 and byte 2999 is 238. The snapshot lists folders, including lang/, which
            // the package never names itself, as keys ending in "/" with empty content.
            QVERIFY(makeZip(archive, {"main.qml=new main", "a/b/c.txt=deep", "d/", "lang/pl_PL.qm@3000"}));
            expected = {{"main.qml", "new main"}, {"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "deep"}, {"d/", ""}, {"lang/", ""}};
            QByteArray qm;
            for (int i = 0; i < 3000; ++i)
                qm.append(char(i % 251));
            expected.insert("lang/pl_PL.qm", qm);
        } else if (kind == QLatin1String("text")) {
            writeFile(archive, "this is no ZIP archive\n");
        } else if (kind == QLatin1String("truncated") || kind == QLatin1String("crc")) {
            // Stored entries are not compressed, so byte offsets in the file map directly onto the
            // entry's data.
            QVERIFY(makeZip(archive, {"--method", "stored", "main.qml@20000", "second.qml=x"}));
            const QByteArray whole = readFile(archive);
            // A stored entry's data starts after its 30-byte header and its name.
            writeFile(archive, kind == QLatin1String("crc") ? flipped(whole, 30 + 8 + 1000) : whole.left(whole.size() / 2));
        } else if (kind == QLatin1String("unsafe")) {
            QVERIFY(makeZip(archive, {"main.qml=new", "../escaped.txt=out"}));
        } else if (kind == QLatin1String("late unsafe")) {
            QVERIFY(makeZip(archive, {"--many", "2000", "../escaped.txt=out"}));
        } else if (kind == QLatin1String("long file")) {
            QVERIFY(makeZip(archive, {"main.qml=new", "pages/" + QString(300, 'n') + "=x"}));
        } else if (kind == QLatin1String("long folder")) {
            QVERIFY(makeZip(archive, {"main.qml=new", QString(300, 'n') + "/page.qml=x"}));
        } else if (kind == QLatin1String("stopped")) {
            QVERIFY(makeZip(archive, {"main.qml=new"}));
        } else if (kind == QLatin1String("entries")) {
            // 100,001 empty entries, one more than the bound the row's name gives.
            QVERIFY(runTool("python3", {HTTP_FIXTURES "/make_zip.py", "--empty-files", archive, "100001"}));
        } else {
            // The "bytes" row: zeros.bin is 1073741824 bytes, exactly 1 GiB, and the three bytes
            // of main.qml push the total just over the bound.
            QVERIFY(makeZip(archive, {"main.qml=new", "zeros.bin#1073741824"}));
        }

        LogRecorder log;
        QCOMPARE(int(runExtractor(archive, destination(), true, kind == QLatin1String("stopped"))), status);
        QCOMPARE(snapshot(destination()), expected);
        // A "../" entry followed from the unpack folder would land in temp/, which is checked
        // below. Followed from the destination, it would land here in profiles/p.
        QVERIFY(!QFileInfo::exists(QFileInfo(destination()).path() + QStringLiteral("/escaped.txt")));
        // The package goes only after a complete replacement. What a failure unpacked is out of
        // the way by the time the outcome arrives, and deleted in the background.
        QCOMPARE(QFileInfo::exists(archive), status != int(PackageExtractor::EXTRACTSTATUS_OK));
        QVERIFY(!QFileInfo::exists(tmpDir()));
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::milliseconds(patientMs)));
        // Nothing but the kept package may remain in temp/, neither unpacked files nor aside
        // copies.
        QCOMPARE(QDir(work + "/temp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QFileInfo::exists(archive) ? QStringList{"package.zip"} : QStringList());
        // Only qml may remain in the profile folder: no aside copy or other leftover sits beside
        // the destination.
        QCOMPARE(QDir(work + "/profiles/p").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"qml"});
        if (status != int(PackageExtractor::EXTRACTSTATUS_OK) && status != int(PackageExtractor::EXTRACTSTATUS_STOPPED)) {
            // Exactly one warning names the package for each refused or failed package.
            QCOMPARE(log.matching(common::LogLevel::Warning, "archive extraction " + quotedPath(archive) + " error: ").size(), 1);
            // Refused packages are refused before their content is written.
            if (kind == QLatin1String("bytes") || kind == QLatin1String("entries"))
                QVERIFY(snapshot(tmpDir()).isEmpty());
        }
    }

    void destinationIsCreatedAndPathsAreQuotedInTheLog()
    {
        const QString archive = work + QStringLiteral("/temp/a \"quoted\" & package.zip");
        QVERIFY(makeZip(archive, {"main.qml=new"}));
        const QString fresh = work + QStringLiteral("/profiles/q/qml");
        // Only the parent is created. The destination itself does not exist yet, and the extractor
        // must create it.
        QVERIFY(QDir().mkpath(QFileInfo(fresh).path()));
        QCOMPARE(runExtractor(archive, fresh), PackageExtractor::EXTRACTSTATUS_OK);
        QCOMPARE(readFile(fresh + "/main.qml"), QByteArray("new"));

        // The same path now holds a non-ZIP file, so the second run fails over an installed
        // project.
        writeFile(archive, "no ZIP");
        LogRecorder log;
        QCOMPARE(runExtractor(archive, fresh), PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR);
        // Worked example of the quoting: the path is wrapped in double quotes, each inner "
        // becomes &" and each & becomes &&.
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              "archive extraction \"" + work + "/temp/a &\"quoted&\" && package.zip\" error: ").size(), 1);
        QCOMPARE(readFile(fresh + "/main.qml"), QByteArray("new"));
    }

    void failuresAfterTheUnpacking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("destination's parent missing") << "no parent";
        QTest::newRow("package gone when it is to be removed") << "package inside destination";
    }
    void failuresAfterTheUnpacking()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("no parent")) {
            QVERIFY(makeZip(archivePath(), {"main.qml=new"}));
            const QString dest = work + QStringLiteral("/profiles/missing/qml");
            // The unpacking succeeds, but the new folder cannot be put in place, so the result is
            // a file system error. Nothing is created, and the package is kept.
            QCOMPARE(runExtractor(archivePath(), dest), PackageExtractor::EXTRACTSTATUS_FILESYSTEM_ERROR);
            QVERIFY(!QFileInfo::exists(dest));
            QVERIFY(QFileInfo::exists(archivePath()));
        } else {
            // The package lies in the old destination, which goes once the new one is in place.
            const QString archive = destination() + QStringLiteral("/package.zip");
            QVERIFY(makeZip(archive, {"main.qml=new"}));
            LogRecorder log;
            // The old destination, with the package inside it, is moved aside during the
            // replacement, so removing the package fails. The status is a failure, yet the new
            // content stays installed.
            QCOMPARE(runExtractor(archive, destination()), PackageExtractor::EXTRACTSTATUS_FILESYSTEM_ERROR);
            QCOMPARE(snapshot(destination()), (QMap<QString, QByteArray>{{"main.qml", "new"}}));
            QCOMPARE(log.matching(common::LogLevel::Warning, "can not remove archive " + quotedPath(archive)).size(), 1);
        }
    }

    // safereplace::replace() with what may stand at the target and what a run cut short left
    // beside it.
    void replacementKeepsTheOldUntilTheNewIsInPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder over folder") << "folder";
        QTest::newRow("file over folder") << "file over folder";
        QTest::newRow("file over file") << "file over file";
        QTest::newRow("aside copy of a cut-short run is put back first") << "restore";
        QTest::newRow("stale aside copy is removed") << "stale";
        QTest::newRow("rename across file systems fails, old stays") << "cross";
    }
    void replacementKeepsTheOldUntilTheNewIsInPlace()
    {
        QFETCH(QString, kind);
        namespace fs = boost::filesystem;
        const QString target = destination();
        namespace safereplace = kvgui::safereplace;
        // The path beside the target where replace puts the old target while the new one moves in.
        const QString aside =
            QString::fromStdString(safereplace::ownedPath(target.toStdString(), safereplace::purposeAside).string());
        QString replacement = work + QStringLiteral("/temp/new");
        QMap<QString, QByteArray> expected{{"main.qml", "new"}};
        if (kind == QLatin1String("file over folder") || kind == QLatin1String("file over file")) {
            writeFile(replacement, "new file");
            if (kind == QLatin1String("file over file")) {
                // The old folder is removed so a plain file can stand at the target.
                QVERIFY(fs::remove_all(target.toStdString()));
                writeFile(target, "old file");
            }
        } else {
            writeTree(replacement, expected);
        }
        if (kind == QLatin1String("restore")) {
            // This simulates a run cut short after the old target was moved aside. replace puts it
            // back before replacing, and the result must still be the new content.
            QVERIFY(QDir().rename(target, aside));
        } else if (kind == QLatin1String("stale")) {
            // A leftover aside copy beside a present target, which replace must discard.
            writeTree(aside, {{"stale.txt", "x"}});
        }
        // On Linux, /dev/shm is normally a separate memory file system, so renaming from it to the
        // target crosses file systems.
        QTemporaryDir other(QStringLiteral("/dev/shm/kvgui-test-XXXXXX"));
        if (kind == QLatin1String("cross")) {
            QVERIFY(other.isValid());
            replacement = other.path() + QStringLiteral("/new");
            writeTree(replacement, expected);
            // The failed rename throws, and the old project remains at the target.
            QVERIFY_THROWS_EXCEPTION(fs::filesystem_error, safereplace::replace(replacement.toStdString(), target.toStdString()));
            QCOMPARE(snapshot(target), oldProject);
        } else {
            // A result that tests as false is expected on success.
            QVERIFY(!safereplace::replace(replacement.toStdString(), target.toStdString()));
            if (kind.startsWith(QLatin1String("file")))
                QCOMPARE(readFile(target), QByteArray("new file"));
            else
                QCOMPARE(snapshot(target), expected);
        }
        // After every kind, no aside copy is left beside the target.
        QVERIFY(!QFileInfo::exists(aside));
        // The old one, out of the way at once, is deleted in the background.
        QVERIFY(safereplace::waitForBackgroundRemovals(std::chrono::milliseconds(patientMs)));
        // The parent of the target ends up holding only the target itself.
        QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"qml"});
    }
};

KVGUI_TEST_MAIN(PackageExtractorTest)
#include "packageextractor_test.moc"
