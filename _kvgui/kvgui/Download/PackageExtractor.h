#pragma once
// Turns one downloaded ZIP package into the folder it is meant to become, in a worker thread.
//
// The package is unpacked into a temporary folder first; only a complete unpacking (that its
// content check, when it has one, passes) replaces the destination (safereplace::replace()),
// so a failure leaves the destination as it was. What a failed or stopped unpacking wrote is
// discarded (renamed away and deleted in the background, SafeReplace.h) before the outcome is
// told: a package that fails at its last of many entries costs nobody a wait. A package that
// would unpack to more than maxBytes or more than maxEntries entries is refused before
// anything is written. What was unpacked is on the disk before it replaces the destination: a
// power loss after the outcome never leaves it empty.
//
// A Stop from another thread (Stop::stop()) ends the job within one block of the entry being
// copied, or of the content check between two files, unless the replacement has begun: it
// says which, so that the thread that stops knows at once whether anything will be installed
// (EXTRACTSTATUS_STOPPED, the destination as it was) or the job goes to its end.
//
// The download manager owns the thread: it moves the extractor there, runs extract() from the
// thread's started signal and gets the outcome through the queued signal extracted().
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvgui {

class PackageExtractor : public QObject {
    Q_OBJECT
public:
    enum ExtractStatus {
        EXTRACTSTATUS_OK = 0,              ///< the destination holds the package's contents
        EXTRACTSTATUS_EXTRACT_ERROR = 1,   ///< the package could not be unpacked
        EXTRACTSTATUS_FILESYSTEM_ERROR = 2, ///< a file operation failed, or the package could not be removed
        EXTRACTSTATUS_UNKNOWN_ERROR = 3,
        EXTRACTSTATUS_NO_SPACE = 4,        ///< a file operation failed: the device has no space left
        EXTRACTSTATUS_STOPPED = 5,         ///< the stop flag was raised: the destination as it was
        EXTRACTSTATUS_UNSAFE_ENTRY = 6,    ///< an entry would be written outside the folder
    };
    Q_ENUM(ExtractStatus)

    static constexpr std::uint64_t maxBytes = std::uint64_t(1) << 30;
    static constexpr std::uint64_t maxEntries = 100000;

    /// Looks at the unpacked temporary folder, in the extractor's thread, before it replaces
    /// the destination: a text refuses the package (EXTRACTSTATUS_EXTRACT_ERROR, the
    /// destination as it was) and says why in the extractor's warning; an empty one lets it
    /// through.
    using ContentCheck = std::function<std::string(const QString &folder)>;

    /// removeArchive: delete the package file once the destination has been replaced.
    PackageExtractor(const QString &archive, const QString &tmpDir, const QString &destination, bool removeArchive);
    ~PackageExtractor() override;

    /// Set before the extractor is moved to its thread.
    void setContentCheck(ContentCheck check) { contentCheck = std::move(check); }
    /// Shared by the extractor and the thread that may stop it.
    class Stop {
    public:
        /// Stops the job unless it has begun to replace the destination: true when nothing will
        /// be installed (also when it was stopped before), false when the replacement runs.
        bool stop();
        /// The job's step just before the replacement: false when it was stopped.
        bool beginReplacement();
        bool raised() const { return flag; }

    private:
        friend class PackageExtractor;
        enum Phase { RUNNING, STOPPED, REPLACING };
        std::atomic<int> phase{RUNNING};
        std::atomic<bool> flag{false}; ///< what the unpacker looks at
    };

    /// Set before the extractor is moved to its thread.
    void setStop(std::shared_ptr<Stop> control) { stop = std::move(control); }
    /// Whether the job running in the calling thread was stopped: a content check asks it
    /// between two files and gives up at once (its verdict is not used then).
    static bool stopRequested();

    /// The whole job; emits extracted() exactly once, whatever happens.
    void extract();

    /// Its warnings are kept for takeWarnings() instead of written; called before extract().
    void holdWarnings() { warningsHeld = true; }
    /// The warnings kept, once extracted() has arrived (they are all made before it is emitted).
    std::vector<std::string> takeWarnings() { return std::move(heldWarnings); }

signals:
    void extracted(kvgui::PackageExtractor::ExtractStatus status);

private:
    const std::string archive;
    const std::string tmpDir;
    const std::string destination;
    std::atomic<bool> removeArchive;
    ContentCheck contentCheck;
    std::shared_ptr<Stop> stop;
    bool warningsHeld = false;
    std::vector<std::string> heldWarnings;

    void warn(const std::string &line);
};

} // namespace kvgui
