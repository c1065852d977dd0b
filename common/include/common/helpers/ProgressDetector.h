#pragma once
// A stall detector: fed a counter again and again, it tells whether the counter still moves
// within a limit of milliseconds. Any change of the counter counts as progress.
#include "common/Exception.h"

#include <time.h>

namespace common::helpers {

template <typename T>
class ProgressDetector {
public:
    ProgressDetector(T initial, long long limitMs)
        : lastChange(now())
        , limit(limitMs)
        , lastValue(initial)
    {
    }

    bool isProgress(T value)
    {
        const timespec reading = now();
        if (value != lastValue) {
            lastValue = value;
            lastChange = reading;
            return true;
        }
        const long long elapsed = (static_cast<long long>(reading.tv_sec) - lastChange.tv_sec) * 1000 +
                                  reading.tv_nsec / 1000000 - lastChange.tv_nsec / 1000000;
        return elapsed < limit;
    }

private:
    static timespec now()
    {
        timespec reading{};
        if (::clock_gettime(CLOCK_MONOTONIC, &reading) != 0)
            COMMON_THROW(ProgressDetectorException, "::clock_gettime failed");
        return reading;
    }

    timespec lastChange;
    long long limit;
    T lastValue;
};

} // namespace common::helpers
