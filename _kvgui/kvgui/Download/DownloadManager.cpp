#include "kvgui/Download/DownloadManager.h"

#include "kvgui/Defs.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/Property.h"

#include "common/Log.h"
#include "common/helpers/OutsideText.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <utility>

namespace kvgui {

using common::Log;
using common::LogLevel;

namespace {

// Whether path lies below the base directory (never the base directory itself).
bool isBelow(const QString &base, const QString &path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path).startsWith(base + QLatin1Char('/'));
}

// Whether one of the two paths is the other or lies below it.
bool overlap(const QString &a, const QString &b)
{
    const QString first = QDir::cleanPath(a) + QLatin1Char('/');
    const QString second = QDir::cleanPath(b) + QLatin1Char('/');
    return first.startsWith(second) || second.startsWith(first);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Writes all of size bytes to the unbuffered file. A write that the file system takes only in
// part (a disk that is filling up) is continued, so that the write that fails says why: 0, or
// the system's error number.
int writeWhole(QFile &file, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(file.handle(), data, std::size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data += written;
        size -= written;
    }
    return 0;
}

// The temporary paths of the downloads running in this process (all in the GUI thread): a
// manager that chooses its own takes none of another's, and one that was given a path in use
// is refused.
QSet<QString> &temporariesInUse()
{
    static QSet<QString> paths;
    return paths;
}

// path, or path with "-<n>" when another download uses it or it is the download's other path.
QString freeTemporary(const QString &path, const QString &besides = QString())
{
    QString free = path;
    for (int n = 2; temporariesInUse().contains(free) || free == besides; ++n)
        free = path + QLatin1Char('-') + QString::number(n);
    return free;
}

// A count kept as a QML number, written as the whole number it is.
std::string wholeNumber(double count)
{
    return utf8(QString::number(count, 'f', 0));
}

} // namespace

class DownloadManager::Warning {
public:
    explicit Warning(DownloadManager &manager) : manager(manager) {}
    Warning(const Warning &) = delete;
    Warning &operator=(const Warning &) = delete;
    ~Warning() { manager.warn(text.str()); }

    template <typename T>
    Warning &operator<<(const T &value)
    {
        text << value;
        return *this;
    }

private:
    DownloadManager &manager;
    std::ostringstream text;
};

DownloadManager::Warning DownloadManager::warning()
{
    return Warning(*this);
}

void DownloadManager::warn(const std::string &line)
{
    if (m_failureLog)
        m_heldWarnings.push_back(line);
    else
        Log(LogLevel::Warning) << line;
}

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager, &QObject::deleteLater)
{
    m_deadlineCheck.setSingleShot(true);
    connect(&m_deadlineCheck, &QTimer::timeout, this, &DownloadManager::checkTransferDeadline);
    Log(LogLevel::Debug) << "DownloadManager::DownloadManager()";
}

DownloadManager::~DownloadManager()
{
    Log(LogLevel::Debug) << "DownloadManager::~DownloadManager()";
    for (const std::string &line : m_heldWarnings)
        Log(LogLevel::Warning) << line;
    if (m_reply) {
        // The transfer dies with the manager; nothing of it reaches the target, and its
        // partial file goes. After the transfer the file is the running unpacking's.
        const bool transferring = m_reply->isRunning();
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        if (transferring) {
            m_file.close();
            QFile::remove(m_tmpLocalFilePath);
        }
    }
    if (m_syncThread.joinable()) {
        // The file was not in place yet: it goes, the target stays as it was.
        m_syncThread.join();
        QFile::remove(m_tmpLocalFilePath);
    }
    releaseTemporaries();
    if (m_workerThread) {
        // The unpacking is stopped (it installs nothing unless it is putting the new target in
        // place already) and left to end, so that the destination is either the old or the new
        // one. Its outcome, posted to this object, goes with it; once the thread has ended,
        // nothing else touches the extractor.
        if (m_unpackingStop)
            m_unpackingStop->stop();
        disconnect(m_workerThread, nullptr, this, nullptr);
        m_workerThread->quit();
        m_workerThread->wait();
        if (m_extractor)
            for (const std::string &line : m_extractor->takeWarnings())
                Log(LogLevel::Warning) << line;
        delete m_extractor.data();
        delete m_workerThread.data();
        // The package is still there unless it was installed.
        discardTemporaries();
    }
}

void DownloadManager::setArchive(bool archive)
{
    updateProperty(this, m_archive, archive, &DownloadManager::archiveChanged);
}

void DownloadManager::setUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed == m_url)
        return;
    m_url = parsed;
    emit urlChanged(m_url.toString());
}

bool DownloadManager::pathMayChange(const char *name, const QString &current, const QString &path) const
{
    // The running download was checked with its paths, and it renames and deletes by them.
    if (m_claimed.isEmpty() || path == current)
        return true;
    Log(LogLevel::Warning) << "DownloadManager, " << name << " stays " << utf8(current)
                           << " while a download runs: " << common::helpers::shownText(utf8(path)) << " is not taken";
    return false;
}

void DownloadManager::setLocalPath(const QString &path)
{
    if (pathMayChange("localPath", m_localPath, path))
        updateProperty(this, m_localPath, path, &DownloadManager::localPathChanged);
}

void DownloadManager::setTmpLocalPath(const QString &path)
{
    if (pathMayChange("tmpLocalPath", m_tmpLocalPath, path))
        updateProperty(this, m_tmpLocalPath, path, &DownloadManager::tmpLocalPathChanged);
}

void DownloadManager::setTmpLocalFilePath(const QString &path)
{
    if (pathMayChange("tmpLocalFilePath", m_tmpLocalFilePath, path))
        updateProperty(this, m_tmpLocalFilePath, path, &DownloadManager::tmpLocalFilePathChanged);
}

void DownloadManager::setTimeout(int timeout)
{
    updateProperty(this, m_timeout, timeout, &DownloadManager::timeoutChanged);
}

void DownloadManager::setDeadline(int deadline)
{
    updateProperty(this, m_deadline, deadline, &DownloadManager::deadlineChanged);
}

void DownloadManager::setMaxBytes(double maxBytes)
{
    updateProperty(this, m_maxBytes, maxBytes, &DownloadManager::maxBytesChanged);
}

QString DownloadManager::loggedUrl(const QUrl &url)
{
    // Without the user info as Qt Network read it when it sent the request, then through the
    // one helper that every logged or shown URL goes through.
    return kvgui::shownUrlOf(url.toString(QUrl::RemoveUserInfo));
}

QString DownloadManager::withoutUserInfo(QString text) const
{
    QList<QUrl> urls{m_url};
    if (m_reply)
        urls.append(m_reply->url());
    for (const QUrl &url : urls) {
        if (url.userInfo().isEmpty())
            continue;
        for (const QUrl::ComponentFormattingOptions format : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
            text.replace(url.toString(format), url.toString(format | QUrl::RemoveUserInfo));
        if (!url.password().isEmpty())
            text.replace(url.password(QUrl::FullyDecoded), QLatin1String("****"))
                .replace(url.password(QUrl::FullyEncoded), QLatin1String("****"));
    }
    return text;
}

void DownloadManager::writeStatus(DownloadStatus status)
{
    if (status == m_status || (status != DOWNLOADSTATUS_INPROGRESS && m_status != DOWNLOADSTATUS_INPROGRESS))
        return;
    setStatus(status);
}

void DownloadManager::setStatus(DownloadStatus status)
{
    m_status = status;
    if (status != DOWNLOADSTATUS_INPROGRESS)
        updateProperty(this, m_hasOutcome, true, &DownloadManager::hasOutcomeChanged);
    emit statusChanged(m_status);
}

void DownloadManager::setFailureReason(FailureReason reason)
{
    updateProperty(this, m_failureReason, reason, &DownloadManager::failureReasonChanged);
}

void DownloadManager::setHttpStatus(int status)
{
    updateProperty(this, m_httpStatus, status, &DownloadManager::httpStatusChanged);
}

void DownloadManager::finishWith(DownloadStatus status, FailureReason reason)
{
    if (m_status != DOWNLOADSTATUS_INPROGRESS || status == m_status)
        return;
    stopTransferDeadline();
    setFailureReason(reason);
    // The bar of a download that did not end well shows nothing done.
    if (status != DOWNLOADSTATUS_OK && m_progress != 0)
        setProgress(0);
    setStatus(status);
}

void DownloadManager::setProgress(double progress)
{
    m_progress = progress;
    emit progressChanged(m_progress);
}

void DownloadManager::startTransferDeadline()
{
    stopTransferDeadline();
    if (m_timeout <= 0 && m_deadline <= 0)
        return;
    using std::chrono::seconds;
    m_transferDeadline = common::Deadline::forTransfer(seconds(std::max(m_timeout, 0)), seconds(std::max(m_deadline, 0)));
    m_deadlineCheck.start(m_transferDeadline->nextWaitMs());
}

void DownloadManager::countTransferProgress(qint64 bytesReceived)
{
    if (!m_transferDeadline || bytesReceived <= m_counted)
        return;
    m_transferDeadline->progressed(static_cast<std::size_t>(bytesReceived - m_counted));
    m_counted = bytesReceived;
}

void DownloadManager::checkTransferDeadline()
{
    if (!m_transferDeadline)
        return;
    switch (m_transferDeadline->state()) {
    case common::Deadline::State::Stalled:
        onTimeout();
        return;
    case common::Deadline::State::Over:
        Log(LogLevel::Debug) << "DownloadManager - deadline of " << m_deadline << " s passed";
        stopTransfer(FAILURE_TIMED_OUT);
        return;
    case common::Deadline::State::Running:
    case common::Deadline::State::Stopped:
        break;
    }
    if (!m_deadlineCheck.isActive())
        m_deadlineCheck.start(m_transferDeadline->nextWaitMs());
}

void DownloadManager::stopTransferDeadline()
{
    m_deadlineCheck.stop();
    m_transferDeadline.reset();
}

QString DownloadManager::unsafePaths() const
{
    QString base;
    try {
        base = QDir::cleanPath(getBaseDirectoryPath());
    } catch (const std::exception &e) {
        return QString::fromStdString(common::failureReason(e));
    }
    QStringList paths{m_localPath, m_tmpLocalFilePath};
    if (m_archive)
        paths.append(m_tmpLocalPath);
    for (const QString &path : paths)
        if (!isBelow(base, path))
            return QStringLiteral("path \"%1\" is not inside the base directory %2").arg(path, base);
    for (int i = 0; i < paths.size(); ++i)
        for (int j = i + 1; j < paths.size(); ++j)
            if (overlap(paths[i], paths[j]))
                return QStringLiteral("paths \"%1\" and \"%2\" overlap").arg(paths[i], paths[j]);
    for (const QString &path : temporaries())
        if (temporariesInUse().contains(path))
            return QStringLiteral("the temporary path %1 is another download's").arg(path);
    return QString();
}

void DownloadManager::download()
{
    if (downloadExists())
        return;
    setFailureReason(FAILURE_NONE);
    setHttpStatus(0);
    if (m_status != DOWNLOADSTATUS_INPROGRESS)
        setStatus(DOWNLOADSTATUS_INPROGRESS);
    if (m_freshTemporaries) {
        setTmpLocalPath(m_archive ? freeTemporary(makeTempPath(m_localPath)) : QString());
        setTmpLocalFilePath(QString());
    }
    if (m_tmpLocalPath.isEmpty() && m_archive)
        setTmpLocalPath(freeTemporary(makeTempPath(m_localPath)));
    m_aborted = false;
    m_refusal.clear();
    m_contentFindings.reset();
    m_announced = -1;
    m_responseArrived = false;
    m_written = 0;
    m_counted = 0;
    if (m_tmpLocalFilePath.isEmpty())
        setTmpLocalFilePath(
            freeTemporary(m_freshTemporaries ? temporaryFileForUrl() : makeTempPath(m_url.path(QUrl::FullyDecoded)),
                          m_archive ? QDir::cleanPath(m_tmpLocalPath) : QString()));
    Log(LogLevel::Debug) << "download" << " download " << utf8(shownUrl()) << " to tmp path: "
                         << utf8(m_tmpLocalFilePath);

    const QString unsafe = unsafePaths();
    if (!unsafe.isEmpty()) {
        warning() << "DownloadManager, refused: " << utf8(unsafe);
        endRefused(FAILURE_FILE_ERROR);
        return;
    }
    claimTemporaries();
    m_file.setFileName(m_tmpLocalFilePath);
    m_writeError = 0;
    // Unbuffered: each write reaches the file system, which names its own failure (a full
    // disk) at the write that meets it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_writeError = errno;
        warning() << "DownloadManager, can not open: " << utf8(m_tmpLocalFilePath)
                  << ", err: " << utf8(m_file.errorString());
        endRefused(writeFailure());
        return;
    }

    m_reply = m_network->get(QNetworkRequest(m_url));
    m_reply->setReadBufferSize(READ_BUFFER_SIZE);
    setProgress(0);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadManager::updateProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManager::networkError);
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadManager::dataReady);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DownloadManager::responseArrived);
    connect(m_reply, &QObject::destroyed, this, &DownloadManager::cleanup);
    startTransferDeadline();
}

void DownloadManager::endRefused(FailureReason reason)
{
    finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, reason);
    m_refused = true;
    // The end is signalled as a transfer's would be: after download() has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refused = false;
            emit downloadingFinished();
            finishDownload();
        },
        Qt::QueuedConnection);
}

void DownloadManager::cancel()
{
    stopTransfer(FAILURE_CANCELED);
}

DownloadManager::DownloadStatus DownloadManager::stoppedStatus(FailureReason reason)
{
    return reason == FAILURE_TOO_LARGE ? DOWNLOADSTATUS_NETWORK_ERROR : DOWNLOADSTATUS_CANCELED;
}

void DownloadManager::stopTransfer(FailureReason reason)
{
    const DownloadStatus status = stoppedStatus(reason);
    stopTransferDeadline();
    if (m_unpackingStop && m_status == DOWNLOADSTATUS_INPROGRESS) {
        // The unpacking stops within a block and installs nothing, so the outcome is told at
        // once; unless it is putting the new target in place already, whose outcome follows.
        if (m_unpackingStop->stop())
            finishWith(status, reason);
        return;
    }
    if (downloadExists()) {
        // The status is final before the reply, aborted, reports its end.
        finishWith(status, reason);
        if (m_reply && m_reply->isRunning() && !m_aborted) {
            m_aborted = true;
            m_reply->abort();
        }
        setProgress(0);
    }
    finishWith(status, reason);
}

void DownloadManager::onTimeout()
{
    Log(LogLevel::Debug) << "DownloadManager - communication timeout occurred";
    stopTransfer(FAILURE_TIMED_OUT);
}

bool DownloadManager::takeAnnouncedLength()
{
    // Qt follows redirects itself; this is about the response whose body is kept. After a
    // redirect Qt 6.4 may still report the redirect's length through header(): the final
    // response's own raw header tells its length.
    const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code < 200 || code > 299)
        return false;
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    bool known = false;
    const qint64 announced = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    m_announced = known && announced >= 0 && (encoding.isEmpty() || encoding == "identity") ? announced : -1;
    m_responseArrived = true;
    return true;
}

void DownloadManager::responseArrived()
{
    if (!m_reply || m_aborted || !takeAnnouncedLength())
        return;
    if (m_maxBytes > 0 && m_announced > m_maxBytes) {
        warning() << "DownloadManager, refused: " << m_announced << " bytes announced, more than "
                  << wholeNumber(m_maxBytes) << " from " << utf8(shownUrl());
        stopTransfer(FAILURE_TOO_LARGE);
    }
}

void DownloadManager::updateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (m_aborted)
        return;
    countTransferProgress(bytesReceived);
    if (m_responseArrived)
        bytesTotal = m_announced;
    if (bytesTotal == -1)
        setProgress(0.5);
    else if (bytesTotal == 0)
        setProgress(0);
    else
        setProgress(double(bytesReceived) / double(bytesTotal));
}

void DownloadManager::dataReady()
{
    if (!m_reply || m_aborted)
        return;
    // Through one buffer reused for the whole transfer: readAll() would join the reply's
    // chunks into a fresh array each time, a copy into memory never touched before.
    if (m_chunk.isEmpty())
        m_chunk.resize(CHUNK_SIZE);
    for (;;) {
        const qint64 read = m_reply->read(m_chunk.data(), m_chunk.size());
        if (read <= 0)
            return;
        if (m_maxBytes > 0 && m_written + read > m_maxBytes) {
            warning() << "DownloadManager, stopped: more than " << wholeNumber(m_maxBytes)
                      << " bytes from " << utf8(shownUrl());
            stopTransfer(FAILURE_TOO_LARGE);
            return;
        }
        m_writeError = writeWhole(m_file, m_chunk.constData(), read);
        if (m_writeError != 0)
            break;
        m_written += read;
    }
    warning() << "DownloadManager, can not write: " << utf8(m_tmpLocalFilePath)
              << ", err: " << std::generic_category().message(m_writeError);
    abortTransfer();
}

DownloadManager::FailureReason DownloadManager::writeFailure() const
{
    return safereplace::isNoSpace(m_writeError) || m_file.error() == QFileDevice::ResourceError ? FAILURE_NO_SPACE
                                                                                                : FAILURE_FILE_ERROR;
}

bool DownloadManager::receivedWhatWasAnnounced()
{
    // A connection reset after part of the body can end the reply without an error; the
    // length the final response announced tells (none for a body Qt decompressed).
    if (m_announced < 0)
        return true;
    const qint64 received = QFileInfo(m_tmpLocalFilePath).size();
    if (received == m_announced)
        return true;
    warning() << "DownloadManager, incomplete transfer: " << received << " of " << m_announced
              << " bytes from " << utf8(shownUrl());
    return false;
}

void DownloadManager::abortTransfer()
{
    m_aborted = true;
    finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, writeFailure());
    m_reply->abort();
}

DownloadManager::FailureReason DownloadManager::reasonOf(QNetworkReply::NetworkError err) const
{
    if (m_httpStatus >= 300)
        return FAILURE_HTTP_STATUS;
    switch (err) {
    case QNetworkReply::HostNotFoundError:
        return FAILURE_HOST_NOT_FOUND;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return FAILURE_UNSUPPORTED_URL;
    case QNetworkReply::SslHandshakeFailedError:
        return FAILURE_TLS;
    case QNetworkReply::TimeoutError:
        return FAILURE_TIMED_OUT;
    case QNetworkReply::OperationCanceledError:
        return FAILURE_CANCELED;
    default:
        return FAILURE_CONNECTION;
    }
}

void DownloadManager::networkError(QNetworkReply::NetworkError err)
{
    // The manager's own abort (cancel, time-out, a failed write) is no network error.
    if (m_aborted && err == QNetworkReply::OperationCanceledError)
        return;
    warning() << "DownloadManager, an error occurred: " << int(err);
    if (m_reply) {
        warning() << "network error: " << utf8(kvgui::shown(withoutUserInfo(m_reply->errorString())));
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid() && m_status == DOWNLOADSTATUS_INPROGRESS)
            setHttpStatus(code.toInt());
    }
    m_aborted = true;
    finishWith(DOWNLOADSTATUS_NETWORK_ERROR, reasonOf(err));
}

void DownloadManager::downloadFinished()
{
    stopTransferDeadline();
    if (!m_reply)
        return;
    if (!m_aborted) {
        // Qt follows redirects and reports HTTP errors itself; any other status that is no
        // success (a redirect it did not follow) has no body worth keeping either.
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid() && (code.toInt() < 200 || code.toInt() > 299)) {
            warning() << "DownloadManager, HTTP status " << code.toInt() << " from "
                      << utf8(shownUrl());
            m_aborted = true;
            if (m_status == DOWNLOADSTATUS_INPROGRESS)
                setHttpStatus(code.toInt());
            finishWith(DOWNLOADSTATUS_NETWORK_ERROR, FAILURE_HTTP_STATUS);
        }
    }
    if (!m_aborted && m_reply->bytesAvailable() > 0)
        dataReady();
    const bool flushed = m_file.flush();
    m_file.close();
    if (!m_aborted && (!flushed || m_file.error() != QFileDevice::NoError)) {
        warning() << "DownloadManager, can not write: " << utf8(m_tmpLocalFilePath)
                  << ", err: " << utf8(m_file.errorString());
        m_aborted = true;
        finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, writeFailure());
    }
    // The length is checked against the final response also where no metaDataChanged told
    // of its headers (seen once after a redirect): a short body is never taken as whole.
    if (!m_aborted && !m_responseArrived)
        takeAnnouncedLength();
    if (!m_aborted && !receivedWhatWasAnnounced()) {
        m_aborted = true;
        finishWith(DOWNLOADSTATUS_NETWORK_ERROR, FAILURE_INCOMPLETE);
    }
    // A stale length after a redirect may have held the progress below the end.
    if (!m_aborted && m_progress < 1)
        setProgress(1);
    if (!m_aborted && m_contentCheck && !m_archive) {
        std::string why;
        const FailureReason refused = m_contentCheck(m_tmpLocalFilePath, why, m_contentFindings);
        if (refused != FAILURE_NONE) {
            m_refusal = why;
            if (!why.empty())
                warn(common::helpers::shownText(why, 4 * common::helpers::shownTextLength));
            m_aborted = true;
            finishWith(DOWNLOADSTATUS_ARCHIVE_ERROR, refused);
        }
    }
    emit downloadingFinished();
    // A cancel() from a receiver of that signal is the end too: nothing replaces the target
    // once the download is over.
    if (m_aborted || m_status != DOWNLOADSTATUS_INPROGRESS) {
        discardTemporaries();
        m_reply->deleteLater();
        return;
    }
    if (m_archive) {
        startExtraction();
        return;
    }
    startSync();
}

void DownloadManager::startSync()
{
    // A file that is to replace the target is on the disk first: a power loss after the
    // replacement must not leave an empty target. The sync may take long on a busy device: it
    // runs in a thread of its own, and a Stop meanwhile is told at once. (A package is synced
    // by its extractor.)
    m_syncThread = std::thread([this, file = m_tmpLocalFilePath.toStdString()] {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const int error = descriptor < 0 ? errno : safereplace::syncFile(descriptor).value();
        if (descriptor >= 0)
            ::close(descriptor);
        QMetaObject::invokeMethod(this, [this, error] { synced(error); }, Qt::QueuedConnection);
    });
}

void DownloadManager::synced(int error)
{
    m_syncThread.join();
    if (error != 0) {
        warning() << "DownloadManager, can not write: " << utf8(m_tmpLocalFilePath)
                  << ", err: " << std::generic_category().message(error);
        finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, safereplace::isNoSpace(error) ? FAILURE_NO_SPACE : FAILURE_FILE_ERROR);
    }
    // Stopped meanwhile, or failed: the target stays as it was.
    if (m_status == DOWNLOADSTATUS_INPROGRESS)
        replaceTarget();
    workFinished();
}

void DownloadManager::replaceTarget()
{
    Log(LogLevel::Debug) << "downloadFinished" << " copying " << utf8(m_tmpLocalFilePath) << " to "
                         << utf8(m_localPath);
    try {
        const boost::system::error_code removed = safereplace::replace(utf8(m_tmpLocalFilePath), utf8(m_localPath));
        // Done from the moment the new file is in place: a Stop from now on changes nothing.
        finishWith(DOWNLOADSTATUS_OK);
        if (removed)
            warning() << "DownloadManager, can not remove the old " << utf8(m_localPath) << ", err: " << removed.message();
    } catch (const std::exception &e) {
        warning() << "DownloadManager, can not rename: " << utf8(m_tmpLocalFilePath)
                  << " to: " << utf8(m_localPath) << ", err: " << common::failureReason(e);
        finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, FAILURE_FILE_ERROR);
    }
}

void DownloadManager::startExtraction()
{
    auto *thread = new QThread;
    auto *extractor = new PackageExtractor(m_tmpLocalFilePath, m_tmpLocalPath, m_localPath, true);
    m_workerThread = thread;
    m_extractor = extractor;
    m_packageRefusal.reset();
    if (m_contentCheck) {
        m_packageRefusal = std::make_shared<PackageRefusal>();
        extractor->setContentCheck([check = m_contentCheck, refusal = m_packageRefusal](const QString &folder) {
            std::string why;
            const FailureReason reason = check(folder, why, refusal->findings);
            refusal->why = why;
            refusal->reason = reason;
            if (reason == FAILURE_NONE)
                return std::string();
            return why.empty() ? std::string(QMetaEnum::fromType<FailureReason>().valueToKey(reason)) : why;
        });
    }
    m_unpackingStop = std::make_shared<PackageExtractor::Stop>();
    extractor->setStop(m_unpackingStop);
    if (m_failureLog)
        extractor->holdWarnings();
    extractor->moveToThread(thread);
    connect(thread, &QThread::started, extractor, &PackageExtractor::extract);
    connect(extractor, &PackageExtractor::extracted, this, &DownloadManager::extracted);
    connect(this, &DownloadManager::deletePackageExtractor, extractor, &QObject::deleteLater);
    connect(extractor, &QObject::destroyed, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QObject::destroyed, this, &DownloadManager::workFinished);
    thread->start();
}

void DownloadManager::extracted(PackageExtractor::ExtractStatus status)
{
    m_unpackingStop.reset();
    if (m_extractor)
        for (const std::string &line : m_extractor->takeWarnings())
            warn(line);
    // The outcome is queued after the check's answer: the answer is in.
    const bool refused = m_packageRefusal && m_packageRefusal->reason != FAILURE_NONE;
    if (m_packageRefusal)
        m_contentFindings = std::move(m_packageRefusal->findings);
    switch (status) {
    case PackageExtractor::EXTRACTSTATUS_OK:
        finishWith(DOWNLOADSTATUS_OK);
        break;
    case PackageExtractor::EXTRACTSTATUS_STOPPED:
        // Told when the stop came; a stop from the destructor has nobody to tell.
        finishWith(DOWNLOADSTATUS_CANCELED, FAILURE_CANCELED);
        break;
    case PackageExtractor::EXTRACTSTATUS_UNSAFE_ENTRY:
        finishWith(DOWNLOADSTATUS_ARCHIVE_ERROR, FAILURE_UNSAFE_ENTRY);
        break;
    case PackageExtractor::EXTRACTSTATUS_EXTRACT_ERROR:
        if (refused)
            m_refusal = m_packageRefusal->why;
        finishWith(DOWNLOADSTATUS_ARCHIVE_ERROR, refused ? m_packageRefusal->reason.load() : FAILURE_NOT_A_PACKAGE);
        break;
    case PackageExtractor::EXTRACTSTATUS_FILESYSTEM_ERROR:
        finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, FAILURE_FILE_ERROR);
        break;
    case PackageExtractor::EXTRACTSTATUS_NO_SPACE:
        finishWith(DOWNLOADSTATUS_FILESYSTEM_ERROR, FAILURE_NO_SPACE);
        break;
    default:
        finishWith(DOWNLOADSTATUS_UNKNOWN_ERROR, FAILURE_NOT_A_PACKAGE);
        break;
    }
    emit deletePackageExtractor();
}

void DownloadManager::workFinished()
{
    Log(LogLevel::Debug) << "DownloadManager::workFinished()";
    // Whatever the outcome, nothing of this download is needed in the temporary paths now:
    // after success they are gone already.
    if (m_status != DOWNLOADSTATUS_INPROGRESS && m_status != DOWNLOADSTATUS_OK)
        discardTemporaries();
    if (m_reply)
        m_reply->deleteLater();
}

void DownloadManager::discardTemporaries()
{
    // The paths were checked at the start: inside the base directory, apart from the target.
    // What an unpacking left in the temporary folder its extractor removes, in its own thread.
    if (QFileInfo(m_tmpLocalFilePath).isSymLink() || QFileInfo(m_tmpLocalFilePath).isFile())
        QFile::remove(m_tmpLocalFilePath);
}

void DownloadManager::cleanup()
{
    Log(LogLevel::Debug) << "DownloadManager::cleanup()";
    m_reply = nullptr;
    m_workerThread = nullptr;
    m_extractor = nullptr;
    finishWith(DOWNLOADSTATUS_OK);
    finishDownload();
}

QString DownloadManager::temporaryFileForUrl() const
{
    // Named after the URL's file, unless it names none (it ends in "/") or its name is the
    // unpacking folder's: then after the target.
    const QString named = makeTempPath(m_url.path(QUrl::FullyDecoded));
    if (named != QDir::cleanPath(getTempDirectoryPath()) && named != QDir::cleanPath(m_tmpLocalPath))
        return named;
    return makeTempPath(m_localPath) + (m_archive ? QStringLiteral(".zip") : QStringLiteral(".download"));
}

QStringList DownloadManager::temporaries() const
{
    QStringList paths{QDir::cleanPath(m_tmpLocalFilePath)};
    if (m_archive)
        paths.append(QDir::cleanPath(m_tmpLocalPath));
    return paths;
}

void DownloadManager::claimTemporaries()
{
    m_claimed = temporaries();
    for (const QString &path : m_claimed)
        temporariesInUse().insert(path);
}

void DownloadManager::releaseTemporaries()
{
    for (const QString &path : std::exchange(m_claimed, {}))
        temporariesInUse().remove(path);
}

void DownloadManager::holdBackRepeatedFailures(std::chrono::milliseconds period)
{
    if (m_failureLog)
        m_failureLog->setPeriod(period);
    else
        m_failureLog.emplace(period);
}

void DownloadManager::finishDownload()
{
    releaseTemporaries();
    std::vector<std::string> lines;
    lines.swap(m_heldWarnings);
    // A download stopped by its owner neither fails nor works.
    const bool stopped = m_failureReason == FAILURE_CANCELED;
    // The manager's downloads are one subject, whichever URL it is given: the first that works
    // after failures says so.
    static const std::string subject = "downloads";
    const std::string shown = "DownloadManager, " + utf8(shownUrl());
    if (m_failureLog && m_status != DOWNLOADSTATUS_OK && !stopped) {
        // The cause is the URL and the failure's reason, with the HTTP status and a content
        // check's refusal: the lines themselves carry counts (the bytes a cut transfer brought)
        // that differ from one cycle to the next of the same failure.
        std::string cause = shown + ": " + QMetaEnum::fromType<FailureReason>().valueToKey(m_failureReason);
        if (m_httpStatus != 0)
            cause += " (HTTP " + std::to_string(m_httpStatus) + ")";
        if (!m_refusal.empty())
            cause += ": " + common::helpers::shownText(m_refusal);
        if (lines.empty())
            lines.push_back(cause);
        m_failureLog->failed(subject, cause, lines);
    } else {
        for (const std::string &line : lines)
            Log(LogLevel::Warning) << line;
        if (m_failureLog && !stopped)
            m_failureLog->recovered(subject, shown + " downloaded again");
    }
    emit allFinished();
}

} // namespace kvgui
