#pragma once
// One HTTP(S) download at a time through Qt Network, for QML and for the project and language
// downloaders.
//
// The bytes go into a temporary file (tmpLocalFilePath). When the transfer has ended well, a
// plain download renames that file over localPath; an archive download has it unpacked into
// the folder localPath by a PackageExtractor in a thread of its own (through the temporary
// folder tmpLocalPath). A transfer that fails, is cancelled or times out never replaces or
// unpacks over its target, and the old target stays until the new one is complete.
//
// Life cycle of one download, every signal in the GUI thread:
//   download() -> statusChanged(INPROGRESS) -> progressChanged ... -> downloadingFinished()
//   plain:   the file is renamed over localPath -> statusChanged(outcome) -> allFinished()
//   archive: extracted(status) -> deletePackageExtractor() -> the extractor and its thread go
//            -> workFinished() -> statusChanged(outcome) -> allFinished()
// The status leaves DOWNLOADSTATUS_INPROGRESS once per download; the first outcome stays.
// cancel() during an unpacking stops it within one block of what it copies or checks, and
// CANCELED is told at once, the target as it was: what was unpacked is discarded in the
// background (SafeReplace.h). Only when the new target is being put in place already does the
// stop come too late: the outcome, OK, follows. The outcome is OK from the moment the new
// target is in place, in the same turn of the event loop: nothing is installed after CANCELED
// is told, and CANCELED is never told over a target that was installed.
//
// The type is open to every project's QML, so a download whose paths are not inside the base
// directory (or overlap one another) is refused with DOWNLOADSTATUS_FILESYSTEM_ERROR before
// anything is touched; it still ends with downloadingFinished() and allFinished().
//
// Destroying the manager aborts a running transfer (the target stays as it was), and stops a
// running unpacking as cancel() does before it waits for its end (the target is then the old
// one, or the new one when it was being put in place).
//
// Temporary paths: those set (from QML) stay across downloads; those left empty are made by
// download() in the temporary folder, after the target and the URL's file name, and never one
// that another download of the process is using (a manager that chooses them for each
// download, chooseTemporaryPathsForEachDownload(), makes them anew every time). A download
// given a temporary path that another one is using is refused (DOWNLOADSTATUS_FILESYSTEM_ERROR).
// The paths of a running download stay as they were checked: a change of localPath,
// tmpLocalPath or tmpLocalFilePath while it runs is refused with a warning.
//
// Limits of one transfer, each 0 or less for none:
// - maxBytes: a body announced or grown past it ends the transfer as a network error
//   (FAILURE_TOO_LARGE); the temporary file never holds more.
// - timeout: seconds without progress end it as DOWNLOADSTATUS_CANCELED (FAILURE_TIMED_OUT).
//   Progress is the stall rule of an exchange (common::Deadline): Deadline::minimumProgress
//   more bytes received in a window of the timeout, so a server that drips a few bytes now
//   and then makes none, while one that keeps sending is read however long it takes.
// - deadline: seconds for the whole transfer from download() on, however it goes (the cap of
//   that rule); it ends as the inactivity limit does.
// After a failed, cancelled or timed-out download the temporary file (and the temporary
// folder of an unpacking) is removed; failureReason and httpStatus tell the page why.
//
// URLs are logged without their user info: a password in a URL never reaches a log line.
//
// A manager that repeats a download (the language manager's cycles) can hold back repeated
// failures (holdBackRepeatedFailures()): the warnings of a failed download, its extractor's
// included, are written when its cause differs from the last failure's, and once per period
// otherwise (common::helpers::FailureLog); the first download that ends well after failures
// says so once. The cause is the failure's reason, HTTP status and content check's refusal, not
// the counts in its lines.
#include "kvgui/Download/PackageExtractor.h"

#include "common/Deadline.h"
#include "common/helpers/FailureLog.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QNetworkAccessManager;
class QThread;

namespace kvgui {

class DownloadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool archive READ archive WRITE setArchive NOTIFY archiveChanged FINAL)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged FINAL)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY localPathChanged FINAL)
    Q_PROPERTY(QString tmpLocalPath READ tmpLocalPath WRITE setTmpLocalPath NOTIFY tmpLocalPathChanged FINAL)
    Q_PROPERTY(QString tmpLocalFilePath
               READ tmpLocalFilePath WRITE setTmpLocalFilePath
               NOTIFY tmpLocalFilePathChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(kvgui::DownloadManager::DownloadStatus status READ status WRITE writeStatus NOTIFY statusChanged FINAL)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged FINAL)
    Q_PROPERTY(int deadline READ deadline WRITE setDeadline NOTIFY deadlineChanged FINAL)
    /// A number, as QML has it: QML 6.4 assigns no 64-bit integer property.
    Q_PROPERTY(double maxBytes READ maxBytes WRITE setMaxBytes NOTIFY maxBytesChanged FINAL)
    Q_PROPERTY(kvgui::DownloadManager::FailureReason failureReason
               READ failureReason NOTIFY failureReasonChanged FINAL)
    Q_PROPERTY(int httpStatus READ httpStatus NOTIFY httpStatusChanged FINAL)
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY hasOutcomeChanged FINAL)

public:
    enum DownloadStatus {
        DOWNLOADSTATUS_OK = 0,
        DOWNLOADSTATUS_INPROGRESS = 1,
        DOWNLOADSTATUS_CANCELED = 2,         ///< cancel() or the inactivity time-out
        DOWNLOADSTATUS_FILESYSTEM_ERROR = 3, ///< the temporary file or the target could not be written
        DOWNLOADSTATUS_ARCHIVE_ERROR = 4,    ///< the package could not be unpacked
        DOWNLOADSTATUS_NETWORK_ERROR = 5,    ///< the transfer failed, HTTP error statuses included
        DOWNLOADSTATUS_UNKNOWN_ERROR = 6,
    };
    Q_ENUM(DownloadStatus)

    /// Why the last download did not end well; FAILURE_NONE while one runs and after success.
    enum FailureReason {
        FAILURE_NONE = 0,
        FAILURE_HTTP_STATUS,       ///< the server answered with httpStatus
        FAILURE_HOST_NOT_FOUND,
        FAILURE_UNSUPPORTED_URL,   ///< not an http:// or https:// URL
        FAILURE_CONNECTION,        ///< the server could not be reached or closed the connection
        FAILURE_TLS,               ///< the server's certificate was refused
        FAILURE_INCOMPLETE,        ///< the body ended before the length the server announced
        FAILURE_TOO_LARGE,         ///< past maxBytes
        FAILURE_TIMED_OUT,         ///< the inactivity limit or the deadline
        FAILURE_CANCELED,          ///< cancel()
        FAILURE_NOT_A_PACKAGE,     ///< the package could not be unpacked
        FAILURE_NO_SPACE,          ///< the disk is full
        FAILURE_FILE_ERROR,        ///< another failure to write the temporary file or the target
        FAILURE_BAD_DESCRIPTOR,    ///< a downloaded project descriptor that does not read
        FAILURE_NO_PROJECT,        ///< a downloaded descriptor without a package for the project
        FAILURE_DAMAGED_TRANSLATION, ///< a translation file of a language package that does not pass its check
        FAILURE_UNSAFE_ENTRY,      ///< the package names a file outside its folder ("../", a link)
    };
    Q_ENUM(FailureReason)

    /// A check of what a download brings before it replaces the target: FAILURE_NONE lets it
    /// through; anything else ends the download as DOWNLOADSTATUS_ARCHIVE_ERROR with that
    /// reason, the target untouched. A plain download's check gets the transferred file; an
    /// archive's gets the folder it was unpacked into, in the extractor's thread (so it may
    /// touch nothing of the GUI thread). What a refusal sets in why is the download's warning
    /// of it, written (or held back) as its other warnings are. What it sets in findings (what
    /// it learnt of the files it read) comes with the outcome: contentFindings().
    using ContentCheck = std::function<FailureReason(const QString &path, std::string &why, std::any &findings)>;

    /// url as it may be logged: without user name and password.
    static QString loggedUrl(const QUrl &url);

    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    bool archive() const { return m_archive; }
    QString url() const { return m_url.toString(); }
    QString localPath() const { return m_localPath; }
    QString tmpLocalPath() const { return m_tmpLocalPath; }
    QString tmpLocalFilePath() const { return m_tmpLocalFilePath; }
    double progress() const { return m_progress; }
    DownloadStatus status() const { return m_status; }
    int timeout() const { return m_timeout; }
    int deadline() const { return m_deadline; }
    double maxBytes() const { return m_maxBytes; }
    FailureReason failureReason() const { return m_failureReason; }
    int httpStatus() const { return m_httpStatus; }
    /// Whether a download has ended since the manager was made: before, the status
    /// DOWNLOADSTATUS_OK tells nothing.
    bool hasOutcome() const { return m_hasOutcome; }
    /// What the content check of the last download found, from its outcome on until the next
    /// download starts; empty when no check ran. After DOWNLOADSTATUS_OK it is about what now
    /// stands at localPath.
    const std::any &contentFindings() const { return m_contentFindings; }

    void setArchive(bool archive);
    /// Parsed in tolerant mode; stored when the parsed URL differs.
    void setUrl(const QString &url);
    void setLocalPath(const QString &path);
    void setTmpLocalPath(const QString &path);
    void setTmpLocalFilePath(const QString &path);
    /// Seconds without progress after which a transfer is stopped; 0 or less: never.
    void setTimeout(int timeout);
    /// Seconds for a whole transfer; 0 or less: no deadline.
    void setDeadline(int deadline);
    /// Bytes a body may have; 0 or less: no bound.
    void setMaxBytes(double maxBytes);
    /// Applies to every later download until it is replaced; an empty check checks nothing.
    void setContentCheck(ContentCheck check) { m_contentCheck = std::move(check); }
    /// QML's write of status: taken only into or out of DOWNLOADSTATUS_INPROGRESS.
    void writeStatus(kvgui::DownloadManager::DownloadStatus status);
    /// From the next download on, a failure like the last one is logged at most once per
    /// period (see the top of this file).
    void holdBackRepeatedFailures(std::chrono::milliseconds period);
    /// From the next download on, each download makes its temporary paths anew (see the top
    /// of this file): one that could not be used is not kept for the next URL.
    void chooseTemporaryPathsForEachDownload() { m_freshTemporaries = true; }

    /// Starts a download; ignored while one runs or is being unpacked.
    Q_INVOKABLE void download();
    /// Stops the transfer (the target stays as it was), or the unpacking before its next entry
    /// (the outcome comes when the extractor has ended; see the top of this file).
    Q_INVOKABLE void cancel();

signals:
    void archiveChanged(bool archive);
    void urlChanged(QString newUrl);
    void localPathChanged(QString newLocalPath);
    void tmpLocalPathChanged(QString newTmpLocalPath);
    void tmpLocalFilePathChanged(QString newTmpLocalPath);
    void statusChanged(kvgui::DownloadManager::DownloadStatus status);
    void allFinished();
    void downloadingFinished();
    void progressChanged(double progress);
    void deletePackageExtractor();
    void timeoutChanged(int timeout);
    void deadlineChanged(int deadline);
    void maxBytesChanged(double maxBytes);
    void failureReasonChanged(kvgui::DownloadManager::FailureReason reason);
    void httpStatusChanged(int httpStatus);
    void hasOutcomeChanged(bool hasOutcome);

private slots:
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void dataReady();
    void workFinished();
    void networkError(QNetworkReply::NetworkError err);
    void extracted(kvgui::PackageExtractor::ExtractStatus status);
    void onTimeout();

private:
    class Warning;
    /// A Warning line about the running download, written as warn() says when it ends.
    Warning warning();
    /// Written at once, or, while repeated failures are held back, at the end of the download.
    void warn(const std::string &line);
    /// The end of every download: the held-back warnings are settled, then allFinished().
    void finishDownload();
    bool downloadExists() const { return m_reply || m_refused; }
    /// The one rule of the status: an outcome is taken only while in progress, with its
    /// reason (set first, so that the status's change finds it).
    void finishWith(DownloadStatus status, FailureReason reason = FAILURE_NONE);
    void setStatus(DownloadStatus status);
    void setFailureReason(FailureReason reason);
    void setHttpStatus(int status);
    /// The reply's response is in: its own length and status are taken.
    void responseArrived();
    /// Takes the length that the reply's current response announces, if it is a success.
    /// Returns whether it was one.
    bool takeAnnouncedLength();
    /// Ends the transfer with reason: a timed-out one as cancel() does, a too large one as a
    /// network error.
    void stopTransfer(FailureReason reason);
    static DownloadStatus stoppedStatus(FailureReason reason);
    FailureReason reasonOf(QNetworkReply::NetworkError err) const;
    FailureReason writeFailure() const;
    /// Removes the temporary file of a download that did not end well (what an unpacking left
    /// in the temporary folder, its extractor removes).
    void discardTemporaries();
    QString shownUrl() const { return loggedUrl(m_url); }
    /// text (a Qt error text may hold the URL) without the URL's user info.
    QString withoutUserInfo(QString text) const;
    void setProgress(double progress);
    /// Starts the stall rule of a transfer (timeout, deadline) and its check.
    void startTransferDeadline();
    /// Counts the bytes received as the transfer's progress.
    void countTransferProgress(qint64 bytesReceived);
    /// When the rule may have ended the transfer: ends it if so, or checks again when it may.
    void checkTransferDeadline();
    void stopTransferDeadline();
    /// Why the paths of the next download are not safe to use (outside the base directory,
    /// overlapping, or a temporary path another download is using), or an empty text.
    QString unsafePaths() const;
    /// Ends a download that never got a reply.
    void endRefused(FailureReason reason);
    /// Whether the temporary file holds as many bytes as the server announced (true when it
    /// announced none).
    bool receivedWhatWasAnnounced();
    void abortTransfer();
    void replaceTarget();
    /// Puts the transferred file on the disk in a thread of its own; synced() follows.
    void startSync();
    void synced(int error);
    void startExtraction();
    /// The temporary file that download() makes for the URL.
    QString temporaryFileForUrl() const;
    /// The download's temporary paths, as they are claimed.
    QStringList temporaries() const;
    void claimTemporaries();
    void releaseTemporaries();
    /// Whether the path property name may change from current to path: not while a download
    /// runs with it (warned).
    bool pathMayChange(const char *name, const QString &current, const QString &path) const;
    void cleanup();

    QSharedPointer<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QString m_localPath;
    QString m_tmpLocalPath;
    QString m_tmpLocalFilePath;
    QFile m_file;
    /// What the reply has received passes through here on its way into m_file.
    QByteArray m_chunk;
    static constexpr qsizetype CHUNK_SIZE = 256 * 1024;
    double m_progress = 0;
    bool m_aborted = false;
    /// The length the final response announced, -1 for none (or one Qt decompressed).
    qint64 m_announced = -1;
    bool m_responseArrived = false; ///< the final response's headers are in
    qint64 m_written = 0;        ///< bytes in the temporary file
    qint64 m_counted = 0;        ///< bytes received that the transfer's deadline has counted
    QPointer<QThread> m_workerThread;
    QPointer<PackageExtractor> m_extractor;
    bool m_archive = true;
    DownloadStatus m_status = DOWNLOADSTATUS_OK;
    int m_timeout = -1;
    int m_deadline = 0;
    double m_maxBytes = 0;
    FailureReason m_failureReason = FAILURE_NONE;
    int m_httpStatus = 0;
    bool m_hasOutcome = false;
    ContentCheck m_contentCheck;
    std::any m_contentFindings;
    /// What the content check of the running unpacking refused and why, and what it found,
    /// written in its thread before the outcome is queued.
    struct PackageRefusal {
        std::atomic<FailureReason> reason{FAILURE_NONE};
        std::string why;
        std::any findings;
    };
    std::shared_ptr<PackageRefusal> m_packageRefusal;
    /// Stops the running unpacking; set from its start until its outcome.
    std::shared_ptr<PackageExtractor::Stop> m_unpackingStop;
    /// Syncs the transferred file of a plain download; joined by synced() or the destructor.
    std::thread m_syncThread;
    int m_writeError = 0; ///< of the temporary file's last open or write that failed
    bool m_freshTemporaries = false;
    /// The temporary paths of the running download, from the check of its paths to its end.
    QStringList m_claimed;
    std::string m_refusal; ///< a content check's words on the running download's refusal
    /// The running transfer's stall rule, and the check of it when it may end.
    std::optional<common::Deadline> m_transferDeadline;
    QTimer m_deadlineCheck;
    /// Read from the reply at most this much ahead of the file: a GUI thread that lags never
    /// lets Qt keep the body in memory.
    static constexpr qint64 READ_BUFFER_SIZE = 256 * 1024;
    /// A download refused before its transfer, whose end is still to be signalled.
    bool m_refused = false;
    std::optional<common::helpers::FailureLog> m_failureLog;
    std::vector<std::string> m_heldWarnings; ///< of the running download
};

} // namespace kvgui
