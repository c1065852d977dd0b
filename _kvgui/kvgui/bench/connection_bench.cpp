// The client's own cost of the live-value cycle against the stand-in kv-server on loopback.
//
//   connection_bench [variables (10000)] [measured cycles (20)] [stall runs (3)]
//
// - the CPU time of a get cycle of many described variables: the request, the reply's parsing
//   and conversion, and the delivery of every value through Storage to its Variable element;
//   once with values that stay, once with every value changing in every cycle. The server is
//   another process: its CPU time per cycle is printed apart (it records only the command
//   names of each request, and its CRC is table-driven);
// - the longest stall of the GUI thread while those cycles run: the longest time that a call
//   posted to it every millisecond waits, with the cycles running in a plain event loop
//   (QTest's waits sleep 10 ms between their turns, which would count as stalls), over several
//   runs, beside the floor: the same meter for as long on an event loop with nothing to do;
// - the peak memory of the whole run, describing included;
// - how soon a page's first values arrive: a connection with an interval of 1000 ms starts
//   without names, a page registers its names 170 ms later (about when the first frame is
//   shown), and the time until their first values have reached the elements is measured.
//
//   connection_bench --pages [texts (10000)] [interval ms (100)] [seconds (20)] [rounds (3)]
//
// The whole client (the application object, a Connection to a server whose values all change
// in every read, and a Qt Quick page of that many texts bound to Variable elements) against a
// bare Qt Quick page of the same texts that a Timer of the same interval changes, each in a
// process of its own, the order changed per round: the CPU per update, the frames drawn and
// the resident memory of each, and the ratios. A third page holds the client's page's
// Variable elements without a server, its texts changed by the Timer as the bare page's: what
// the page's own elements cost apart from the live values. The client's window holds its
// frames while a cycle is delivered, as the application's does. Two more pages make a screen
// of small cells as a project's page would (see pageQml), live and changed by a Timer all at
// once: their figures are printed beside, and judged as --cells judges them.
//
//   connection_bench --cells [cells (50000) [interval ms (1000)] [seconds (600)]]
//
// The screen of cells live against the same screen changed by a Timer, each for that long in
// a process of its own, and whether the live one holds (highest resident memory at most 1.1
// times the Timer's, at least 0.8 times its updates, no cycle longer than three intervals);
// exits 1 when it does not. Without a size, 50,000 cells at 1000 ms and then 10,000 at 100 ms.
// Beside the updates handed to each page (the cycles delivered, the Timer's ticks) it counts
// what the frames showed of 64 cells spread over the page (see FrameProbe): complete updates,
// frames showing half of one, updates never drawn, and the longest time between two complete
// updates, which holds at most three intervals and 1.5 times the Timer page's.
//
//   connection_bench --long [seconds (600)] [texts (10000)] [interval ms (100)]
//
// The whole client as above for that long, its resident memory sampled every 30 seconds.
//
// Everything runs on a temporary home folder: nothing is written below the user's own.
#include "kvgui/Connection.h"
#include "kvgui/MainView.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include "KvServerSim.h"

#include "common/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <unistd.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/// The resident memory now (not the peak).
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// The CPU time that another process of ours has used so far.
double childCpuMs(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i >= 14)
            ticks += std::stod(field);
    }
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString variableName(int i)
{
    return QStringLiteral("plant.line%1.sensor%2").arg(i % 100).arg(i);
}

QVariant expectedValue(int i)
{
    return i % 2 ? QVariant(i * 7) : QVariant(QString::number(i * 7));
}

std::string serverTable(int count)
{
    QJsonArray table;
    for (int i = 0; i < count; ++i) {
        table.append(QJsonObject{{"name", variableName(i)},
                                 {"type", i % 2 ? "T_INT" : "T_STRING"},
                                 {"value", QString::number(i * 7)}});
    }
    return QJsonDocument(QJsonObject{{"variables", table}}).toJson(QJsonDocument::Compact).toStdString();
}

/// The stand-in server of the table; with changing values, every read brings new ones.
std::unique_ptr<kvtest::KvServerSim> startServer(int count, bool changing)
{
    std::vector<std::string> options = {"--record-brief"};
    if (changing)
        options.push_back("--changing-values");
    return std::make_unique<kvtest::KvServerSim>(serverTable(count), options);
}

std::unique_ptr<kvgui::Connection> connect(const kvtest::KvServerSim &server, kvgui::Storage &storage,
                                           int interval)
{
    auto connection = std::make_unique<kvgui::Connection>(
        "127.0.0.1", QString::fromStdString(server.port()), 10000, interval, "", "", "", "", "", 0, "", "");
    QObject::connect(&storage, &kvgui::Storage::createdVariable, connection.get(),
                     &kvgui::Connection::addedVariable);
    QObject::connect(&storage, &kvgui::Storage::deletedVariable, connection.get(),
                     &kvgui::Connection::removedVariable);
    QObject::connect(connection.get(), &kvgui::Connection::valuesReceived, &storage,
                     &kvgui::Storage::onReceivedValues);
    return connection;
}

/// Runs the GUI thread's event loop, without sleeping between its turns, until done() holds
/// (asked every 25 ms) or the time is up; whether done() holds.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    // A coarse timer: a precise one of a few milliseconds would keep the thread polling.
    QTimer check;
    check.setTimerType(Qt::CoarseTimer);
    check.setInterval(25);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    if (!done())
        loop.exec();
    return done();
}

/// How long the GUI thread's event loop takes to come back to the events posted to it: a
/// thread of its own posts a call to the GUI thread every millisecond, waits until it ran, and
/// keeps the longest wait while it is measuring. Posted as input is, the call waits for
/// whatever the loop is doing and for what was posted before it.
class StallMeter {
public:
    StallMeter()
        : pinger([this] { ping(); })
    {
    }
    ~StallMeter()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        answered.notify_all();
        pinger.join();
    }
    void setMeasuring(bool on) { measuring = on; }
    double longestMs() const { return longest / 1e6; }

private:
    using Clock = std::chrono::steady_clock;

    void ping()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            const Clock::time_point sent = Clock::now();
            // Shared with the call: one still posted when the meter stops dies with receiver.
            const auto done = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(
                &receiver,
                [this, sent, done] {
                    const qint64 waited = std::chrono::nanoseconds(Clock::now() - sent).count();
                    std::lock_guard<std::mutex> lock(mutex);
                    if (measuring)
                        longest = std::max(longest, waited);
                    *done = true;
                    answered.notify_all();
                },
                Qt::QueuedConnection);
            answered.wait(lock, [&] { return *done || stopping; });
            answered.wait_for(lock, std::chrono::milliseconds(1), [this] { return stopping; });
        }
    }

    QObject receiver; ///< lives in the GUI thread
    std::mutex mutex;
    std::condition_variable answered;
    bool stopping = false;
    std::atomic<bool> measuring{false};
    qint64 longest = 0;
    std::thread pinger;
};

enum class Measure { Cpu, Stalls };

struct Stalls {
    double longestMs = 0;
    double windowMs = 0; ///< how long the measured cycles took
};

/// The get cycles of count described variables, measuring their CPU time or, in a run of its
/// own (its pings cost CPU time too), the GUI thread's stalls; nothing when a value went
/// astray.
std::optional<Stalls> measureCycles(kvgui::Storage &storage, int count, int cycles, Measure measure,
                                    bool changing)
{
    const std::unique_ptr<kvtest::KvServerSim> server = startServer(count, changing);
    auto connection = connect(*server, storage, 0);

    int delivered = 0;
    QObject::connect(connection.get(), &kvgui::Connection::valuesReceived,
                     [&delivered](const kvgui::Storage::ReceivedValues &values) {
                         delivered += int(values.size());
                     });
    std::optional<StallMeter> stalls;
    if (measure == Measure::Stalls)
        stalls.emplace();
    std::vector<int> deliveredPerCycle;
    std::vector<double> processMarks;
    std::vector<double> guiMarks;
    std::vector<double> serverMarks;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> wallMarks;
    const int wanted = cycles + 2;
    QObject::connect(connection.get(), &kvgui::Connection::communicationStatus,
                     [&](kvgui::Connection::Operation op, bool success) {
                         if (op != kvgui::Connection::OPERATION_GET)
                             return;
                         if (!success) {
                             std::fprintf(stderr, "a get exchange failed\n");
                             std::exit(3);
                         }
                         deliveredPerCycle.push_back(delivered);
                         delivered = 0;
                         processMarks.push_back(processCpuMs());
                         guiMarks.push_back(threadCpuMs());
                         serverMarks.push_back(childCpuMs(server->pid()));
                         wallMarks.push_back(clock.nsecsElapsed() / 1e6);
                         if (stalls)
                             stalls->setMeasuring(int(processMarks.size()) >= 2 &&
                                                  int(processMarks.size()) < wanted);
                     });

    std::vector<std::unique_ptr<kvgui::Variable>> elements;
    elements.reserve(count);
    for (int i = 0; i < count; ++i) {
        elements.push_back(std::make_unique<kvgui::Variable>());
        elements.back()->setName(variableName(i));
    }
    connection->start();

    // The first cycle describes everything; the measured ones only read.
    if (!runUntil([&] { return int(processMarks.size()) >= wanted; }, 600000)) {
        std::fprintf(stderr, "the cycles did not complete\n");
        std::exit(3);
    }
    connection.reset();

    bool allDelivered = true;
    for (int c = 2; c < wanted; ++c)
        allDelivered &= deliveredPerCycle[c] == count;
    // Changing values: every element shows the last cycle's value, which all values share.
    const QString last = elements[0]->value().toString();
    for (int i = 0; i < count; ++i) {
        allDelivered &= (changing ? elements[i]->value().toString() == last
                                  : elements[i]->value() == expectedValue(i)) &&
                        elements[i]->state() == kvgui::Variable::STATE_SYNCHRONIZED;
    }
    const double processMs = (processMarks[wanted - 1] - processMarks[1]) / cycles;
    const double guiMs = (guiMarks[wanted - 1] - guiMarks[1]) / cycles;
    const double serverMs = (serverMarks[wanted - 1] - serverMarks[1]) / cycles;
    const double wallMs = (wallMarks[wanted - 1] - wallMarks[1]) / cycles;
    const char *const kind = changing ? "changing" : "static";
    if (!stalls) {
        std::printf("get cycle of %d described variables, %s values, %d cycles measured\n", count,
                    kind, cycles);
        std::printf("client CPU per cycle: %.2f ms, %.3f us per variable (GUI thread %.2f ms, "
                    "worker and rest %.2f ms); server CPU per cycle %.2f ms, cycle %.2f ms\n",
                    processMs, processMs * 1000.0 / count, guiMs, processMs - guiMs, serverMs,
                    wallMs);
    }
    if (!allDelivered) {
        std::printf("every value delivered: NO (%s values)\n", kind);
        return std::nullopt;
    }
    return Stalls{stalls ? stalls->longestMs() : 0.0, wallMs * cycles};
}

/// The stall meter for that long on an event loop that has nothing else to do.
double stallFloor(int milliseconds)
{
    StallMeter stalls;
    runUntil([] { return false; }, 50);
    stalls.setMeasuring(true);
    runUntil([] { return false; }, milliseconds);
    stalls.setMeasuring(false);
    return stalls.longestMs();
}

/// The first values of a page registered 170 ms after a connection with a 1000 ms interval
/// started; false when they do not arrive.
bool measureFirstValues(kvgui::Storage &storage, int count)
{
    const std::unique_ptr<kvtest::KvServerSim> server = startServer(count, false);
    auto connection = connect(*server, storage, 1000);
    QElapsedTimer clock;
    clock.start();
    connection->start();
    QTest::qWait(170);
    const qint64 registered = clock.elapsed();
    std::vector<std::unique_ptr<kvgui::Variable>> elements;
    for (int i = 0; i < count; ++i) {
        elements.push_back(std::make_unique<kvgui::Variable>());
        elements.back()->setName(variableName(i));
    }
    const bool arrived = runUntil(
        [&] {
            return std::all_of(elements.begin(), elements.end(), [](const auto &element) {
                return element->state() == kvgui::Variable::STATE_SYNCHRONIZED;
            });
        },
        10000);
    const qint64 done = clock.elapsed();
    connection.reset();
    std::printf("first values of %d variables registered at %lld ms, interval 1000 ms: at %lld ms "
                "after start (%lld ms after registering)\n",
                count, static_cast<long long>(registered), static_cast<long long>(done),
                static_cast<long long>(done - registered));
    return arrived;
}

// --- whole pages ------------------------------------------------------------------------

/// The pages compared: the client's, the bare one, and the client's elements on the bare one;
/// then the screen of small cells (see pageQml), live and with its texts changed by a Timer.
enum class PageKind { Client, Bare, Elements, Cells, CellsTimer };
constexpr PageKind pageKinds[] = {PageKind::Client, PageKind::Bare, PageKind::Elements,
                                  PageKind::Cells, PageKind::CellsTimer};

const char *pageKindName(PageKind kind)
{
    static constexpr const char *names[] = {"client", "bare", "elements", "cells", "cells-timer"};
    return names[static_cast<int>(kind)];
}

/// Whether the page's values come from a server through a Connection.
bool isLive(PageKind kind)
{
    return kind == PageKind::Client || kind == PageKind::Cells;
}

/// A page of count texts in a grid.
/// - client: 100 columns of texts sized by themselves (most lie outside the window), each
///   showing its own Variable element's value; bare: the same texts showing the value that the
///   page's Timer changes; elements: the bare page with the client's Variable elements beside,
///   which get no values.
/// - cells: a screen of 4 x 3 pixel cells, 250 to a row (50,000 fill most of the window), each
///   with a Variable element of its own declared by id and named once the cell is complete, as
///   a project's page would; the names' byte order, in which a cycle's values come, is not the
///   cells' order. cells-timer: the same page whose texts the Timer changes all at once.
QByteArray pageQml(PageKind kind, int count, int intervalMs)
{
    const bool timer = !isLive(kind);
    QString delegate;
    QString grid;
    switch (kind) {
    case PageKind::Client:
    case PageKind::Bare:
    case PageKind::Elements: {
        const QString element = kind == PageKind::Bare
                                    ? QString()
                                    : QStringLiteral("property Variable v: Variable { name: \"plant.line\" + "
                                                     "(index % 100) + \".sensor\" + index }\n");
        delegate = QStringLiteral("Text { %1       text: %2 ?? \"\"; textFormat: Text.PlainText; "
                                  "font.pixelSize: 8 }")
                       .arg(element, kind == PageKind::Client ? QStringLiteral("v.value")
                                                              : QStringLiteral("page.tick"));
        grid = QStringLiteral("columns: 100");
        break;
    }
    case PageKind::Cells:
    case PageKind::CellsTimer:
        delegate = QStringLiteral(
                       "Text { width: 4; height: 3; text: %1 ?? \"\"; textFormat: Text.PlainText\n"
                       "        Variable { id: v; Component.onCompleted: name = \"plant.line\" + "
                       "(index % 100) + \".sensor\" + index } }")
                       .arg(kind == PageKind::Cells ? QStringLiteral("v.value")
                                                    : QStringLiteral("v.value ?? page.tick"));
        grid = QStringLiteral("columns: 250");
        break;
    }
    // The page's Timer keeps the time between its updates, as the client's cycles are timed.
    const QString timerItem = QStringLiteral(
        "    Timer { interval: %1; repeat: true; running: true;\n"
        "            onTriggered: { page.tick = (page.tick ?? 0) + 1; ++page.updates;\n"
        "                           const now = Date.now(); if (page.lastUpdate > 0)\n"
        "                               page.longestGap = Math.max(page.longestGap, now - page.lastUpdate);\n"
        "                           page.lastUpdate = now } }\n")
                                  .arg(intervalMs);
    return QStringLiteral("import QtQuick\n%1\n"
                          "Item {\n"
                          "    id: page\n"
                          "    width: 1024; height: 768\n"
                          "    property var tick\n"
                          "    property int updates: 0\n"
                          "    property double lastUpdate: 0\n"
                          "    property double longestGap: 0\n"
                          "%2"
                          "    Grid { %3; Repeater { objectName: \"cells\"; model: %4; %5 } }\n"
                          "}\n")
        .arg(kind == PageKind::Bare ? QString() : QStringLiteral("import KvGUI 5.0"),
             timer ? timerItem : QString(), grid, QString::number(count), delegate)
        .toUtf8();
}

struct PageFigures {
    int updates = 0;
    int frames = 0;
    double cpuMs = 0;
    double residentMiB = 0;
    double peakMiB = 0;
    /// The highest resident memory sampled while measured.
    double highestMiB = 0;
    /// The longest time from one update to the next while measured: for a live page, from one
    /// cycle's values all reaching their elements to the next cycle's.
    double longestGapMs = 0;
    /// What the frames showed of the sampled cells (see FrameProbe).
    int completeUpdates = 0;
    int halfFrames = 0;
    /// The updates handed to the page (cycles delivered, or the Timer's) that no frame showed.
    int neverDrawn = 0;
    /// The longest time between two frames that each showed a new update whole.
    double longestFrameGapMs = 0;
    /// How many of those times were longer than three intervals.
    int frameGapsOver3 = 0;
};

/// Reads what every frame of the page shows, as the user sees it: at each frame drawn (the
/// software renderer draws and swaps in the GUI thread, so the cells' texts at frameSwapped are
/// what the frame showed), the texts of some cells spread over the whole page, the first and
/// the last among them. On these pages all cells show the same number after an update (the
/// server's read count, or the Timer's tick): a frame in which the sampled cells show one number
/// that no frame showed before is a complete update; a frame in which they show two numbers
/// shows half an update. The updates handed to the page are noted through updated(), so that
/// those that no frame ever showed are counted.
class FrameProbe {
public:
    FrameProbe(QQuickView &view, int count, int intervalMs)
        : intervalMs(intervalMs)
    {
        QObject *const repeater = view.rootObject()->findChild<QObject *>(QStringLiteral("cells"));
        constexpr int samples = 64;
        for (int k = 0; repeater && k < samples; ++k) {
            const int index = int((long long)(count - 1) * k / (samples - 1));
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            if (item && (cells.isEmpty() || cells.last() != item))
                cells << item;
        }
        QObject::connect(&view, &QQuickWindow::frameSwapped, [this] { frameShown(); });
    }
    bool hasCells() const { return !cells.isEmpty(); }

    void start()
    {
        clock.start();
        measuring = true;
        lastCompleteAt = 0;
    }
    void stop()
    {
        measuring = false;
        gap(clock.elapsed()); // an update that has not come by the end counts as long as that
    }
    /// An update has been handed to the page whole.
    void updated()
    {
        if (measuring)
            handed << shownNumber(cells.first());
    }
    /// The updates numbered from first to last have been handed to the page (the Timer's ticks).
    void updated(int first, int last)
    {
        for (int n = first; n <= last; ++n)
            handed << QString::number(n);
    }

    void fill(PageFigures &figures) const
    {
        figures.completeUpdates = completeUpdates;
        figures.halfFrames = halfFrames;
        figures.longestFrameGapMs = double(longestGap);
        figures.frameGapsOver3 = gapsOver3;
        // The last one handed over may still wait for its frame when the time is up.
        int neverDrawn = 0;
        for (qsizetype i = 0; i + 1 < handed.size(); ++i)
            neverDrawn += !drawn.contains(handed[i]);
        figures.neverDrawn = neverDrawn;
    }

private:
    static QString shownNumber(const QQuickItem *cell) { return cell->property("text").toString(); }

    void frameShown()
    {
        if (!measuring || cells.isEmpty())
            return;
        const QString first = shownNumber(cells.first());
        const bool whole = std::all_of(cells.begin(), cells.end(),
                                       [&](const QQuickItem *cell) { return shownNumber(cell) == first; });
        if (!whole) {
            ++halfFrames;
            return;
        }
        if (first.isEmpty() || drawn.contains(first))
            return;
        drawn.insert(first);
        ++completeUpdates;
        gap(clock.elapsed());
    }
    void gap(qint64 now)
    {
        const qint64 since = now - lastCompleteAt;
        longestGap = std::max(longestGap, since);
        gapsOver3 += since > 3 * qint64(intervalMs);
        lastCompleteAt = now;
    }

    const int intervalMs;
    QList<QQuickItem *> cells;
    QElapsedTimer clock;
    bool measuring = false;
    qint64 lastCompleteAt = 0;
    qint64 longestGap = 0;
    int gapsOver3 = 0;
    int completeUpdates = 0;
    int halfFrames = 0;
    QSet<QString> drawn;
    QList<QString> handed;
};

/// Samples the resident memory of the process every 100 ms in a thread of its own, so that a
/// GUI thread that is busy does not hide a peak; keeps the highest while measuring.
class ResidentSampler {
public:
    ResidentSampler()
        : sampler([this] {
              std::unique_lock<std::mutex> lock(mutex);
              while (!stopping) {
                  if (measuring)
                      highest = std::max(highest, residentMiB());
                  wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping; });
              }
          })
    {
    }
    ~ResidentSampler()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        sampler.join();
    }
    void setMeasuring(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        measuring = on;
    }
    double highestMiB()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return highest;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool measuring = false;
    double highest = 0;
    std::thread sampler;
};

/// Shows the page in a window of its own (software renderer) and, with a server, keeps it
/// live through a Connection; measures for that many seconds once the first values are shown.
/// every: when positive, prints the resident memory at that period.
PageFigures runPage(kvgui::Storage &storage, PageKind kind, int count, int intervalMs, int seconds,
                    int everySeconds = 0, FILE *samples = stdout)
{
    const bool live = isLive(kind);
    std::unique_ptr<kvtest::KvServerSim> server;
    std::unique_ptr<kvgui::Connection> connection;
    int cycles = 0;
    QElapsedTimer clock;
    bool measuring = false;
    qint64 lastCycleAt = -1;
    qint64 longestCycleGap = 0;
    std::unique_ptr<FrameProbe> probe;
    if (live) {
        server = startServer(count, true);
        connection = connect(*server, storage, intervalMs);
        // Posted after the slices of its read: when it arrives, the cycle's values have all
        // reached their elements.
        QObject::connect(connection.get(), &kvgui::Connection::communicationStatus,
                         [&](kvgui::Connection::Operation op, bool success) {
                             if (op != kvgui::Connection::OPERATION_GET)
                                 return;
                             if (!success) {
                                 std::fprintf(stderr, "a get exchange failed\n");
                                 std::exit(3);
                             }
                             ++cycles;
                             if (!measuring)
                                 return;
                             probe->updated();
                             const qint64 now = clock.elapsed();
                             if (lastCycleAt >= 0)
                                 longestCycleGap = std::max(longestCycleGap, now - lastCycleAt);
                             lastCycleAt = now;
                         });
    }
    const QString file = QDir::temp().filePath(QStringLiteral("connection_bench_page_%1.qml").arg(getpid()));
    {
        QFile page(file);
        if (!page.open(QIODevice::WriteOnly) || page.write(pageQml(kind, count, intervalMs)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            std::exit(3);
        }
    }
    // The application's window, wired as the application wires it: a cycle is drawn once it is
    // delivered. Without a connection (the other pages) its frames are never held.
    kvgui::MainView view;
    if (connection)
        QObject::connect(connection.get(), &kvgui::Connection::deliveringChanged, view.frameHold(),
                         &kvgui::gui::FrameHold::setHeld);
    view.setSource(QUrl::fromLocalFile(file));
    QFile::remove(file);
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        std::exit(3);
    }
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    probe = std::make_unique<FrameProbe>(view, count, intervalMs);
    if (!probe->hasCells()) {
        std::fprintf(stderr, "the page's cells were not found\n");
        std::exit(3);
    }
    view.show();
    if (connection)
        connection->start();
    QObject *const root = view.rootObject();
    const auto updates = [&] { return live ? cycles : root->property("updates").toInt(); };

    // The first values (describing them included), and two updates more.
    if (!runUntil([&] { return updates() >= 3; }, 600000)) {
        std::fprintf(stderr, "the page was not updated\n");
        std::exit(3);
    }
    PageFigures figures;
    ResidentSampler resident;
    const int firstUpdates = updates();
    const int firstFrames = frames;
    const double firstCpu = processCpuMs();
    clock.start();
    measuring = true;
    resident.setMeasuring(true);
    root->setProperty("lastUpdate", 0);
    root->setProperty("longestGap", 0);
    probe->start();
    const int firstTick = root->property("tick").toInt();
    QTimer sampler;
    if (everySeconds > 0) {
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            std::fprintf(samples, "%s at %4lld s: resident %.1f MiB (highest so far %.1f), %d updates\n",
                         pageKindName(kind), static_cast<long long>(clock.elapsed() / 1000),
                         residentMiB(), resident.highestMiB(), updates() - firstUpdates);
            std::fflush(samples);
        });
        sampler.start(everySeconds * 1000);
        std::fprintf(samples, "%s at    0 s: resident %.1f MiB\n", pageKindName(kind), residentMiB());
        std::fflush(samples);
    }
    runUntil([] { return false; }, seconds * 1000);
    resident.setMeasuring(false);
    probe->stop();
    if (!live)
        probe->updated(firstTick + 1, root->property("tick").toInt());
    probe->fill(figures);
    figures.updates = updates() - firstUpdates;
    figures.frames = frames - firstFrames;
    figures.cpuMs = processCpuMs() - firstCpu;
    figures.residentMiB = residentMiB();
    figures.peakMiB = peakMemoryMiB();
    figures.highestMiB = std::max(resident.highestMiB(), figures.residentMiB);
    // Up to the end of the window: a cycle that has not come by then counts as long as that.
    const qint64 sinceLast = lastCycleAt >= 0 ? clock.elapsed() - lastCycleAt : clock.elapsed();
    figures.longestGapMs = live ? double(std::max(longestCycleGap, sinceLast))
                                : root->property("longestGap").toDouble();
    connection.reset();
    return figures;
}

/// One page in a process of pageProcess: its figures on standard output, its samples (every
/// that many seconds, when positive) on standard error, which the parent forwards.
int pageChild(kvgui::Storage &storage, PageKind kind, int count, int intervalMs, int seconds,
              int everySeconds)
{
    const PageFigures f = runPage(storage, kind, count, intervalMs, seconds, everySeconds, stderr);
    std::printf("page %s updates %d frames %d cpu_ms %.1f resident_mib %.1f peak_mib %.1f "
                "highest_mib %.1f longest_gap_ms %.0f complete %d half %d never_drawn %d "
                "longest_frame_gap_ms %.0f frame_gaps_over_3 %d\n",
                pageKindName(kind), f.updates, f.frames, f.cpuMs, f.residentMiB, f.peakMiB,
                f.highestMiB, f.longestGapMs, f.completeUpdates, f.halfFrames, f.neverDrawn,
                f.longestFrameGapMs, f.frameGapsOver3);
    return 0;
}

/// Runs one page in a process of its own; nothing when it failed.
std::optional<PageFigures> pageProcess(PageKind kind, int count, int intervalMs, int seconds,
                                       int everySeconds = 0)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--page-child", pageKindName(kind), QString::number(count),
                 QString::number(intervalMs), QString::number(seconds),
                 QString::number(everySeconds)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    static const QRegularExpression line(
        R"(page [\w-]+ updates (\d+) frames (\d+) cpu_ms ([\d.]+) resident_mib ([\d.]+) peak_mib ([\d.]+) )"
        R"(highest_mib ([\d.]+) longest_gap_ms (\d+) complete (\d+) half (\d+) never_drawn (\d+) )"
        R"(longest_frame_gap_ms (\d+) frame_gaps_over_3 (\d+))");
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(child.readAllStandardOutput()));
    if (!m.hasMatch())
        return std::nullopt;
    return PageFigures{m.captured(1).toInt(),     m.captured(2).toInt(),     m.captured(3).toDouble(),
                       m.captured(4).toDouble(),  m.captured(5).toDouble(),  m.captured(6).toDouble(),
                       m.captured(7).toDouble(),  m.captured(8).toInt(),     m.captured(9).toInt(),
                       m.captured(10).toInt(),    m.captured(11).toDouble(), m.captured(12).toInt()};
}

double perUpdate(const PageFigures &f)
{
    return f.cpuMs / f.updates;
}

/// The share of the updates handed to the page that no frame showed.
double neverDrawnShare(const PageFigures &f)
{
    return f.updates > 0 ? f.neverDrawn / double(f.updates) : 0.0;
}

/// Updates per second while measured.
double updateRate(const PageFigures &f, int seconds)
{
    return f.updates / double(seconds);
}

void printFigures(PageKind kind, const PageFigures &f, int seconds)
{
    std::printf("  %-11s %d updates (%.2f/s, longest %.0f ms apart) in %d frames, %.1f ms CPU "
                "each, %.1f MiB (highest %.1f, peak %.1f)\n",
                pageKindName(kind), f.updates, updateRate(f, seconds), f.longestGapMs, f.frames,
                perUpdate(f), f.residentMiB, f.highestMiB, f.peakMiB);
    std::printf("  %-11s as the frames showed them: %d complete updates, longest %.0f ms apart "
                "(%d apart by more than 3 intervals), %d frames showing half an update, %d of "
                "the %d updates never drawn (%.1f %%)\n",
                "", f.completeUpdates, f.longestFrameGapMs, f.frameGapsOver3, f.halfFrames,
                f.neverDrawn, f.updates, neverDrawnShare(f) * 100.0);
}

/// Whether the live screen of cells holds against the same screen changed by a Timer:
/// resident memory at most 1.1 times, at least 0.8 times its updates, and no cycle longer
/// than three intervals; and by its frames: no longer than three intervals and 1.5 times the
/// Timer page's longest between two complete updates, at most 5 % of the cycles never drawn
/// and no frame showing half a cycle (which holds for a page that runs alone: a machine busy
/// elsewhere makes a cycle's delivery outlast the frame hold's longest wait). Prints the
/// figures and the verdict.
bool judgeCells(const PageFigures &cells, const PageFigures &timer, int intervalMs, int seconds)
{
    const double memory = cells.highestMiB / timer.highestMiB;
    const double rate = updateRate(cells, seconds) / updateRate(timer, seconds);
    const double longest = cells.longestGapMs / intervalMs;
    const bool holds = memory <= 1.1 && rate >= 0.8 && longest <= 3.0;
    std::printf("  cells / cells-timer: highest resident memory %.2f (goal at most 1.1), at the "
                "end %.2f; updates %.2f (goal at least 0.8); longest cycle %.2f intervals (goal "
                "at most 3): %s\n",
                memory, cells.residentMiB / timer.residentMiB, rate, longest,
                holds ? "holds" : "DOES NOT HOLD");
    const double frameGap = cells.longestFrameGapMs / intervalMs;
    const double toTimer = timer.longestFrameGapMs > 0 ? cells.longestFrameGapMs / timer.longestFrameGapMs : 0.0;
    const bool framesHold = frameGap <= 3.0 && toTimer <= 1.5 && neverDrawnShare(cells) <= 0.05 &&
                            cells.halfFrames == 0;
    std::printf("  by frames: longest between complete updates %.2f intervals (goal at most 3), "
                "%.2f times the Timer page's (goal at most 1.5); cycles never drawn %.1f %% (goal "
                "at most 5); frames showing half a cycle %d (goal alone: none): %s\n",
                frameGap, toTimer, neverDrawnShare(cells) * 100.0, cells.halfFrames,
                framesHold ? "holds" : "DOES NOT HOLD");
    return holds && framesHold;
}

int comparePages(int count, int intervalMs, int seconds, int rounds)
{
    std::printf("pages of %d texts, interval %d ms, %d s measured per page, %d rounds\n", count,
                intervalMs, seconds, rounds);
    struct Ratios {
        std::vector<double> cpu;
        std::vector<double> memory;
    };
    Ratios clientToBare, clientToElements, elementsToBare;
    bool cellsHold = true;
    constexpr int kinds = int(std::size(pageKinds));
    for (int round = 0; round < rounds; ++round) {
        // Each page comes at another place in turn.
        std::optional<PageFigures> figures[kinds];
        for (int i = 0; i < kinds; ++i) {
            const int at = (round + i) % kinds;
            figures[at] = pageProcess(pageKinds[at], count, intervalMs, seconds);
            if (!figures[at]) {
                std::fprintf(stderr, "the %s page did not run\n", pageKindName(pageKinds[at]));
                return 1;
            }
            if (figures[at]->updates == 0) {
                std::fprintf(stderr, "the %s page was not updated while measured\n",
                             pageKindName(pageKinds[at]));
                return 1;
            }
        }
        const auto figuresOf = [&](PageKind kind) -> const PageFigures & {
            return *figures[static_cast<int>(kind)];
        };
        const PageFigures &client = figuresOf(PageKind::Client);
        const PageFigures &bare = figuresOf(PageKind::Bare);
        const PageFigures &elements = figuresOf(PageKind::Elements);
        const auto add = [&](Ratios &ratios, const PageFigures &a, const PageFigures &b) {
            ratios.cpu.push_back(perUpdate(a) / perUpdate(b));
            ratios.memory.push_back(a.residentMiB / b.residentMiB);
        };
        add(clientToBare, client, bare);
        add(clientToElements, client, elements);
        add(elementsToBare, elements, bare);
        std::printf("round %d (%s first):\n", round + 1, pageKindName(pageKinds[round % kinds]));
        for (int k = 0; k < kinds; ++k)
            printFigures(pageKinds[k], *figures[k], seconds);
        std::printf("  ratio client / bare: CPU %.2f, memory %.2f; client / elements: CPU %.2f, "
                    "memory %.2f\n",
                    clientToBare.cpu.back(), clientToBare.memory.back(),
                    clientToElements.cpu.back(), clientToElements.memory.back());
        cellsHold &= judgeCells(figuresOf(PageKind::Cells), figuresOf(PageKind::CellsTimer),
                                intervalMs, seconds);
    }
    std::printf("median ratio client / bare page: CPU per update %.2f, resident memory %.2f "
                "(goal at most 1.2)\n",
                median(clientToBare.cpu), median(clientToBare.memory));
    std::printf("of which the page's Variable elements without a server (elements / bare): CPU "
                "per update %.2f, resident memory %.2f;\n"
                "the live values over those elements (client / elements): CPU per update %.2f, "
                "resident memory %.2f\n",
                median(elementsToBare.cpu), median(elementsToBare.memory),
                median(clientToElements.cpu), median(clientToElements.memory));
    std::printf("the screen of cells: %s in every round\n", cellsHold ? "holds" : "DOES NOT HOLD");
    return 0;
}

/// The live screen of cells against the same screen changed by a Timer, each for that long in
/// a process of its own, the Timer's first; their resident memory is printed every 30 seconds.
int runCells(int count, int intervalMs, int seconds)
{
    std::printf("screen of %d cells, interval %d ms, %d s measured per page\n", count, intervalMs,
                seconds);
    std::fflush(stdout);
    std::optional<PageFigures> timer = pageProcess(PageKind::CellsTimer, count, intervalMs, seconds, 30);
    std::optional<PageFigures> cells =
        timer ? pageProcess(PageKind::Cells, count, intervalMs, seconds, 30) : std::nullopt;
    if (!timer || !cells || timer->updates == 0 || cells->updates == 0) {
        std::fprintf(stderr, "a page did not run or was not updated\n");
        return 1;
    }
    printFigures(PageKind::CellsTimer, *timer, seconds);
    printFigures(PageKind::Cells, *cells, seconds);
    return judgeCells(*cells, *timer, intervalMs, seconds) ? 0 : 1;
}

int runLong(kvgui::Storage &storage, int seconds, int count, int intervalMs)
{
    std::printf("whole client, page of %d changing texts, interval %d ms, for %d s\n", count,
                intervalMs, seconds);
    const PageFigures f = runPage(storage, PageKind::Client, count, intervalMs, seconds, 30);
    std::printf("at the end: resident %.1f MiB (peak %.1f), %d updates, %.1f ms CPU each\n",
                f.residentMiB, f.peakMiB, f.updates, f.updates ? f.cpuMs / f.updates : 0.0);
    return 0;
}

/// The positional number at index, or fallback.
int number(const QStringList &arguments, int index, int fallback)
{
    return index < arguments.size() ? arguments[index].toInt() : fallback;
}

int runCycles(kvgui::Storage &storage, int count, int cycles, int stallRuns)
{
    bool ok = true;
    for (const bool changing : {false, true})
        ok &= measureCycles(storage, count, cycles, Measure::Cpu, changing).has_value();
    // Of these runs: the later ones would add what the earlier left in the heap.
    std::printf("peak memory: %.1f MiB\n", peakMemoryMiB());

    std::vector<double> floors;
    for (const bool changing : {false, true}) {
        std::vector<double> longest;
        for (int run = 0; run < stallRuns; ++run) {
            const std::optional<Stalls> stall =
                measureCycles(storage, count, cycles, Measure::Stalls, changing);
            ok &= stall.has_value();
            longest.push_back(stall ? stall->longestMs : 0.0);
            // The floor for as long as the measured cycles took.
            floors.push_back(stallFloor(stall ? int(stall->windowMs) + 1 : 1));
        }
        std::sort(longest.begin(), longest.end());
        std::printf("%s values: longest GUI-thread stall over %d runs: min %.2f, median %.2f, "
                    "max %.2f ms\n",
                    changing ? "changing" : "static", stallRuns, longest.front(), median(longest),
                    longest.back());
    }
    std::sort(floors.begin(), floors.end());
    std::printf("stall floor (the same meter on an idle event loop, %zu runs): min %.2f, median "
                "%.2f, max %.2f ms\n",
                floors.size(), floors.front(), median(floors), floors.back());
    ok &= measureFirstValues(storage, std::min(count, 100));
    std::printf("every value delivered: %s\n", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // A home folder of the run's own: the application's set-up, Qt and QML write their data,
    // configuration and caches there, and nothing below the user's home.
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 3;
    }
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, QDir(home.path()).filePath(QString::fromLatin1(name)).toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kvgui::registerQmlTypes("KvGUI", false);
    kvgui::System system(argc, argv);
    common::Log::setLevel(common::LogLevel::Warning);
    kvgui::Storage &storage = *system.storage();

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == "--page-child" && arguments.size() == 6) {
        for (const PageKind kind : pageKinds) {
            if (arguments[1] == QLatin1String(pageKindName(kind)))
                return pageChild(storage, kind, number(arguments, 2, 0), number(arguments, 3, 0),
                                 number(arguments, 4, 0), number(arguments, 5, 0));
        }
    }
    if (mode == "--pages") {
        const int count = number(arguments, 1, 10000);
        const int interval = number(arguments, 2, 100);
        const int seconds = number(arguments, 3, 20);
        const int rounds = number(arguments, 4, 3);
        if (count >= 1 && interval >= 1 && seconds >= 1 && rounds >= 1)
            return comparePages(count, interval, seconds, rounds);
    } else if (mode == "--cells") {
        // Without a size, both checks one after the other: 50,000 cells at 1000 ms and 10,000
        // at 100 ms.
        if (arguments.size() == 1) {
            const int large = runCells(50000, 1000, 600);
            const int small = runCells(10000, 100, 600);
            return large != 0 ? large : small;
        }
        const int count = number(arguments, 1, 50000);
        const int interval = number(arguments, 2, 1000);
        const int seconds = number(arguments, 3, 600);
        if (count >= 1 && interval >= 1 && seconds >= 1)
            return runCells(count, interval, seconds);
    } else if (mode == "--long") {
        const int seconds = number(arguments, 1, 600);
        const int count = number(arguments, 2, 10000);
        const int interval = number(arguments, 3, 100);
        if (count >= 1 && interval >= 1 && seconds >= 1)
            return runLong(storage, seconds, count, interval);
    } else if (!mode.startsWith("--")) {
        const int count = number(arguments, 0, 10000);
        const int cycles = number(arguments, 1, 20);
        const int stallRuns = number(arguments, 2, 3);
        if (count >= 1 && cycles >= 1 && stallRuns >= 1)
            return runCycles(storage, count, cycles, stallRuns);
    }
    std::fprintf(stderr,
                 "usage: %s [variables (10000)] [measured cycles (20)] [stall runs (3)]\n"
                 "       %s --pages [texts (10000)] [interval ms (100)] [seconds (20)] [rounds (3)]\n"
                 "       %s --cells [cells (50000) [interval ms (1000)] [seconds (600)]]\n"
                 "       %s --long [seconds (600)] [texts (10000)] [interval ms (100)]\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
