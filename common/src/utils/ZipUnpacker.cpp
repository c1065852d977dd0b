#include "common/utils/ZipUnpacker.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/utils/FileDate.h"

#include <boost/filesystem/operations.hpp>

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

namespace common::utils {

namespace fs = boost::filesystem;

// Throws ZipWriteException: the location prefix, the text and, in parentheses, the system's
// words for systemError (a full disk is named as such).
#define ZIP_THROW_WRITE_FAILURE(systemError, text)                                                    \
    do {                                                                                               \
        std::ostringstream zip_throw_text_;                                                            \
        zip_throw_text_ << ::common::exceptionLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__) << text   \
                        << " (" << std::generic_category().message(systemError) << ")";                \
        throw ZipWriteException(zip_throw_text_.str(), systemError);                                   \
    } while (false)

// Throws for a failure of the file system with an entry's path: ZipWriteException (as
// ZIP_THROW_WRITE_FAILURE) when it is the device's fault, otherwise ZipUnpackerException (the
// entry's fault), the system's words in parentheses after the text either way.
#define ZIP_THROW_ENTRY_FAILURE(systemError, text)                                                    \
    do {                                                                                               \
        const int zip_entry_error_ = (systemError);                                                    \
        if (isDeviceFault(zip_entry_error_))                                                           \
            ZIP_THROW_WRITE_FAILURE(zip_entry_error_, text);                                           \
        COMMON_THROW(ZipUnpackerException, text << reasonOf(zip_entry_error_));                        \
    } while (false)

namespace {

constexpr std::size_t nameBufferSize = 512;
constexpr unsigned copyBufferSize = 65535;
constexpr unsigned long encryptedFlag = 0x1;

// Whether a failed file operation is the device's fault (full, over its quota, failing or
// mounted read-only). Any other failure to make an entry's file or folder, such as a name
// longer than the file system takes, is the entry's.
bool isDeviceFault(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS;
}

// The system's words for error, in parentheses after a space, as a write failure's text has
// them.
std::string reasonOf(int error)
{
    return " (" + std::generic_category().message(error) + ")";
}

// The archive file as minizip reads it: through two cached windows filled with pread.
// minizip moves back and forth between the central directory and the entries' data; through
// stdio every move costs a seek and a refill, here it mostly costs nothing.
class ArchiveReader {
public:
    static void *open(void *, const void *path, int mode)
    {
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
            return nullptr;
        const int descriptor = ::open(static_cast<const char *>(path), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
            if (descriptor >= 0)
                ::close(descriptor);
            return nullptr;
        }
        auto *reader = new (std::nothrow) ArchiveReader(descriptor, static_cast<std::uint64_t>(status.st_size));
        if (reader == nullptr || !reader->windows[0].bytes || !reader->windows[1].bytes) {
            delete reader;
            return nullptr;
        }
        return reader;
    }
    static uLong read(void *, void *stream, void *buffer, uLong size)
    {
        return static_cast<ArchiveReader *>(stream)->copy(static_cast<char *>(buffer), size);
    }
    static uLong write(void *, void *, const void *, uLong) { return 0; }
    static ZPOS64_T tell(void *, void *stream) { return static_cast<ArchiveReader *>(stream)->position; }
    static long seek(void *, void *stream, ZPOS64_T offset, int origin)
    {
        auto *reader = static_cast<ArchiveReader *>(stream);
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            reader->position = offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            reader->position += offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            reader->position = reader->size + offset;
            return 0;
        }
        return -1;
    }
    static int close(void *, void *stream)
    {
        auto *reader = static_cast<ArchiveReader *>(stream);
        const int result = ::close(reader->descriptor);
        delete reader;
        return result;
    }
    static int error(void *, void *stream) { return static_cast<ArchiveReader *>(stream)->lastError; }

    static zlib_filefunc64_def functions()
    {
        return {&open, &read, &write, &tell, &seek, &close, &error, nullptr};
    }

private:
    static constexpr std::size_t windowSize = 64 * 1024;

    struct Window {
        std::unique_ptr<char[]> bytes{new (std::nothrow) char[windowSize]};
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
    };

    ArchiveReader(int descriptor, std::uint64_t size) : descriptor(descriptor), size(size) {}

    // The number of bytes read; fewer than asked at the end of the file or on an error.
    std::size_t copy(char *buffer, std::size_t wanted)
    {
        std::size_t done = 0;
        while (done < wanted && position < size) {
            Window *window = nullptr;
            for (Window &candidate : windows)
                if (position >= candidate.start && position < candidate.start + candidate.length)
                    window = &candidate;
            if (window == nullptr) {
                // A large read goes straight into the caller's buffer.
                if (wanted - done >= windowSize) {
                    const ssize_t got = readAt(buffer + done, wanted - done);
                    if (got <= 0)
                        break;
                    done += static_cast<std::size_t>(got);
                    position += static_cast<std::uint64_t>(got);
                    continue;
                }
                window = windows[0].lastUse <= windows[1].lastUse ? &windows[0] : &windows[1];
                window->length = 0;
                const ssize_t got = readAt(window->bytes.get(), windowSize);
                if (got <= 0)
                    break;
                window->start = position;
                window->length = static_cast<std::size_t>(got);
            }
            window->lastUse = ++uses;
            const std::size_t offset = static_cast<std::size_t>(position - window->start);
            const std::size_t count = std::min(wanted - done, window->length - offset);
            std::memcpy(buffer + done, window->bytes.get() + offset, count);
            done += count;
            position += count;
        }
        return done;
    }

    ssize_t readAt(char *buffer, std::size_t count)
    {
        ssize_t got;
        do
            got = ::pread(descriptor, buffer, count, static_cast<off_t>(position));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            lastError = errno;
        return got;
    }

    int descriptor;
    std::uint64_t size;
    std::uint64_t position = 0;
    int lastError = 0;
    std::uint64_t uses = 0;
    Window windows[2];
};

// Whether an entry name could lead out of the destination: absolute, with a drive prefix,
// with a backslash (a separator elsewhere) or with a ".." component.
bool isUnsafeName(std::string_view name)
{
    if (name.front() == '/' || name.find('\\') != std::string_view::npos)
        return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return true;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// The status of path (of a link itself when follow is false); failed is set only when it could
// not be told (a name too long), not for a path that does not exist.
fs::file_status statusOf(const fs::path &path, boost::system::error_code &failed, bool follow = true)
{
    const fs::file_status status = follow ? fs::status(path, failed) : fs::symlink_status(path, failed);
    if (status.type() != fs::status_error)
        failed.clear();
    return status;
}

// The first folder below the destination on the way to the entry that is a symbolic link,
// or an empty path. Folders that do not exist yet are made by the extraction itself. A folder
// that cannot be looked at (a name too long) is returned with failed set.
fs::path linkOnTheWay(const fs::path &destination, std::string_view name, boost::system::error_code &failed)
{
    fs::path folder = destination;
    // Every component but the last is a folder on the way.
    std::size_t start = 0;
    for (std::size_t end = name.find('/'); end != std::string_view::npos && end + 1 < name.size();
         start = end + 1, end = name.find('/', start)) {
        folder /= std::string(name.substr(start, end - start));
        const fs::file_status status = statusOf(folder, failed, false);
        if (failed || fs::is_symlink(status))
            return folder;
        if (!fs::exists(status))
            break;
    }
    return {};
}

// Closes the current entry once, at the latest when the extraction step is left.
struct CurrentEntry {
    unzFile zip;
    bool open = true;
    int result = UNZ_OK;

    int close()
    {
        if (open) {
            open = false;
            result = unzCloseCurrentFile(zip);
        }
        return result;
    }
    ~CurrentEntry() { close(); }
};

// The file of one entry while it is written. A new file is created in place, with O_EXCL
// so that nothing there is followed or replaced; a file that replaces an existing one is
// written under a temporary name beside it and renamed over it once complete. Either way
// a file that is not complete is removed, and a replaced file stays as it was.
class OutputFile {
public:
    bool create(const fs::path &target, bool replacing)
    {
        this->target = target;
        if (!replacing) {
            path = target;
            descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        static std::atomic<unsigned long long> counter{0};
        for (int attempt = 0; replacing && attempt < 100 && descriptor < 0; ++attempt) {
            path = target.parent_path() /
                   (".unzip-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
            descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor < 0 && errno != EEXIST)
                break;
        }
        if (descriptor < 0)
            path.clear();
        return descriptor >= 0;
    }
    // Writes all bytes; false (with errno) when they did not all reach the file.
    bool write(const char *bytes, std::size_t count)
    {
        while (count > 0) {
            const ssize_t written = ::write(descriptor, bytes, count);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
    }
    // False (with errno) when the file system reports a failure at the end.
    bool close()
    {
        const int open = descriptor;
        descriptor = -1;
        return open < 0 || ::close(open) == 0;
    }
    // Puts the complete file in place of its target.
    bool place()
    {
        if (path != target && ::rename(path.c_str(), target.c_str()) != 0)
            return false;
        complete = true;
        return true;
    }
    ~OutputFile()
    {
        close();
        if (!complete && !path.empty())
            ::unlink(path.c_str());
    }

private:
    fs::path target;
    fs::path path;
    int descriptor = -1;
    bool complete = false;
};

} // namespace

ZipUnpacker::ZipUnpacker(const fs::path &archive, const boost::optional<std::string> &password)
    : archivePath(archive)
    , password(password)
{
    const fs::file_status status = fs::status(archivePath);
    if (!fs::exists(status))
        COMMON_THROW(ZipUnpackerException, "archive file not exists: " << archivePath.string());
    if (!fs::is_regular_file(status))
        COMMON_THROW(ZipUnpackerException,
                     "path: " << archivePath.string() << " doesn't point to regular file");
    zlib_filefunc64_def reader = ArchiveReader::functions();
    this->archive = std::shared_ptr<void>(unzOpen2_64(archivePath.string().c_str(), &reader), [this](void *handle) {
        if (handle != nullptr)
            closeResult = unzClose(handle);
    });
    if (!this->archive)
        COMMON_THROW(ZipUnpackerException, "can not open ZIP unpacker");
}

ZipUnpacker::~ZipUnpacker()
{
    archive.reset();
    if (closeResult != 0)
        Log(LogLevel::Warning) << "unzClose returned error code: " << closeResult;
}

void ZipUnpacker::checkLimits()
{
    const ZipUnpackLimits none;
    if (limits.maxEntries == none.maxEntries && limits.maxBytes == none.maxBytes)
        return;
    // The directory is walked as the extraction walks it (the count in its end record may be
    // a marker); one that cannot be walked fails in the extraction as it would without limits.
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (int result = unzGoToFirstFile(archive.get()); result == UNZ_OK; result = unzGoToNextFile(archive.get())) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (++entries > limits.maxEntries)
            COMMON_THROW(ZipUnpackerException,
                         "archive holds more than the limit of " << limits.maxEntries << " entries");
        total += info.uncompressed_size;
        if (total > limits.maxBytes || total < info.uncompressed_size)
            COMMON_THROW(ZipUnpackerException,
                         "archive unpacks to more than the limit of " << limits.maxBytes << " bytes");
    }
}

void ZipUnpacker::extract(const fs::path &destination, bool overwrite)
{
    checkLimits();
    const fs::file_status status = fs::status(destination);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            COMMON_THROW(ZipUnpackerException,
                         "path: " << destination.string() << " doesn't point to directory");
    } else if (!fs::create_directories(destination) && !fs::is_directory(destination)) {
        COMMON_THROW(ZipUnpackerException, "unable to create directory: " << destination.string());
    }

    int result = unzGoToFirstFile(archive.get());
    if (result != UNZ_OK)
        COMMON_THROW(ZipUnpackerException,
                     "unable to locate first file in compressed archive. returned error: " << result);
    do {
        if (stop && *stop)
            COMMON_THROW(ZipUnpackStopped, "extraction stopped");
        result = extractCurrentFile(destination, overwrite);
        if (result != UNZ_OK)
            break;
        result = unzGoToNextFile(archive.get());
    } while (result == UNZ_OK);
    if (result != UNZ_END_OF_LIST_OF_FILE)
        COMMON_THROW(ZipUnpackerException,
                     "unable to extract file from compressed archive. returned error: " << result);
}

int ZipUnpacker::extractCurrentFile(const fs::path &destination, bool overwrite)
{
    unzFile zip = archive.get();
    unz_file_info64 info{};
    char nameBuffer[nameBufferSize];
    const int infoResult =
        unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0);
    if (infoResult != UNZ_OK)
        COMMON_THROW(ZipUnpackerException,
                     "unable to get file info from compressed archive. returned error: " << infoResult);
    const std::size_t nameLength = strnlen(nameBuffer, sizeof nameBuffer);
    if (nameLength == sizeof nameBuffer)
        COMMON_THROW(ZipUnpackerException, "too long path of commpressed file in archive");
    if (nameLength == 0)
        COMMON_THROW(ZipUnpackerException, "empty file name in archive");
    const std::string name(nameBuffer, nameLength);

    // Nothing of an entry is written before its name is known to stay in the destination.
    if (isUnsafeName(name))
        COMMON_THROW(ZipUnsafeEntry, "unsafe path of compressed file in archive: " << name);
    boost::system::error_code unreadable;
    const fs::path link = linkOnTheWay(destination, name, unreadable);
    if (unreadable)
        ZIP_THROW_ENTRY_FAILURE(unreadable.value(), "unable to get the status of path: " << link.string());
    if (!link.empty())
        COMMON_THROW(ZipUnsafeEntry, "unsafe path of compressed file in archive: "
                                               << name << ", " << link.string()
                                               << " is a symbolic link");
    const fs::path target = destination / name;

    if (name.back() == '/') {
        // The folder itself, without the trailing slashes that the texts keep.
        const fs::path folder = destination / name.substr(0, name.find_last_not_of('/') + 1);
        const fs::file_status status = statusOf(folder, unreadable);
        if (unreadable)
            ZIP_THROW_ENTRY_FAILURE(unreadable.value(), "unable to get the status of path: " << folder.string());
        if (!fs::exists(status)) {
            Log(LogLevel::Trace).printf("UNZIP: creating directory: %s", target.c_str());
            boost::system::error_code failed;
            if (!fs::create_directories(folder, failed)) {
                if (failed)
                    ZIP_THROW_ENTRY_FAILURE(failed.value(), "unable to create directory: " << target.string());
                COMMON_THROW(ZipUnpackerException, "unable to create directory: " << target.string());
            }
        } else if (!fs::is_directory(status)) {
            COMMON_THROW(ZipUnpackerException,
                         "path : " << target.string() << " already exists and is not a directory");
        }
        return UNZ_OK;
    }

    // This minizip has no decryption, and it would copy entries of other compression
    // methods raw: both are refused as entries that cannot be opened. A password handed
    // to it for a plain entry makes it refuse that entry too, so none is passed.
    if ((info.flag & encryptedFlag) != 0)
        COMMON_THROW(ZipUnpackerException, "can not open current file: " << UNZ_PARAMERROR);
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        COMMON_THROW(ZipUnpackerException, "can not open current file: " << UNZ_BADZIPFILE);
    const int openResult = unzOpenCurrentFilePassword(zip, nullptr);
    if (openResult != UNZ_OK)
        COMMON_THROW(ZipUnpackerException, "can not open current file: " << openResult);
    CurrentEntry entry{zip};

    const fs::file_status targetStatus = statusOf(target, unreadable);
    if (unreadable)
        ZIP_THROW_ENTRY_FAILURE(unreadable.value(), "unable to get the status of path: " << target.string());
    if (fs::exists(targetStatus)) {
        if (!fs::is_regular_file(targetStatus))
            COMMON_THROW(ZipUnpackerException,
                         "file: " << target.string() << " exists but is not a regular file");
        if (!overwrite)
            COMMON_THROW(ZipUnpackerException,
                         "file: " << target.string() << " should not be overwritten");
    }
    const fs::path parent = target.parent_path();
    const fs::file_status parentStatus = statusOf(parent, unreadable);
    if (unreadable)
        ZIP_THROW_ENTRY_FAILURE(unreadable.value(), "unable to get the status of path: " << parent.string());
    if (!fs::exists(parentStatus)) {
        Log(LogLevel::Trace).printf("UNZIP: creating parent directory: %s", parent.c_str());
        boost::system::error_code failed;
        if (!fs::create_directories(parent, failed)) {
            if (failed)
                ZIP_THROW_ENTRY_FAILURE(failed.value(), "unable to create parent directory: " << parent.string());
            COMMON_THROW(ZipUnpackerException, "unable to create parent directory: " << parent.string());
        }
    } else if (!fs::is_directory(parentStatus)) {
        COMMON_THROW(ZipUnpackerException,
                     "path : " << parent.string() << " already exists and is not a directory");
    }

    OutputFile output;
    if (!output.create(target, fs::exists(targetStatus))) {
        const int error = errno;
        ZIP_THROW_ENTRY_FAILURE(error, "can not open file " << target.string());
    }

    std::unique_ptr<char[]> buffer(new char[copyBufferSize]);
    for (;;) {
        // Within an entry too: one may hold a gigabyte. The partial file goes with output.
        if (stop && *stop)
            COMMON_THROW(ZipUnpackStopped, "extraction stopped");
        const int count = unzReadCurrentFile(zip, buffer.get(), copyBufferSize);
        if (count == 0)
            break;
        if (count < 0)
            COMMON_THROW(ZipUnpackerException, "unable to read file from compressed archive: "
                                                   << target.string() << ", returned error: " << count);
        if (!output.write(buffer.get(), static_cast<std::size_t>(count))) {
            const int error = errno;
            ZIP_THROW_WRITE_FAILURE(error, "unable to write file: " << target.string() << ". system error: " << error);
        }
    }
    buffer.reset();
    if (!output.close()) {
        const int error = errno;
        ZIP_THROW_WRITE_FAILURE(error, "unable to write file: " << target.string() << ". system error: " << error);
    }

    // Closing the entry checks the data against its checksum.
    const int closeEntryResult = entry.close();
    if (closeEntryResult != UNZ_OK)
        COMMON_THROW(ZipUnpackerException,
                     "can not close file in unzip, returned code: " << closeEntryResult);
    if (!output.place())
        COMMON_THROW(ZipUnpackerException, "can not open file " << target.string());
    changeFileDate(target.string(), static_cast<std::uint32_t>(info.dosDate));
    return UNZ_OK;
}

} // namespace common::utils
