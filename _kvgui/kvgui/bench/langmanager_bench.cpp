// How long the language manager holds the GUI thread at each cycle, when the languages folder
// holds many files that name no language (a package of empty "zz000001.qm" entries, as many as
// the extractor lets through), and translations of the largest size that pass their check (a
// message at every byte: a 1 GiB package holds 16). The package URL names no file, so every
// cycle ends at once and the folder stays as it was made here.
//
//   langmanager_bench [entries (100000)] [cycles (3)] [largest translations (0, up to 16)]
//
// Prints the GUI thread's longest gap (GapMeter.h) from start(), whose listing reads the folder
// first, to the end of the first cycle, and per later cycle; with the time from the end of the
// download to the new list (the listing, on a thread of its own). The first listing also logs
// the names of no language.
#include "GapMeter.h"
#include "TestSupport.h"
#include "TranslationForms.h"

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
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 3;
    const int largestCount = argc > 3 ? std::atoi(argv[3]) : 0;
    const QStringList tags{"de", "fr", "it", "es", "pt", "nl", "sv", "da", "fi", "cs", "sk", "hu", "ro", "bg", "el", "tr"};
    if (entries < 0 || cycles < 1 || largestCount < 0 || largestCount > tags.size()) {
        std::fprintf(stderr, "usage: %s [entries (100000)] [cycles (3)] [largest translations (0)]\n", argv[0]);
        return 2;
    }
    const kvgui::testing::TemporaryBase base;
    kvgui::registerQmlTypes("KvGUI", false);
    kvgui::System system(argc, argv);
    // The warnings are part of the cost; they go nowhere.
    common::Log::setSink(common::LogSink::None, boost::none);
    common::Log::setLevel(common::LogLevel::Warning);

    const QString folder = kvgui::getLanguagesDirectoryPath();
    if (!QDir().mkpath(folder))
        return 3;
    for (int i = 0; i < entries; ++i) {
        QFile file(folder + QStringLiteral("/zz%1.qm").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 3;
    }
    QFile polish(folder + QStringLiteral("/pl.qm"));
    if (!polish.open(QIODevice::WriteOnly))
        return 3;
    polish.close();
    using kvgui::lang::TranslationFileCheck;
    const QStringList largestTags = tags.mid(0, largestCount);
    QByteArray largest = kvgui::testing::goldenTranslation().left(TranslationFileCheck::magicSize) +
                         kvgui::testing::section(char(TranslationFileCheck::SectionMessages),
                                                 QByteArray(TranslationFileCheck::maxFileSize -
                                                                TranslationFileCheck::magicSize - 5,
                                                            char(TranslationFileCheck::RecordEnd)));
    for (const QString &tag : largestTags) {
        QFile file(folder + QLatin1Char('/') + tag + QStringLiteral(".qm"));
        if (!file.open(QIODevice::WriteOnly) || file.write(largest) != largest.size())
            return 3;
    }
    largest.clear();
    system.config()->setLanguagesPackageRemoteUrl(QUrl::fromLocalFile(base.root() + QStringLiteral("/none.zip")).toString());

    kvgui::lang::LangManager manager;
    kvgui::bench::GapMeter gaps;
    QElapsedTimer listing;
    int measured = 0;
    QEventLoop loop;
    QObject::connect(manager.downloadManager(), &kvgui::DownloadManager::allFinished, [&] { listing.start(); });
    QObject::connect(&manager, &kvgui::lang::LangManager::runningChanged, [&](bool running) {
        if (running)
            return;
        const double gap = gaps.takeMs();
        std::printf("%s %d: %.1f ms longest GUI gap (%.1f ms busy), %.1f ms from the end of the download to the "
                    "list, %lld rows listed (%d entries in the folder)\n",
                    measured == 0 ? "start and cycle" : "cycle", measured + 1, gap, gaps.takeBusyMs(),
                    double(listing.nsecsElapsed()) / 1e6, static_cast<long long>(manager.languages()->rowCount()),
                    entries + 1 + int(largestTags.size()));
        if (++measured == cycles)
            loop.quit();
    });
    std::printf("%lld largest translations\n", static_cast<long long>(largestTags.size()));
    manager.start();
    QTimer::singleShot((cycles + 2) * 60000, &loop, [&] { loop.exit(1); });
    const int result = loop.exec();
    manager.stop();
    return result;
}
