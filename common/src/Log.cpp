#include "common/Log.h"

#include "common/helpers/Helpers.h"
#include "common/helpers/NameTable.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace common {

namespace {

const std::pair<LogLevel, const char *> levelNames[] = {
    {LogLevel::TraceLo, "TraceLo"}, {LogLevel::Trace, "Trace"},     {LogLevel::TraceHi, "TraceHi"},
    {LogLevel::DebugLo, "DebugLo"}, {LogLevel::Debug, "Debug"},     {LogLevel::DebugHi, "DebugHi"},
    {LogLevel::Info, "Info"},       {LogLevel::Notice, "Notice"},   {LogLevel::Warning, "Warning"},
    {LogLevel::Error, "Error"},     {LogLevel::Critical, "Critical"},
};

const std::pair<LogSink, const char *> sinkNames[] = {
    {LogSink::File, "File"},
    {LogSink::None, "None"},
    {LogSink::Console, "Console"},
};

const char *const levelTags[] = {" TL ", " T  ", " TH ", " DL ", " D  ", " DH ",
                                 " I  ", " N  ", " W  ", " E  ", " C  "};

// Process-wide settings. The threshold is also read without the mutex.
boost::mutex &logMutex()
{
    static boost::mutex mutex;
    return mutex;
}
std::atomic<int> threshold{static_cast<int>(LogLevel::Trace)};
LogSink sink = LogSink::Console;
boost::optional<std::string> &logFileName()
{
    static boost::optional<std::string> name;
    return name;
}
// The callback is shared with the lines that are calling it outside the mutex; setCallback()
// waits on callbackDone until none of them holds the one it replaced, so whatever a callback
// captures may go once setCallback() returns.
std::shared_ptr<const LogCallback> &logCallback()
{
    static std::shared_ptr<const LogCallback> callback;
    return callback;
}
boost::condition_variable &callbackDone()
{
    static boost::condition_variable done;
    return done;
}
// Set while this thread runs the callback, which may replace itself without waiting for itself.
thread_local bool insideCallback = false;

// Runs the callback taken under the mutex, then lets go of it under the mutex again, so that
// a waiting setCallback() sees the moment it is no longer in use.
void callOutsideTheMutex(std::shared_ptr<const LogCallback> &callback, LogLevel level,
                         const std::string &line)
{
    const bool outer = std::exchange(insideCallback, true);
    try {
        (*callback)(level, line);
    } catch (...) {
        // a callback that throws loses its line, like any other sink
    }
    insideCallback = outer;
    boost::mutex::scoped_lock lock(logMutex());
    callback.reset();
    callbackDone().notify_all();
}

// The id asks the system once per thread.
std::uint32_t threadId()
{
    static thread_local const std::uint32_t id = helpers::getThreadId();
    return id;
}

} // namespace

std::ostream &operator<<(std::ostream &os, LogLevel level)
{
    return helpers::writeNameItem(os, levelNames, level);
}
std::istream &operator>>(std::istream &is, LogLevel &level)
{
    return helpers::readNameItem(is, levelNames, level);
}
std::ostream &operator<<(std::ostream &os, LogSink value)
{
    return helpers::writeNameItem(os, sinkNames, value);
}
std::istream &operator>>(std::istream &is, LogSink &value)
{
    return helpers::readNameItem(is, sinkNames, value);
}

const char *Log::levelTag(LogLevel level)
{
    const int index = static_cast<int>(level);
    if (index < 0 || index > static_cast<int>(LogLevel::Critical))
        return " U  ";
    return levelTags[index];
}

std::string Log::header(const boost::posix_time::ptime &time, std::uint32_t threadId,
                        LogLevel level)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const boost::gregorian::date day = time.date();
    const boost::posix_time::time_duration clock = time.time_of_day();
    const long long microseconds =
        clock.fractional_seconds() * 1000000LL / boost::posix_time::time_duration::ticks_per_second();
    char buffer[64];
    const int length = std::snprintf(
        buffer, sizeof(buffer), "%04d-%s-%02d %02d:%02d:%02d.%06lld (%05u)%s",
        static_cast<int>(day.year()), months[day.month() - 1], static_cast<int>(day.day()),
        static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
        static_cast<int>(clock.seconds()), microseconds, threadId, levelTag(level));
    return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

std::ostream &Log::discarded()
{
    // Without a buffer the stream is bad from the start, so every insertion returns at once.
    static thread_local std::ostream nowhere(nullptr);
    return nowhere;
}

Log::Log(LogLevel level)
    : level(level)
{
    if (willWrite())
        time = boost::posix_time::microsec_clock::local_time();
}

std::ostream &Log::stream()
{
    if (!text)
        text.emplace();
    return *text;
}

Log::~Log()
{
    try {
        std::shared_ptr<const LogCallback> callback;
        std::string line;
        {
            boost::mutex::scoped_lock lock(logMutex());
            if (static_cast<int>(level) < threshold.load())
                return;
            if (sink == LogSink::None && !logCallback())
                return;
            // A line begun below a threshold that has dropped since takes its time now.
            if (time.is_special())
                time = boost::posix_time::microsec_clock::local_time();
            line = header(time, threadId(), level);
            if (text)
                line += text->str();
            if (sink == LogSink::Console) {
                std::cout << line << '\n' << std::flush;
            } else if (sink == LogSink::File && logFileName()) {
                std::ofstream file(*logFileName(), std::ios::app);
                file << line << '\n' << std::flush;
            }
            callback = logCallback();
        }
        if (callback)
            callOutsideTheMutex(callback, level, line);
    } catch (...) {
        // A line that cannot be written is lost; logging never throws.
    }
}


bool Log::willWrite() const
{
    return static_cast<int>(level) >= threshold.load();
}

void Log::printf(const char *format, ...)
{
    if (!willWrite())
        return;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        if (std::vsnprintf(buffer.data(), buffer.size(), format, args) == length)
            stream().write(buffer.data(), length);
    }
    va_end(args);
}

void Log::setLevel(LogLevel level)
{
    boost::mutex::scoped_lock lock(logMutex());
    threshold.store(static_cast<int>(level));
}

void Log::setSink(LogSink newSink, const boost::optional<std::string> &fileName)
{
    boost::mutex::scoped_lock lock(logMutex());
    sink = newSink;
    logFileName() = fileName;
}

void Log::setCallback(const LogCallback &callback)
{
    std::shared_ptr<const LogCallback> replaced;
    boost::mutex::scoped_lock lock(logMutex());
    replaced = std::exchange(logCallback(),
                             callback ? std::make_shared<const LogCallback>(callback) : nullptr);
    // Other threads may be inside the replaced callback right now: wait until they are out.
    if (!insideCallback)
        callbackDone().wait(lock, [&] { return !replaced || replaced.use_count() == 1; });
}

LogLevel Log::getLevel()
{
    return static_cast<LogLevel>(threshold.load());
}

void Log::dump(const void *data, std::size_t length, const std::string &prefix, LogLevel level)
{
    if (static_cast<int>(level) < threshold.load())
        return;
    static const char digits[] = "0123456789abcdef";
    std::string hex = prefix;
    hex.reserve(prefix.size() + 3 * length);
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
        hex += ' ';
    }
    Log(level).stream() << hex;
}

} // namespace common
