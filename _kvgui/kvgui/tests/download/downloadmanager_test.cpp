// The download manager against python's http.server and the HTTP fault server on loopback:
// what the target holds after each outcome, the status rule, the order of the signals, the
// inactivity time-out, the temporary paths and leaving a download half-way.
#include "DownloadHarness.h"

#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>


using kvgui::DownloadManager;
using namespace kvgui::testing;

namespace {

// Builds a deterministic body in which byte i is i mod 251, so pattern(253) ends with 250, 0, 1;
// the tests compare served files and the fault server's /bytes/N bodies with pattern(N), so a
// piece written at a wrong offset or dropped shows as a mismatch.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Maps a status key such as "DOWNLOADSTATUS_OK" to its number through the first enumerator of
// DownloadManager's meta-object; keyToValue gives -1 for a name it does not know, so a misspelt
// row makes the comparisons fail rather than pass.
int statusOf(const QString &name)
{
    return DownloadManager::staticMetaObject.enumerator(0).keyToValue(name.toLatin1().constData());
}

using Reason = DownloadManager::FailureReason;

} // namespace

// The servers and the served packages are made once in initTestCase; init rebuilds the work folder
// before every test function and data row, so each case starts from the same old descriptor and
// old main.qml.
class DownloadManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryBase> base;
    // The fault server, also used for paths that a bare "/..." or "faults:" source names.
    std::unique_ptr<HttpPeer> faults;
    // python's http.server over the served folder; it answers with real lengths for the prepared
    // files.
    std::unique_ptr<HttpPeer> files;
    // Filled in initTestCase with the packages and plain files that files serves.
    QTemporaryDir served;
    // The base directory under which every download of these tests lands; init deletes and
    // recreates it.
    QString work;

    // The plain-download target; init writes "old descriptor" here so a test can tell whether
    // anything replaced it.
    QString target() const { return work + QStringLiteral("/profiles/p/projdesc.xml"); }
    // The package target; init puts one main.qml with "old main" in it, which is the whole
    // snapshot a refused or failed unpacking must leave.
    QString folder() const { return work + QStringLiteral("/profiles/p/qml"); }
    // "files:/path" or "faults:/path" (also a bare path).
    QString urlOf(const QString &source) const
    {
        // Takes the text after the first colon, so "files:/plain.bin" gives "/plain.bin" from
        // files, while "faults:/short/30000/100000" or a bare "/status/404" goes to the fault
        // server.
        const QString path = source.contains(':') ? source.section(':', 1) : source;
        return source.startsWith(QLatin1String("files:")) ? files->url(path) : faults->url(path);
    }
    // Nothing of a download that did not end well is left in the temporary folder once what it
    // discarded has been deleted in the background.
    bool temporaryFolderIsEmpty() const
    {
        // Waits for background deletions first; otherwise a discarded temporary folder still being
        // removed would make the listing non-empty, or empty too early. Hidden entries count too.
        return kvgui::safereplace::waitForBackgroundRemovals(std::chrono::milliseconds(patientMs)) &&
               QDir(work + QStringLiteral("/temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    // Starts a download with the settings and waits for its end.
    void runDownload(DownloadManager &manager, const QString &url, const QString &local, bool archive)
    {
        // QSignalSpy::wait only counts emissions after it is called, so this helper relies on
        // allFinished coming from the event loop, not from inside download(), for every download
        // it runs.
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        manager.setArchive(archive);
        manager.setUrl(url);
        manager.setLocalPath(local);
        manager.download();
        // One download must end with exactly one allFinished, never a second from a later path.
        QVERIFY(finished.wait(patientMs));
        QCOMPARE(finished.count(), 1);
    }

private slots:
    // Runs once for the whole program: the temporary base, both servers and every package served
    // are shared by all tests.
    void initTestCase()
    {
        base = std::make_unique<TemporaryBase>();
        work = base->base();
        faults = HttpPeer::faults();
        files = HttpPeer::files(served.path());
        // The demonstration project's qml folder, packed; archive tests compare the unpacked
        // folder with DEMO_QML_DIR.
        QVERIFY(makeDemoPackage(served.path() + QStringLiteral("/demo.zip")));
        // A package whose URL names the folder it is unpacked in.
        QVERIFY(QFile::copy(served.path() + QStringLiteral("/demo.zip"), served.path() + QStringLiteral("/qml")));
        // 70,000 bytes with a known length from http.server.
        writeFile(served.path() + QStringLiteral("/plain.bin"), pattern(70000));
        // One byte past 3,000,000, the limit the stalling-peer rows use; aBodyOfTheLimitIsTaken
        // sets the limit to exactly this size.
        writeFile(served.path() + QStringLiteral("/large.bin"), pattern(3000001));
        // Served under a .zip name but not a package, for FAILURE_NOT_A_PACKAGE.
        writeFile(served.path() + QStringLiteral("/broken.zip"), "no ZIP at all");
        // The tests expect 10001 snapshot entries once this is unpacked; its unpacking also lasts
        // long enough to overlap other calls.
        QVERIFY(makeZip(served.path() + QStringLiteral("/many.zip"), {"--many", "10000"}));
        // Many entries: an unpacking that takes long enough to be stopped half-way.
        QVERIFY(runTool("python3", {HTTP_FIXTURES "/make_zip.py", "--empty-files",
                                    served.path() + QStringLiteral("/huge.zip"), "100000"}));
        // One entry named ../escaped.txt, which would land beside the qml folder if it were
        // written.
        QVERIFY(makeZip(served.path() + QStringLiteral("/unsafe.zip"), {"main.qml=new", "../escaped.txt=out"}));
    }
    // Runs before each test function and each data row.
    void init()
    {
        // Waits for deletions left by the previous case before removing the work folder, so the
        // two never touch the same tree at once.
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::milliseconds(patientMs)));
        // The alternative covers a first run where work does not exist yet.
        QVERIFY(QDir(work).removeRecursively() || !QFileInfo::exists(work));
        // The managers' temporary folder; temporaryFolderIsEmpty expects it to exist and be empty
        // at the end.
        QVERIFY(QDir().mkpath(work + QStringLiteral("/temp")));
        // The old content that failed, canceled and refused downloads must leave in place.
        writeFile(target(), "old descriptor");
        writeFile(folder() + QStringLiteral("/main.qml"), "old main");
    }
    // Stops both servers before removing the base, so no served file is removed under a running
    // server.
    void cleanupTestCase()
    {
        files.reset();
        faults.reset();
        base.reset();
    }

    // Each row names a property, a value to write and the signal that should announce the change.
    void propertiesFollowTheSetterRule_data()
    {
        addSetterRows({{"archive", false, "archiveChanged"},
                       {"url", QStringLiteral("http://127.0.0.1/a/b.zip"), "urlChanged"},
                       {"localPath", QStringLiteral("/x/qml"), "localPathChanged"},
                       {"tmpLocalPath", QStringLiteral("/x/temp/qml"), "tmpLocalPathChanged"},
                       {"tmpLocalFilePath", QStringLiteral("/x/temp/b.zip"), "tmpLocalFilePathChanged"},
                       {"timeout", 6, "timeoutChanged"},
                       {"deadline", 60, "deadlineChanged"},
                       {"maxBytes", qint64(1) << 20, "maxBytesChanged"}});
    }
    // A manager made fresh for each row, so one row's written value cannot hide another's change.
    void propertiesFollowTheSetterRule()
    {
        DownloadManager manager;
        checkFetchedSetterCase(manager);
    }

    // A space is kept as typed and the URL read back unchanged.
    void urlIsParsedTolerantly()
    {
        DownloadManager manager;
        // Spying from here counts the first setUrl as the one change.
        QSignalSpy changed(&manager, &DownloadManager::urlChanged);
        manager.setUrl(QStringLiteral("http://127.0.0.1/a b.zip"));
        QCOMPARE(manager.url(), QStringLiteral("http://127.0.0.1/a b.zip"));
        // The same URL written encoded parses equal: no change.
        manager.setUrl(QStringLiteral("http://127.0.0.1/a%20b.zip"));
        // The percent-encoded spelling of the same URL compares equal after parsing, so no second
        // urlChanged comes.
        QCOMPARE(changed.count(), 1);
        // The signal carries the URL as first written, not the encoded form.
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("http://127.0.0.1/a b.zip"));
    }

    // QML may move the status into or out of DOWNLOADSTATUS_INPROGRESS, never between outcomes.
    void qmlWritesOfTheStatus_data()
    {
        // Status keys by name, turned into numbers by statusOf.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Whether the write from "from" to "to" is accepted.
        QTest::addColumn<bool>("taken");
        // Moving into DOWNLOADSTATUS_INPROGRESS is accepted, even from an outcome.
        QTest::newRow("ok to in progress") << "DOWNLOADSTATUS_OK" << "DOWNLOADSTATUS_INPROGRESS" << true;
        QTest::newRow("in progress to network error") << "DOWNLOADSTATUS_INPROGRESS" << "DOWNLOADSTATUS_NETWORK_ERROR" << true;
        QTest::newRow("canceled to in progress") << "DOWNLOADSTATUS_CANCELED" << "DOWNLOADSTATUS_INPROGRESS" << true;
        // Between two outcomes the write is refused, here CANCELED to OK.
        QTest::newRow("canceled to ok") << "DOWNLOADSTATUS_CANCELED" << "DOWNLOADSTATUS_OK" << false;
        QTest::newRow("ok to archive error") << "DOWNLOADSTATUS_OK" << "DOWNLOADSTATUS_ARCHIVE_ERROR" << false;
        // Writing the value it already holds is no change: no signal.
        QTest::newRow("in progress to itself") << "DOWNLOADSTATUS_INPROGRESS" << "DOWNLOADSTATUS_INPROGRESS" << false;
    }
    // Drives the rule through the property system, the way QML writes it.
    void qmlWritesOfTheStatus()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, taken);
        DownloadManager manager;
        // Passing through INPROGRESS first makes every "from" reachable: out of INPROGRESS any
        // outcome is taken, and INPROGRESS to INPROGRESS is simply refused.
        manager.setProperty("status", statusOf("DOWNLOADSTATUS_INPROGRESS"));
        manager.setProperty("status", statusOf(from));
        QCOMPARE(int(manager.status()), statusOf(from));
        QSignalSpy changed(&manager, &DownloadManager::statusChanged);
        // setProperty returns true whenever the property exists and was written, so a refused
        // value shows only in the status and in the missing signal below.
        QVERIFY(manager.setProperty("status", statusOf(to)));
        QCOMPARE(int(manager.status()), taken ? statusOf(to) : statusOf(from));
        QCOMPARE(changed.count(), taken ? 1 : 0);
    }

    // Plain downloads: what stood at the target is replaced, in this order of signals.
    void plainDownloadReplacesTheTarget_data()
    {
        // "files:" or "faults:" source, resolved by urlOf.
        QTest::addColumn<QString>("source");
        // What stands at the target before the download: a file, nothing, or a folder with
        // content.
        QTest::addColumn<QString>("standing");
        // The length of the body, compared with pattern(size).
        QTest::addColumn<int>("size");
        // A body with a known length from http.server.
        QTest::newRow("file server over a file") << "files:/plain.bin" << "file" << 70000;
        // Many times what one read takes from the reply: every piece in its place.
        QTest::newRow("large file") << "files:/large.bin" << "file" << 3000001;
        // The server sends no length, and the target is removed first.
        QTest::newRow("no length, nothing there") << "faults:/nolength/50000" << "nothing" << 50000;
        // A folder holding a file stands at the target; the download must replace it with a file.
        QTest::newRow("over a folder") << "faults:/bytes/3000" << "folder" << 3000;
        // Zero bytes: the target ends up an empty file, and no progress(1) is checked.
        QTest::newRow("empty body") << "faults:/empty" << "file" << 0;
        // The body after the redirect is 16 bytes long.
        QTest::newRow("redirect followed") << "faults:/redirect" << "file" << 16;
        // The redirect's own body is longer than the one that follows: its length is not the
        // final body's.
        QTest::newRow("redirect with a longer body") << "faults:/moved?to=/bytes/16" << "file" << 16;
    }
    // Each row checks the same outcome: OK, no failure, the body in place and the temporary file
    // gone.
    void plainDownloadReplacesTheTarget()
    {
        QFETCH(QString, source);
        QFETCH(QString, standing);
        QFETCH(int, size);
        // Leaves no target at all for the row without a length.
        if (standing == QLatin1String("nothing"))
            QVERIFY(QFile::remove(target()));
        // Turns the target into a folder with content beneath it.
        if (standing == QLatin1String("folder")) {
            QVERIFY(QFile::remove(target()));
            writeFile(target() + QStringLiteral("/inside/old.txt"), "old");
        }
        // The server path without its prefix, used below to pick the no-length checks.
        const QString path = source.section(':', 1);
        const QString url = urlOf(source);
        DownloadManager manager;
        SignalRecord record(manager);
        runDownload(manager, url, target(), false);

        // A whole transfer ends as OK with FAILURE_NONE.
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_NONE);
        QVERIFY(manager.hasOutcome());
        QCOMPARE(readFile(target()), pattern(size));
        // The temporary body has been renamed onto the target, not copied, so nothing remains at
        // the temporary path.
        QVERIFY(!QFileInfo::exists(manager.tmpLocalFilePath()));
        // Status 1 (in progress) is told first, then 0 (OK), and nothing else.
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(0)"}));
        // The transfer's end is told before the outcome.
        QVERIFY(record.indexOf("downloadingFinished") < record.indexOf("status(0)"));
        // allFinished is the very last signal recorded.
        QCOMPARE(record.entries.last(), QStringLiteral("allFinished"));
        // Progress starts at 0 and, without a length, stays 0.5 until the transfer ends.
        const QStringList progress = record.only("progress");
        // The first progress entry is the reset to 0 when the download starts.
        QCOMPARE(progress.first(), QStringLiteral("progress(0)"));
        // Without a length every entry between the first and the last is 0.5; the last one may be
        // the end value.
        if (path.startsWith("/nolength")) {
            QVERIFY(progress.size() > 1);
            for (int i = 1; i < progress.size() - 1; ++i)
                QCOMPARE(progress[i], QStringLiteral("progress(0.5)"));
        } else if (size > 0) {
            // With a known length and a body, progress reaches exactly 1; the empty body's row
            // skips this.
            QCOMPARE(progress.last(), QStringLiteral("progress(1)"));
        }
    }

    // Failed transfers: the body of an error never replaces or unpacks over the target.
    void failedTransfersLeaveTheTarget_data()
    {
        // Either a server path or "closed", which means no server listens.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("archive");
        // A list, since a reset may come out as a connection error or as a short body, depending
        // on how Qt ends the reply.
        QTest::addColumn<QList<Reason>>("reasons"); // one of them, as Qt reports the end
        // Checked only when the reason is FAILURE_HTTP_STATUS; 200 in rows whose body is cut.
        QTest::addColumn<int>("httpStatus");
        const QList<Reason> broken{DownloadManager::FAILURE_CONNECTION, DownloadManager::FAILURE_INCOMPLETE};
        const QList<Reason> http{DownloadManager::FAILURE_HTTP_STATUS};
        // A 404 carrying a body: that body must never become the target.
        QTest::newRow("404 with a body") << "/status/404" << false << http << 404;
        QTest::newRow("500") << "/status/500" << false << http << 500;
        QTest::newRow("reset mid-body") << "/reset/30000/100000" << false << broken << 200;
        // The same failures with archive set: nothing is unpacked over the folder.
        QTest::newRow("404 of a package") << "/status/404" << true << http << 404;
        QTest::newRow("reset mid-package") << "/reset/30000/100000" << true << broken << 200;
        // Port 1 on loopback, where nothing listens, so the connection itself fails.
        QTest::newRow("no server") << "closed" << false << QList<Reason>{DownloadManager::FAILURE_CONNECTION} << 0;
        // The server closes after 30,000 of the 100,000 bytes it announced.
        QTest::newRow("closed short of its length") << "faults:/short/30000/100000" << false << broken << 200;
        // The redirect is followed first; the final body is still short.
        QTest::newRow("redirect, then closed short of its length")
            << "faults:/moved?to=/short/30000/100000" << false << broken << 200;
    }
    // The same checks for every row: network error, target and folder unchanged, temporary folder
    // empty.
    void failedTransfersLeaveTheTarget()
    {
        QFETCH(QString, path);
        QFETCH(bool, archive);
        QFETCH(QList<Reason>, reasons);
        QFETCH(int, httpStatus);
        // "closed" is the only row without a server path.
        const QString url = path == QLatin1String("closed") ? QStringLiteral("http://127.0.0.1:1/x") : urlOf(path);
        // Installed before the manager exists so its construction and every line of the download
        // are captured.
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        // A package row targets the qml folder, a plain row the descriptor file.
        runDownload(manager, url, archive ? folder() : target(), archive);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR));
        // Status 5 is the network error, told straight after in progress.
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(5)"}));
        QVERIFY(record.indexOf("downloadingFinished") < record.indexOf("allFinished"));
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
        // The folder keeps only the old main.qml, also for plain rows, which never point at it.
        QCOMPARE(snapshot(folder()), (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        // No extractor was ever built: its constructor's debug line is missing, so unpacking never
        // began.
        QVERIFY(log.matching(common::LogLevel::Debug, "PackageExtractor::PackageExtractor()").isEmpty());
        // The message shows the reason actually reported when it is not one of the row's.
        QVERIFY2(reasons.contains(manager.failureReason()), QTest::toString(manager.failureReason()));
        if (manager.failureReason() == DownloadManager::FAILURE_HTTP_STATUS)
            QCOMPARE(manager.httpStatus(), httpStatus);
        // Progress is reset to 0 after a failure, not left at the fraction reached.
        QCOMPARE(manager.progress(), 0.0);
        QVERIFY(temporaryFolderIsEmpty());
        // A reset after part of the body may end Qt's reply without an error; the body's
        // announced length then tells, with a warning of its own.
        QCOMPARE(log.matching(common::LogLevel::Warning, "DownloadManager, an error occurred: ").size() +
                     log.matching(common::LogLevel::Warning, "DownloadManager, incomplete transfer: ").size(),
                 1);
    }

    // cancel() and the inactivity time-out stop a transfer as CANCELED, not as a network error.
    void stoppedTransfersEndAsCanceled_data()
    {
        // Whether the stop comes from cancel() or from the inactivity time-out.
        QTest::addColumn<bool>("byTimeout");
        QTest::newRow("cancel") << false;
        QTest::newRow("inactivity time-out") << true;
    }
    // Both ways end with status 2 (canceled); only the reason and the debug line tell them apart.
    void stoppedTransfersEndAsCanceled()
    {
        QFETCH(bool, byTimeout);
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        // Used to see that the drip has started before cancel() is called.
        QSignalSpy progress(&manager, &DownloadManager::progressChanged);
        manager.setArchive(false);
        // A slow drip for cancel; for the time-out a server that sends its headers and then
        // nothing (Qt hands over the few bytes before the stall only at the end).
        manager.setUrl(faults->url(byTimeout ? "/stall/0/1000000" : "/drip/1000/100"));
        manager.setLocalPath(target());
        if (byTimeout)
            manager.setTimeout(1);
        QElapsedTimer clock;
        clock.start();
        manager.download();
        if (!byTimeout) {
            // More than the reset to 0 means bytes arrived, so cancel() stops a real transfer.
            QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 1, patientMs);
            manager.cancel();
        }
        QVERIFY(finished.wait(patientMs));
        if (byTimeout)
            QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_CANCELED));
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(2)"}));
        // The reason tells the time-out apart from an explicit cancel.
        QCOMPARE(manager.failureReason(), byTimeout ? DownloadManager::FAILURE_TIMED_OUT : DownloadManager::FAILURE_CANCELED);
        // As after a failure, progress is back at 0.
        QCOMPARE(manager.progress(), 0.0);
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
        QVERIFY(temporaryFolderIsEmpty());
        // A stopped transfer is not logged as an error.
        QVERIFY(log.matching(common::LogLevel::Warning, "an error occurred").isEmpty());
        // The time-out's debug line appears once, and never for cancel().
        QCOMPARE(log.matching(common::LogLevel::Debug, "communication timeout occurred").size(), byTimeout ? 1 : 0);
    }

    // Stopped after its transfer, a download installs nothing: not when cancel() comes from a
    // receiver of downloadingFinished, nor during the unpacking, which the stop ends within a
    // block; Canceled is told at once.
    void stopAfterTheTransferInstallsNothing_data()
    {
        // A plain file or a package.
        QTest::addColumn<bool>("archive");
        // Whether cancel() is connected to downloadingFinished or called afterwards during
        // unpacking.
        QTest::addColumn<bool>("fromTheSignal");
        QTest::newRow("a file, stopped on downloadingFinished") << false << true;
        QTest::newRow("a package, stopped on downloadingFinished") << true << true;
        // huge.zip's 100,000 entries keep the unpacking busy long enough to stop it half-way.
        QTest::newRow("a package of 100,000 entries, stopped during the unpacking") << true << false;
    }
    // Whichever way the stop comes, the result must be CANCELED with nothing installed.
    void stopAfterTheTransferInstallsNothing()
    {
        QFETCH(bool, archive);
        QFETCH(bool, fromTheSignal);
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        QSignalSpy transferred(&manager, &DownloadManager::downloadingFinished);
        // A direct connection in the same thread, so cancel() runs inside the emission of
        // downloadingFinished, before the manager goes on.
        if (fromTheSignal)
            connect(&manager, &DownloadManager::downloadingFinished, &manager, &DownloadManager::cancel);
        manager.setArchive(archive);
        manager.setUrl(files->url(archive ? "/huge.zip" : "/plain.bin"));
        manager.setLocalPath(archive ? folder() : target());
        manager.download();
        // Returns once the transfer is over, for the unpacking row while unpacking runs.
        QVERIFY(transferred.wait(patientMs));
        if (!fromTheSignal) {
            // The package is still being unpacked, so the status is in progress.
            QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_INPROGRESS));
            manager.cancel();
            // Canceled is set inside cancel() itself, not at the unpacking's later end.
            QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_CANCELED));
        }
        // allFinished may already have come during cancel(); wait would not count that, so the
        // count is read first.
        QVERIFY(finished.count() == 1 || finished.wait(patientMs));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_CANCELED));
        QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_CANCELED);
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(2)"}));
        QCOMPARE(manager.progress(), 0.0);
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
        QCOMPARE(snapshot(folder()), (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        QVERIFY(temporaryFolderIsEmpty());
        // The info line with " stopped" only comes when a running unpacking was stopped.
        QCOMPARE(log.matching(common::LogLevel::Info, " stopped").size(), fromTheSignal ? 0 : 1);
        // An empty text matches every line, so this checks that no warning was logged at all.
        QVERIFY(log.matching(common::LogLevel::Warning, "").isEmpty());
    }

    // A download that fails the same way at every cycle is logged once, then held back, though
    // its lines tell a different count each time; the lines logged keep their figures.
    void repeatedFailuresAreHeldBackWhateverTheirCounts()
    {
        // Records every line logged during the three rounds.
        LogRecorder log;
        DownloadManager manager;
        // Within a minute a failure like the last one is not logged again.
        manager.holdBackRepeatedFailures(std::chrono::minutes(1));
        // Each request brings 1000 bytes more of the 100,000 announced.
        for (int round = 0; round < 3; ++round) {
            runDownload(manager, faults->url("/cut/100000"), target(), false);
            QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_INCOMPLETE);
        }
        // Only the first round's warning appears, though each round's count differs.
        QCOMPARE(log.matching(common::LogLevel::Warning, "DownloadManager, incomplete transfer: ").size(), 1);
        // The one warning kept names the first round's figures, 1000 of 100000.
        QCOMPARE(log.matching(common::LogLevel::Warning, "incomplete transfer: 1000 of 100000 bytes from ").size(), 1);
        // None of the partial bodies reached the target.
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
    }

    // A peer that never answers, one that drips and one that never ends are all stopped by the
    // limits, the partial file removed and the target untouched.
    void stallingPeersAreStopped_data()
    {
        // A fault server path.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("deadline");
        QTest::addColumn<qint64>("maxBytes");
        // The status expected as a number, compared with the status(...) entries.
        QTest::addColumn<int>("status");
        // The failure reason expected.
        QTest::addColumn<Reason>("reason");
        // Status the limits of time end in.
        const int canceled = DownloadManager::DOWNLOADSTATUS_CANCELED;
        // Status the size limit ends in.
        const int network = DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR;
        // Inactivity of one second stops a peer that never answers.
        QTest::newRow("never answers") << "/silent" << 1 << 0 << qint64(0) << canceled << DownloadManager::FAILURE_TIMED_OUT;
        // One byte every 100 ms: a drip is no progress.
        QTest::newRow("drips a byte at a time") << "/trickle/1/100" << 1 << 0 << qint64(0) << canceled
                                                << DownloadManager::FAILURE_TIMED_OUT;
        // Steady progress, but no end: the deadline.
        QTest::newRow("steady but endless") << "/trickle/4000/50" << 1 << 2 << qint64(0) << canceled
                                            << DownloadManager::FAILURE_TIMED_OUT;
        // A body with no end, stopped once it passes 3,000,000 bytes, with neither time limit set.
        QTest::newRow("endless, past the limit") << "/endless" << 0 << 0 << qint64(3000000) << network
                                                 << DownloadManager::FAILURE_TOO_LARGE;
        // Slow to send, but its announced length is over the limit.
        QTest::newRow("announced past the limit") << "/trickle/10/100" << 0 << 0 << qint64(3000000) << network
                                                  << DownloadManager::FAILURE_TOO_LARGE;
    }
    // The limits are set before the download; a size failure is a network error, a time failure a
    // cancel.
    void stallingPeersAreStopped()
    {
        QFETCH(QString, path);
        QFETCH(int, timeout);
        QFETCH(int, deadline);
        QFETCH(qint64, maxBytes);
        QFETCH(int, status);
        QFETCH(Reason, reason);
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        manager.setTimeout(timeout);
        manager.setDeadline(deadline);
        manager.setMaxBytes(maxBytes);
        runDownload(manager, faults->url(path), target(), false);
        QCOMPARE(int(manager.status()), status);
        // Exactly two status changes: in progress, then the row's status number.
        QCOMPARE(record.only("status"), (QStringList{"status(1)", QStringLiteral("status(%1)").arg(status)}));
        QCOMPARE(manager.failureReason(), reason);
        // The partial body never reaches the target.
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
        QVERIFY(temporaryFolderIsEmpty());
        // The size warning names the limit, and the overflow is not logged as a generic error.
        if (reason == DownloadManager::FAILURE_TOO_LARGE) {
            QCOMPARE(log.matching(common::LogLevel::Warning, QString::number(maxBytes)).size(), 1);
            QVERIFY(log.matching(common::LogLevel::Warning, "an error occurred").isEmpty());
        }
    }

    // A body of exactly the limit is whole.
    void aBodyOfTheLimitIsTaken()
    {
        // Limit and body are both 3,000,001 bytes.
        DownloadManager manager;
        manager.setMaxBytes(3000001);
        runDownload(manager, files->url("/large.bin"), target(), false);
        // A body of exactly the limit is accepted: the limit counts as allowed, not as exceeded.
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        QCOMPARE(readFile(target()).size(), 3000001);
    }

    // The reason of failures that come before any transfer.
    void failuresBeforeTheTransferTellWhy_data()
    {
        // "@host" stands for the fault server's address and is filled in by the test.
        QTest::addColumn<QString>("url");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("no scheme") << "@host/x.bin" << DownloadManager::FAILURE_UNSUPPORTED_URL;
        QTest::newRow("another scheme") << "gopher://@host/x.bin" << DownloadManager::FAILURE_UNSUPPORTED_URL;
    }
    // A refused URL still ends through runDownload, with allFinished once.
    void failuresBeforeTheTransferTellWhy()
    {
        QFETCH(QString, url);
        QFETCH(Reason, reason);
        // Points the URL at the live fault server, so the failure comes from the scheme rule, not
        // from a dead host.
        url.replace(QStringLiteral("@host"), QStringLiteral("127.0.0.1:%1").arg(faults->port()));
        DownloadManager manager;
        runDownload(manager, url, target(), false);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR));
        QCOMPARE(manager.failureReason(), reason);
        // The target stays as it was.
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
    }

    // A password in a URL reaches no log line, whatever the download's way.
    void urlsAreLoggedWithoutUserInfo_data()
    {
        // One path per way a download can end: whole, HTTP error, cut short, too large.
        QTest::addColumn<QString>("path");
        QTest::newRow("whole") << "/bytes/100";
        QTest::newRow("404") << "/status/404";
        QTest::newRow("cut short") << "/reset/30000/100000";
        // 3000 bytes against the 2000-byte limit set below.
        QTest::newRow("too large") << "/bytes/3000";
    }
    void urlsAreLoggedWithoutUserInfo()
    {
        QFETCH(QString, path);
        LogRecorder log;
        DownloadManager manager;
        // Makes the /bytes/3000 row fail on size.
        manager.setMaxBytes(2000);
        QUrl url(faults->url(path));
        url.setUserName(QStringLiteral("operator"));
        // The password contains ':' and '@', which the URL must percent-encode.
        url.setPassword(QStringLiteral("s3cr:t@x"));
        runDownload(manager, url.toString(), target(), false);
        const QStringList lines = log.lines();
        // The URL without its user info does appear, so the checks below are not passing on an
        // empty log.
        QVERIFY(!lines.filter(faults->url(path)).isEmpty());
        // Neither the password nor the user name may appear in any line.
        for (const QString &secret : {QStringLiteral("s3cr"), QStringLiteral("operator")})
            QVERIFY2(lines.filter(secret).isEmpty(), qPrintable(lines.filter(secret).join('\n')));
    }

    // The time-out measures time without new bytes, not the whole download.
    void progressKeepsTheTimeoutAway()
    {
        // 20 chunks 300 ms apart: six seconds in all, never two without progress.
        DownloadManager manager;
        // Two seconds; each chunk comes after 300 ms and resets the wait.
        manager.setTimeout(2);
        runDownload(manager, faults->url("/drip/20/300"), target(), false);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        // 20 chunks of 100 bytes.
        QCOMPARE(readFile(target()).size(), 2000);
    }

    // A package of the demonstration project replaces the folder; the life cycle in order.
    void archiveDownloadUnpacksIntoTheFolder()
    {
        // The log lines are used below to check the order of the extractor's end and the manager's
        // cleanup.
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        // Plain http.server serves the demonstration package, unpacked into the qml folder.
        runDownload(manager, files->url("/demo.zip"), folder(), true);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        // The unpacked folder is identical, file by file, to the demonstration project's qml
        // folder.
        QCOMPARE(snapshot(folder()), snapshot(QStringLiteral(DEMO_QML_DIR)));
        // The temporary folder is the temp folder plus the target's last name, "qml".
        QCOMPARE(manager.tmpLocalPath(), work + QStringLiteral("/temp/qml"));
        // The temporary file is named after the URL's last segment, "demo.zip".
        QCOMPARE(manager.tmpLocalFilePath(), work + QStringLiteral("/temp/demo.zip"));
        // The package file is gone once unpacked.
        QVERIFY(!QFileInfo::exists(manager.tmpLocalFilePath()));
        // The outcome is taken from the extractor's report, just before it is asked to go.
        const QStringList expected{"downloadingFinished", "status(0)", "deletePackageExtractor", "allFinished"};
        // indexOf gives first occurrences; each must be greater than the previous one, so a
        // missing entry (-1) fails.
        int previous = -1;
        for (const QString &entry : expected) {
            QVERIFY2(record.indexOf(entry) > previous, qPrintable(record.entries.join(' ')));
            previous = record.indexOf(entry);
        }
        const QStringList lines = log.lines();
        // The index of the first log line containing text, or -1.
        const auto lineOf = [&lines](const char *text) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(QLatin1String(text)))
                    return i;
            return -1;
        };
        // The extractor was destroyed at all.
        QVERIFY(lineOf("PackageExtractor::~PackageExtractor()") >= 0);
        // The extractor is destroyed before the manager's workFinished line.
        QVERIFY(lineOf("PackageExtractor::~PackageExtractor()") < lineOf("DownloadManager::workFinished()"));
        // workFinished is logged before cleanup.
        QVERIFY(lineOf("DownloadManager::workFinished()") < lineOf("DownloadManager::cleanup()"));
    }

    // Three archive failures in a row with one manager; each leaves the folder as it was.
    void failedUnpackingIsAnArchiveError()
    {
        DownloadManager manager;
        // A file that is no package at all.
        runDownload(manager, files->url("/broken.zip"), folder(), true);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR));
        // The archive error with its reason, not a network error.
        QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_NOT_A_PACKAGE);
        QVERIFY(temporaryFolderIsEmpty());
        QCOMPARE(snapshot(folder()), (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        // A package that would write outside its folder is told as such.
        runDownload(manager, files->url("/unsafe.zip"), folder(), true);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR));
        QCOMPARE(manager.failureReason(), DownloadManager::FAILURE_UNSAFE_ENTRY);
        QVERIFY(temporaryFolderIsEmpty());
        // ../escaped.txt taken from the qml folder would land here; nothing was written.
        QVERIFY(!QFileInfo::exists(work + QStringLiteral("/profiles/p/escaped.txt")));
        QCOMPARE(snapshot(folder()), (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        // Into a profile folder that is gone the unpacked package cannot be renamed.
        runDownload(manager, files->url("/demo.zip"), work + QStringLiteral("/profiles/gone/qml"), true);
        // Status 3 is the filesystem error.
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR));
    }

    // Only the first of three download() calls starts anything.
    void downloadIsIgnoredWhileOneRunsOrUnpacks()
    {
        LogRecorder log;
        DownloadManager manager;
        SignalRecord record(manager);
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        manager.setUrl(files->url("/many.zip"));
        manager.setLocalPath(folder());
        // The first call starts the transfer of many.zip.
        manager.download();
        // Called again at once, while the first transfer runs.
        manager.download();
        // Made after both calls; the transfer ends later, from the event loop.
        QSignalSpy transferred(&manager, &DownloadManager::downloadingFinished);
        QVERIFY(transferred.wait(patientMs));
        // A third call, now while unpacking runs.
        manager.download(); // the package is being unpacked now
        QVERIFY(finished.wait(patientMs));
        QCOMPARE(finished.count(), 1);
        // Only one transfer to a temporary path is logged.
        QCOMPARE(log.matching(common::LogLevel::Debug, " to tmp path: ").size(), 1);
        // One in progress and one OK: the ignored calls change no status.
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(0)"}));
        // The full package, once.
        QCOMPARE(snapshot(folder()).size(), 10001);
    }

    // With default settings the temporary paths are chosen once and kept.
    void temporaryPathsAreKeptAcrossDownloads()
    {
        DownloadManager manager;
        // The first download names its temporary file after the URL's last segment, "100".
        runDownload(manager, faults->url("/bytes/100"), target(), false);
        // The temp folder plus that name.
        QCOMPARE(manager.tmpLocalFilePath(), work + QStringLiteral("/temp/100"));
        // Made after the first download so only the second one's signals are recorded.
        SignalRecord record(manager);
        runDownload(manager, faults->url("/bytes/200"), target(), false);
        // The second URL ends in 200, yet the temporary file keeps the name chosen for the first.
        QCOMPARE(manager.tmpLocalFilePath(), work + QStringLiteral("/temp/100"));
        // Neither temporary path changed, so none of their signals came.
        QVERIFY(record.only("tmpLocal").isEmpty());
        // The second body still reached the target.
        QCOMPARE(readFile(target()), pattern(200));
    }

    // Nothing outside the base directory is touched, nothing is removed that is not replaced.
    void unsafePathsAreRefused_data()
    {
        // "@base" and "@outside" are filled in by the test; the temporary columns stay empty where
        // a row sets none.
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("tmpLocalPath");
        QTest::addColumn<QString>("tmpLocalFilePath");
        // Empty target path.
        QTest::newRow("empty") << "" << "" << "";
        // A relative target path.
        QTest::newRow("relative") << "profiles/p/qml" << "" << "";
        // A folder beside the base directory, not under it.
        QTest::newRow("outside") << "@outside" << "" << "";
        // The base directory itself as the target.
        QTest::newRow("the base directory") << "@base" << "" << "";
        // Starts under the base but leaves it through "..".
        QTest::newRow("leaving by ..") << "@base/profiles/../../outside" << "" << "";
        // Target correct, temporary folder outside the base.
        QTest::newRow("temporary folder outside") << "@base/profiles/p/qml" << "@outside" << "";
        // Target correct, temporary file outside the base.
        QTest::newRow("temporary file outside") << "@base/profiles/p/qml" << "" << "@outside/x.zip";
        // The temporary folder would be the target itself.
        QTest::newRow("temporary folder is the target") << "@base/profiles/p/qml" << "@base/profiles/p/qml" << "";
        // The temporary file would lie inside the temporary folder it is unpacked into.
        QTest::newRow("temporary file in the temporary folder") << "@base/profiles/p/qml" << "@base/temp/qml" << "@base/temp/qml/x.zip";
    }
    // Every row must end as a filesystem error with nothing changed anywhere under the root.
    void unsafePathsAreRefused()
    {
        QFETCH(QString, localPath);
        QFETCH(QString, tmpLocalPath);
        QFETCH(QString, tmpLocalFilePath);
        // A sibling of the base, below the same root.
        const QString outside = base->root() + QStringLiteral("/outside");
        // Gives outside content, so a removal or overwrite there would show in the snapshot.
        writeFile(outside + QStringLiteral("/keep.txt"), "keep");
        // Both placeholders are replaced in all three paths.
        for (QString *path : {&localPath, &tmpLocalPath, &tmpLocalFilePath})
            path->replace(QStringLiteral("@outside"), outside).replace(QStringLiteral("@base"), work);
        // The snapshot covers both the base and the outside folder.
        const auto before = snapshot(base->root());
        DownloadManager manager;
        SignalRecord record(manager);
        manager.setTmpLocalPath(tmpLocalPath);
        manager.setTmpLocalFilePath(tmpLocalFilePath);
        // The demonstration package is real, so only a path check can refuse it.
        runDownload(manager, files->url("/demo.zip"), localPath, true);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR));
        // Nothing under the root was created, removed or changed.
        QCOMPARE(snapshot(base->root()), before);
        // indexOf gives -1 when downloadingFinished never came, which also passes; this only rules
        // out its coming after allFinished.
        QVERIFY(record.indexOf("downloadingFinished") < record.indexOf("allFinished"));
    }

    // Downloads running side by side never share a temporary path: a manager that makes its
    // own takes none in use (nor its folder's name for its file), and one given a path in use
    // is refused before it touches anything.
    void downloadsSideBySideShareNoTemporaryPath_data()
    {
        // Which of the first manager's temporary paths the second is given: "folder", "file" or
        // none.
        QTest::addColumn<QString>("given");
        // Whether the second manager picks new temporary paths for each download.
        QTest::addColumn<bool>("fresh");
        // The URL the second manager downloads.
        QTest::addColumn<QString>("url");
        // The status the second download must end with.
        QTest::addColumn<int>("status");
        // Both targets are named qml and both URLs many.zip, so default names would be equal.
        QTest::newRow("both made, targets of one name") << "" << false << "/many.zip" << int(DownloadManager::DOWNLOADSTATUS_OK);
        // The URL's last segment is "qml", the folder's own name, so the file name and the folder
        // name must still differ.
        QTest::newRow("made anew, the URL named as the folder") << "" << true << "/qml" << int(DownloadManager::DOWNLOADSTATUS_OK);
        // Given the first manager's temporary folder while it is in use.
        QTest::newRow("given the other's folder") << "folder" << false << "/many.zip"
                                                  << int(DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR);
        // Given the first manager's temporary file while it is in use.
        QTest::newRow("given the other's file") << "file" << false << "/many.zip"
                                                << int(DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR);
    }
    // The first download must succeed in every row, whatever the second one does.
    void downloadsSideBySideShareNoTemporaryPath()
    {
        QFETCH(QString, given);
        QFETCH(bool, fresh);
        QFETCH(QString, url);
        QFETCH(int, status);
        // The second manager's target, in another profile.
        const QString other = work + QStringLiteral("/profiles/q/qml");
        // Content that a refused second download must leave untouched.
        writeFile(other + QStringLiteral("/main.qml"), "other main");
        DownloadManager first;
        QSignalSpy firstFinished(&first, &DownloadManager::allFinished);
        first.setUrl(files->url("/many.zip"));
        first.setLocalPath(folder());
        // Starts the first download and goes on without waiting.
        first.download();
        DownloadManager second;
        if (fresh)
            second.chooseTemporaryPathsForEachDownload();
        if (given == QLatin1String("folder"))
            second.setTmpLocalPath(first.tmpLocalPath());
        if (given == QLatin1String("file"))
            second.setTmpLocalFilePath(first.tmpLocalFilePath());
        // Compared below when the second download is refused.
        const auto before = snapshot(other);
        // Runs while the first download is still transferring or unpacking.
        runDownload(second, files->url(url), other, true);
        QCOMPARE(int(second.status()), status);
        // The first may have ended during the second's run; then its count is already 1.
        QVERIFY(firstFinished.count() == 1 || firstFinished.wait(patientMs));
        QCOMPARE(int(first.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        QCOMPARE(snapshot(folder()).size(), 10001);
        if (status == int(DownloadManager::DOWNLOADSTATUS_OK)) {
            const QStringList paths{first.tmpLocalPath(), first.tmpLocalFilePath(), second.tmpLocalPath(),
                                    second.tmpLocalFilePath()};
            // All four temporary paths differ.
            QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 4);
            // The second target holds the demonstration package for /qml, the many-entry package
            // otherwise.
            QCOMPARE(snapshot(other).size(), url == QLatin1String("/qml") ? snapshot(QStringLiteral(DEMO_QML_DIR)).size() : 10001);
        } else {
            // A refused second download touched nothing of its target.
            QCOMPARE(snapshot(other), before);
        }
        QVERIFY(temporaryFolderIsEmpty());
    }

    // The paths a running download was checked with are the ones it renames and deletes by: a
    // change while it runs is refused with a warning, and taken once it has ended.
    void thePathsOfARunningDownloadStay()
    {
        // Counts the refusal warnings.
        LogRecorder log;
        DownloadManager manager;
        QSignalSpy finished(&manager, &DownloadManager::allFinished);
        QSignalSpy transferred(&manager, &DownloadManager::downloadingFinished);
        manager.setUrl(files->url("/many.zip"));
        manager.setLocalPath(folder());
        manager.download();
        const QString elsewhere = work + QStringLiteral("/profiles/q/qml");
        // The temporary folder chosen when download() started.
        const QString temporary = manager.tmpLocalPath();
        // Two attempts: during the transfer, then during the unpacking.
        for (int step = 0; step < 2; ++step) {
            // During the transfer, then during the unpacking.
            if (step == 1)
                QVERIFY(transferred.wait(patientMs));
            // Refused while the download runs.
            manager.setLocalPath(elsewhere);
            // Also refused.
            manager.setTmpLocalPath(work + QStringLiteral("/temp/elsewhere"));
            // The running download keeps its target.
            QCOMPARE(manager.localPath(), folder());
            // And its temporary folder.
            QCOMPARE(manager.tmpLocalPath(), temporary);
        }
        QVERIFY(finished.wait(patientMs));
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        // The full package went to the first folder.
        QCOMPARE(snapshot(folder()).size(), 10001);
        // Nothing was created at the path that was refused.
        QVERIFY(!QFileInfo::exists(elsewhere));
        // Two refused setters in each of the two steps.
        QCOMPARE(log.matching(common::LogLevel::Warning, " while a download runs").size(), 4);
        // Once the download has ended, the same change is taken.
        manager.setLocalPath(elsewhere);
        QCOMPARE(manager.localPath(), elsewhere);
    }

    // A temporary file that cannot be opened or written ends the download, the target untouched.
    void unwritableTemporaryFile_data()
    {
        // "folder" puts a folder at the temporary path, "full" a link to /dev/full.
        QTest::addColumn<QString>("kind");
        // The body's length.
        QTest::addColumn<int>("size");
        // The reason expected.
        QTest::addColumn<Reason>("reason");
        QTest::newRow("a folder in its place") << "folder" << 100 << DownloadManager::FAILURE_FILE_ERROR;
        QTest::newRow("full disk, short body") << "full" << 100 << DownloadManager::FAILURE_NO_SPACE;
        // A long body, so the failure has to come out as no space during a larger write as well.
        QTest::newRow("full disk, long body") << "full" << 1000000 << DownloadManager::FAILURE_NO_SPACE;
    }
    // Both ways must end as a filesystem error with the target unchanged.
    void unwritableTemporaryFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        // The temporary path given to the manager.
        const QString temporary = work + QStringLiteral("/temp/body");
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(temporary));
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), temporary));
        DownloadManager manager;
        SignalRecord record(manager);
        manager.setTmpLocalFilePath(temporary);
        // Bodies from /bytes/<size>.
        runDownload(manager, faults->url(QStringLiteral("/bytes/%1").arg(size)), target(), false);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_FILESYSTEM_ERROR));
        // Status 3 straight after in progress.
        QCOMPARE(record.only("status"), (QStringList{"status(1)", "status(3)"}));
        QFETCH(Reason, reason);
        QCOMPARE(manager.failureReason(), reason);
        // The target is untouched.
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));
    }

    // TLS peers are verified, and Qt's redirect policy never goes from https to http.
    void tlsIsVerified()
    {
        // The key pair is removed with this folder at the end of the test.
        QTemporaryDir keys;
        QVERIFY(makeCertificate(keys.path()));
        // The fault server serving https with the self-signed certificate.
        const auto tls = HttpPeer::faults({"--tls", keys.path() + "/cert.pem", keys.path() + "/key.pem"});
        DownloadManager manager;
        // The certificate is not trusted yet, so verification fails.
        runDownload(manager, tls->url("/bytes/100", "https"), target(), false);
        QCOMPARE(int(manager.status()), int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR));
        // The target is untouched.
        QCOMPARE(readFile(target()), QByteArray("old descriptor"));

        // Kept so the default can be restored before the comparisons.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = previous;
        // Trusts the self-signed certificate as a certificate authority.
        trusting.addCaCertificates(QSslCertificate::fromPath(keys.path() + "/cert.pem"));
        // Set before the trusted manager sends its request.
        QSslConfiguration::setDefaultConfiguration(trusting);
        DownloadManager trusted;
        runDownload(trusted, tls->url("/bytes/100", "https"), target(), false);
        QCOMPARE(int(trusted.status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        // With trust in place the body arrives.
        QCOMPARE(readFile(target()), pattern(100));

        LogRecorder log;
        // An https address that redirects to a plain http URL of the fault server.
        runDownload(trusted, tls->url("/moved?to=" + faults->url("/bytes/16"), "https"), target(), false);
        // Restored before any comparison, since a failing QCOMPARE returns from the test and would
        // leave the trust in place.
        QSslConfiguration::setDefaultConfiguration(previous);
        QCOMPARE(int(trusted.status()), int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR));
        // The target still holds the earlier 100-byte body.
        QCOMPARE(readFile(target()), pattern(100));
        // The warning carries the number of QNetworkReply::InsecureRedirectError.
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              QStringLiteral("an error occurred: %1").arg(int(QNetworkReply::InsecureRedirectError)))
                     .size(),
                 1);
    }

    // Leaving the manager half-way: no crash, no thread left, the target old (or new, where the
    // unpacking was putting it in place already).
    void leavingHalfWay_data()
    {
        // Whether the manager is deleted while transferring or while unpacking.
        QTest::addColumn<bool>("unpacking");
        QTest::newRow("during the transfer") << false;
        QTest::newRow("during the unpacking") << true;
    }
    // Deleting a manager that is working must not crash, must leave no thread behind, and must
    // leave the folder whole.
    void leavingHalfWay()
    {
        QFETCH(bool, unpacking);
        // Compared once the manager is gone.
        const int threadsBefore = threadCount();
        // Allocated with new so it can be deleted at the chosen moment, not at the end of scope.
        auto *manager = new DownloadManager;
        QSignalSpy progress(manager, &DownloadManager::progressChanged);
        QSignalSpy transferred(manager, &DownloadManager::downloadingFinished);
        // A package to unpack, or a slow drip to interrupt.
        manager->setUrl(unpacking ? files->url("/many.zip") : faults->url("/drip/1000/100"));
        manager->setLocalPath(folder());
        manager->download();
        // Waits until the transfer is over and unpacking has begun.
        if (unpacking)
            QVERIFY(transferred.wait(patientMs));
        else
            QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 1, patientMs);
        // Deleted mid-work.
        delete manager;
        const QMap<QString, QByteArray> after = snapshot(folder());
        // During unpacking the folder holds either the full package or only the old main.qml,
        // never a mixture.
        if (unpacking)
            QVERIFY(after.size() == 10001 || after == (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        else
            QCOMPARE(after, (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        // Threads the manager started end within the wait.
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, patientMs);
        // Processes events for 200 ms so any queued call meant for the deleted manager runs here.
        QTest::qWait(200); // nothing late may reach the deleted manager
    }
};

KVGUI_TEST_MAIN(DownloadManagerTest)
#include "downloadmanager_test.moc"
