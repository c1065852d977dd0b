#include "common/helpers/OutsideText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace common::helpers {

namespace {

constexpr char ellipsis[] = "\xE2\x80\xA6"; // U+2026

/// The code point that starts text at at and its length in bytes; length 0 when the bytes there
/// are not UTF-8 (a stray continuation, an overlong form, a surrogate, beyond U+10FFFF, cut).
struct CodePoint {
    std::uint32_t value = 0;
    std::size_t length = 0;
};

CodePoint decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return {};
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return {value, length};
}

/// Shown as an escape: C0 and C1 controls, DEL, the Unicode line and paragraph separators and
/// the direction overrides and isolates, which would reorder the rest of the line.
bool escaped(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escapeOf(std::uint32_t c)
{
    switch (c) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    char text[16];
    if (c < 0x100)
        std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(c));
    else
        std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(c));
    return text;
}

} // namespace

std::string shownText(std::string_view text, std::size_t maxChars)
{
    std::string shown;
    shown.reserve(std::min(text.size(), maxChars) + 8);
    std::size_t chars = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const CodePoint point = decode(text, at);
        std::string escape;
        std::size_t width = 1;
        if (point.length == 0) {
            escape = escapeOf(static_cast<unsigned char>(text[at]));
            width = escape.size();
        } else if (escaped(point.value)) {
            escape = escapeOf(point.value);
            width = escape.size();
        }
        if (chars + width > maxChars)
            break;
        if (!escape.empty())
            shown += escape;
        else
            shown.append(text.substr(at, point.length));
        chars += width;
        at += point.length == 0 ? 1 : point.length;
    }
    if (at < text.size())
        shown += ellipsis;
    return shown;
}

} // namespace common::helpers
