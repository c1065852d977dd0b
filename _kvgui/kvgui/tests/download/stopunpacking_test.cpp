// Stopping an unpacking of packages made at test time in the temporary folder: one entry of
// nearly 1 GiB (the extractor's bound is 1 GiB in all), and 60,000 entries. A program of its
// own: on a busy machine these packages take minutes to make, unpack and delete.
#include "DownloadHarness.h"

#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <any>
#include <atomic>

using kvgui::DownloadManager;
using namespace kvgui::testing;

class StopUnpackingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryBase> base;
    std::unique_ptr<HttpPeer> files;
    QTemporaryDir served;
    QString work;

    QString folder() const { return work + QStringLiteral("/profiles/p/qml"); }
    // Nothing is left in the temporary folder once what the stop discarded has been deleted in
    // the background, however long that takes on a busy disk.
    bool temporaryFolderIsEmpty() const
    {
        return kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(10)) &&
               QDir(work + QStringLiteral("/temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

private slots:
    void initTestCase()
    {
        base = std::make_unique<TemporaryBase>();
        work = base->base();
        files = HttpPeer::files(served.path());
        QVERIFY(makeZip(served.path() + QStringLiteral("/gigabyte.zip"), {"main.qml=new", "zeros.bin#1073741000"}));
        QVERIFY(makeZip(served.path() + QStringLiteral("/60k.zip"), {"--many", "60000"}));
    }
    void init()
    {
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(10)));
        QVERIFY(QDir(work).removeRecursively() || !QFileInfo::exists(work));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/temp")));
        writeFile(work + QStringLiteral("/profiles/p/projdesc.xml"), "old descriptor");
        writeFile(folder() + QStringLiteral("/main.qml"), "old main");
    }
    void cleanupTestCase()
    {
        kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(10));
        files.reset();
        base.reset();
    }

    // Stop during an entry of nearly 1 GiB, and after the last of 60,000 entries (the content
    // check under way), and the manager destroyed during the large entry: Canceled is told at
    // once and nothing is installed. The page's buttons wait for allFinished, which comes
    // within a second, or sooner than the part of the unpacking already done took on a
    // machine too busy for that (the stop cuts a block, what was unpacked is deleted in the
    // background); temp/ is empty once that deletion has ended.
    void aStopDuringTheUnpackingIsToldAtOnce_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("during an entry of 1 GiB") << "/gigabyte.zip" << false;
        QTest::newRow("after the last of 60,000 entries") << "/60k.zip" << false;
        QTest::newRow("destroyed during an entry of 1 GiB") << "/gigabyte.zip" << true;
    }
    void aStopDuringTheUnpackingIsToldAtOnce()
    {
        QFETCH(QString, package);
        QFETCH(bool, destroyed);
        const bool large = package == QLatin1String("/gigabyte.zip");
        auto manager = std::make_unique<DownloadManager>();
        QSignalSpy finished(manager.get(), &DownloadManager::allFinished);
        QSignalSpy transferred(manager.get(), &DownloadManager::downloadingFinished);
        // The point after the last entry: the content check, which waits for the stop there.
        std::atomic<bool> checking{false};
        manager->setContentCheck([&checking](const QString &, std::string &, std::any &) {
            checking = true;
            while (!kvgui::PackageExtractor::stopRequested())
                QThread::msleep(1);
            return DownloadManager::FAILURE_NONE;
        });
        manager->setUrl(files->url(package));
        manager->setLocalPath(folder());
        manager->download();
        QVERIFY(transferred.wait(patientMs));
        // The base: how long the unpacking took to come this far.
        QElapsedTimer unpacking;
        unpacking.start();
        const QString entry = work + QStringLiteral("/temp/qml/zeros.bin");
        QVERIFY(QTest::qWaitFor([&] { return large ? QFileInfo(entry).size() > (512 << 20) : bool(checking); }, patientMs));
        const qint64 base = unpacking.elapsed();
        QCOMPARE(int(manager->status()), int(DownloadManager::DOWNLOADSTATUS_INPROGRESS));

        QElapsedTimer stop;
        stop.start();
        if (destroyed) {
            manager.reset();
        } else {
            manager->cancel();
            QCOMPARE(int(manager->status()), int(DownloadManager::DOWNLOADSTATUS_CANCELED));
            QCOMPARE(manager->failureReason(), DownloadManager::FAILURE_CANCELED);
            QVERIFY(finished.count() == 1 || finished.wait(patientMs));
        }
        const qint64 stopped = stop.elapsed();
        qInfo("unpacked for %lld ms, ended %lld ms after the stop", base, stopped);
        // Within a second, or the time of the work done so far on a machine too busy for that.
        QVERIFY2(stopped < std::max<qint64>(1000, base),
                 qPrintable(QStringLiteral("%1 ms after the stop, %2 ms of unpacking").arg(stopped).arg(base)));
        QCOMPARE(snapshot(folder()), (QMap<QString, QByteArray>{{"main.qml", "old main"}}));
        QVERIFY(temporaryFolderIsEmpty());
        QCOMPARE(QDir(work + QStringLiteral("/profiles/p")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"projdesc.xml", "qml"}));
    }

};

KVGUI_TEST_MAIN(StopUnpackingTest)
#include "stopunpacking_test.moc"
