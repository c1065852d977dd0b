#include "kvgui/Download/PackageExtractor.h"

#include "kvgui/Download/ReplacePath.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/helpers/OutsideText.h"
#include "common/utils/ZipUnpacker.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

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

// Puts what was written below folder on the disk: all of its file system at once, which costs
// one call however many files were unpacked. Throws boost::filesystem's error when that fails.
void syncToDisk(const std::string &folder)
{
#ifdef __linux__
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = descriptor < 0 || ::syncfs(descriptor) != 0 ? errno : 0;
    if (descriptor >= 0)
        ::close(descriptor);
    if (error != 0)
        throw fs::filesystem_error("can not sync", folder, boost::system::error_code(error, boost::system::system_category()));
#else
    (void)folder;
    ::sync();
#endif
}

} // namespace

void PackageExtractor::warn(const std::string &line)
{
    if (warningsHeld)
        heldWarnings.push_back(line);
    else
        Log(LogLevel::Warning) << line;
}

void PackageExtractor::extract()
{
    // Paths in the log lines of failures are written as the filesystem library writes them:
    // quoted, with '"' and '&' escaped by '&'.
    const fs::path archivePath(archive);
    ExtractStatus status = EXTRACTSTATUS_OK;
    try {
        Log(LogLevel::Debug) << "extract" << " archive " << archive << " -> " << tmpDir;
        fs::remove_all(tmpDir);
        {
            common::utils::ZipUnpacker unpacker(archivePath, boost::none);
            unpacker.setLimits({maxEntries, maxBytes});
            unpacker.setStopFlag(stop);
            unpacker.extract(tmpDir, true);
        }
        if (contentCheck) {
            const std::string refused = contentCheck(QString::fromStdString(tmpDir));
            if (!refused.empty())
                COMMON_THROW(PackageContentRefused, "the package's content was refused: " << refused);
        }
        // Up to the replacement a stop leaves the destination as it was.
        const auto stopHere = [this] {
            if (stop && *stop)
                COMMON_THROW(common::utils::ZipUnpackStopped, "extraction stopped before the replacement");
        };
        stopHere();
        syncToDisk(tmpDir);
        stopHere();
        Log(LogLevel::Debug) << "extract" << " rename " << tmpDir << " -> " << destination;
        const boost::system::error_code removed = replacePath(tmpDir, destination);
        Log(LogLevel::Debug) << "extract" << " remove " << asidePath(destination).string();
        if (removed)
            warn(text("can not remove ", asidePath(destination), ": ", removed.message()));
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
        status = e.systemError() == ENOSPC ? EXTRACTSTATUS_NO_SPACE : EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (const common::utils::ZipUnpackerException &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = EXTRACTSTATUS_EXTRACT_ERROR;
    } catch (const fs::filesystem_error &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = e.code() == boost::system::errc::no_space_on_device ? EXTRACTSTATUS_NO_SPACE
                                                                      : EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (const std::exception &e) {
        warn(text("archive extraction ", archivePath, " error: ", common::helpers::shownText(common::failureReason(e))));
        status = EXTRACTSTATUS_FILESYSTEM_ERROR;
    } catch (...) {
        warn(text("archive extraction ", archivePath, " unknown error"));
        status = EXTRACTSTATUS_UNKNOWN_ERROR;
    }
    // What a failure left unpacked goes here, in this thread: a package may have put many
    // thousands of files there before it failed.
    if (status != EXTRACTSTATUS_OK) {
        boost::system::error_code removed;
        fs::remove_all(tmpDir, removed);
        if (removed)
            warn(text("can not remove ", fs::path(tmpDir), ": ", removed.message()));
    }
    emit extracted(status);
}

} // namespace kvgui
