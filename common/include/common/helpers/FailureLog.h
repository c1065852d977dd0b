#pragma once
// Which lines of a run of repeated failures reach the log. A failure whose cause differs from
// the last one written is written at once; a repeat of the same cause is held back, except
// that one line per period tells that it still fails; the end of the run is told once. The
// lines that speak for held-back failures carry their number, so the log still counts them
// all.
//
//   FailureLog log(std::chrono::minutes(1));
//   if (const auto line = log.failed("kv-server 10.0.0.5:9000: connection refused"))
//       Log(LogLevel::Warning) << *line;
//   ...
//   if (const auto note = log.recovered())
//       Log(LogLevel::Info) << "kv-server 10.0.0.5:9000 answers again" << *note;
//
// The cause is the whole text given to failed(): a caller passes one that stays the same for
// the same cause (no counters, times or addresses that change from one attempt to the next).
#include <chrono>
#include <optional>
#include <string>

namespace common::helpers {

class FailureLog {
public:
    using Clock = std::chrono::steady_clock;

    /// period: how long repeats of one cause stay silent after the line that told it.
    explicit FailureLog(std::chrono::milliseconds period = std::chrono::minutes(1));

    void setPeriod(std::chrono::milliseconds period) { silence = period; }
    std::chrono::milliseconds period() const { return silence; }

    /// The line to write for a failure with this cause at now, or nothing for a repeat held
    /// back.
    std::optional<std::string> failed(const std::string &cause, Clock::time_point now = Clock::now());
    /// The end of a run of failures: what to add to the line that says so (the failures held
    /// back since the last line, or nothing to add), or nothing when no run was going on.
    std::optional<std::string> recovered();

    bool failing() const { return isFailing; }

private:
    std::chrono::milliseconds silence;
    bool isFailing = false;
    std::string lastCause;          ///< of the last line written
    Clock::time_point writtenAt;    ///< of the last line written
    unsigned long long heldBack = 0; ///< failures not written since then
};

} // namespace common::helpers
