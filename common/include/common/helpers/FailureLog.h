#pragma once
// The one log of warnings that repeat. Every owner whose warnings may come again and again (a
// server that keeps failing, a document that keeps being refused, a download that fails at
// every cycle) hands them to a FailureLog instead of writing them itself:
//
//   FailureLog failures;                                   // one per owner
//   failures.failed("kv-server 10.0.0.5:9000", "Connection refused",
//                   "caught error in Connection: kv-server 10.0.0.5:9000: Connection refused");
//   ...
//   failures.recovered("kv-server 10.0.0.5:9000", "Connection: kv-server 10.0.0.5:9000 answers again");
//
// The rule, per subject (what failed: a server, a URL, a probe) and cause (why, in plain
// words):
// - a cause not written within the period is written at once, as a Warning;
// - a repeat of a cause within the period after its last line is held back; causes that
//   alternate are held back each on its own;
// - the next line of a cause tells how many of that same cause were held back since its last
//   line ("... (12 more failures of this cause not logged since its last line)");
// - the subject's recovery is told once, as an Info line, with the number of its failures that
//   no line has told yet; afterwards each cause is new again.
//
// A cause must stay the same for the same fault: no counts, sizes, times or byte offsets that
// change from one attempt to the next (they go into the line, which is only written when the
// cause is). Outside text in either goes through common::helpers::shownText() first.
//
// Thread-safe: the tasks of one owner may hand their warnings over at the same time.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace common::helpers {

class FailureLog {
public:
    using Clock = std::chrono::steady_clock;

    /// How many causes are remembered at once; beyond it the one written longest ago is
    /// forgotten (and so is new again when it comes back).
    static constexpr std::size_t maxCauses = 256;

    /// period: how long repeats of one cause stay out of the log after the line that told it.
    explicit FailureLog(std::chrono::milliseconds period = std::chrono::minutes(1));

    void setPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds period() const;

    /// A failure of subject with cause: writes line (subject + ": " + cause when empty) as a
    /// Warning when the cause is due, with the count of its repeats held back; true when it
    /// was written.
    bool failed(const std::string &subject, const std::string &cause, const std::string &line = {},
                Clock::time_point now = Clock::now());
    /// The same for a failure told in several lines (the count goes on the last one).
    bool failed(const std::string &subject, const std::string &cause, const std::vector<std::string> &lines,
                Clock::time_point now = Clock::now());
    /// subject works again: when it was failing, writes line as an Info line once, with the
    /// number of its failures not logged; true when it was written.
    bool recovered(const std::string &subject, const std::string &line);

    /// Whether a failure of subject was handed over since its last recovery.
    bool failing(const std::string &subject) const;

    /// Where the lines go; the log by default. Tests look at them here.
    using Writer = void (*)(bool warning, const std::string &line, void *context);
    void setWriter(Writer writer, void *context);

private:
    struct Cause {
        Clock::time_point writtenAt;
        unsigned long long heldBack = 0; ///< since its last line
    };
    struct Subject {
        std::map<std::string, Cause> causes;
    };

    void write(bool warning, const std::string &line) const;
    /// Forgets the cause written longest ago, counting what it held back for its subject.
    void forgetOldest();

    mutable std::mutex mutex;
    std::chrono::milliseconds silence;
    std::map<std::string, Subject> subjects; ///< the failing ones
    std::size_t causeCount = 0;
    /// Failures of forgotten causes that no line told, per subject.
    std::map<std::string, unsigned long long> forgottenHeldBack;
    Writer writer = nullptr;
    void *writerContext = nullptr;
};

} // namespace common::helpers
