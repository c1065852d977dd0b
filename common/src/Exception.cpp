/*
 * Removes the "[file:line:...]: " location prefixes from exception texts so that reasons read as
 * plain words. failureReason prefers an Exception's own non-empty reason and otherwise falls back
 * on what() with its locations removed.
 */
#include "common/Exception.h"

#include <cctype>

namespace common {

namespace {

/// Where the location prefix that starts at text[at] ('[') ends (after its "]: "), or npos when
/// none starts there: "[" a file name with a dot and no blank, ":" digits ":" ... "]: ".
std::size_t locationEnd(const std::string &text, std::size_t at)
{
    // "[Foo.cpp:42:run]: boom" gives fileEnd 8; the digits stop at the ':' at 11, and the result
    // is 18, where "boom" starts.
    const std::size_t fileEnd = text.find(':', at + 1);
    if (fileEnd == std::string::npos || fileEnd == at + 1)
        return std::string::npos;
    bool dot = false;
    for (std::size_t i = at + 1; i < fileEnd; ++i) {
        if (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '[' || text[i] == ']')
            return std::string::npos;
        dot = dot || text[i] == '.';
    }
    std::size_t digits = fileEnd + 1;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (!dot || digits == fileEnd + 1 || digits >= text.size() || text[digits] != ':')
        return std::string::npos;
    const std::size_t end = text.find("]: ", digits);
    return end == std::string::npos ? end : end + 3;
}

} // namespace

std::string withoutLocation(const std::string &text)
{
    // Only a prefix at the very start is removed, and anything from '[' to the first "]: " counts
    // as one.
    if (text.empty() || text.front() != '[')
        return text;
    const std::size_t end = text.find("]: ");
    return end == std::string::npos ? text : text.substr(end + 3);
}

std::string withoutLocations(const std::string &text)
{
    std::string plain;
    std::size_t copied = 0;
    for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        const std::size_t end = locationEnd(text, at);
        if (end == std::string::npos)
            continue;
        plain.append(text, copied, at - copied);
        copied = end;
        // The search resumes at end, so a prefix that directly follows another is removed too.
        at = end - 1;
    }
    // With no prefix found, the text is returned unchanged.
    if (copied == 0)
        return text;
    plain.append(text, copied, std::string::npos);
    return plain;
}

std::string failureReason(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e); own != nullptr && !own->reason().empty())
        return own->reason();
    return withoutLocations(e.what());
}

std::string currentFailureReason()
{
    // This rethrows the exception being handled, so it must be called inside a catch block; an
    // exception that is not a std::exception gives "unknown error".
    try {
        throw;
    } catch (const std::exception &e) {
        return failureReason(e);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace common
