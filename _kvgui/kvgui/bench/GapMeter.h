#pragma once
// The GUI thread's longest gap, for the benches of the language cycles: the longest time between
// two ticks of a 1 ms timer of the thread that makes it, less the millisecond. Whatever the
// thread does between two turns of its event loop shows in it, and so does the time it waits for
// a core on a busy machine; the thread's own CPU time between two ticks (busyMs) leaves that
// wait out, and tells what the thread itself did.
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>

namespace kvgui::bench {

class GapMeter {
public:
    GapMeter()
    {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed() - 1000000);
            longestBusyNs = std::max(longestBusyNs, cpu - cpuAtTick);
            sinceTick.start();
            cpuAtTick = cpu;
        });
        sinceTick.start();
        cpuAtTick = threadCpuNs();
        ticks.start();
    }
    /// The longest gap since the meter was made or last taken, in milliseconds.
    double takeMs()
    {
        const double longest = double(std::max(longestNs, sinceTick.nsecsElapsed() - 1000000)) / 1e6;
        longestNs = 0;
        return longest;
    }
    /// The most CPU time the thread spent between two ticks since the meter was made or this
    /// was last taken, in milliseconds.
    double takeBusyMs()
    {
        const double longest = double(std::max(longestBusyNs, threadCpuNs() - cpuAtTick)) / 1e6;
        longestBusyNs = 0;
        return longest;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer ticks;
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    qint64 cpuAtTick = 0;
    qint64 longestBusyNs = 0;
};

} // namespace kvgui::bench
