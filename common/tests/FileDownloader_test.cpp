/*
 * Exercises FileDownloader against local HTTP servers started by TestSupport: one serves files
 * from a scratch directory, the other gives scripted faults such as resets, stalls, redirects and
 * slow drips. libcurl is set up once for the whole program through a global gtest environment.
 * Each test builds a downloader from a URL, a data callback, an optional progress callback and a
 * connect time-out. It then calls download() and checks the bytes delivered, the progress reports
 * and the exact error text. That text must name the URL without user info. Helper sockets provide
 * a refused port and a listener that never accepts, for connect failures.
 */
#include "common/utils/FileDownloader.h"

#include "TestSupport.h"
#include "common/Exception.h"
#include "common/helpers/ProgressDetector.h"
#include "common/utils/Curl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using common::utils::FileDownloader;
using common::utils::FileDownloadException;
using testing::HasSubstr;
using testing::StartsWith;
using namespace testsupport;

namespace {

// libcurl is initialised once for the whole test program, as main does for the client.
class CurlEnvironment : public testing::Environment {
public:
    // The Curl guard lives from before the first test to after the last, so every downloader runs
    // inside it.
    void SetUp() override { guard = std::make_unique<common::utils::Curl>(3); }
    void TearDown() override { guard.reset(); }

private:
    std::unique_ptr<common::utils::Curl> guard;
};
// gtest takes ownership of the environment; the pointer is kept only so the registration runs
// during static initialisation.
const auto *const curlEnvironment = testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Everything one download hands to its callbacks.
struct Received {
    std::string body;
    std::size_t dataCalls = 0;
    std::vector<std::pair<long long, long long>> progress;

    // The returned callback reports shortBy bytes fewer than it was given, clamped at zero; for
    // example, a 100-byte chunk with shortBy 1 reports 99. Any shortfall makes libcurl abort the
    // transfer. The bytes are still appended, so the body shows what arrived.
    common::utils::FileDownloadDataCallback data(std::size_t shortBy = 0)
    {
        return [this, shortBy](const void *bytes, std::size_t size) {
            ++dataCalls;
            body.append(static_cast<const char *>(bytes), size);
            return size - std::min(size, shortBy);
        };
    }
    common::utils::FileDownloadProgressCallback recordProgress()
    {
        return [this](long long total, long long now) {
            progress.emplace_back(total, now);
            return true;
        };
    }
};

// Port 0 is left in place, so binding to this address lets the kernel choose a free port.
sockaddr_in loopback()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The fault server's bodies follow patternByte by absolute offset, so a dropped, repeated or
// reordered chunk fails this check.
bool isPattern(const std::string &body)
{
    for (std::size_t i = 0; i < body.size(); ++i)
        if (body[i] != patternByte(i))
            return false;
    return true;
}

// Only FileDownloadException is turned into text; any other exception passes through to the test.
std::string downloadError(FileDownloader &downloader)
{
    try {
        downloader.download();
    } catch (const FileDownloadException &e) {
        return e.what();
    }
    return "no exception";
}

// The text FileDownloader gives for a libcurl failure, after the location prefix that messageOf
// strips.
std::string transferError(const std::string &libcurlText, const std::string &url)
{
    return "an error occurred: (" + libcurlText + ") during processing url: " + url;
}

class FileDownloaderTest : public testing::Test {
protected:
    // The servers are shared by the whole suite to avoid a start-up per test. They are destroyed
    // before the directory that the file server serves.
    static void SetUpTestSuite()
    {
        files = std::make_unique<ScratchDir>();
        faults = std::make_unique<HttpServer>(HttpServer::faults());
        fileServer = std::make_unique<HttpServer>(HttpServer::files(files->path()));
    }
    static void TearDownTestSuite()
    {
        fileServer.reset();
        faults.reset();
        files.reset();
    }

    static std::unique_ptr<ScratchDir> files;
    static std::unique_ptr<HttpServer> faults;
    static std::unique_ptr<HttpServer> fileServer;
};
std::unique_ptr<ScratchDir> FileDownloaderTest::files;
std::unique_ptr<HttpServer> FileDownloaderTest::faults;
std::unique_ptr<HttpServer> FileDownloaderTest::fileServer;

// An empty URL is reported even when the data callback is missing too, so the URL is checked
// first. Every message starts with a bracketed location naming the source file.
TEST(FileDownloaderConstruction, ChecksUrlFirstThenDataCallback)
{
    const auto data = [](const void *, std::size_t size) { return size; };
    const struct {
        std::string url;
        bool withData;
        const char *message;
    } cases[] = {
        {"", true, "url can not be empty"},
        {"", false, "url can not be empty"},
        {"http://127.0.0.1/", false, "data callback can not be empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            FileDownloader(c.url, c.withData ? data : common::utils::FileDownloadDataCallback(), {}, 0);
            ADD_FAILURE() << "no exception";
        } catch (const FileDownloadException &e) {
            EXPECT_EQ(messageOf(e.what()), c.message);
            EXPECT_THAT(e.what(), StartsWith("["));
            EXPECT_THAT(e.what(), HasSubstr("FileDownloader.cpp:"));
        }
    }
    EXPECT_NO_THROW(FileDownloader("http://127.0.0.1/", data, {}, 0));
}

// Plain files from python's own http.server, with and without a progress callback.
TEST_F(FileDownloaderTest, DeliversFilesWholeWithProgress)
{
    // Sizes cover an empty file, a single byte, and sizes just past 64 KiB and 3 MiB, so chunk
    // boundaries fall at odd places.
    const std::size_t sizes[] = {0, 1, 65536 + 7, 3 * 1024 * 1024 + 1};
    for (const std::size_t size : sizes) {
        for (const bool withProgress : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, progress " << withProgress);
            std::string content(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                content[i] = patternByte(i * 7 + 3);
            const std::string name = "file-" + std::to_string(size);
            writeFile(files->path() / name, content);

            Received received;
            FileDownloader downloader(fileServer->url("/" + name), received.data(),
                                      withProgress ? received.recordProgress()
                                                   : common::utils::FileDownloadProgressCallback(),
                                      5);
            ASSERT_NO_THROW(downloader.download());
            EXPECT_TRUE(received.body == content) << received.body.size() << " bytes received";
            if (size == 0) {
                // An empty body must not reach the data callback at all.
                EXPECT_EQ(received.dataCalls, 0U);
            }
            if (!withProgress)
                continue;
            ASSERT_FALSE(received.progress.empty());
            // Progress never goes backwards, and the last report gives the full size as both total
            // and done.
            for (std::size_t i = 1; i < received.progress.size(); ++i)
                EXPECT_LE(received.progress[i - 1].second, received.progress[i].second);
            EXPECT_EQ(received.progress.back(),
                      std::make_pair(static_cast<long long>(size), static_cast<long long>(size)));

            // Each call is a transfer of its own.
            ASSERT_NO_THROW(downloader.download());
            // The same callbacks append again, so a second full body doubles the size.
            EXPECT_EQ(received.body.size(), 2 * size);
        }
    }
}

// These responses end by closing the connection, or are empty, instead of sending a length. Both
// still count as complete bodies.
TEST_F(FileDownloaderTest, BodiesWithoutLengthOrEmptyAreComplete)
{
    const struct {
        std::string path;
        std::size_t size;
    } cases[] = {{"/empty", 0}, {"/nolength/0", 0}, {"/nolength/70001", 70001}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Received received;
        FileDownloader downloader(faults->url(c.path), received.data(), received.recordProgress(), 0);
        ASSERT_NO_THROW(downloader.download());
        EXPECT_EQ(received.body.size(), c.size);
        EXPECT_TRUE(isPattern(received.body));
        // Without a Content-Length the total stays unknown.
        for (const auto &[total, now] : received.progress)
            EXPECT_EQ(total, 0) << now;
    }
}

TEST_F(FileDownloaderTest, FailedTransfersNameTheUrlAndDeliverNoErrorBody)
{
    // A port on which nobody listens: bound, then closed.
    const int closedPort = [] {
        // The port is free when closed, so a connect to it is refused, unless another process
        // takes the port in the meantime.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback();
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
        ::close(probe);
        return ntohs(address.sin_port);
    }();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    const struct {
        std::string url;
        std::string libcurlText;
    } cases[] = {
        {faults->url("/status/404"), "HTTP response code said error"},
        {faults->url("/status/500"), "HTTP response code said error"},
        {faults->url("/redirect"),
         "HTTP status 302 redirects to " + faults->url("/bytes/16") + ", redirects are not followed"},
        {faults->url("/status/304"), "HTTP status 304, redirects are not followed"},
        {refused, "Couldn't connect to server"},
        {"file:///etc/hostname", "Unsupported protocol"},
        {"ftp://127.0.0.1:" + std::to_string(closedPort) + "/x", "Unsupported protocol"},
        {"dict://127.0.0.1:" + std::to_string(closedPort) + "/x", "Unsupported protocol"},
        {"http://", "URL using bad/illegal format or missing URL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        Received received;
        FileDownloader downloader(c.url, received.data(), received.recordProgress(), 2);
        const std::string error = downloadError(downloader);
        EXPECT_EQ(messageOf(error), transferError(c.libcurlText, c.url));
        // The location prefix names download() itself, and no error body reaches the data
        // callback.
        EXPECT_THAT(error, HasSubstr(":void common::utils::FileDownloader::download()]: "));
        EXPECT_EQ(received.dataCalls, 0U);
    }
}

// A server may name URLs with a user name and password: error texts, the redirect's target
// included, show them without either.
TEST_F(FileDownloaderTest, ErrorTextsShowUrlsWithoutUserInfo)
{
    const std::string withUser = faults->url("/status/404").insert(7, "bob:s3cret@");
    // The redirect's target, as the query of /moved carries it: percent-encoded.
    const std::string redirectTo = faults->url("/bytes/16").insert(7, "eve:hush@");
    std::string target;
    for (const char c : redirectTo)
        target += c == ':' ? "%3A" : c == '@' ? "%40" : c == '/' ? "%2F" : std::string(1, c);
    const struct {
        std::string url;
        std::string libcurlText;
        std::string shownUrl;
    } cases[] = {
        {withUser, "HTTP response code said error", faults->url("/status/404")},
        {faults->url("/moved?to=") + target,
         "HTTP status 302 redirects to " + faults->url("/bytes/16") + ", redirects are not followed",
         faults->url("/moved?to=") + target},
        {"http://bob:s3cret@[::1/x", "URL using bad/illegal format or missing URL", "(a URL that does not parse)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        Received received;
        FileDownloader downloader(c.url, received.data(), {}, 2);
        const std::string error = downloadError(downloader);
        // For /moved only the start is checked, because the shown URL carries the encoded
        // credentials in its query and that is not user info.
        if (c.url.find("/moved?to=") == std::string::npos) {
            EXPECT_EQ(messageOf(error), transferError(c.libcurlText, c.shownUrl));
            EXPECT_EQ(error.find("s3cret"), std::string::npos);
        } else {
            // The query is the server's, not user information of the URL fetched.
            EXPECT_THAT(messageOf(error), StartsWith("an error occurred: (" + c.libcurlText + ")"));
        }
    }
    EXPECT_EQ(common::utils::urlWithoutUserInfo("https://a:b@host:8443/p?q#f"), "https://host:8443/p?q#f");
    EXPECT_EQ(common::utils::urlWithoutUserInfo("http://host/p"), "http://host/p");
    EXPECT_EQ(common::utils::urlWithoutUserInfo("http://host"), "http://host");
    // Every copy of the URL inside the text is replaced, not just the first.
    EXPECT_EQ(common::utils::withoutUserInfoOf("http://u:p@h/x", "http://u:p@h/x - bad; again http://u:p@h/x"),
              "http://h/x - bad; again http://h/x");
}

TEST_F(FileDownloaderTest, DataCallbackConsumingLessAbortsTheTransfer)
{
    const std::string url = faults->url("/bytes/100000");
    Received received;
    // A shortfall of one byte aborts on the first chunk, so the callback runs exactly once.
    FileDownloader downloader(url, received.data(1), {}, 0);
    EXPECT_EQ(messageOf(downloadError(downloader)),
              transferError("Failed writing received data to disk/application", url));
    EXPECT_EQ(received.dataCalls, 1U);
}

TEST_F(FileDownloaderTest, ResetMidBodyFailsKeepingWhatArrived)
{
    // The server resets the connection after 30000 bytes. libcurl's wording for this may vary, so
    // only the message's start and end are checked.
    const std::string url = faults->url("/reset/30000/100000");
    Received received;
    FileDownloader downloader(url, received.data(), {}, 0);
    const std::string message = messageOf(downloadError(downloader));
    EXPECT_THAT(message, StartsWith("an error occurred: ("));
    EXPECT_THAT(message, testing::EndsWith(") during processing url: " + url));
    EXPECT_EQ(received.body.size(), 30000U);
    EXPECT_TRUE(isPattern(received.body));
}

// An exception thrown from either callback leaves download() unchanged, not wrapped in
// FileDownloadException.
TEST_F(FileDownloaderTest, CallbackExceptionsLeaveDownloadAsThrown)
{
    const struct {
        const char *name;
        bool inData;
    } cases[] = {{"data", true}, {"progress", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FileDownloader downloader(
            faults->url("/bytes/100000"),
            [&](const void *, std::size_t size) -> std::size_t {
                if (c.inData)
                    throw std::out_of_range("disk full");
                return size;
            },
            [&](long long, long long) -> bool {
                if (!c.inData)
                    throw std::out_of_range("no room");
                return true;
            },
            0);
        EXPECT_THROW(downloader.download(), std::out_of_range);
    }
}

// The server sends 5000 bytes and then goes silent. The detector's verdict, returned from the
// progress callback, aborts the transfer well within 3 s, and the bytes already delivered are
// kept.
TEST_F(FileDownloaderTest, StalledTransferIsAbortedThroughProgressDetector)
{
    const std::string url = faults->url("/stall/5000/1000000");
    Received received;
    common::helpers::ProgressDetector<long long> detector(0, 100);
    FileDownloader downloader(
        url, received.data(), [&](long long, long long now) { return detector.isProgress(now); }, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf(downloadError(downloader)),
              transferError("Operation was aborted by an application callback", url));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(received.body.size(), 5000U);
}

// Within an exchange's deadline a transfer ends when too few bytes come in a window, not when
// it takes long; a plain deadline ends it when its time is up; a stop ends it at once. Each end
// names the URL and says why.
TEST_F(FileDownloaderTest, ADeadlineBoundsStallsAndStopsNotTransfers)
{
    using std::chrono::milliseconds;
    struct Case {
        const char *what;
        std::string path;
        bool exchange; ///< Deadline::forExchange(time), else a plain Deadline(time)
        milliseconds time;
        int stopAfterMs; ///< -1: no stop
        std::string error; ///< empty: the body arrives whole
    };
    const Case cases[] = {
        // 2 kB/s: 2,400 bytes over four windows.
        {"steady", "/drip/24/50", true, milliseconds(300), -1, ""},
        {"2 B/s trickle", "/trickle/2/1000", true, milliseconds(300), -1, " stalled: fewer than 256 bytes in 300 ms"},
        {"plain deadline", "/drip/24/50", false, milliseconds(300), -1, " did not end within 300 ms"},
        {"stopped", "/trickle/2000/50", true, milliseconds(300), 200, " was stopped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = faults->url(c.path);
        // The stop flag is passed by pointer into the Deadline, so it must outlive the download.
        // The stopper is joined before the flag goes out of scope.
        std::atomic_bool stop{false};
        common::Deadline deadline =
            c.exchange ? common::Deadline::forExchange(c.time, &stop) : common::Deadline(c.time, &stop);
        // With no stop planned, the thread returns at once, so the join is always quick.
        std::thread stopper([&] {
            if (c.stopAfterMs >= 0) {
                std::this_thread::sleep_for(milliseconds(c.stopAfterMs));
                stop = true;
            }
        });
        Received received;
        // progressWithin turns the deadline into a progress callback. Its failures replace the
        // libcurl text with "the download of <url>" plus a reason.
        FileDownloader downloader(url, received.data(), common::utils::progressWithin(deadline, url), 0);
        const std::string error = messageOf(downloadError(downloader));
        stopper.join();
        if (c.error.empty()) {
            EXPECT_EQ(error, "no exception");
            EXPECT_EQ(received.body.size(), 2400U);
        } else {
            EXPECT_EQ(error, "the download of " + url + c.error);
        }
    }
}

// A slow but steady transfer outlasts both the stall limit and the connect time-out.
TEST_F(FileDownloaderTest, SlowDripIsNotAStall)
{
    Received received;
    // The drip lasts over 1.1 s, longer than the 1 s connect time-out given below. It still
    // completes, because the time-out covers only the connect and the detector sees steady
    // progress.
    common::helpers::ProgressDetector<long long> detector(0, 400);
    FileDownloader downloader(
        faults->url("/drip/24/50"), received.data(),
        [&](long long total, long long now) {
            received.progress.emplace_back(total, now);
            return detector.isProgress(now);
        },
        1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_THROW(downloader.download());
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
    EXPECT_EQ(received.body.size(), 2400U);
    EXPECT_TRUE(isPattern(received.body));
    // More than ten reports show progress is delivered during the drip, not only at the end.
    EXPECT_GT(received.progress.size(), 10U);
    EXPECT_EQ(received.progress.back(), std::make_pair(2400LL, 2400LL));
}

// A listener whose queue is full: it never completes a further connection.
class HangingListener {
public:
    // Backlog 0 plus three non-blocking connects fill the accept queue. The 50 ms pause lets those
    // connects settle, so the kernel will not complete another one. Any failed setup step returns
    // early, leaving url empty.
    HangingListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback();
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        for (int i = 0; i < 3; ++i) {
            queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            ::connect(queued.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }
    ~HangingListener()
    {
        for (const int socket : queued)
            ::close(socket);
        if (listener >= 0)
            ::close(listener);
    }
    // Copying is disabled because the object owns its socket descriptors and closes them on
    // destruction.
    HangingListener(const HangingListener &) = delete;
    HangingListener &operator=(const HangingListener &) = delete;

    /// Empty when the listener could not be made.
    std::string url;

private:
    int listener = -1;
    std::vector<int> queued;
};

// A connect time-out of 1 must end the hanging connect after about one second: more than 0.9 s and
// less than 3 s.
TEST(FileDownloaderConnect, ConnectTimeOutEndsAHangingConnect)
{
    const HangingListener hanging;
    ASSERT_FALSE(hanging.url.empty());
    const std::string &url = hanging.url;
    FileDownloader downloader(url, [](const void *, std::size_t size) { return size; }, {}, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf(downloadError(downloader)), transferError("Timeout was reached", url));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// While the peer sends nothing, the progress callback is still asked many times a second, so
// an abort that it decides on (its owner stopping the download) does not wait for the peer.
TEST_F(FileDownloaderTest, ProgressCallbackIsAskedOftenWhileThePeerIsSilent)
{
    const HangingListener hanging;
    ASSERT_FALSE(hanging.url.empty());
    const struct {
        const char *what;
        std::string url;
    } cases[] = {
        {"body stalled", faults->url("/stall/10/1000000")},
        {"connection never made", hanging.url},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Received received;
        int calls = 0;
        // The callback refuses on its 25th call. Reaching that in under 8 s needs more than three
        // calls a second, even while the peer is silent.
        FileDownloader downloader(c.url, received.data(), [&](long long, long long) { return ++calls < 25; }, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(messageOf(downloadError(downloader)),
                  transferError("Operation was aborted by an application callback", c.url));
        // Asked once a second, as libcurl's own loop does while idle, it would take 25 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(calls, 25);
    }
}

TEST_F(FileDownloaderTest, LargeFileArrivesIntactWithExactProgress)
{
    // A size past 64 MiB, with 13 extra bytes so the end is not aligned, checks that offsets and
    // progress counts do not wrap or drift.
    const long long size = 64LL * 1024 * 1024 + 13;
    std::size_t offset = 0;
    bool intact = true;
    long long lastTotal = -1, lastNow = -1;
    FileDownloader downloader(
        faults->url("/bytes/" + std::to_string(size)),
        [&](const void *data, std::size_t count) {
            const auto *bytes = static_cast<const char *>(data);
            // Bytes are checked against the pattern at their running offset. After the first
            // mismatch, checking stops and intact stays false.
            for (std::size_t i = 0; i < count && intact; ++i)
                intact = bytes[i] == patternByte(offset + i);
            offset += count;
            return count;
        },
        [&](long long total, long long now) {
            // The total may be 0 before headers arrive; after that it must equal the real size.
            intact = intact && now >= lastNow && (total == 0 || total == size);
            lastTotal = total;
            lastNow = now;
            return true;
        },
        5);
    ASSERT_NO_THROW(downloader.download());
    EXPECT_EQ(offset, static_cast<std::size_t>(size));
    EXPECT_TRUE(intact);
    EXPECT_EQ(lastTotal, size);
    EXPECT_EQ(lastNow, size);
}

TEST_F(FileDownloaderTest, DownloadersRunInParallelThreads)
{
    constexpr int count = 6;
    // Both vectors are sized before any thread starts. Each thread writes only its own slot, so no
    // locking is needed.
    std::vector<std::string> bodies(count);
    std::vector<std::string> errors(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            try {
                common::helpers::ProgressDetector<long long> detector(0, 5000);
                FileDownloader(
                    faults->url("/bytes/" + std::to_string(1000000 + i)),
                    [&](const void *data, std::size_t size) {
                        bodies[i].append(static_cast<const char *>(data), size);
                        return size;
                    },
                    [&](long long, long long now) { return detector.isProgress(now); }, 5)
                    .download();
            } catch (const std::exception &e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(bodies[i].size(), static_cast<std::size_t>(1000000 + i));
        EXPECT_TRUE(isPattern(bodies[i]));
    }
}

// TLS peers are verified: a self-signed certificate is refused before any content.
TEST(FileDownloaderTls, UntrustedCertificateIsRefused)
{
    ScratchDir keys;
    const std::string cert = (keys / "cert.pem").string(), key = (keys / "key.pem").string();
    // The certificate is self-signed, with the address as IP subject alternative name, so the only
    // failure is the missing trust, not a name mismatch.
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                   "2", "-keyout", key, "-out", cert}),
              0);
    HttpServer server(HttpServer::faults({"--tls", cert, key}));
    const std::string url = server.url("/bytes/100", "https");
    Received received;
    FileDownloader downloader(url, received.data(), {}, 5);
    EXPECT_EQ(messageOf(downloadError(downloader)),
              transferError("SSL peer certificate or SSH remote key was not OK", url));
    // The refusal comes before any body byte reaches the data callback.
    EXPECT_EQ(received.dataCalls, 0U);
}

} // namespace
