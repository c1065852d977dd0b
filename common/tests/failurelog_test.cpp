#include "common/helpers/FailureLog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using common::helpers::FailureLog;
using namespace std::chrono_literals;

// One event of a run: a failure with its cause (empty: the exchange worked again) at a time,
// and the line expected in the log (nullopt: nothing written).
struct Event {
    std::chrono::milliseconds at;
    std::string cause;
    std::optional<std::string> written;
};

struct Case {
    const char *name;
    std::vector<Event> events;
};

TEST(FailureLog, WritesEachNewCauseAtOnceAndHoldsBackOnlyRepeats)
{
    const Case cases[] = {
        {"a repeat is held back until the period has passed, then counted",
         {{0ms, "refused", "refused"},
          {1s, "refused", std::nullopt},
          {2s, "refused", std::nullopt},
          {10s, "refused", "refused (2 failed attempts not logged since the last line)"},
          {11s, "refused", std::nullopt}}},
        {"a change of cause is written at once, with the repeats held back before it",
         {{0ms, "refused", "refused"},
          {1s, "refused", std::nullopt},
          {2s, "crc error", "crc error (1 failed attempts not logged since the last line)"},
          {3s, "crc error", std::nullopt},
          {4s, "refused", "refused (1 failed attempts not logged since the last line)"}}},
        {"causes that alternate are all written",
         {{0ms, "a", "a"}, {1ms, "b", "b"}, {2ms, "a", "a"}, {3ms, "b", "b"}}},
        {"the end of a run is told once, with what was held back",
         {{0ms, "refused", "refused"},
          {1s, "refused", std::nullopt},
          {2s, "", " (1 failed attempts not logged)"},
          {3s, "", std::nullopt}}},
        {"after the end of a run the same cause is new again",
         {{0ms, "refused", "refused"}, {1s, "", ""}, {2s, "refused", "refused"}}},
        {"working without a failure tells nothing", {{0ms, "", std::nullopt}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailureLog log(5s);
        const FailureLog::Clock::time_point start;
        for (const Event &e : c.events) {
            SCOPED_TRACE(e.at.count());
            const std::optional<std::string> line = e.cause.empty() ? log.recovered() : log.failed(e.cause, start + e.at);
            EXPECT_EQ(line, e.written);
            EXPECT_EQ(log.failing(), !e.cause.empty());
        }
    }
}

} // namespace
