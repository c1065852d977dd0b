// The client's own cost of the live-value cycle against the stand-in kv-server on loopback:
//
// - the CPU time of a get cycle of many described variables: the request, the reply's parsing
//   and conversion, and the delivery of every value through Storage to its Variable element
//   (the server's time is not counted: it is another process);
// - the longest stall of the GUI thread while those cycles run: the longest time that a call
//   posted to it every millisecond waits, with the cycles running in a plain event loop
//   (QTest's waits sleep 10 ms between their turns, which would count as stalls);
// - the peak memory of the whole run, describing included;
// - how soon a page's first values arrive: a connection with an interval of 1000 ms starts
//   without names, a page registers its names 170 ms later (about when the first frame is
//   shown), and the time until their first values have reached the elements is measured.
//
//   connection_bench [variables (10000)] [measured cycles (20)]
#include "kvgui/Connection.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include "KvServerSim.h"

#include "common/Log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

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
#include <optional>
#include <mutex>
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

/// The get cycles of count described variables, measuring their CPU time or, in a run of its
/// own (its pings cost CPU time too), the GUI thread's stalls; false when a value went astray.
bool measureCycles(kvgui::Storage &storage, int count, int cycles, Measure measure)
{
    const kvtest::KvServerSim server(serverTable(count));
    auto connection = connect(server, storage, 0);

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
    for (int i = 0; i < count; ++i) {
        allDelivered &= elements[i]->value() == expectedValue(i) &&
                        elements[i]->state() == kvgui::Variable::STATE_SYNCHRONIZED;
    }
    const double processMs = (processMarks[wanted - 1] - processMarks[1]) / cycles;
    const double guiMs = (guiMarks[wanted - 1] - guiMarks[1]) / cycles;
    std::printf("get cycle of %d described variables, %d cycles measured\n", count, cycles);
    if (stalls)
        std::printf("longest GUI-thread stall: %.2f ms\n", stalls->longestMs());
    else
        std::printf("client CPU per cycle: %.2f ms, %.3f us per variable (GUI thread %.2f ms, "
                    "worker and rest %.2f ms)\n",
                    processMs, processMs * 1000.0 / count, guiMs, processMs - guiMs);
    std::printf("every value delivered: %s\n", allDelivered ? "yes" : "NO");
    return allDelivered;
}

/// The first values of a page registered 170 ms after a connection with a 1000 ms interval
/// started; false when they do not arrive.
bool measureFirstValues(kvgui::Storage &storage, int count)
{
    const kvtest::KvServerSim server(serverTable(count));
    auto connection = connect(server, storage, 1000);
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 20;
    if (count < 1 || cycles < 1) {
        std::fprintf(stderr, "usage: %s [variables (10000)] [measured cycles (20)]\n", argv[0]);
        return 2;
    }
    // The application's own set-up, on a base directory that goes with the run.
    const QTemporaryDir base;
    if (!base.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 3;
    }
    qputenv("XDG_DATA_HOME", base.path().toUtf8());
    kvgui::registerQmlTypes("KvGUI", false);
    kvgui::System system(argc, argv);
    common::Log::setLevel(common::LogLevel::Warning);
    kvgui::Storage &storage = *system.storage();

    bool cyclesOk = measureCycles(storage, count, cycles, Measure::Cpu);
    // Of one run: the second one's would add what the first left in the heap.
    std::printf("peak memory: %.1f MiB\n", peakMemoryMiB());
    cyclesOk = measureCycles(storage, count, cycles, Measure::Stalls) && cyclesOk;
    const bool firstOk = measureFirstValues(storage, std::min(count, 100));
    return cyclesOk && firstOk ? 0 : 1;
}
