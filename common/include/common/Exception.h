#pragma once
// Exceptions of the foundation library and the one way every throw site builds its text:
//   "[" file ":" line ":" function "]: " message
#include <sstream>
#include <stdexcept>
#include <string>

namespace common {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &text) : std::runtime_error(text) {}
};

#define COMMON_DECLARE_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                                \
    public:                                                                   \
        explicit Name(const std::string &text) : Base(text) {}                \
    }

COMMON_DECLARE_EXCEPTION(BadParameterException, Exception);
COMMON_DECLARE_EXCEPTION(CommunicationException, Exception);
COMMON_DECLARE_EXCEPTION(ConnectionException, CommunicationException);
COMMON_DECLARE_EXCEPTION(SendException, CommunicationException);
COMMON_DECLARE_EXCEPTION(ReceiveException, CommunicationException);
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

/// A file of an archive could not be written below the destination (a full disk, say): the
/// text names the file and the system's reason, systemError() is the system's error number.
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
}

/// The location prefix "[file:line:function]: " that starts every exception text.
inline std::string exceptionLocation(const char *file, int line, const char *function)
{
    std::ostringstream os;
    os << '[' << file << ':' << line << ':' << function << "]: ";
    return os.str();
}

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
