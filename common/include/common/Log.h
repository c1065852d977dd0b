#pragma once
// The one logging facility of the system.
//
//   common::Log(common::LogLevel::Info) << "Connection started";
//   common::Log(common::LogLevel::Debug).printf("%d bytes", n);
//
// A temporary Log collects one line and writes it when it is destroyed, at the end of the
// statement. The line starts with the local time, the thread id and the level tag:
//   2024-Jan-05 14:03:07.123456 (04711) I  Connection started
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstddef>
#include <iosfwd>
#include <sstream>
#include <string>

namespace common {

enum class LogLevel : int {
    TraceLo = 0,
    Trace,
    TraceHi,
    DebugLo,
    Debug,
    DebugHi,
    Info,
    Notice,
    Warning,
    Error,
    Critical,
};

enum class LogSink : int {
    None = 0,
    Console = 1,
    File = 2,
};

/// Receives every written line (level, whole line without line end) after the log's
/// mutex is released, in the thread that logged.
using LogCallback = boost::function<void(LogLevel, const std::string &)>;

std::ostream &operator<<(std::ostream &os, LogLevel level);
std::istream &operator>>(std::istream &is, LogLevel &level);
std::ostream &operator<<(std::ostream &os, LogSink sink);
std::istream &operator>>(std::istream &is, LogSink &sink);

class Log {
public:
    explicit Log(LogLevel level);
    virtual ~Log();

    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    /// Appends printf-style formatted text, never truncated.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

    /// The line's stream; the first insertion goes through operator<< below.
    std::ostream &stream() { return text; }
    bool willWrite() const;

    static void setLevel(LogLevel level);
    static void setSink(LogSink sink, const boost::optional<std::string> &fileName);
    static void setCallback(const LogCallback &callback);
    static LogLevel getLevel();

    /// Writes one line showing the bytes in lowercase hexadecimal after the prefix.
    static void dump(const void *data, std::size_t length, const std::string &prefix,
                     LogLevel level);

    /// The four-character tag of a level (" U  " outside the known levels).
    static const char *levelTag(LogLevel level);

private:
    std::stringstream text;
    boost::posix_time::ptime time;
    LogLevel level;
};

/// First insertion into a temporary Log: tests the threshold once. Below it, the stream is
/// put into a failed state so that the rest of the statement formats nothing.
template <typename T>
std::ostream &operator<<(Log &&log, const T &value)
{
    std::ostream &os = log.stream();
    if (log.willWrite())
        os << value;
    else
        os.setstate(std::ios::failbit);
    return os;
}

} // namespace common
