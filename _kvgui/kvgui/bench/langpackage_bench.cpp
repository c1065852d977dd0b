// How long the GUI thread is held at each language cycle while a package of the largest genuine
// translations is installed at every cycle, as on the language page left open: python's
// http.server on loopback serves a ZIP of FILES translation files of about SIZE MiB each
// (lrelease's own output, half of them released with -compress), and a LangManager downloads,
// unpacks, checks and installs it every cycle, then lists the languages (see GapMeter.h for the
// meter).
//
//   langpackage_bench [seconds (600)] [files (16)] [MiB per file (63)]
//
// Before the first cycle the folder already holds the package's files (as an earlier run left
// them), so the listing at start() has them all to check. Printed: the floor of the meter (an
// idle event loop for about as long as a cycle of the largest package takes: 30 s, or the
// run's time), the time of start(), and per cycle (from one start of a download to the next;
// the first holds the listing that start() began) the gap, the time of the download with its
// unpacking and listing, and the status; then the largest and the median gap, and the same of
// the GUI thread's own CPU time between two ticks (its busy stretch, which leaves out the
// waits for a core).
//
// The base directory lies in TMPDIR (a package of 16 files unpacks to 1 GiB at every cycle:
// TMPDIR=/dev/shm keeps that off the disk).
#include "GapMeter.h"
#include "HttpServer.h"
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Lang/LangManager.h"
#include "kvgui/Lang/TranslationFileCheck.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A translation source of messages whose translations make a file of about mebibytes, each
// message a few kilobytes of text that repeats (so that the package stays small), in contexts of
// a hundred messages.
QByteArray largestSource(int mebibytes)
{
    const QByteArray filler = QByteArray("Przepompownia ścieków, zawór zwrotny, ").repeated(50);
    // A message is about 2 bytes per character of its translation and 60 more.
    const qint64 perMessage = 2 * QString::fromUtf8(filler).size() + 100;
    const qint64 messages = (qint64(mebibytes) << 20) / perMessage;
    QByteArray ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"pl_PL\">\n";
    for (qint64 message = 0; message < messages; ++message) {
        if (message % 100 == 0)
            ts += (message > 0 ? "</context>\n" : "") + QByteArray("<context><name>Page") +
                  QByteArray::number(message / 100) + "</name>\n";
        ts += "<message><source>Message " + QByteArray::number(message) + "</source><translation>" +
              QByteArray::number(message) + ' ' + filler + "</translation></message>\n";
    }
    return ts + "</context>\n</TS>\n";
}

bool release(const QString &ts, const QString &qm, const QStringList &options)
{
    QProcess lrelease;
    lrelease.setProcessChannelMode(QProcess::ForwardedChannels);
    lrelease.start(QStringLiteral(KVGUI_LRELEASE), QStringList{"-silent"} + options + QStringList{ts, "-qm", qm});
    return lrelease.waitForFinished(-1) && lrelease.exitCode() == 0 &&
           QFileInfo(qm).size() <= kvgui::lang::TranslationFileCheck::maxFileSize;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 16;
    const int mebibytes = argc > 3 ? std::atoi(argv[3]) : 63;
    const QStringList tags{"de", "fr", "it", "es", "pt", "nl", "sv", "da", "fi", "cs", "sk", "hu", "ro", "bg", "el", "tr"};
    if (seconds < 1 || fileCount < 1 || fileCount > tags.size() || mebibytes < 1 || mebibytes > 63) {
        std::fprintf(stderr, "usage: %s [seconds (600)] [files (16, at most 16)] [MiB per file (63, at most 63)]\n",
                     argv[0]);
        return 2;
    }
    const kvgui::testing::TemporaryBase base;
    kvgui::registerQmlTypes("KvGUI", false);
    kvgui::System system(argc, argv);
    common::Log::setSink(common::LogSink::None, boost::none);
    common::Log::setLevel(common::LogLevel::Warning);

    // The package: lrelease's output, plain and compressed, under the tags.
    QTemporaryDir served;
    const QString ts = served.filePath(QStringLiteral("largest.ts"));
    kvgui::testing::writeFile(ts, largestSource(mebibytes));
    const QString plain = served.filePath(QStringLiteral("plain.qm"));
    const QString compressed = served.filePath(QStringLiteral("compressed.qm"));
    if (!release(ts, plain, {}) || !release(ts, compressed, {"-compress"})) {
        std::fprintf(stderr, "lrelease failed, or made a file larger than a translation may be\n");
        return 3;
    }
    QFile::remove(ts);
    QList<QPair<QString, QString>> entries;
    for (int file = 0; file < fileCount; ++file)
        entries.append({tags.at(file) + QStringLiteral(".qm"), file % 2 == 0 ? plain : compressed});
    const QString package = served.filePath(QStringLiteral("lang.zip"));
    if (!kvgui::testing::makeZip(package, entries))
        return 3;
    // What an earlier run installed: the same files.
    const QString folder = kvgui::getLanguagesDirectoryPath();
    QDir().mkpath(folder);
    for (const auto &[name, path] : entries)
        if (!QFile::copy(path, folder + QLatin1Char('/') + name))
            return 3;
    kvgui::testing::HttpServer server(kvgui::testing::HttpServer::files(served.path()));
    if (!server.isRunning())
        return 3;
    system.config()->setLanguagesPackageRemoteUrl(server.url(QStringLiteral("/lang.zip")));
    std::printf("a package of %d translations (%lld and %lld bytes, plain and compressed), %lld bytes zipped\n",
                fileCount, static_cast<long long>(QFileInfo(plain).size()),
                static_cast<long long>(QFileInfo(compressed).size()), static_cast<long long>(QFileInfo(package).size()));

    kvgui::bench::GapMeter gaps;
    const int floorSeconds = std::min(seconds, 30);
    spin(floorSeconds * 1000);
    std::printf("floor: %.1f ms longest gap of an idle event loop over %d s\n", gaps.takeMs(), floorSeconds);
    gaps.takeBusyMs();

    kvgui::lang::LangManager manager;
    std::vector<double> cycleGaps;
    std::vector<double> cycleBusy;
    int cycle = 0;
    QElapsedTimer cycleClock;
    QEventLoop loop;
    QObject::connect(&manager, &kvgui::lang::LangManager::runningChanged, [&](bool running) {
        if (running) {
            const double gap = gaps.takeMs();
            const double busy = gaps.takeBusyMs();
            if (cycle == 0) {
                // start() lists and begins the first download at once; its list comes during cycle 1.
                std::printf("start(): %.1f ms on the GUI thread\n", gap);
            } else {
                cycleGaps.push_back(gap);
                cycleBusy.push_back(busy);
                std::printf("cycle %d: %.1f ms longest gap, %.1f ms longest busy\n", cycle, gap, busy);
            }
            ++cycle;
            cycleClock.start();
        } else {
            std::printf("cycle %d: download, unpacking and listing %.0f ms, %s, %lld rows listed\n", cycle,
                        double(cycleClock.nsecsElapsed()) / 1e6,
                        QMetaEnum::fromType<kvgui::DownloadManager::DownloadStatus>().valueToKey(
                            manager.downloadManager()->status()),
                        static_cast<long long>(manager.languages()->rowCount()));
            std::fflush(stdout);
        }
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    gaps.takeMs();
    manager.start();
    loop.exec();
    manager.stop();
    // The cycle under way ends; its gap counts too.
    QEventLoop ending;
    QObject::connect(&manager, &kvgui::lang::LangManager::runningChanged, &ending, &QEventLoop::quit);
    if (manager.running())
        ending.exec();
    cycleGaps.push_back(gaps.takeMs());
    cycleBusy.push_back(gaps.takeBusyMs());
    std::printf("cycle %d: %.1f ms longest gap, %.1f ms longest busy\n", cycle, cycleGaps.back(), cycleBusy.back());

    const auto summary = [&](std::vector<double> values, const char *what) {
        std::sort(values.begin(), values.end());
        std::printf("%zu cycles in %d s: longest %s per cycle %.1f ms at most, %.1f ms median\n", values.size(),
                    seconds, what, values.back(), values[values.size() / 2]);
    };
    summary(cycleGaps, "gap");
    summary(cycleBusy, "busy stretch");
    return 0;
}
