#pragma once
// Updates the user project of a profile in two stages over one download manager: the project
// descriptor (a plain download into descriptorLocalPath), then the package that the
// descriptor names for projectName (an archive download unpacked into projectLocalDir).
//
//   download() -> descriptor transfer -> descriptorDownloaded() -> the descriptor file is read
//     -> package transfer -> projectDownloaded() -> unpacking -> runningChanged(false)
//
// A downloaded descriptor replaces the stored one only when it reads and names a package for
// projectName; otherwise the stored one stays and the run ends there, as
// DOWNLOADSTATUS_ARCHIVE_ERROR with FAILURE_BAD_DESCRIPTOR or FAILURE_NO_PROJECT. When the
// server's descriptor cannot be fetched (the transfer fails, is cut short or times out), the
// stored one is read and its package installed again; descriptorFailure tells why the server's
// did not come, and storedVersionReinstalled whether the stored version was then installed.
// cancel() ends the run: the stage it stops is the last. The page reads the outcome from
// downloadManager.status and downloadManager.failureReason, and what was wrong with a refused
// descriptor from descriptorProblem.
//
// Each transfer's temporary paths are made for it by the download manager
// (DownloadManager::chooseTemporaryPathsForEachDownload()): a URL that names no file is not
// kept for the next one.
//
// Limits of each transfer (set on the download manager, which tests may change): the
// descriptor at most UserProjectConfigLoader::maxDescriptorSize bytes, the package at most what
// the extractor takes; inactivitySeconds without progress, or deadlineSeconds in all, end a
// transfer as timed out. Half an hour is as long as a user waits for one step of the wizard; a
// package of the largest size the extractor takes needs about 600 KB/s for it, and a stalled
// server is noticed within the inactivity limit.
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/UserProjectConfigLoader.h"

#include <QObject>
#include <QString>

namespace kvgui {

class UserProjectDownloader : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString descriptorUrl READ descriptorUrl WRITE setDescriptorUrl NOTIFY descriptorUrlChanged FINAL)
    Q_PROPERTY(QString descriptorLocalPath
               READ descriptorLocalPath WRITE setDescriptorLocalPath
               NOTIFY descriptorLocalPathChanged FINAL)
    Q_PROPERTY(QString projectLocalDir
               READ projectLocalDir WRITE setProjectLocalDir
               NOTIFY projectLocalDirChanged FINAL)
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY projectNameChanged FINAL)
    Q_PROPERTY(QString projectUrl READ projectUrl WRITE setProjectUrl NOTIFY projectUrlChanged FINAL)
    Q_PROPERTY(QString projectVersion
               READ projectVersion WRITE setProjectVersion
               NOTIFY projectVersionChanged FINAL)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(kvgui::DownloadManager *downloadManager READ downloadManager CONSTANT FINAL)
    Q_PROPERTY(kvgui::DescriptorProblem descriptorProblem
               READ descriptorProblem NOTIFY descriptorProblemChanged FINAL)
    /// Why the last run could not fetch the server's descriptor and used the stored one
    /// instead; FAILURE_NONE when it fetched it, or did not fall back.
    Q_PROPERTY(kvgui::DownloadManager::FailureReason descriptorFailure
               READ descriptorFailure NOTIFY descriptorFailureChanged FINAL)
    /// The HTTP status of that failure, 0 for none.
    Q_PROPERTY(int descriptorHttpStatus READ descriptorHttpStatus NOTIFY descriptorHttpStatusChanged FINAL)
    /// Whether the last run, falling back on the stored descriptor, installed its package.
    Q_PROPERTY(bool storedVersionReinstalled
               READ storedVersionReinstalled NOTIFY storedVersionReinstalledChanged FINAL)

public:
    static constexpr int inactivitySeconds = 15;
    static constexpr int deadlineSeconds = 30 * 60;

    explicit UserProjectDownloader(QObject *parent = nullptr);
    ~UserProjectDownloader() override;

    double progress() const { return m_downloadManager.progress(); }
    QString descriptorUrl() const { return m_descriptorUrl; }
    QString descriptorLocalPath() const { return m_descriptorLocalPath; }
    QString projectLocalDir() const { return m_projectLocalDir; }
    QString projectName() const { return m_projectName; }
    QString projectUrl() const { return m_projectUrl; }
    QString projectVersion() const { return m_projectVersion; }
    bool running() const { return m_running; }
    DownloadManager *downloadManager() { return &m_downloadManager; }
    /// Why the descriptor last read was refused; PROBLEM_NONE when it read (also while a run
    /// has read none yet).
    DescriptorProblem descriptorProblem() const { return m_descriptorProblem; }
    DownloadManager::FailureReason descriptorFailure() const { return m_descriptorFailure; }
    int descriptorHttpStatus() const { return m_descriptorHttpStatus; }
    bool storedVersionReinstalled() const { return m_storedVersionReinstalled; }

    void setDescriptorUrl(const QString &url);
    void setDescriptorLocalPath(const QString &path);
    void setProjectLocalDir(const QString &dir);
    void setProjectName(const QString &name);
    void setProjectUrl(const QString &url);
    void setProjectVersion(const QString &version);
    void setRunning(bool running);

    /// Starts a run; while one is active it only logs.
    Q_INVOKABLE void download();
    /// Stops the current stage's transfer and ends the run with it.
    Q_INVOKABLE void cancel();

signals:
    void progressChanged(double progress);
    void descriptorUrlChanged(QString durl);
    void descriptorLocalPathChanged(QString durl);
    void projectLocalDirChanged(QString durl);
    void projectNameChanged(QString pname);
    void projectUrlChanged(QString purl);
    void projectVersionChanged(QString pv);
    void runningChanged(bool running);
    void descriptorDownloaded();
    void projectDownloaded();
    void descriptorProblemChanged(const kvgui::DescriptorProblem &problem);
    void descriptorFailureChanged(kvgui::DownloadManager::FailureReason reason);
    void descriptorHttpStatusChanged(int httpStatus);
    void storedVersionReinstalledChanged(bool reinstalled);

private slots:
    void onDownloaded();
    void onFinished();

private:
    /// The package URL that the descriptor file names for projectName; empty (with a Warning)
    /// when there is none, reason telling why.
    QString packageUrlIn(const QString &file, DownloadManager::FailureReason &reason);
    void setDescriptorProblem(const DescriptorProblem &problem);
    /// descriptorUrl as it may be logged.
    std::string loggedDescriptorUrl() const;
    void startPackageStage();
    void setFallback(DownloadManager::FailureReason reason, int httpStatus);
    void setStoredVersionReinstalled(bool reinstalled);

    DownloadManager m_downloadManager;
    QString m_descriptorUrl;
    QString m_descriptorLocalPath;
    QString m_projectLocalDir;
    QString m_projectName;
    QString m_projectUrl;
    QString m_projectVersion;
    bool m_packageStage = false;
    bool m_running = false;
    DescriptorProblem m_descriptorProblem;
    bool m_stopped = false; ///< cancel() during the run
    DownloadManager::FailureReason m_descriptorFailure = DownloadManager::FAILURE_NONE;
    int m_descriptorHttpStatus = 0;
    bool m_storedVersionReinstalled = false;
};

} // namespace kvgui
