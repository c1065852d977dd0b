// How long the GUI thread is held while a package fails at its last entry: a package of
// ENTRIES entries (ENTRIES - 1 small files, then "../evil.txt", which the unpacker refuses),
// downloaded from python's http.server on loopback by a DownloadManager as the language
// manager downloads its package, RUNS times in a row.
//
//   failedpackage_bench [entries (100000)] [runs (3)]
//
// The GUI thread's gap is the longest time between two turns of its event loop (a zero timer
// that runs at every turn) from download() to allFinished: whatever the download's handlers
// do there at once shows in it, and so does the time the thread waited for a core on a busy
// machine. Prints per run the gap, the whole download's time, the status and whether the
// temporary folder is empty at the end.
#include "HttpServer.h"

#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/SafeReplace.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (entries < 1 || runs < 1) {
        std::fprintf(stderr, "usage: %s [entries (100000)] [runs (3)]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication app(argc, argv);
    // The lines are part of the cost (the GUI thread writes some of them); they go nowhere.
    common::Log::setSink(common::LogSink::None, boost::none);
    const QString base = kvgui::getBaseDirectoryPath();
    QDir().mkpath(kvgui::getTempDirectoryPath());

    QTemporaryDir served;
    const QString package = served.filePath(QStringLiteral("lang.zip"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("python3"), {QStringLiteral(KVGUI_MAKE_ZIP), package, QStringLiteral("--many"),
                                           QString::number(entries - 1), QStringLiteral("../evil.txt=out")});
    if (!maker.waitForFinished(-1) || maker.exitCode() != 0) {
        std::fprintf(stderr, "the package could not be made\n");
        return 3;
    }
    kvgui::testing::HttpServer server(kvgui::testing::HttpServer::files(served.path()));
    if (!server.isRunning())
        return 3;

    std::printf("a package of %d entries failing at the last one, %d runs\n", entries, runs);
    bool allEmpty = true;
    for (int run = 1; run <= runs; ++run) {
        kvgui::DownloadManager manager;
        manager.setUrl(server.url(QStringLiteral("/lang.zip")));
        manager.setLocalPath(kvgui::getLanguagesDirectoryPath());
        manager.setTmpLocalPath(kvgui::makeTempPath(manager.localPath()));
        manager.setTmpLocalFilePath(kvgui::makeTempPath(package));

        QEventLoop loop;
        QObject::connect(&manager, &kvgui::DownloadManager::allFinished, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTurn;
        qint64 longestNs = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
            sinceTurn.start();
        });
        QElapsedTimer whole;
        whole.start();
        sinceTurn.start();
        turns.start();
        manager.download();
        loop.exec();
        longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
        turns.stop();

        // What the failure unpacked goes in the background, after the outcome.
        const bool deleted = kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(5));
        const bool empty =
            deleted && QDir(kvgui::getTempDirectoryPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        allEmpty &= empty;
        std::printf("run %d: longest GUI gap %.1f ms, download %.0f ms, status %d, temp/ %s\n", run,
                    double(longestNs) / 1e6, double(whole.nsecsElapsed()) / 1e6, int(manager.status()),
                    empty ? "empty" : "not empty");
    }
    return allEmpty ? 0 : 1;
}
