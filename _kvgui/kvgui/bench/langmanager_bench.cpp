// How long the language manager holds the GUI thread at the end of each cycle, when the
// languages folder holds many files that name no language (a package of empty "zz000001.qm"
// entries, as many as the extractor lets through). The package URL names no file, so every
// cycle ends at once and the folder stays as it was made here.
//
//   langmanager_bench [entries (100000)] [cycles (3)]
//
// Prints, per cycle, the time from the end of the download to the new selection: reading the
// folder, the warnings and the new list. The first cycle also logs the names of no language.
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Lang/LangManager.h"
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
    if (entries < 0 || cycles < 1) {
        std::fprintf(stderr, "usage: %s [entries (100000)] [cycles (3)]\n", argv[0]);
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
    system.config()->setLanguagesPackageRemoteUrl(QUrl::fromLocalFile(base.root() + QStringLiteral("/none.zip")).toString());

    kvgui::lang::LangManager manager;
    QElapsedTimer clock;
    int measured = 0;
    QEventLoop loop;
    QObject::connect(&manager, &kvgui::lang::LangManager::runningChanged, [&](bool running) {
        if (!running)
            clock.start();
    });
    // The last thing a cycle's end does.
    QObject::connect(&manager, &kvgui::lang::LangManager::languageIdxChanged, [&] {
        if (!clock.isValid())
            return; // the list made by start(), before the first download
        std::printf("cycle %d: %.1f ms on the GUI thread, %lld rows listed (%d entries in the folder)\n",
                    measured + 1, double(clock.nsecsElapsed()) / 1e6,
                    static_cast<long long>(manager.languages()->rowCount()), entries + 1);
        clock.invalidate();
        if (++measured == cycles)
            loop.quit();
    });
    manager.start();
    QTimer::singleShot((cycles + 2) * 60000, &loop, [&] { loop.exit(1); });
    const int result = loop.exec();
    manager.stop();
    return result;
}
