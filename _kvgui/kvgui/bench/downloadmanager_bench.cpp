// Run by hand, not a test: one download through kvgui::DownloadManager, timed from download()
// to allFinished.
//   downloadmanager_bench URL LOCAL_NAME plain|archive
// The base directory is a fresh temporary folder (XDG_DATA_HOME); LOCAL_NAME is the target below
// it. Prints "ms <wall milliseconds> status <status>".
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: downloadmanager_bench URL LOCAL_NAME plain|archive\n");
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
    QElapsedTimer clock;
    QObject::connect(&manager, &kvgui::DownloadManager::allFinished, &app, [&] {
        std::printf("ms %lld status %d\n", clock.elapsed(), int(manager.status()));
        app.quit();
    });
    clock.start();
    manager.download();
    app.exec();
    return manager.status() == kvgui::DownloadManager::DOWNLOADSTATUS_OK ? 0 : 1;
}
