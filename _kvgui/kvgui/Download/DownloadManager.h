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
//
// The type is open to every project's QML, so a download whose paths are not inside the base
// directory (or overlap one another) is refused with DOWNLOADSTATUS_FILESYSTEM_ERROR before
// anything is touched; it still ends with downloadingFinished() and allFinished().
//
// Destroying the manager aborts a running transfer (the target stays as it was) and waits for
// a running unpacking to end (the target is then the old or the new one).
#include "kvgui/Download/PackageExtractor.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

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

    void setArchive(bool archive);
    /// Parsed in tolerant mode; stored when the parsed URL differs.
    void setUrl(const QString &url);
    void setLocalPath(const QString &path);
    void setTmpLocalPath(const QString &path);
    void setTmpLocalFilePath(const QString &path);
    /// Seconds without progress after which a transfer is stopped; 0 or less: never.
    void setTimeout(int timeout);
    /// QML's write of status: taken only into or out of DOWNLOADSTATUS_INPROGRESS.
    void writeStatus(kvgui::DownloadManager::DownloadStatus status);

    /// Starts a download; ignored while one runs or is being unpacked.
    Q_INVOKABLE void download();
    /// Stops the transfer (the target stays as it was); during an unpacking only the status
    /// and the progress change.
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

private slots:
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void dataReady();
    void workFinished();
    void networkError(QNetworkReply::NetworkError err);
    void extracted(kvgui::PackageExtractor::ExtractStatus status);
    void onTimeout();

private:
    bool downloadExists() const { return m_reply || m_refused; }
    /// The one rule of the status: an outcome is taken only while in progress.
    void finishWith(DownloadStatus status);
    void setProgress(double progress);
    void restartTimer();
    /// Why the paths of the next download are not safe to use, or an empty text.
    QString unsafePaths() const;
    /// Ends a download that never got a reply.
    void endRefused();
    /// Whether the temporary file holds as many bytes as the server announced (true when it
    /// announced none).
    bool receivedWhatWasAnnounced() const;
    void abortTransfer();
    void replaceTarget();
    void startExtraction();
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
    bool m_redirected = false; ///< the reply followed a redirect
    QPointer<QThread> m_workerThread;
    QPointer<PackageExtractor> m_extractor;
    bool m_archive = true;
    DownloadStatus m_status = DOWNLOADSTATUS_OK;
    int m_timeout = -1;
    QTimer m_inactivityTimer;
    /// A download refused before its transfer, whose end is still to be signalled.
    bool m_refused = false;
};

} // namespace kvgui
