#pragma once
// Exceptions of the foundation library and the one way every throw site builds its text:
//   "[" file ":" line ":" function "]: " message
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace common {

/// Beside its text, an exception may carry the reason in plain words: the same every time for
/// the same cause (no counts, sizes, values or location), for lines that tell a user what went
/// wrong and for telling one cause from another (common::failureReason).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &text, std::string reason = {})
        : std::runtime_error(text), why(std::move(reason))
    {
    }
    /// Empty when the thrower gave none.
    const std::string &reason() const { return why; }

private:
    std::string why;
};

#define COMMON_DECLARE_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                                \
    public:                                                                   \
        explicit Name(const std::string &text, std::string reason = {})       \
            : Base(text, std::move(reason))                                   \
        {                                                                     \
        }                                                                     \
    }

COMMON_DECLARE_EXCEPTION(BadParameterException, Exception);

/// A failure to talk to a peer.
COMMON_DECLARE_EXCEPTION(CommunicationException, Exception);

#define COMMON_DECLARE_COMMUNICATION_EXCEPTION(Name) COMMON_DECLARE_EXCEPTION(Name, CommunicationException)

COMMON_DECLARE_COMMUNICATION_EXCEPTION(ConnectionException);
COMMON_DECLARE_COMMUNICATION_EXCEPTION(SendException);
COMMON_DECLARE_COMMUNICATION_EXCEPTION(ReceiveException);
COMMON_DECLARE_EXCEPTION(OutOfRangeException, Exception);
COMMON_DECLARE_EXCEPTION(VersionException, Exception);

namespace helpers {
COMMON_DECLARE_EXCEPTION(ProgressDetectorException, Exception);
}
namespace network {
COMMON_DECLARE_EXCEPTION(NetworkInterfacesException, Exception);
COMMON_DECLARE_EXCEPTION(SocketInfoException, Exception);
}
namespace utils {
COMMON_DECLARE_EXCEPTION(CryptoException, Exception);
COMMON_DECLARE_EXCEPTION(CurlException, Exception);
COMMON_DECLARE_EXCEPTION(FileDownloadException, Exception);
COMMON_DECLARE_EXCEPTION(ZipUnpackerException, Exception);

/// The device could not take a file or folder of an archive below the destination (full, over
/// its quota, failing or read-only): the text names it and the system's reason, systemError()
/// is the system's error number. A name the file system refuses is the archive's fault.
class ZipWriteException : public ZipUnpackerException {
public:
    ZipWriteException(const std::string &text, int systemError)
        : ZipUnpackerException(text), error(systemError)
    {
    }
    int systemError() const { return error; }

private:
    int error;
};

/// The extraction was stopped at the caller's request (ZipUnpacker::setStopFlag()).
COMMON_DECLARE_EXCEPTION(ZipUnpackStopped, ZipUnpackerException);
/// An entry's name would lead out of the destination (absolute, "..", a link on the way).
COMMON_DECLARE_EXCEPTION(ZipUnsafeEntry, ZipUnpackerException);
}

/// The location prefix "[file:line:function]: " that starts every exception text.
inline std::string exceptionLocation(const char *file, int line, const char *function)
{
    std::ostringstream os;
    os << '[' << file << ':' << line << ':' << function << "]: ";
    return os.str();
}

/// The text without its location prefix (a text without one as it is).
std::string withoutLocation(const std::string &text);

/// The text without the location prefixes in it: its own and those of the texts it quotes
/// ("caught error: [file:line:function]: ..."). A text without one stays as it is.
std::string withoutLocations(const std::string &text);

/// What went wrong in plain words: the reason of an exception that carries one, otherwise the
/// exception's text without its locations.
std::string failureReason(const std::exception &e);

/// Called in a catch block: failureReason() of the exception being handled ("unknown error"
/// for one that is no std::exception), the same text for the same cause.
std::string currentFailureReason();

} // namespace common

/// Throws ExceptionType with the location prefix and a message built by stream insertion:
///   COMMON_THROW(common::ConnectionException, "error getaddrinfo: " << rc);
#define COMMON_THROW(ExceptionType, message)                                               \
    do {                                                                                   \
        std::ostringstream common_throw_text_;                                             \
        common_throw_text_ << ::common::exceptionLocation(__FILE__, __LINE__,              \
                                                          __PRETTY_FUNCTION__)             \
                           << message;                                                     \
        throw ExceptionType(common_throw_text_.str());                                     \
    } while (false)

/// COMMON_THROW for an exception that carries its reason in plain words:
///   COMMON_THROW_BECAUSE(common::ConnectionException, "connection refused", host << ...);
#define COMMON_THROW_BECAUSE(ExceptionType, reason, message)                               \
    do {                                                                                   \
        std::ostringstream common_throw_text_;                                             \
        common_throw_text_ << ::common::exceptionLocation(__FILE__, __LINE__,              \
                                                          __PRETTY_FUNCTION__)             \
                           << message;                                                     \
        throw ExceptionType(common_throw_text_.str(), reason);                             \
    } while (false)
