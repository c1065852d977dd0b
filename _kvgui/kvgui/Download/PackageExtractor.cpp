#include "kvgui/Download/PackageExtractor.h"

#include "kvgui/SafeReplace.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/helpers/OutsideText.h"
#include "common/utils/ZipUnpacker.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <sstream>

namespace kvgui {

namespace fs = boost::filesystem;
using common::Log;
using common::LogLevel;

namespace {
// A package whose content the check refused fails as one that does not unpack.
COMMON_DECLARE_EXCEPTION(PackageContentRefused, common::utils::ZipUnpackerException);
} // namespace

PackageExtractor::PackageExtractor(const QString &archive, const QString &tmpDir, const QString &destination,
                                   bool removeArchive)
    : archive(archive.toStdString())
    , tmpDir(tmpDir.toStdString())
    , destination(destination.toStdString())
    , removeArchive(removeArchive)
{
    Log(LogLevel::Debug) << "PackageExtractor::PackageExtractor()";
}

PackageExtractor::~PackageExtractor()
{
    Log(LogLevel::Debug) << "PackageExtractor::~PackageExtractor()";
}

namespace {

// The parts written one after the other, as to a log line (paths quoted as the filesystem
// library writes them).
template <typename... Parts>
std::string text(const Parts &...parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// The job of the extractor running in this thread, for its content check.
thread_local const PackageExtractor::Stop *runningStop = nullptr;

} // namespace

void PackageExtractor::warn(const std::string &line)
{
    if (warningsHeld)
        heldWarnings.push_back(line);
    else
        Log(LogLevel::Warning) << line;
}

bool PackageExtractor::Stop::stop()
{
    int running = RUNNING;
    if (!phase.compare_exchange_strong(running, STOPPED) && running != STOPPED)
        return false;
    flag = true;
    return true;
}

bool PackageExtractor::Stop::beginReplacement()
{
    int running = RUNNING;
    return phase.compare_exchange_strong(running, REPLACING);
}

bool PackageExtractor::stopRequested()
{
    return runningStop && runningStop->raised();
}

void PackageExtractor::extract()
{
    // Paths in the log lines of failures are written as the filesystem library writes them:
    // quoted, with '"' and '&' escaped by '&'.
    const fs::path archivePath(archive);
    const auto stopHere = [this] {
        if (stop && stop->raised())
            COMMON_THROW(common::utils::ZipUnpackStopped, "extraction stopped");
    };
    runningStop = stop.get();
    ExtractStatus status = EXTRACTSTATUS_OK;
    try {
        Log(LogLevel::Debug) << "extract" << " archive " << archive << " -> " << tmpDir;
        if (const boost::system::error_code discarded = safereplace::discard(tmpDir))
            throw fs::filesystem_error("can not clear", tmpDir, discarded);
        {
            common::utils::ZipUnpacker unpacker(archivePath, boost::none);
            unpacker.setLimits({maxEntries, maxBytes});
            if (stop)
                unpacker.setStopFlag(std::shared_ptr<const std::atomic<bool>>(stop, &stop->flag));
            unpacker.extract(tmpDir, true);
        }
        if (contentCheck) {
            const std::string refused = contentCheck(QString::fromStdString(tmpDir));
            stopHere();
            if (!refused.empty())
                COMMON_THROW(PackageContentRefused, "the package's content was refused: " << refused);
        }
        stopHere();
        if (const boost::system::error_code synced = safereplace::syncTree(tmpDir))
            throw fs::filesystem_error("can not sync", tmpDir, synced);
        // From here on a stop comes too late: the job goes to its end. One that came first has
        // told its thread that nothing is installed, whether or not its flag is up yet.
        if (stop && !stop->beginReplacement())
            COMMON_THROW(common::utils::ZipUnpackStopped, "extraction stopped");
        Log(LogLevel::Debug) << "extract" << " rename " << tmpDir << " -> " << destination;
        const boost::system::error_code removed = safereplace::replace(tmpDir, destination);
        if (removed)
            warn(text("can not remove the old ", fs::path(destination), ": ", removed.message()));
        if (removeArchive && !fs::remove(archivePath)) {
            warn(text("can not remove archive ", archivePath));
            status = EXTRACTSTATUS_FILESYSTEM_ERROR;
        }
    } catch (const common::utils::ZipUnpackStopped &) {
        Log(LogLevel::Info) << "archive extraction " << archivePath << " stopped";
        status = EXTRACTSTATUS_STOPPED;
    } catch (const common::utils::ZipWriteException &e) {
        // A device that failed (full, read-only) is no fault of the package.
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = safereplace::isNoSpace(e.systemError()) ? EXTRACTSTATUS_NO_SPACE : EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (const common::utils::ZipUnsafeEntry &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = EXTRACTSTATUS_UNSAFE_ENTRY;
    } catch (const common::utils::ZipUnpackerException &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = EXTRACTSTATUS_EXTRACT_ERROR;
    } catch (const fs::filesystem_error &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = safereplace::isNoSpace(e.code().value()) ? EXTRACTSTATUS_NO_SPACE : EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (const std::exception &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (...) {
        warn(text("archive extraction ", archivePath, " unknown error"));
        status = EXTRACTSTATUS_UNKNOWN_ERROR;
    }
    runningStop = nullptr;
    // What a failure left unpacked goes out of the way at once and is deleted in the
    // background: a package may have put many thousands of files there.
    if (status != EXTRACTSTATUS_OK) {
        if (const boost::system::error_code discarded = safereplace::discard(tmpDir))
            warn(text("can not remove ", fs::path(tmpDir), ": ", discarded.message()));
    }
    emit extracted(status);
}

} // namespace kvgui
