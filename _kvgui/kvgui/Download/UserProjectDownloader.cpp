/*
 * Runs both stages over one DownloadManager. download() sets it up for the descriptor, and
 * onFinished(), on allFinished, either ends the run or sets up the same manager for the package
 * through startPackageStage(). m_packageStage tells the shared handlers which stage reported.
 * packageUrlIn() both checks a fetched descriptor and reads the one at descriptorLocalPath. The
 * fallback state (descriptorFailure, descriptorHttpStatus, storedVersionReinstalled) and
 * descriptorProblem are reset by each download() and set as the stages end.
 */
#include "kvgui/Download/UserProjectDownloader.h"

#include "kvgui/Download/PackageExtractor.h"

#include "kvgui/Defs.h"
#include "kvgui/Property.h"
#include "kvgui/UserProjectConfigLoader.h"

#include "common/Log.h"

namespace kvgui {

using common::Log;
using common::LogLevel;

UserProjectDownloader::UserProjectDownloader(QObject *parent)
    : QObject(parent)
{
    // These signals serve both stages; onDownloaded() and onFinished() use m_packageStage to tell
    // them apart.
    connect(&m_downloadManager, &DownloadManager::progressChanged, this, &UserProjectDownloader::progressChanged);
    connect(&m_downloadManager, &DownloadManager::downloadingFinished, this, &UserProjectDownloader::onDownloaded);
    connect(&m_downloadManager, &DownloadManager::allFinished, this, &UserProjectDownloader::onFinished);
    m_downloadManager.setTimeout(inactivitySeconds);
    m_downloadManager.setDeadline(deadlineSeconds);
    m_downloadManager.chooseTemporaryPathsForEachDownload();
}

UserProjectDownloader::~UserProjectDownloader() = default;

void UserProjectDownloader::setDescriptorUrl(const QString &url)
{
    updateProperty(this, m_descriptorUrl, url, &UserProjectDownloader::descriptorUrlChanged);
}

void UserProjectDownloader::setDescriptorLocalPath(const QString &path)
{
    updateProperty(this, m_descriptorLocalPath, path, &UserProjectDownloader::descriptorLocalPathChanged);
}

void UserProjectDownloader::setProjectLocalDir(const QString &dir)
{
    updateProperty(this, m_projectLocalDir, dir, &UserProjectDownloader::projectLocalDirChanged);
}

void UserProjectDownloader::setProjectName(const QString &name)
{
    updateProperty(this, m_projectName, name, &UserProjectDownloader::projectNameChanged);
}

void UserProjectDownloader::setProjectUrl(const QString &url)
{
    updateProperty(this, m_projectUrl, url, &UserProjectDownloader::projectUrlChanged);
}

void UserProjectDownloader::setProjectVersion(const QString &version)
{
    updateProperty(this, m_projectVersion, version, &UserProjectDownloader::projectVersionChanged);
}

void UserProjectDownloader::setRunning(bool running)
{
    updateProperty(this, m_running, running, &UserProjectDownloader::runningChanged);
}

void UserProjectDownloader::download()
{
    if (m_running) {
        Log(LogLevel::Warning) << "UserProjectDownloader - previous work not finished";
        return;
    }
    setRunning(true);
    // Everything a previous run reported is cleared first, so a fallback or a refused descriptor
    // of that run is not read as belonging to this one.
    setDescriptorProblem(DescriptorProblem());
    m_packageStage = false;
    m_stopped = false;
    setFallback(DownloadManager::FAILURE_NONE, 0);
    setStoredVersionReinstalled(false);
    m_downloadManager.setArchive(false);
    // The descriptor stage fetches a plain file, capped at the loader's descriptor size limit.
    m_downloadManager.setMaxBytes(double(UserProjectConfigLoader::maxDescriptorSize));
    // A descriptor that came replaces the stored one only when it names the project's package.
    // packageUrlIn() logs why it refuses one.
    m_downloadManager.setContentCheck([this](const QString &file, std::string &, std::any &) {
        // Only the verdict counts here; the URL is read again from descriptorLocalPath in
        // onFinished().
        DownloadManager::FailureReason reason;
        packageUrlIn(file, reason);
        return reason;
    });
    m_downloadManager.setLocalPath(m_descriptorLocalPath);
    m_downloadManager.setUrl(m_descriptorUrl);
    m_downloadManager.download();
}

void UserProjectDownloader::cancel()
{
    // m_stopped keeps onFinished() from falling back to the stored descriptor after a cancelled
    // descriptor stage.
    if (m_running)
        m_stopped = true;
    m_downloadManager.cancel();
}

void UserProjectDownloader::setFallback(DownloadManager::FailureReason reason, int httpStatus)
{
    updateProperty(this, m_descriptorFailure, reason, &UserProjectDownloader::descriptorFailureChanged);
    updateProperty(this, m_descriptorHttpStatus, httpStatus, &UserProjectDownloader::descriptorHttpStatusChanged);
}

void UserProjectDownloader::setStoredVersionReinstalled(bool reinstalled)
{
    updateProperty(this, m_storedVersionReinstalled, reinstalled,
                   &UserProjectDownloader::storedVersionReinstalledChanged);
}

void UserProjectDownloader::onDownloaded()
{
    if (m_packageStage)
        emit projectDownloaded();
    else
        emit descriptorDownloaded();
}

std::string UserProjectDownloader::loggedDescriptorUrl() const
{
    return DownloadManager::loggedUrl(QUrl(m_descriptorUrl)).toStdString();
}

void UserProjectDownloader::setDescriptorProblem(const DescriptorProblem &problem)
{
    updateProperty(this, m_descriptorProblem, problem, &UserProjectDownloader::descriptorProblemChanged);
}

QString UserProjectDownloader::packageUrlIn(const QString &file, DownloadManager::FailureReason &reason)
{
    try {
        const apps::UserProjectInfoPtr best = UserProjectConfigLoader::findBestProject(
            "en", file.toStdString(), loggedDescriptorUrl(), m_projectName);
        // A project found without a URL is treated as no project.
        if (best && !best->url().isEmpty()) {
            reason = DownloadManager::FAILURE_NONE;
            setDescriptorProblem(DescriptorProblem());
            return best->url();
        }
        Log(LogLevel::Warning) << "UserProjectDownloader: not found package url for project "
                               << m_projectName.toStdString() << " in descriptor: " << loggedDescriptorUrl();
        reason = DownloadManager::FAILURE_NO_PROJECT;
        // The descriptor itself was read, so there is no descriptor problem to show.
        setDescriptorProblem(DescriptorProblem());
    } catch (const std::exception &e) {
        Log(LogLevel::Warning) << "Project package url determining error: " << loggedDescriptorUrl() << " ("
                               << file.toStdString() << "): " << common::failureReason(e);
        reason = DownloadManager::FAILURE_BAD_DESCRIPTOR;
        // The exception decides what the page shows as the descriptor's problem.
        setDescriptorProblem(UserProjectConfigLoader::problemOf(e));
    }
    return QString();
}

void UserProjectDownloader::onFinished()
{
    DownloadManager::FailureReason reason = m_downloadManager.failureReason();
    if (m_packageStage) {
        // storedVersionReinstalled is set only on a run that fell back; for example, a timed-out
        // descriptor fetch followed by a package ending in DOWNLOADSTATUS_OK makes it true.
        if (m_descriptorFailure != DownloadManager::FAILURE_NONE)
            setStoredVersionReinstalled(m_downloadManager.status() == DownloadManager::DOWNLOADSTATUS_OK);
    } else if (reason == DownloadManager::FAILURE_BAD_DESCRIPTOR || reason == DownloadManager::FAILURE_NO_PROJECT) {
        // The descriptor that came was refused (and logged); the run ends with that failure.
        setProjectUrl(QString());
    } else if (!m_stopped) {
        // A descriptor that could not be fetched leaves the stored one, whose package is then
        // installed again.
        const bool fetched = m_downloadManager.status() == DownloadManager::DOWNLOADSTATUS_OK;
        const int httpStatus = m_downloadManager.httpStatus();
        // A fetched descriptor has already passed the content check and sits at the download's
        // local path; one that was not fetched leaves the stored file there, so this one read
        // covers both cases.
        setProjectUrl(packageUrlIn(m_descriptorLocalPath, reason));
        if (!m_projectUrl.isEmpty()) {
            if (!fetched)
                setFallback(m_downloadManager.failureReason(), httpStatus);
            // The run stays running: the package stage's allFinished comes back here with
            // m_packageStage set.
            startPackageStage();
            return;
        }
    }
    // Reached after a refused descriptor, a cancel, a stored descriptor with no package URL, and
    // at the end of the package stage.
    setRunning(false);
}

void UserProjectDownloader::startPackageStage()
{
    m_packageStage = true;
    // The package is an archive for the extractor, with the same byte limit the extractor
    // enforces, and the descriptor check is removed because it does not apply to a package.
    m_downloadManager.setArchive(true);
    m_downloadManager.setMaxBytes(double(PackageExtractor::maxBytes));
    m_downloadManager.setContentCheck({});
    m_downloadManager.setLocalPath(m_projectLocalDir);
    m_downloadManager.setUrl(m_projectUrl);
    m_downloadManager.download();
}

} // namespace kvgui
