#pragma once
// Unpacks every entry of one ZIP archive below a directory.
//
//   common::utils::ZipUnpacker unpacker(archive, boost::none);
//   unpacker.extract(destination, true);
//
// Only stored and deflated entries without encryption are unpacked; an entry whose name
// would lead out of the destination (absolute, a ".." component, a backslash, a drive
// prefix, or a symbolic link on the way) is refused (ZipUnsafeEntry) before anything of it
// is written.
// A file whose data or checksum fails is removed again, and a file it was to replace stays
// as it was: a failure never leaves a partly written file behind.
//
// With limits set, an archive whose central directory announces more entries or more bytes
// than allowed is refused before anything is written. The library never inflates an entry
// beyond the size its central directory gives, so the announced sizes bound what is written.
#include <boost/core/noncopyable.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace common::utils {

/// The most that one extraction may unpack; by default there is no limit.
struct ZipUnpackLimits {
    std::uint64_t maxEntries = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
};

class ZipUnpacker : private boost::noncopyable {
public:
    /// Opens the archive; throws ZipUnpackerException when it is missing, not a regular
    /// file, or not an archive the library can open.
    ZipUnpacker(const boost::filesystem::path &archive, const boost::optional<std::string> &password);
    virtual ~ZipUnpacker();

    /// Unpacks all entries in the archive's order below destination, creating it when
    /// missing. Existing files are replaced only when overwrite is true. Throws
    /// ZipUnpackerException (or the file system's own error) on the first failure; the
    /// entries unpacked before it stay in place.
    void extract(const boost::filesystem::path &destination, bool overwrite);

    /// Limits for the following extractions: extract() throws ZipUnpackerException, before
    /// it touches the destination, when the archive holds more entries or more bytes of
    /// content (in all) than these.
    void setLimits(const ZipUnpackLimits &limits) { this->limits = limits; }

    /// A flag that another thread may raise to stop the following extractions: extract()
    /// looks at it before each entry and before each block it copies, and throws
    /// ZipUnpackStopped once it is raised (the entries unpacked before stay in place, as after
    /// any failure; the file being written goes). Empty: never stopped.
    void setStopFlag(std::shared_ptr<const std::atomic<bool>> flag) { stop = std::move(flag); }

private:
    int extractCurrentFile(const boost::filesystem::path &destination, bool overwrite);
    void checkLimits();

    int closeResult = 0;
    std::shared_ptr<void> archive;
    boost::filesystem::path archivePath;
    boost::optional<std::string> password;
    ZipUnpackLimits limits;
    std::shared_ptr<const std::atomic<bool>> stop;
};

} // namespace common::utils
