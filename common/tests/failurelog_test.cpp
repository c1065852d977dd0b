/*
 * Drives a FailureLog with a writer that records lines and with explicit time points, so the
 * results do not depend on the wall clock. The first failure of a cause for a subject is written
 * at once as a warning. Repeats within the log's period are held back and are later written with a
 * count of those skipped. A recovery is written once as info and names any failures that no line
 * told. The tests also check that a line made of several parts carries the count only on its last
 * part, and that memory stays bounded however many causes arrive.
 */
#include "common/helpers/FailureLog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using common::helpers::FailureLog;
using namespace std::chrono_literals;

// One event of a run: a failure of a subject with its cause, or (cause empty) the subject
// working again, at a time; and the lines expected in the log ("W " a warning, "I " an info).
struct Event {
    // Offset from the run's start time.
    std::chrono::milliseconds at;
    std::string subject;
    // Empty means the subject recovered at this event.
    std::string cause;
    // Only the lines this event writes, because the recording is cleared before each event.
    std::vector<std::string> written;
};

struct Case {
    const char *name;
    std::vector<Event> events;
};

struct Recorded {
    std::vector<std::string> lines;
    // The callback takes a static function and a context pointer; the "W "/"I " prefix lets
    // expectations tell a warning from an info line.
    static void write(bool warning, const std::string &line, void *self)
    {
        static_cast<Recorded *>(self)->lines.push_back((warning ? "W " : "I ") + line);
    }
};

// A count of one uses the singular wording.
const std::string more1 = " (1 more failure of this cause not logged since its last line)";
std::string more(int n)
{
    return " (" + std::to_string(n) + " more failures of this cause not logged since its last line)";
}

TEST(FailureLog, WritesANewCauseAtOnceAndHoldsBackRepeatsPerCause)
{
    // With a 5 s period, in the first case the repeats at 1 s and 2 s fall within 5 s of the line
    // written at 0, so they are held; at 10 s the period has passed, so the line is written with
    // "2 more". The repeat at 11 s is within 5 s of that line and is held again.
    const Case cases[] = {
        {"a new cause is written at once, its repeats held back, then counted on its own line",
         {{0ms, "s", "refused", {"W s: refused"}},
          {1s, "s", "refused", {}},
          {2s, "s", "refused", {}},
          {10s, "s", "refused", {"W s: refused" + more(2)}},
          {11s, "s", "refused", {}}}},
        {"alternating causes are held back each on its own",
         {{0ms, "s", "start/stop byte error", {"W s: start/stop byte error"}},
          {1s, "s", "crc error", {"W s: crc error"}},
          {2s, "s", "start/stop byte error", {}},
          {3s, "s", "crc error", {}},
          {4s, "s", "crc error", {}},
          {5s, "s", "start/stop byte error", {"W s: start/stop byte error" + more1}},
          {6s, "s", "crc error", {"W s: crc error" + more(2)}},
          {7s, "s", "crc error", {}}}},
        {"the count is told with its own cause, never with the next cause's line",
         {{0ms, "s", "a", {"W s: a"}},
          {1s, "s", "a", {}},
          {2s, "s", "a", {}},
          {3s, "s", "b", {"W s: b"}}}},
        {"recovery is told once, with what no line told",
         {{0ms, "s", "a", {"W s: a"}},
          {1s, "s", "a", {}},
          {2s, "s", "b", {"W s: b"}},
          {3s, "s", "b", {}},
          {4s, "s", "", {"I s works (2 failed attempts not logged)"}},
          {5s, "s", "", {}}}},
        {"after a recovery every cause is new again",
         {{0ms, "s", "a", {"W s: a"}}, {1s, "s", "", {"I s works"}}, {2s, "s", "a", {"W s: a"}}}},
        {"subjects are apart: one's recovery leaves the other's causes held back",
         {{0ms, "h1", "refused", {"W h1: refused"}},
          {1ms, "h2", "refused", {"W h2: refused"}},
          {1s, "h1", "", {"I h1 works"}},
          {2s, "h2", "refused", {}},
          {3s, "h1", "refused", {"W h1: refused"}}}},
        {"working without a failure tells nothing", {{0ms, "s", "", {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case, so no case sees another's remembered causes.
        FailureLog log(5s);
        Recorded recorded;
        log.setWriter(&Recorded::write, &recorded);
        // A default-constructed time point is the clock's epoch; events are offsets from it.
        const FailureLog::Clock::time_point start;
        for (const Event &e : c.events) {
            SCOPED_TRACE(e.at.count());
            recorded.lines.clear();
            // An empty third argument to failed gives the "subject: cause" line the expectations
            // show.
            if (e.cause.empty())
                log.recovered(e.subject, e.subject + " works");
            else
                log.failed(e.subject, e.cause, std::string(), start + e.at);
            EXPECT_EQ(recorded.lines, e.written);
            // A subject counts as failing after a failure and stops after a recovery, even one
            // with no failure before it.
            EXPECT_EQ(log.failing(e.subject), !e.cause.empty());
        }
    }
}

TEST(FailureLog, WritesTheLinesOfAFailureWithTheCountOnTheLast)
{
    FailureLog log(5s);
    Recorded recorded;
    log.setWriter(&Recorded::write, &recorded);
    const FailureLog::Clock::time_point start;
    // The lines carry counts that change from try to try; the cause does not.
    EXPECT_TRUE(log.failed("d", "FAILURE_INCOMPLETE", std::vector<std::string>{"got 10 bytes", "network error"}, start));
    EXPECT_FALSE(log.failed("d", "FAILURE_INCOMPLETE", std::vector<std::string>{"got 12 bytes", "network error"}, start + 1s));
    EXPECT_TRUE(log.failed("d", "FAILURE_INCOMPLETE", std::vector<std::string>{"got 14 bytes", "network error"}, start + 6s));
    // The skipped count is added only to the last of the failure's lines.
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"W got 10 bytes", "W network error", "W got 14 bytes",
                                                        "W network error" + more1}));
}

TEST(FailureLog, StaysBoundedWhateverTheCausesAndSubjects)
{
    // With a 1 h period, the final call at 1 h − 1 s is less than an hour after the last cause's
    // line, which was written at "last" seconds.
    FailureLog log(1h);
    Recorded recorded;
    log.setWriter(&Recorded::write, &recorded);
    const FailureLog::Clock::time_point start;
    // A peer that makes a new cause at every try: each is written (none is a repeat), and the
    // log forgets the oldest rather than growing.
    for (std::size_t i = 0; i < 4 * FailureLog::maxCauses; ++i)
        log.failed("s" + std::to_string(i % 3), "cause " + std::to_string(i), std::string(), start + std::chrono::seconds(i));
    // Every cause is distinct, so each writes one line; the subjects rotate among s0, s1 and s2.
    EXPECT_EQ(recorded.lines.size(), 4 * FailureLog::maxCauses);
    // The causes remembered last are still held back.
    recorded.lines.clear();
    const std::size_t last = 4 * FailureLog::maxCauses - 1;
    // The same subject and cause as the last loop step, so the call is a repeat.
    log.failed("s" + std::to_string(last % 3), "cause " + std::to_string(last), std::string(), start + 1h - 1s);
    // The newest cause is still remembered after older ones were forgotten, so its repeat is held
    // back.
    EXPECT_TRUE(recorded.lines.empty());
}

} // namespace
