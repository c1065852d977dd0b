// Run by bench/run_download_bench.py (and by hand), not a test: one download through
// kvgui::DownloadManager, from download() to allFinished.
//   downloadmanager_bench URL LOCAL_NAME plain|archive [BUSY_MS]
// The base directory is a fresh temporary folder (XDG_DATA_HOME); LOCAL_NAME is the target below
// it. With BUSY_MS the GUI thread is held busy for BUSY_MS of every 100 ms, as a slow screen
// holds it: what the reply has received then waits in memory. Prints
// "ms <wall milliseconds> status <status> peak_rss_kib <peak resident memory of the process>".
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The process's peak resident memory in KiB (VmHWM): getrusage's figure keeps the peak of the
// process that started this one.
long peakRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: downloadmanager_bench URL LOCAL_NAME plain|archive [BUSY_MS]\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication app(argc, argv);
    const QString base = kvgui::getBaseDirectoryPath();
    QDir().mkpath(base + QStringLiteral("/temp"));

    kvgui::DownloadManager manager;
    manager.setArchive(QByteArray(argv[3]) == "archive");
    manager.setUrl(QString::fromLocal8Bit(argv[1]));
    manager.setLocalPath(base + QLatin1Char('/') + QString::fromLocal8Bit(argv[2]));
    QTimer busy;
    if (argc == 5) {
        const int busyMs = std::atoi(argv[4]);
        QObject::connect(&busy, &QTimer::timeout, &app, [busyMs] {
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < busyMs) {
            }
        });
        busy.start(100);
    }
    QElapsedTimer clock;
    QObject::connect(&manager, &kvgui::DownloadManager::allFinished, &app, [&] {
        std::printf("ms %lld status %d peak_rss_kib %ld\n", clock.elapsed(), int(manager.status()), peakRssKib());
        app.quit();
    });
    clock.start();
    manager.download();
    app.exec();
    return manager.status() == kvgui::DownloadManager::DOWNLOADSTATUS_OK ? 0 : 1;
}
