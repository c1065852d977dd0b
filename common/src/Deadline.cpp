#include "common/Deadline.h"

#include <algorithm>

namespace common {

Deadline::Deadline(std::chrono::milliseconds limit, const std::atomic_bool *stop)
    : end(Clock::now() + std::max(limit, std::chrono::milliseconds::zero())),
      total(limit),
      stop(stop)
{
}

int Deadline::nextWaitMs(int capMs) const
{
    using namespace std::chrono;
    if (stopRequested())
        return 0;
    const auto left = ceil<milliseconds>(end - Clock::now());
    if (left <= milliseconds::zero())
        return 0;
    long long wait = std::min<long long>(left.count(), std::max(capMs, 0));
    if (stop != nullptr)
        wait = std::min<long long>(wait, stopCheckInterval.count());
    return static_cast<int>(wait);
}

} // namespace common
