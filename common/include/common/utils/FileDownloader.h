#pragma once
// One-shot download of a URL over HTTP or HTTPS into a data callback.
//
//   std::string body;
//   common::utils::FileDownloader downloader(
//       url, [&](const void *data, size_t size) { body.append(static_cast<const char *>(data), size); return size; },
//       {}, 5);
//   downloader.download();  // throws FileDownloadException when the transfer fails
//
// Only http and https URLs are fetched, TLS peers are verified, and a redirect (any 3xx
// answer) is not followed: it fails the download, naming where it points. Error texts show
// URLs without their user information (a password in a URL never reaches a log).
#include "common/Deadline.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common::utils {

/// Receives each chunk of the body; returns the number of bytes consumed. Anything other
/// than `size` aborts the transfer.
using FileDownloadDataCallback = std::function<std::size_t(const void *data, std::size_t size)>;
/// Receives the size of the body (0 while unknown) and the bytes received so far; returns
/// false to abort the transfer.
using FileDownloadProgressCallback = std::function<bool(long long total, long long now)>;

/// The stall rule of an exchange (common::Deadline::forExchange) for a transfer: a progress
/// callback that counts the bytes received as the deadline's progress and ends the transfer
/// once the deadline has ended, throwing FileDownloadException that names url (as
/// urlWithoutUserInfo shows it) and says why in plain words: a window with fewer bytes than it
/// needs ("stalled"), the cap, or a stop. A body that keeps coming is read however long it
/// takes. deadline must outlive the transfer.
FileDownloadProgressCallback progressWithin(Deadline &deadline, const std::string &url);

/// url as a log line or an error text may show it: without the user name, password and login
/// options that libcurl reads from it. A URL that libcurl cannot read is shown as it is only
/// when it holds no '@'.
std::string urlWithoutUserInfo(const std::string &url);
/// text with every occurrence of url in it shown as urlWithoutUserInfo() shows it.
std::string withoutUserInfoOf(const std::string &url, std::string text);
/// url as a log line, an error text or a page shows it: urlWithoutUserInfo(), then cut by
/// common::helpers::shownText(). Every URL that is logged or shown goes through it.
std::string shownUrl(const std::string &url);
/// Where user information stands in the URLs that text holds (each "scheme://" followed by an
/// authority with an '@'): [begin, end) ranges of the bytes up to and including the authority's
/// last '@', in ascending order. A backslash escapes the character after it (the protocol
/// text's escapes), and the authority ends at a '/', '?', '#', blank, control character, '|',
/// or an unescaped ';' or ')'. It hides at least what libcurl would read as user information.
std::vector<std::pair<std::size_t, std::size_t>> userInfoRanges(std::string_view text);
/// text with the user information of every URL in it (userInfoRanges()) left out.
std::string textWithoutUserInfo(std::string_view text);

class FileDownloader {
public:
    /// Throws FileDownloadException for an empty URL or an empty data callback; the
    /// progress callback may be empty. A connectTimeout of 0 keeps libcurl's default.
    FileDownloader(const std::string &url, FileDownloadDataCallback dataCallback,
                   FileDownloadProgressCallback progressCallback, std::uint32_t connectTimeout);

    /// Performs the whole transfer in the calling thread; returns when it has succeeded and
    /// throws FileDownloadException when it has not. An exception thrown by a callback
    /// ends the transfer and propagates out of download as it was thrown. Each call is a
    /// transfer of its own.
    void download();

private:
    std::string url;
    std::uint32_t connectTimeout;
    FileDownloadDataCallback dataCallback;
    FileDownloadProgressCallback progressCallback;
};

} // namespace common::utils
