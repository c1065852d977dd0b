#pragma once
// Helpers shared by the network tests: owned descriptors, loopback peers, a log capture,
// a stopwatch and the check of an exception's location prefix.
#include "common/Log.h"
#include "common/network/SocketInfo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

/// A descriptor closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(Fd &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(std::exchange(other.fd, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd; }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }

private:
    int fd;
};

/// The entries of a folder, those that start with '.' left out.
inline int entryCount(const char *folder)
{
    int count = 0;
    if (DIR *dir = ::opendir(folder)) {
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

/// The number of descriptors this process holds open.
inline int openDescriptorCount()
{
    return entryCount("/proc/self/fd") - 1; // the directory stream itself
}

/// The number of threads this process runs.
inline int threadCount()
{
    return entryCount("/proc/self/task");
}

/// A socket address for a numeric IPv4 or IPv6 address and a port.
inline sockaddr_storage socketAddress(const std::string &address, std::uint16_t port)
{
    sockaddr_storage storage = {};
    auto *ipv4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &ipv4->sin_addr) == 1) {
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, address.c_str(), &ipv6->sin6_addr) == 1) {
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
    }
    return storage;
}

inline socklen_t socketAddressLength(const sockaddr_storage &address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

/// The port a socket is bound to (0 when unbound).
inline std::uint16_t boundPort(int fd)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(address).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
}

/// The address and port a socket is bound to.
inline common::network::SocketInfo localAddress(int fd)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return common::network::getSocketInfo(address);
}

/// A socket of the given type bound to address:0; invalid when the address is not usable.
inline Fd boundSocket(int type, const std::string &address)
{
    const sockaddr_storage local = socketAddress(address, 0);
    Fd fd(::socket(local.ss_family, type, 0));
    if (fd.get() >= 0 &&
        ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&local), socketAddressLength(local)) != 0)
        fd.reset();
    return fd;
}

/// Whether fd becomes readable within timeoutMs.
inline bool readable(int fd, int timeoutMs)
{
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1;
}

/// Reads exactly size bytes (or up to what arrives before a pause of timeoutMs).
inline std::string readBytes(int fd, std::size_t size, int timeoutMs = 1000)
{
    std::string data;
    char buffer[4096];
    while (data.size() < size && readable(fd, timeoutMs)) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), size - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

/// A TCP listener on a loopback address and a port of the system's choice.
class TcpListener {
public:
    explicit TcpListener(const std::string &address = "127.0.0.1", int backlog = 8)
        : fd(boundSocket(SOCK_STREAM, address))
    {
        if (fd.get() >= 0 && ::listen(fd.get(), backlog) != 0)
            fd.reset();
    }
    bool valid() const { return fd.get() >= 0; }
    int get() const { return fd.get(); }
    std::string port() const { return std::to_string(boundPort(fd.get())); }
    /// The next connection, waiting up to a second for it.
    Fd accept() const { return readable(fd.get(), 1000) ? Fd(::accept(fd.get(), nullptr, nullptr)) : Fd(); }

private:
    Fd fd;
};

/// Milliseconds since construction.
class Stopwatch {
public:
    long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

/// Lets every line through to a callback for the lifetime of the object, then puts the
/// log back to its start-up settings.
class LogCapture {
public:
    LogCapture()
    {
        common::Log::setLevel(common::LogLevel::TraceLo);
        common::Log::setSink(common::LogSink::None, boost::none);
        common::Log::setCallback([this](common::LogLevel, const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex);
            captured.push_back(line);
        });
    }
    ~LogCapture()
    {
        common::Log::setCallback({});
        common::Log::setSink(common::LogSink::Console, boost::none);
        common::Log::setLevel(common::LogLevel::Trace);
    }
    /// What follows the prefix in every captured line that contains it, in order.
    std::vector<std::string> after(const std::string &prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (const std::string &line : captured) {
            const auto at = line.find(prefix);
            if (at != std::string::npos)
                found.push_back(line.substr(at + prefix.size()));
        }
        return found;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};

/// The bytes as Log::dump writes them: two lowercase hex digits and a blank each.
inline std::string hexDump(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0f];
        text += ' ';
    }
    return text;
}

/// Runs f, which must throw E, checks that the text starts with the location prefix
/// "[<path ending in sourceFile>:<line>:<function>]: " and returns the message after it.
template <typename E, typename F>
std::string thrownMessage(F &&f, const std::string &sourceFile)
{
    try {
        f();
    } catch (const E &e) {
        const std::string text = e.what();
        const std::string file = std::regex_replace(sourceFile, std::regex("\\."), "\\.");
        const std::regex prefix("^\\[[^\\]]*" + file + ":[0-9]+:[^\\]]+\\]: ");
        std::smatch match;
        if (!std::regex_search(text, match, prefix)) {
            ADD_FAILURE() << "no location prefix naming " << sourceFile << " in: " << text;
            return text;
        }
        return match.suffix();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception type: " << e.what();
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

inline bool startsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace nettest
