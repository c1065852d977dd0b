/*
 * Downloads one http or https URL with libcurl and hands each body chunk to the data callback and
 * the transfer counts to the optional progress callback. download builds an easy handle whose
 * callbacks share a Transfer on its stack, and perform drives it through a multi handle in waits
 * of at most 20 ms so that the progress callback can end it promptly. An exception thrown by
 * either callback is stored in the Transfer and rethrown once perform returns; a redirect is
 * refused and HTTP errors fail. The other functions remove user information from a URL or from
 * text that holds URLs, so that messages never show credentials.
 */
#include "common/utils/FileDownloader.h"

#include "common/Exception.h"
#include "common/helpers/OutsideText.h"
#include "common/utils/Curl.h"

#include <curl/curl.h>

#include <cctype>
#include <exception>
#include <limits>
#include <memory>

namespace common::utils {

namespace {

// What libcurl's callbacks of one transfer work with.
struct Transfer {
    // Lets onWrite read the response status when the first chunk arrives.
    CURL *handle;
    // References to the FileDownloader's members; the Transfer lives only during download, so they
    // outlive it.
    const FileDownloadDataCallback &data;
    const FileDownloadProgressCallback &progress;
    // Set at the first chunk: the answer is a redirect, whose body is dropped.
    bool statusChecked = false;
    bool redirected = false;
    // An exception thrown by a callback, carried past libcurl's C frames.
    std::exception_ptr error;
};

// Any 3xx status counts, 304 included.
bool isRedirect(long status)
{
    return status >= 300 && status < 400;
}

// Zero when no response code was received or the query fails, since status starts at 0.
long responseStatus(CURL *handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// For 302 with a Location it gives "HTTP status 302 redirects to <shown URL>, redirects are not
// followed"; without one the middle part is left out.
std::string redirectText(CURL *handle, long status)
{
    std::string text = "HTTP status " + std::to_string(status);
    const char *location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
        text = text + " redirects to " + shownUrl(location);
    return text + ", redirects are not followed";
}

// libcurl's write callback.
std::size_t onWrite(char *data, std::size_t size, std::size_t count, void *user)
{
    // user is the Transfer that download set as CURLOPT_WRITEDATA.
    auto &transfer = *static_cast<Transfer *>(user);
    if (size == 0 || count == 0 || data == nullptr)
        return std::numeric_limits<std::size_t>::max();
    // The body of a redirect is never content. It is read to its end, unseen, so that
    // libcurl can tell where the redirect points.
    if (!transfer.statusChecked) {
        transfer.statusChecked = true;
        // The headers are complete before any body chunk arrives, so the status read here is
        // final.
        transfer.redirected = isRedirect(responseStatus(transfer.handle));
    }
    if (transfer.redirected)
        return size * count;
    try {
        // The callback's count goes back to libcurl: anything other than size * count ends the
        // transfer with a write error.
        return transfer.data(data, size * count);
    } catch (...) {
        transfer.error = std::current_exception();
        // Returning 0 aborts the transfer; download rethrows the stored exception in place of
        // libcurl's error.
        return 0;
    }
}

/// Bytes asked for per receive.
constexpr long receiveBufferSize = 512L * 1024L;

// libcurl's transfer-information callback: nonzero aborts the transfer.
int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto &transfer = *static_cast<Transfer *>(user);
    try {
        // True keeps the transfer going; false returns 1, which libcurl reports as aborted by the
        // callback.
        return transfer.progress(total, now) ? 0 : 1;
    } catch (...) {
        transfer.error = std::current_exception();
        return 1;
    }
}

/// The longest wait for the transfer's sockets: libcurl calls the progress callback after each
/// one, so an abort that the callback decides on (its owner stopping, say) ends the transfer
/// within this time even while the peer sends nothing. curl_easy_perform waits up to a second.
constexpr int progressWaitMs = 20;

struct MultiRelease {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

/// Runs the transfer of handle to its end as curl_easy_perform does, with short waits.
CURLcode perform(CURL *handle)
{
    // A fresh multi handle for each transfer, released by MultiRelease at every exit.
    const std::unique_ptr<CURLM, MultiRelease> multi(curl_multi_init());
    if (!multi)
        COMMON_THROW(FileDownloadException, "cannot initialize a curl multi context");
    CURLMcode code = curl_multi_add_handle(multi.get(), handle);
    // Alternates perform and a poll of at most progressWaitMs until nothing is running or a multi
    // call fails.
    for (int running = 1; code == CURLM_OK;) {
        code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK || running == 0)
            break;
        code = curl_multi_poll(multi.get(), nullptr, 0, progressWaitMs, nullptr);
    }
    // Stays CURLE_OK when no DONE message names handle; a multi failure is then thrown below
    // instead.
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (const CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;
    }
    // Detaches the easy handle before the multi handle is cleaned up, on the throwing path as
    // well.
    curl_multi_remove_handle(multi.get(), handle);
    if (code != CURLM_OK)
        COMMON_THROW(FileDownloadException, "curl multi interface failed: " << curl_multi_strerror(code));
    return result;
}

struct UrlRelease {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

} // namespace

std::string urlWithoutUserInfo(const std::string &url)
{
    const std::unique_ptr<CURLU, UrlRelease> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return url.find('@') == std::string::npos ? url : "(a URL that does not parse)";
    bool hadUserInfo = false;
    // The user name, the password and the login options are all removed.
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
        char *value = nullptr;
        if (curl_url_get(parsed.get(), part, &value, 0) == CURLUE_OK) {
            hadUserInfo = true;
            curl_free(value);
            // Setting a part to nullptr clears it.
            curl_url_set(parsed.get(), part, nullptr, 0);
        }
    }
    // A URL without user information stays as it was written: libcurl's text of it may differ.
    if (!hadUserInfo)
        return url;
    char *shown = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &shown, 0) != CURLUE_OK)
        return "(a URL that does not parse)";
    std::string result(shown);
    curl_free(shown);
    return result;
}

// The callback hands Deadline only the bytes added since its last call: now going 1000 then 2500
// reports 1000 and then 1500, and a count that does not grow reports nothing. deadline is captured
// by reference and must outlive the callback; url is copied.
FileDownloadProgressCallback progressWithin(Deadline &deadline, const std::string &url)
{
    return [&deadline, url, counted = 0LL](long long, long long now) mutable {
        if (now > counted) {
            deadline.progressed(static_cast<std::size_t>(now - counted));
            counted = now;
        }
        // Each state other than Running throws; onProgress stores the exception and download
        // rethrows it.
        switch (deadline.state()) {
        case Deadline::State::Running:
            return true;
        case Deadline::State::Stopped:
            COMMON_THROW(FileDownloadException, "the download of " << urlWithoutUserInfo(url) << " was stopped");
        case Deadline::State::Stalled:
            COMMON_THROW(FileDownloadException, "the download of " << urlWithoutUserInfo(url) << " stalled: fewer than "
                                                    << deadline.needed() << " bytes in "
                                                    << deadline.window().count() << " ms");
        // Over, and any state not listed, reaches the throw after the switch.
        case Deadline::State::Over:
            break;
        }
        COMMON_THROW(FileDownloadException, "the download of " << urlWithoutUserInfo(url) << " did not end within "
                                                << deadline.limit().count() << " ms");
    };
}

// Replaces each occurrence of url in text with its stripped form; text is returned unchanged when
// url is empty or has no user information.
std::string withoutUserInfoOf(const std::string &url, std::string text)
{
    const std::string shown = urlWithoutUserInfo(url);
    if (url.empty() || shown == url)
        return text;
    // The search resumes after the inserted text, which is never scanned again.
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size()))
        text.replace(at, url.size(), shown);
    return text;
}

// Strips the user information, then passes the URL through shownText for display.
std::string shownUrl(const std::string &url)
{
    return helpers::shownText(urlWithoutUserInfo(url));
}

std::vector<std::pair<std::size_t, std::size_t>> userInfoRanges(std::string_view text)
{
    const auto isSchemeCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    const auto endsAuthority = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '|' || c == ';' ||
               c == ')';
    };
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
        // A "://" at the start or after any other character starts no URL.
        if (at == 0 || !isSchemeCharacter(text[at - 1]))
            continue;
        const std::size_t begin = at + 3;
        std::size_t lastAt = std::string_view::npos;
        std::size_t i = begin;
        while (i < text.size()) {
            // A backslash and the character after it are skipped, so an escaped delimiter does not
            // end the authority.
            if (text[i] == '\\' && i + 1 < text.size()) {
                i += 2;
                continue;
            }
            if (endsAuthority(text[i]))
                break;
            if (text[i] == '@')
                lastAt = i;
            ++i;
        }
        if (lastAt != std::string_view::npos)
            ranges.emplace_back(begin, lastAt + 1);
        // The next find starts at i, the end of this authority, since it adds 3 to at.
        at = i > 3 ? i - 3 : at;
    }
    return ranges;
}

std::string textWithoutUserInfo(std::string_view text)
{
    std::string shown;
    std::size_t copied = 0;
    for (const auto &[begin, end] : userInfoRanges(text)) {
        shown.append(text.substr(copied, begin - copied));
        copied = end;
    }
    shown.append(text.substr(copied));
    return shown;
}

// An empty url or data callback throws. The progress callback may be empty, and a connectTimeout
// of 0 keeps libcurl's default.
FileDownloader::FileDownloader(const std::string &url, FileDownloadDataCallback dataCallback,
                               FileDownloadProgressCallback progressCallback,
                               std::uint32_t connectTimeout)
    : url(url)
    , connectTimeout(connectTimeout)
    , dataCallback(std::move(dataCallback))
    , progressCallback(std::move(progressCallback))
{
    if (this->url.empty())
        COMMON_THROW(FileDownloadException, "url can not be empty");
    if (!this->dataCallback)
        COMMON_THROW(FileDownloadException, "data callback can not be empty");
}

// Sets one option of the easy handle; the option's name goes into the error text.
#define FILE_DOWNLOADER_SET_OPTION(handle, option, value)                                          \
    do {                                                                                           \
        const CURLcode setResult = curl_easy_setopt(handle, option, value);                        \
        if (setResult != CURLE_OK)                                                                 \
            COMMON_THROW(FileDownloadException,                                                    \
                         "curl_easy_setopt(" #option ") failed: " << curlCodeText(setResult));      \
    } while (false)

void FileDownloader::download()
{
    // The shared_ptr calls curl_easy_cleanup on every exit, thrown ones included.
    const std::shared_ptr<CURL> context(curl_easy_init(), curl_easy_cleanup);
    if (!context)
        COMMON_THROW(FileDownloadException, "can initialize curl context");
    CURL *const handle = context.get();
    Transfer transfer{handle, dataCallback, progressCallback, false, false, {}};

    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_URL, url.c_str());
    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A status of 400 or above ends the transfer with CURLE_HTTP_RETURNED_ERROR.
    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_FAILONERROR, 1L);
    if (connectTimeout != 0)
        FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    // libcurl's default of 16 KiB per receive cannot keep up with a fast server on a fast link.
    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_BUFFERSIZE, receiveBufferSize);
    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_WRITEDATA, &transfer);
    FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &onWrite);
    // Without a progress callback libcurl keeps its progress meter off, and nothing can abort a
    // stalled transfer.
    if (progressCallback) {
        FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_XFERINFODATA, &transfer);
        FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        FILE_DOWNLOADER_SET_OPTION(handle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = perform(handle);
    // A callback's exception comes first; the libcurl result would only say that the transfer was
    // aborted.
    if (transfer.error)
        std::rethrow_exception(transfer.error);
    const long status = responseStatus(handle);
    // The reason, in plain words, is the same at every try of the same fault.
    if (isRedirect(status)) {
        const std::string why = redirectText(handle, status);
        COMMON_THROW_BECAUSE(FileDownloadException, why,
                             "an error occurred: (" << why << ") during processing url: " << shownUrl(url));
    }
    if (result != CURLE_OK) {
        const std::string text = curlCodeText(result);
        // For CURLE_HTTP_RETURNED_ERROR with status 404 the reason is libcurl's text plus " (HTTP
        // 404)"; the reason leaves out the URL.
        COMMON_THROW_BECAUSE(FileDownloadException,
                             result == CURLE_HTTP_RETURNED_ERROR && status > 0
                                 ? text + " (HTTP " + std::to_string(status) + ")"
                                 : text,
                             "an error occurred: (" << text << ") during processing url: " << shownUrl(url));
    }
}

#undef FILE_DOWNLOADER_SET_OPTION

} // namespace common::utils
