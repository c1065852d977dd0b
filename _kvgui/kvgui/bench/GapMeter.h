#pragma once
// The GUI thread's longest gap, for the benches of the language cycles: the longest time between
// two ticks of a 1 ms timer of the thread that makes it, less the millisecond. Whatever the
// thread does between two turns of its event loop shows in it, and so does the time it waits for
// a core on a busy machine.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace kvgui::bench {

class GapMeter {
public:
    GapMeter()
    {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed() - 1000000);
            sinceTick.start();
        });
        sinceTick.start();
        ticks.start();
    }
    /// The longest gap since the meter was made or last taken, in milliseconds.
    double takeMs()
    {
        const double longest = double(std::max(longestNs, sinceTick.nsecsElapsed() - 1000000)) / 1e6;
        longestNs = 0;
        return longest;
    }

private:
    QTimer ticks;
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
};

} // namespace kvgui::bench
