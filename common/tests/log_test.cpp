#include "common/Log.h"

#include "common/Exception.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using common::Log;
using common::LogLevel;
using common::LogSink;

// Captures what the log writes to standard output and what its callback receives, and puts the
// process-wide settings back as they start.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldCout = std::cout.rdbuf(captured.rdbuf());
        Log::setLevel(LogLevel::Trace);
        Log::setSink(LogSink::Console, boost::none);
        Log::setCallback({});
    }
    void TearDown() override
    {
        Log::setCallback({});
        Log::setSink(LogSink::Console, boost::none);
        Log::setLevel(LogLevel::Trace);
        std::cout.rdbuf(oldCout);
    }
    void collect()
    {
        Log::setCallback([this](LogLevel level, const std::string &line) {
            levels.push_back(level);
            lines.push_back(line);
        });
    }
    std::vector<std::string> outputLines() const
    {
        std::vector<std::string> result;
        std::istringstream in(captured.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    std::stringstream captured;
    std::streambuf *oldCout = nullptr;
    std::vector<LogLevel> levels;
    std::vector<std::string> lines;
};

const std::regex lineFormat(R"(^\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} )"
                            R"(\d{2}:\d{2}:\d{2}\.\d{6} \(\d{5,}\)( [A-Z]{1,2} {1,2})(.*)$)");

TEST_F(LogTest, LineHasTimeThreadIdAndTagBeforeTheText)
{
    Log(LogLevel::Info) << "Connection started " << 42;
    const auto out = outputLines();
    ASSERT_EQ(out.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[0], m, lineFormat)) << out[0];
    EXPECT_EQ(m[2], " I  ");
    EXPECT_EQ(m[3], "Connection started 42");
}

TEST(LogHeader, SixFractionDigitsAndAThreadIdOfAtLeastFiveDigits)
{
    using namespace boost::posix_time;
    using boost::gregorian::date;
    const ptime at(date(2024, boost::gregorian::Jan, 5), hours(14) + minutes(3) + seconds(7));
    const struct {
        ptime time;
        std::uint32_t threadId;
        LogLevel level;
        const char *header;
    } cases[] = {
        {at + microseconds(123456), 4711, LogLevel::Info, "2024-Jan-05 14:03:07.123456 (04711) I  "},
        {at, 7, LogLevel::Info, "2024-Jan-05 14:03:07.000000 (00007) I  "},
        {at + microseconds(5), 0, LogLevel::Debug, "2024-Jan-05 14:03:07.000005 (00000) D  "},
        {at + microseconds(999999), 123456, LogLevel::Warning, "2024-Jan-05 14:03:07.999999 (123456) W  "},
        {ptime(date(1999, boost::gregorian::Dec, 31)), 4294967295u, static_cast<LogLevel>(11),
         "1999-Dec-31 00:00:00.000000 (4294967295) U  "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Log::header(c.time, c.threadId, c.level), c.header);
}

TEST_F(LogTest, InsertedTextKeepsItsOwnFormatting)
{
    collect();
    Log(LogLevel::Info) << std::setw(6) << 42;
    Log(LogLevel::Info) << 42 << '|' << std::setw(3) << 'x';
    Log(LogLevel::Info).printf("%5d", 42);
    const std::vector<std::string> texts = {"    42", "42|  x", "   42"};
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, lineFormat)) << lines[i];
        EXPECT_EQ(m[3], texts[i]);
    }
}

TEST_F(LogTest, LineBegunBelowTheThresholdGetsItsHeaderWhenItIsWritten)
{
    Log::setLevel(LogLevel::Warning);
    collect();
    {
        Log line(LogLevel::Info);
        line.stream() << "written after all";
        Log::setLevel(LogLevel::Info);
    }
    Log(LogLevel::Debug) << "dropped";
    Log(LogLevel::Debug).printf("dropped %d", 2);
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, lineFormat)) << lines[0];
    EXPECT_EQ(m[2], " I  ");
    EXPECT_EQ(m[3], "written after all");
}

TEST_F(LogTest, EveryLevelHasItsFourCharacterTag)
{
    const std::vector<std::pair<int, std::string>> tags = {
        {0, " TL "}, {1, " T  "}, {2, " TH "}, {3, " DL "}, {4, " D  "}, {5, " DH "}, {6, " I  "},
        {7, " N  "}, {8, " W  "}, {9, " E  "}, {10, " C  "}, {11, " U  "}, {-1, " U  "}};
    Log::setLevel(static_cast<LogLevel>(-5));
    collect();
    for (const auto &[level, tag] : tags)
        Log(static_cast<LogLevel>(level)) << "x";
    ASSERT_EQ(lines.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, lineFormat)) << lines[i];
        EXPECT_EQ(m[2], tags[i].second) << "level " << tags[i].first;
        EXPECT_EQ(static_cast<int>(levels[i]), tags[i].first);
    }
}

TEST_F(LogTest, InitialThresholdDropsTraceLoAndPrintsTrace)
{
    collect();
    Log(LogLevel::TraceLo) << "dropped";
    Log(LogLevel::Trace) << "printed";
    const auto out = outputLines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("printed"), std::string::npos);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(LogTest, ThresholdIsASignedComparison)
{
    Log::setLevel(LogLevel::TraceLo);
    collect();
    Log(static_cast<LogLevel>(-1)) << "below every threshold from 0";
    Log(static_cast<LogLevel>(11)) << "above all";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" U  above all"), std::string::npos);
}

TEST_F(LogTest, SinksWithAndWithoutCallback)
{
    collect();
    Log::setSink(LogSink::None, boost::none);
    Log(LogLevel::Info) << "to the callback only";
    Log::setSink(LogSink::File, boost::none);
    Log(LogLevel::Info) << "file sink without a name";
    EXPECT_TRUE(captured.str().empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], lineFormat));
    EXPECT_NE(lines[1].find("file sink without a name"), std::string::npos);
}

TEST_F(LogTest, FileSinkAppendsOneLinePerEntry)
{
    const auto path = boost::filesystem::temp_directory_path() /
                      boost::filesystem::unique_path("kvgui-log-%%%%%%%%.txt");
    {
        std::ofstream existing(path.string());
        existing << "earlier line\n";
    }
    Log::setSink(LogSink::File, path.string());
    Log(LogLevel::Warning) << "first";
    Log(LogLevel::Error) << "second";
    Log::setSink(LogSink::Console, boost::none);

    std::ifstream in(path.string());
    std::vector<std::string> fileLines;
    for (std::string line; std::getline(in, line);)
        fileLines.push_back(line);
    boost::filesystem::remove(path);
    ASSERT_EQ(fileLines.size(), 3u);
    EXPECT_EQ(fileLines[0], "earlier line");
    EXPECT_NE(fileLines[1].find(" W  first"), std::string::npos);
    EXPECT_NE(fileLines[2].find(" E  second"), std::string::npos);
    EXPECT_TRUE(captured.str().empty());
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave)
{
    const auto path = boost::filesystem::temp_directory_path() /
                      boost::filesystem::unique_path("kvgui-log-%%%%%%%%.txt");
    Log::setSink(LogSink::File, path.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Log(LogLevel::Info) << "thread " << t << " line " << i << " end";
        });
    for (auto &thread : threads)
        thread.join();
    Log::setSink(LogSink::Console, boost::none);

    std::ifstream in(path.string());
    int count = 0;
    const std::regex text(R"(thread \d line \d+ end)");
    for (std::string line; std::getline(in, line); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineFormat)) << line;
        EXPECT_TRUE(std::regex_match(m[3].str(), text)) << line;
    }
    boost::filesystem::remove(path);
    EXPECT_EQ(count, 800);
}

TEST_F(LogTest, UnopenableFileLosesTheLineButCallsTheCallback)
{
    collect();
    Log::setSink(LogSink::File, std::string("/nonexistent-dir/kvgui/log.txt"));
    Log(LogLevel::Info) << "lost";
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(LogTest, CallbackRunsAfterTheMutexIsReleased)
{
    // A callback that logs itself would deadlock if it ran under the log's mutex.
    int calls = 0;
    Log::setCallback([&calls](LogLevel, const std::string &) {
        if (++calls == 1)
            Log(LogLevel::Info) << "from the callback";
    });
    Log(LogLevel::Info) << "outer";
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(outputLines().size(), 2u);
}

TEST_F(LogTest, SetCallbackWaitsForCallsOfTheOldCallbackInOtherThreads)
{
    // What a callback captures may be destroyed once setCallback() has replaced it, even
    // while another thread is still in the middle of a call.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Log::setCallback([&entered, released](LogLevel, const std::string &) {
        entered.set_value();
        released.wait();
    });
    std::thread writer([] { Log(LogLevel::Info) << "slow"; });
    entered.get_future().wait();

    std::future<void> replaced = std::async(std::launch::async, [] { Log::setCallback({}); });
    EXPECT_EQ(replaced.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    replaced.wait();
    writer.join();
}

TEST_F(LogTest, CallbackMayReplaceItselfAfterLoggingFromWithin)
{
    int calls = 0;
    Log::setCallback([&calls](LogLevel, const std::string &) {
        if (++calls == 1) {
            Log(LogLevel::Info) << "nested";
            Log::setCallback({}); // would wait for itself forever
        }
    });
    Log(LogLevel::Info) << "outer";
    Log(LogLevel::Info) << "after";
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(outputLines().size(), 3u);
}

TEST_F(LogTest, ThrowingCallbackDoesNotStopLaterLines)
{
    Log::setCallback([](LogLevel, const std::string &) { throw std::runtime_error("callback"); });
    Log(LogLevel::Info) << "one";
    Log(LogLevel::Info) << "two";
    Log::setLevel(LogLevel::Debug); // would block if the mutex were still held
    EXPECT_EQ(outputLines().size(), 2u);
}

TEST_F(LogTest, PrintfAppendsLongTextWhole)
{
    collect();
    const std::string longText(10000, 'a');
    Log(LogLevel::Info).printf("%s|%d", longText.c_str(), 7);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(longText + "|7"), std::string::npos);
}

TEST_F(LogTest, DumpWritesLowercaseHexWithTrailingBlank)
{
    collect();
    const unsigned char bytes[] = {0x0a, 0xff, 0x10};
    Log::dump(bytes, sizeof(bytes), "SOCKET x >> ", LogLevel::Info);
    Log::dump(bytes, 0, "EMPTY ", LogLevel::Info);
    Log::dump(bytes, sizeof(bytes), "dropped ", LogLevel::TraceLo);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 21), "SOCKET x >> 0a ff 10 ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "EMPTY ");
}

TEST(LogNames, LevelsAndSinksByName)
{
    std::istringstream in("Debug extra");
    LogLevel level{};
    in >> level;
    EXPECT_EQ(level, LogLevel::Debug);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, " extra");

    std::ostringstream out;
    out << LogLevel::Warning << ' ' << LogSink::File << ' ' << LogSink::None;
    EXPECT_EQ(out.str(), "Warning File None");
}

TEST(LogNames, UnknownNamesAndValuesRaise)
{
    const auto message = [](auto action) -> std::string {
        try {
            action();
        } catch (const common::OutOfRangeException &e) {
            return e.what();
        }
        return "no exception";
    };
    const auto endsWith = [](const std::string &text, const std::string &tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(message([] {
        std::istringstream in("debug");
        LogLevel level{};
        in >> level;
    }), "]: Unknown string: debug"));
    EXPECT_TRUE(endsWith(message([] {
        std::istringstream in("warning");
        LogLevel level{};
        in >> level;
    }), "]: Unknown string: warning"));
    EXPECT_TRUE(endsWith(message([] {
        std::istringstream in("");
        LogLevel level{};
        in >> level;
    }), "]: Unknown string: "));
    EXPECT_TRUE(endsWith(message([] {
        std::ostringstream out;
        out << static_cast<LogSink>(5);
    }), "]: Unknown item: 5"));
}

} // namespace
