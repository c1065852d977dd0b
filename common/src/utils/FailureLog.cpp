#include "common/helpers/FailureLog.h"

namespace common::helpers {

FailureLog::FailureLog(std::chrono::milliseconds period)
    : silence(period)
{
}

std::optional<std::string> FailureLog::failed(const std::string &cause, Clock::time_point now)
{
    if (isFailing && cause == lastCause && now - writtenAt < silence) {
        ++heldBack;
        return std::nullopt;
    }
    std::string line = cause;
    if (heldBack > 0)
        line += " (" + std::to_string(heldBack) + " failed attempts not logged since the last line)";
    isFailing = true;
    lastCause = cause;
    writtenAt = now;
    heldBack = 0;
    return line;
}

std::optional<std::string> FailureLog::recovered()
{
    if (!isFailing)
        return std::nullopt;
    std::string note;
    if (heldBack > 0)
        note = " (" + std::to_string(heldBack) + " failed attempts not logged)";
    isFailing = false;
    lastCause.clear();
    heldBack = 0;
    return note;
}

} // namespace common::helpers
