/*
 * Checks changeFileDate, which sets a file's modification time from a packed DOS date-time value
 * read as local time. The fixture switches the process to a POSIX TZ rule with summer time,
 * creates a scratch file and silences logging. TearDown undoes all three. One test checks epoch
 * results for valid values, one checks that bad fields leave the file's time alone, and one checks
 * the single log line written when the file is missing.
 */
#include "common/utils/FileDate.h"

#include "TestSupport.h"
#include "common/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using common::utils::changeFileDate;
using namespace testsupport;

namespace {

// Packs fields the DOS way: years since 1980 from bit 25, month from 21, day from 16, hours from
// 11, minutes from 5, and seconds halved in the low five bits. For example, 2024-01-01 00:00:00
// gives 44<<25 | 1<<21 | 1<<16. Fields are not range-checked, so callers can build out-of-range
// values on purpose.
std::uint32_t dosDateTime(int year, int month, int day, int hours, int minutes, int seconds)
{
    return static_cast<std::uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hours << 11 | minutes << 5 |
                                      seconds / 2);
}

// Runs with a zone that has daylight saving time, so that summer dates show whether the
// system decides it.
class ChangeFileDateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The caller's zone is kept only if TZ was set, so TearDown can tell "restore" from
        // "unset".
        if (const char *zone = std::getenv("TZ"))
            savedZone = zone;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        // The file must exist before each test sets or reads its time.
        writeFile(file, "x");
        // Log output is turned off for every test; the last test still expects a callback to get
        // lines with the sink off.
        common::Log::setSink(common::LogSink::None, boost::none);
    }
    void TearDown() override
    {
        // Clears any callback a test installed before the console sink comes back, so later tests
        // are not affected.
        common::Log::setCallback({});
        common::Log::setSink(common::LogSink::Console, boost::none);
        // tzset is called again after restoring, because localtime keeps the zone it last read.
        if (savedZone)
            ::setenv("TZ", savedZone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    ScratchDir scratch;
    const fs::path file = scratch / "file.txt";
    boost::optional<std::string> savedZone;
};

// Each value's expected epoch second shows the DOS fields were read as local time: the winter case
// is one hour behind UTC and the summer case two. An out-of-range day such as 31 February is
// accepted and rolls forward.
TEST_F(ChangeFileDateTest, SetsTheLocalTimeOfValidDates)
{
    const struct {
        std::uint32_t value;
        std::time_t expected; // seconds since the epoch, UTC
    } cases[] = {
        {0x00210000, 315529200},                             // 1 January 1980 00:00:00 CET
        {dosDateTime(2024, 1, 15, 8, 30, 0), 1705303800},    // winter: UTC+1
        {dosDateTime(2020, 7, 15, 12, 0, 0), 1594807200},    // summer: UTC+2
        {dosDateTime(2024, 2, 31, 23, 59, 58), 1709420398},  // carried into 2 March
        {dosDateTime(2107, 12, 31, 23, 59, 58), 4354815598}, // the last DOS second
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(changeFileDate(file.string(), c.value));
        EXPECT_EQ(fs::last_write_time(file), c.expected);
    }
    // The year field 44 is 2024.
    EXPECT_TRUE(changeFileDate(file.string(), 44u << 25 | 1 << 21 | 1 << 16));
    // Reading the time back through localtime_r checks that the year field maps to 1980 + 44.
    const std::time_t when = fs::last_write_time(file);
    std::tm fields{};
    localtime_r(&when, &fields);
    EXPECT_EQ(fields.tm_year + 1900, 2024);
}

// Each case clears or overfills one field of an otherwise valid value. A seconds field of 30 means
// 60 seconds, because the field holds half the seconds. The time is preset so that any write would
// show.
TEST_F(ChangeFileDateTest, RefusesFieldsOutOfRangeWithoutTouchingTheFile)
{
    const std::time_t before = 1000000000;
    fs::last_write_time(file, before);
    const std::uint32_t valid = dosDateTime(2000, 6, 10, 10, 20, 30);
    const std::uint32_t cases[] = {
        valid & ~(0x1Fu << 16),            // day 0
        (valid & ~0x1Fu) | 30,             // 60 seconds
        (valid & ~(0x3Fu << 5)) | 60 << 5, // 60 minutes
        (valid & ~(0x1Fu << 11)) | 24 << 11, // 24 hours
        valid & ~(0xFu << 21),             // month 0
        (valid & ~(0xFu << 21)) | 13 << 21, // month 13
    };
    for (const std::uint32_t value : cases) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(changeFileDate(file.string(), value));
        EXPECT_EQ(fs::last_write_time(file), before);
    }
}

// A missing file makes the filesystem call fail. Only the end of the line is compared, so whatever
// comes before the function name is not checked; error code 2 is ENOENT.
TEST_F(ChangeFileDateTest, FileSystemFailureIsOneDebugLine)
{
    std::vector<std::pair<common::LogLevel, std::string>> lines;
    common::Log::setCallback(
        [&](common::LogLevel level, const std::string &line) { lines.emplace_back(level, line); });
    const std::string missing = (scratch / "missing.txt").string();
    EXPECT_FALSE(changeFileDate(missing, 0x00210000));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].first, common::LogLevel::Debug);
    const std::string expected = "changeFileDate: boost::filesystem::last_write_time() failed: " + missing +
                                 ", error code: 2, error msg: No such file or directory";
    EXPECT_EQ(lines[0].second.substr(lines[0].second.size() - expected.size()), expected);
}

} // namespace
