/*
 * Reads host, process and thread identity and errno text from the system, and turns passwords into
 * a stored form and back. The stored form is the text padded with NULs to a multiple of 3, XORed
 * with scrambleByte and then Base64 encoded.
 */
#include "common/helpers/Helpers.h"

#include "common/utils/Crypto.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace common::helpers {

namespace {
// Stored profiles depend on this value: never change it.
constexpr unsigned char scrambleByte = 0x5c;

// strerror_r comes in two flavours; both overloads leave the text in the buffer or
// report failure.
[[maybe_unused]] bool errorText(int result, const char *) { return result == 0; }
// The GNU strerror_r may return a static string rather than fill buffer, so that string is copied
// in, cut at 255 bytes.
[[maybe_unused]] bool errorText(const char *text, char *buffer)
{
    if (text == nullptr)
        return false;
    if (text != buffer) {
        std::strncpy(buffer, text, 255);
        buffer[255] = '\0';
    }
    return true;
}
} // namespace

std::string getHostName()
{
    char name[65] = {};
    // A name that fills all 65 bytes without a NUL is treated as a failure.
    if (::gethostname(name, sizeof(name)) != 0)
        return {};
    if (std::memchr(name, '\0', sizeof(name)) == nullptr)
        return {};
    return name;
}

int getProcessId()
{
    return static_cast<int>(::getpid());
}

std::uint32_t getThreadId()
{
    // The kernel's thread id of the caller, cut to its low 32 bits.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(::syscall(SYS_gettid)) & 0xffffffffu);
}

std::string getErrnoText(int errorNumber)
{
    char buffer[256] = {};
    std::string result = "[" + std::to_string(errorNumber) + "] ";
    if (errorText(::strerror_r(errorNumber, buffer, sizeof(buffer)), buffer))
        result += buffer;
    return result;
}

std::string scramblePassword(const std::string &text)
{
    std::string copy = text;
    // Padding to a multiple of 3 leaves the Base64 text without '=' padding: 4 bytes grow to 6.
    copy.resize((copy.size() + 2) / 3 * 3, '\0');
    for (char &c : copy)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ scrambleByte);
    return common::utils::cryptoBase64Encode(copy.data(), copy.size());
}

std::string unscramblePassword(const std::string &stored)
{
    std::vector<char> buffer(common::utils::cryptoBase64DecodedSize(stored), '\0');
    if (!stored.empty())
        common::utils::cryptoBase64Decode(stored, buffer.data(), buffer.size());
    for (char &c : buffer)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ scrambleByte);
    // The text ends at its first NUL, so the padding is dropped, and so is anything after a NUL in
    // the password itself.
    return std::string(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0') - buffer.begin());
}

} // namespace common::helpers
