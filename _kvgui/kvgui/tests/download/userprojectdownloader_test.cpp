// The project downloader's two stages against a real descriptor and package served on
// loopback: the order of its signals, the lines it logs when no package is found, stopping a
// stage, the temporary file name kept between runs, and leaving a run half-way.
#include "DownloadHarness.h"

#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/Download/UserProjectDownloader.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using kvgui::DownloadManager;
using kvgui::UserProjectDownloader;
using namespace kvgui::testing;

namespace {

QByteArray descriptor(const QString &project, const QString &lowUrl, const QString &highUrl)
{
    // The multi-argument arg fills %1, %2 and %3 in one pass, so a "%" inside a URL is not
    // substituted again; %1 appears twice, giving both entries the same name.
    return QStringLiteral("<KvGuiProjects Version=\"1.0\">\n"
                          "  <KvGuiProject Name=\"%1\" PackageUrl=\"%2\" Version=\"1.9.0.0\" Author=\"a\" CreationDT=\"t\"/>\n"
                          "  <KvGuiProject Name=\"%1\" PackageUrl=\"%3\" Version=\"1.10.0.0\" Author=\"a\" CreationDT=\"t\"/>\n"
                          "</KvGuiProjects>\n")
        .arg(project, lowUrl, highUrl)
        .toUtf8();
}

} // namespace

// Each test builds its own downloader through prepare. The servers and the served files last for
// the whole case, while init empties the base folder before every test.
class UserProjectDownloaderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryBase> base;
    // files serves the contents of served; faults answers with the misbehaving responses that the
    // data rows name by path.
    std::unique_ptr<HttpPeer> files;
    std::unique_ptr<HttpPeer> faults;
    // Filled once in initTestCase. The descriptors written there embed the servers' URLs, so they
    // can only be written after both servers exist.
    QTemporaryDir served;
    // Set anew by init for every test; descriptorPath and projectDir are both built from it.
    QString profile;
    std::unique_ptr<UserProjectDownloader> downloader;
    // The signals of one run in the order they came, cleared by each prepare so a test sees only
    // its own downloader.
    QStringList events;

    QString descriptorPath() const { return profile + QStringLiteral("/projdesc.xml"); }
    QString projectDir() const { return profile + QStringLiteral("/qml"); }

    // Replacing the unique_ptr destroys any earlier downloader first. The name "Demo" matches
    // projects.xml but not other.xml, which is how the "no entry of the name" cases arise.
    void prepare(const QString &descriptorUrl)
    {
        downloader = std::make_unique<UserProjectDownloader>();
        downloader->setDescriptorUrl(descriptorUrl);
        downloader->setDescriptorLocalPath(descriptorPath());
        downloader->setProjectLocalDir(projectDir());
        downloader->setProjectName(QStringLiteral("Demo"));
        events.clear();
        UserProjectDownloader *d = downloader.get();
        connect(d, &UserProjectDownloader::runningChanged, this,
                [this](bool running) { events << (running ? "running(true)" : "running(false)"); });
        connect(d, &UserProjectDownloader::descriptorDownloaded, this, [this] { events << "descriptorDownloaded"; });
        // main.qml is read when the signal comes: "(old)" proves it still holds init's marker at
        // that moment, and every expected list here says so.
        connect(d, &UserProjectDownloader::projectDownloaded, this, [this] {
            // The package is unpacked only after this signal.
            events << (readFile(projectDir() + "/main.qml") == "old main" ? "projectDownloaded(old)" : "projectDownloaded(new)");
        });
    }
    // Returns false if the run is still going after patientMs, so the caller's QVERIFY fails
    // instead of the test hanging.
    bool runToEnd()
    {
        QSignalSpy running(downloader.get(), &UserProjectDownloader::runningChanged);
        downloader->download();
        // qWaitFor keeps processing events while it waits, which is what lets the transfers, the
        // timers and the signals progress.
        return QTest::qWaitFor([&] { return !downloader->running(); }, patientMs);
    }

private slots:
    void initTestCase()
    {
        base = std::make_unique<TemporaryBase>();
        files = HttpPeer::files(served.path());
        faults = HttpPeer::faults();
        // Two packages for the two versions: the 1.9 one holds a main.qml with different text, so
        // installing the lower version would show up in the snapshot comparison against
        // DEMO_QML_DIR.
        QVERIFY(makeDemoPackage(served.path() + "/demo-1.10.zip"));
        QVERIFY(makeZip(served.path() + "/demo-1.9.zip", {"main.qml=lower version"}));
        writeFile(served.path() + "/projects.xml",
                  descriptor("Demo", files->url("/demo-1.9.zip"), files->url("/demo-1.10.zip")));
        writeFile(served.path() + "/other.xml",
                  descriptor("Other", files->url("/demo-1.9.zip"), files->url("/demo-1.10.zip")));
        // A readable descriptor whose package URLs both point at the faults server, so the
        // descriptor stage succeeds and the package stage stalls.
        writeFile(served.path() + "/stalling.xml", descriptor("Demo", faults->url("/drip/1000/100"), faults->url("/drip/1000/100")));
        const QByteArray whole = descriptor("Demo", files->url("/demo-1.9.zip"), files->url("/demo-1.10.zip"));
        // Only the first half of a valid descriptor: the XML never closes, so reading it must fail
        // with FAILURE_BAD_DESCRIPTOR.
        writeFile(served.path() + "/cut.xml", whole.left(whole.size() / 2));
        // An HTML sign-in page served where the descriptor should be; it also counts as a bad
        // descriptor.
        writeFile(served.path() + "/page.xml", "<!DOCTYPE html>\n<html><head><title>Sign in</title></head>"
                                               "<body><p>Please sign in<br></p></body></html>\n");
        // silent.xml and dripping.xml are good descriptors whose packages misbehave; they are the
        // package-stage rows of stallingTransfersEnd.
        writeFile(served.path() + "/silent.xml", descriptor("Demo", faults->url("/silent"), faults->url("/silent")));
        writeFile(served.path() + "/dripping.xml",
                  descriptor("Demo", faults->url("/trickle/1/100"), faults->url("/trickle/1/100")));
    }
    // Background removals from an earlier test are waited for first, so none of them is still
    // working inside the folder about to be deleted.
    void init()
    {
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(10)));
        // Passes when the folder was removed or never existed, as on the first test.
        QVERIFY(QDir(base->base()).removeRecursively() || !QFileInfo::exists(base->base()));
        // The temporary folder starts empty, so the later isEmpty checks prove that each run
        // removed its own temporary files.
        QVERIFY(QDir().mkpath(base->base() + "/temp"));
        profile = profileFolder("p");
        // This marker is how every test tells whether the package replaced the project.
        writeFile(projectDir() + "/main.qml", "old main");
    }
    // Destroys the downloader before the next init deletes the folders it was writing to.
    void cleanup() { downloader.reset(); }
    void cleanupTestCase()
    {
        files.reset();
        faults.reset();
        base.reset();
    }

    // Each row names a property, a value to set and the notify signal expected for it.
    void propertiesFollowTheSetterRule_data()
    {
        addSetterRows({{"descriptorUrl", QStringLiteral("http://127.0.0.1/d.xml"), "descriptorUrlChanged"},
                       {"descriptorLocalPath", QStringLiteral("/p/projdesc.xml"), "descriptorLocalPathChanged"},
                       {"projectLocalDir", QStringLiteral("/p/qml"), "projectLocalDirChanged"},
                       {"projectName", QStringLiteral("Demo"), "projectNameChanged"},
                       {"projectUrl", QStringLiteral("http://127.0.0.1/p.zip"), "projectUrlChanged"},
                       {"projectVersion", QStringLiteral("1.0"), "projectVersionChanged"},
                       {"running", true, "runningChanged"}});
    }
    void propertiesFollowTheSetterRule()
    {
        UserProjectDownloader d;
        checkFetchedSetterCase(d);
    }

    void bothStagesBringTheBestVersion()
    {
        prepare(files->url("/projects.xml"));
        LogRecorder log;
        QVERIFY(runToEnd());
        // running(true) comes first and running(false) last, and the descriptor signal always
        // comes before the package signal.
        QCOMPARE(events, (QStringList{"running(true)", "descriptorDownloaded", "projectDownloaded(old)", "running(false)"}));
        QCOMPARE(downloader->projectUrl(), files->url("/demo-1.10.zip"));
        QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        QCOMPARE(readFile(descriptorPath()), readFile(served.path() + "/projects.xml"));
        QCOMPARE(snapshot(projectDir()), snapshot(QStringLiteral(DEMO_QML_DIR)));
        // The downloader reports its manager's progress as its own.
        QCOMPARE(downloader->progress(), downloader->downloadManager()->progress());

        // Each transfer's temporary file is named after its own URL, in every run.
        QVERIFY(runToEnd());
        // Two runs of two transfers each give four lines, alternating descriptor then package.
        // That is why indexes 0 and 2 must end in projects.xml and indexes 1 and 3 in
        // demo-1.10.zip.
        const QStringList starts = log.matching(common::LogLevel::Debug, " to tmp path: ");
        QCOMPARE(starts.size(), 4);
        for (const int i : {0, 2})
            QVERIFY2(starts[i].endsWith("/temp/projects.xml"), qPrintable(starts[i]));
        for (const int i : {1, 3})
            QVERIFY2(starts[i].endsWith("/temp/demo-1.10.zip"), qPrintable(starts[i]));
        QCOMPARE(downloader->descriptorFailure(), DownloadManager::FAILURE_NONE);
        // The server's descriptor came, so no fallback is reported.
        QVERIFY(!downloader->storedVersionReinstalled());
    }

    // A URL that names no file (it ends in "/") gets a temporary file of its own: neither it nor
    // the good URL after it is refused for a temporary path that is the temporary folder itself.
    void aUrlThatNamesNoFileSpoilsNoLaterRun()
    {
        // A URL ending in "/" names a folder; the file server answers it with a listing.
        prepare(files->url("/"));
        QVERIFY(runToEnd());
        // http.server's listing of the folder is no descriptor.
        QCOMPARE(downloader->downloadManager()->failureReason(), DownloadManager::FAILURE_BAD_DESCRIPTOR);
        // The same downloader is reused, so this run must not suffer from the failed run before
        // it.
        downloader->setDescriptorUrl(files->url("/projects.xml"));
        QVERIFY(runToEnd());
        QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_OK));
        QCOMPARE(snapshot(projectDir()), snapshot(QStringLiteral(DEMO_QML_DIR)));
        // Neither the folder URL nor the good one left a file in the temporary folder.
        QVERIFY(QDir(base->base() + "/temp").isEmpty());
    }

    // A server's descriptor that does not come leaves the stored one, whose package is then
    // installed again: the run tells why the server's did not come and that it fell back.
    void aDescriptorThatDoesNotComeFallsBackOnTheStoredOne_data()
    {
        using Reasons = QList<DownloadManager::FailureReason>;
        // The prefix "files:" or "faults:" of url picks the server; why holds every reason that is
        // acceptable for the row.
        QTest::addColumn<QString>("url");
        QTest::addColumn<Reasons>("why"); // one of them, as Qt reports the end
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("packageComes");
        const Reasons notFound{DownloadManager::FAILURE_HTTP_STATUS};
        // The stored descriptor is projects.xml, so the package comes from the file server even
        // though the descriptor fetch got a 404.
        QTest::newRow("not found") << "files:/missing.xml" << notFound << 404 << true;
        QTest::newRow("cut short") << "faults:/short/100/5000"
                                   << Reasons{DownloadManager::FAILURE_CONNECTION, DownloadManager::FAILURE_INCOMPLETE} << 0
                                   << true;
        QTest::newRow("a silent server") << "faults:/silent" << Reasons{DownloadManager::FAILURE_TIMED_OUT} << 0 << true;
        // Here the stored descriptor names /none.zip, which the file server lacks, so the package
        // stage fails as well.
        QTest::newRow("and the package fails too") << "files:/missing.xml" << notFound << 404 << false;
    }
    void aDescriptorThatDoesNotComeFallsBackOnTheStoredOne()
    {
        QFETCH(QString, url);
        QFETCH(QList<DownloadManager::FailureReason>, why);
        QFETCH(int, httpStatus);
        QFETCH(bool, packageComes);
        // Keeps the text after the first colon, for example "files:/missing.xml" becomes
        // "/missing.xml".
        const QString path = url.section(':', 1);
        prepare(url.startsWith("files:") ? files->url(path) : faults->url(path));
        // Shortened so that the silent row ends as FAILURE_TIMED_OUT within the test's wait.
        downloader->downloadManager()->setTimeout(1);
        // This file is what the fallback reads, so it is written before the run starts.
        const QByteArray stored = packageComes ? readFile(served.path() + "/projects.xml")
                                               : descriptor("Demo", files->url("/none.zip"), files->url("/none.zip"));
        writeFile(descriptorPath(), stored);
        QVERIFY(runToEnd());
        // Even a fallback run emits descriptorDownloaded, in the same order as a successful run.
        QCOMPARE(events, (QStringList{"running(true)", "descriptorDownloaded", "projectDownloaded(old)", "running(false)"}));
        QVERIFY2(why.contains(downloader->descriptorFailure()), QTest::toString(downloader->descriptorFailure()));
        // An HTTP status is only meaningful for an HTTP-status failure; for the other rows it is
        // not checked here.
        if (downloader->descriptorFailure() == DownloadManager::FAILURE_HTTP_STATUS)
            QCOMPARE(downloader->descriptorHttpStatus(), httpStatus);
        QCOMPARE(downloader->storedVersionReinstalled(), packageComes);
        // A descriptor that did not come never overwrites the stored one.
        QCOMPARE(readFile(descriptorPath()), stored);
        if (packageComes) {
            QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_OK));
            QCOMPARE(snapshot(projectDir()), snapshot(QStringLiteral(DEMO_QML_DIR)));
        } else {
            // The stored descriptor's package is missing, so the run ends in a network error and
            // main.qml keeps init's marker.
            QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR));
            QCOMPARE(readFile(projectDir() + "/main.qml"), QByteArray("old main"));
        }

        // The next run that fetches the server's descriptor tells of no fallback.
        downloader->setDescriptorUrl(files->url("/projects.xml"));
        // A successful run afterwards clears the failure, the HTTP status and the fallback flag.
        QVERIFY(runToEnd());
        QCOMPARE(downloader->descriptorFailure(), DownloadManager::FAILURE_NONE);
        QCOMPARE(downloader->descriptorHttpStatus(), 0);
        QVERIFY(!downloader->storedVersionReinstalled());
    }

    void runsThatFindNoPackage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        // Each expected warning is this prefix followed by the descriptor URL without the
        // credentials.
        QTest::newRow("no entry of the name") << "/other.xml" << "UserProjectDownloader: not found package url for project Demo in descriptor: ";
        QTest::newRow("no descriptor at all") << "/missing.xml" << "Project package url determining error: ";
    }
    void runsThatFindNoPackage()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        // The profile's URL may carry a user name and password: no line shows them.
        prepare(files->url(path).insert(7, "bob:t0ps3cret@"));
        // Set in advance so the test can see whether the "no entry" case clears a URL left from
        // earlier.
        downloader->setProjectUrl("http://127.0.0.1/earlier.zip");
        LogRecorder log;
        QVERIFY(runToEnd());
        QCOMPARE(events, (QStringList{"running(true)", "descriptorDownloaded", "running(false)"}));
        // Exactly one warning carries the plain URL, and the next check shows that no line holds
        // the password at all.
        QCOMPARE(log.matching(common::LogLevel::Warning, line + files->url(path)).size(), 1);
        QCOMPARE(log.lines().filter("t0ps3cret"), QStringList());
        QCOMPARE(readFile(projectDir() + "/main.qml"), QByteArray("old main"));
        if (path == QLatin1String("/other.xml"))
            QCOMPARE(downloader->projectUrl(), QString());
        // Any status after INPROGRESS counts as ended; the exact reason differs between the two
        // rows.
        QVERIFY(int(downloader->downloadManager()->status()) > int(DownloadManager::DOWNLOADSTATUS_INPROGRESS));
    }

    // A descriptor that does not read, or names no package for the project, never replaces the
    // stored one, and the run ends as a failure with its reason.
    void unusableDescriptorsKeepTheStoredOne_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<DownloadManager::FailureReason>("reason");
        // The two unreadable descriptors share one reason, while another project's descriptor gets
        // FAILURE_NO_PROJECT.
        QTest::newRow("cut short") << "/cut.xml" << DownloadManager::FAILURE_BAD_DESCRIPTOR;
        QTest::newRow("an HTML page") << "/page.xml" << DownloadManager::FAILURE_BAD_DESCRIPTOR;
        QTest::newRow("another project's") << "/other.xml" << DownloadManager::FAILURE_NO_PROJECT;
    }
    void unusableDescriptorsKeepTheStoredOne()
    {
        QFETCH(QString, path);
        QFETCH(DownloadManager::FailureReason, reason);
        prepare(files->url(path));
        const QByteArray stored = readFile(served.path() + "/projects.xml");
        writeFile(descriptorPath(), stored);
        QVERIFY(runToEnd());
        QCOMPARE(events, (QStringList{"running(true)", "descriptorDownloaded", "running(false)"}));
        // Both kinds of unusable descriptor end with ARCHIVE_ERROR; only failureReason tells them
        // apart.
        QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_ARCHIVE_ERROR));
        QCOMPARE(downloader->downloadManager()->failureReason(), reason);
        QCOMPARE(readFile(descriptorPath()), stored);
        QCOMPARE(readFile(projectDir() + "/main.qml"), QByteArray("old main"));
        QVERIFY(QDir(base->base() + "/temp").isEmpty());
    }

    // Project downloads are bounded: a descriptor or package transfer that stalls, drips or
    // grows past its limit ends, the project and the temporary folder as they were.
    void stallingTransfersEnd_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<DownloadManager::FailureReason>("reason");
        // Timeouts end as CANCELED, while a descriptor that outgrows its limit ends as a
        // NETWORK_ERROR with FAILURE_TOO_LARGE.
        const int canceled = DownloadManager::DOWNLOADSTATUS_CANCELED;
        QTest::newRow("descriptor never answered") << "faults:/silent" << canceled << DownloadManager::FAILURE_TIMED_OUT;
        QTest::newRow("descriptor without end") << "faults:/endless" << int(DownloadManager::DOWNLOADSTATUS_NETWORK_ERROR)
                                                << DownloadManager::FAILURE_TOO_LARGE;
        // Package rows fetch a good descriptor from the file server and then a package from the
        // faults server.
        QTest::newRow("package never answered") << "files:/silent.xml" << canceled << DownloadManager::FAILURE_TIMED_OUT;
        QTest::newRow("package dripping") << "files:/dripping.xml" << canceled << DownloadManager::FAILURE_TIMED_OUT;
    }
    void stallingTransfersEnd()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(DownloadManager::FailureReason, reason);
        const QString path = url.section(':', 1);
        prepare(url.startsWith("files:") ? files->url(path) : faults->url(path));
        // The same limits, in seconds a test can wait.
        downloader->downloadManager()->setTimeout(1);
        // No stored descriptor exists here, so projectDownloaded comes only in the package rows;
        // only for those does packageLimit get set, checking that the package transfer used
        // PackageExtractor's byte limit.
        bool packageLimit = false;
        connect(downloader.get(), &UserProjectDownloader::projectDownloaded, this, [&] {
            packageLimit = downloader->downloadManager()->maxBytes() == double(kvgui::PackageExtractor::maxBytes);
        });
        QVERIFY(runToEnd());
        QCOMPARE(int(downloader->downloadManager()->status()), status);
        QCOMPARE(downloader->downloadManager()->failureReason(), reason);
        QCOMPARE(readFile(projectDir() + "/main.qml"), QByteArray("old main"));
        QVERIFY(QDir(base->base() + "/temp").isEmpty());
        QCOMPARE(packageLimit, url.startsWith("files:"));
    }

    // A second download while running must not start another run: one warning is logged and
    // running(true) is seen once.
    void downloadWhileRunningOnlyLogs()
    {
        prepare(files->url("/projects.xml"));
        LogRecorder log;
        downloader->download();
        downloader->download();
        QVERIFY(QTest::qWaitFor([&] { return !downloader->running(); }, patientMs));
        QCOMPARE(log.matching(common::LogLevel::Warning, "UserProjectDownloader - previous work not finished").size(), 1);
        QCOMPARE(events.count("running(true)"), 1);
    }

    // Stop ends the run, in either stage, with the old project in place: stopping the descriptor
    // stage does not go on with the package of the descriptor from before.
    void stoppingAStage_data()
    {
        QTest::addColumn<bool>("packageStage");
        QTest::newRow("descriptor stage") << false;
        QTest::newRow("package stage") << true;
    }
    void stoppingAStage()
    {
        // In the descriptor stage a stored descriptor is written as well, so the test also shows
        // that stopping does not fall back on it.
        QFETCH(bool, packageStage);
        if (packageStage) {
            prepare(files->url("/stalling.xml"));
        } else {
            prepare(faults->url("/drip/1000/100"));
            writeFile(descriptorPath(), readFile(served.path() + "/projects.xml"));
        }
        QSignalSpy progress(downloader.get(), &UserProjectDownloader::progressChanged);
        downloader->download();
        // For the package stage, the wait lasts until the descriptor arrived and progress kept
        // moving, so the stop lands in the package transfer.
        if (packageStage)
            QTRY_VERIFY_WITH_TIMEOUT(!events.filter("descriptorDownloaded").isEmpty() && progress.count() > 3, patientMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 1, patientMs);
        downloader->cancel();
        QVERIFY(QTest::qWaitFor([&] { return !downloader->running(); }, patientMs));
        QCOMPARE(int(downloader->downloadManager()->status()), int(DownloadManager::DOWNLOADSTATUS_CANCELED));
        QCOMPARE(downloader->downloadManager()->failureReason(), DownloadManager::FAILURE_CANCELED);
        QCOMPARE(readFile(projectDir() + "/main.qml"), QByteArray("old main"));
        // A stopped package stage still emits projectDownloaded once, with the old project in
        // place; a stopped descriptor stage never reaches it.
        QCOMPARE(events.count("projectDownloaded(old)"), packageStage ? 1 : 0);
        // Stopping is not counted as a descriptor failure and does not start the fallback.
        QCOMPARE(downloader->descriptorFailure(), DownloadManager::FAILURE_NONE);
        QVERIFY(!downloader->storedVersionReinstalled());
    }

    // Leaving the page half-way destroys the downloader: no crash, no thread left.
    void leavingHalfWay_data()
    {
        QTest::addColumn<bool>("unpacking");
        QTest::newRow("during the descriptor transfer") << false;
        QTest::newRow("during the unpacking") << true;
    }
    void leavingHalfWay()
    {
        QFETCH(bool, unpacking);
        // Counted before any downloader exists; the final check waits for the count to come back
        // after the destruction.
        const int threadsBefore = threadCount();
        prepare(unpacking ? files->url("/projects.xml") : faults->url("/drip/1000/100"));
        QSignalSpy progress(downloader.get(), &UserProjectDownloader::progressChanged);
        QSignalSpy transferred(downloader.get(), &UserProjectDownloader::projectDownloaded);
        downloader->download();
        // projectDownloaded comes just before unpacking, so destroying right after it lands during
        // the unpacking.
        if (unpacking)
            QVERIFY(transferred.wait(patientMs));
        else
            QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 1, patientMs);
        downloader.reset();
        const QByteArray main = readFile(projectDir() + "/main.qml");
        // After destruction the project is either wholly old or the new main.qml, never anything
        // else.
        QVERIFY(main == "old main" || main == readFile(DEMO_QML_DIR "/main.qml"));
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, patientMs);
    }
};

KVGUI_TEST_MAIN(UserProjectDownloaderTest)
#include "userprojectdownloader_test.moc"
