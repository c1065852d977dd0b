#pragma once
// Text that comes from outside (a document's values and names, a peer's reply, a URL, an HTTP
// reason, a parser's words about what it met) goes into a reason, a page text or a log line
// only through shownText(), where that line is made:
//
//   refuse(PROBLEM_WRONG_VERSION, "wrong version: " + shownText(version));
//
// It keeps at most shownTextLength characters and ends a longer text with "…", so a megabyte
// value costs a message no more than a short one; control characters, line breaks and bytes
// that are not UTF-8 are shown as escapes, so one value cannot forge a second log line or
// carry a terminal's escape sequences. Its cost is bounded by what it keeps, not by the text.
#include <cstddef>
#include <string>
#include <string_view>

namespace common::helpers {

/// The most characters a message keeps of one outside text, its escapes included.
constexpr std::size_t shownTextLength = 200;

/// text (UTF-8, or whatever bytes a peer sent) as a message may carry it: at most maxChars
/// characters, "…" in place of the rest; "\n", "\r", "\t", "\xHH" (a control character or a
/// byte that is not UTF-8) and "\u{HHHH}" (a Unicode line separator or direction override)
/// in place of what they stand for.
std::string shownText(std::string_view text, std::size_t maxChars = shownTextLength);

} // namespace common::helpers
