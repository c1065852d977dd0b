#pragma once
// The one logging facility of the system.
//
//   common::Log(common::LogLevel::Info) << "Connection started";
//   common::Log(common::LogLevel::Debug).printf("%d bytes", n);
//
// A temporary Log collects one line and writes it when it is destroyed, at the end of the
// statement. The line starts with the local time, the thread id and the level tag:
//   2024-Jan-05 14:03:07.123456 (04711) I  Connection started
// A line below the threshold costs only the level test: its text is neither formatted nor
// stored, and its header is made only when the line is written.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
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

    /// Appends printf-style formatted text, never truncated; nothing below the threshold.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

    /// The line's stream, made on first use; the first insertion goes through operator<< below.
    std::ostream &stream();
    bool willWrite() const;

    static void setLevel(LogLevel level);
    static void setSink(LogSink sink, const boost::optional<std::string> &fileName);
    /// Hands every line written from now on to callback as well (none when empty). Returns once
    /// no other thread runs the callback it replaces, so what that one used may go then.
    static void setCallback(const LogCallback &callback);
    static LogLevel getLevel();

    /// Writes one line showing the bytes in lowercase hexadecimal after the prefix.
    static void dump(const void *data, std::size_t length, const std::string &prefix,
                     LogLevel level);

    /// The four-character tag of a level (" U  " outside the known levels).
    static const char *levelTag(LogLevel level);
    /// The start of a line: "YYYY-Mon-DD HH:MM:SS.ffffff (thread id, at least five digits)"
    /// and the level's tag.
    static std::string header(const boost::posix_time::ptime &time, std::uint32_t threadId,
                              LogLevel level);
    /// A stream that takes nothing: the rest of a statement whose line is dropped goes there.
    static std::ostream &discarded();

private:
    boost::optional<std::ostringstream> text;
    /// When the line was begun; not taken for a line begun below the threshold.
    boost::posix_time::ptime time;
    LogLevel level;
};

/// First insertion into a temporary Log: tests the threshold once. Below it, the rest of the
/// statement goes to a stream that formats nothing.
template <typename T>
std::ostream &operator<<(Log &&log, const T &value)
{
    if (!log.willWrite())
        return Log::discarded();
    std::ostream &os = log.stream();
    os << value;
    return os;
}

} // namespace common
