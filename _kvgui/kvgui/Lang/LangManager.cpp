#include "kvgui/Lang/LangManager.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/PackageExtractor.h"
#include "kvgui/Lang/CheckedTranslator.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QUrl>

#include <any>
#include <utility>

namespace kvgui::lang {

namespace {

System *application()
{
    return dynamic_cast<System *>(QCoreApplication::instance());
}

QLocale languageOnly(QLocale::Language language)
{
    return QLocale(language, QLocale::AnyScript, QLocale::AnyTerritory);
}

// Every language of the locale database by its BCP 47 name, made once: the first language of
// a name in the order of their numbers, every language the running Qt knows. A file name is
// then looked up, never searched for.
const QHash<QString, QLocale> &localesByTag()
{
    static const QHash<QString, QLocale> table = [] {
        QHash<QString, QLocale> byTag;
        for (int language = 0; language <= int(QLocale::LastLanguage); ++language) {
            const QLocale locale = languageOnly(QLocale::Language(language));
            const QString tag = locale.bcp47Name();
            if (!byTag.contains(tag))
                byTag.insert(tag, locale);
        }
        return byTag;
    }();
    return table;
}

// The tag that a file of a languages folder is offered under: "<tag>.qm" exactly, letter case
// included, as QTranslator::load(tag, folder) opens it; an empty text for any other entry.
QString translationTag(const QFileInfo &entry)
{
    const QString file = entry.fileName();
    if (file.startsWith(QLatin1Char('.')) || !file.endsWith(QLatin1String(".qm")) || !entry.isFile())
        return QString();
    return file.chopped(3);
}

} // namespace

LangManager::Verdict LangManager::checkTranslation(const QFileInfo &file)
{
    // What the file is like is taken before it is read: a change while it is read shows at
    // the next listing.
    Verdict verdict{file.size(), file.lastModified(), file.metadataChangeTime(), QString()};
    verdict.problem = CheckedTranslator::checkFile(file.filePath());
    return verdict;
}

DownloadManager::FailureReason LangManager::checkPackage(const QString &folder, std::string &why,
                                                         VerdictsByName &verdicts)
{
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext() && !PackageExtractor::stopRequested()) {
        entries.next();
        if (!localesByTag().contains(translationTag(entries.fileInfo())))
            continue;
        const Verdict verdict = checkTranslation(entries.fileInfo());
        if (!verdict.problem.isEmpty())
            why += (why.empty() ? "language package refused: translation file " : "; translation file ") +
                   entries.fileName().toStdString() + ": " + verdict.problem.toStdString();
        verdicts.insert(entries.fileName(), verdict);
    }
    return why.empty() ? DownloadManager::FAILURE_NONE : DownloadManager::FAILURE_DAMAGED_TRANSLATION;
}

LangManager::Listing LangManager::readLanguages(const QString &folder, Verdicts &verdicts, const std::atomic_bool &ending)
{
    Verdicts previous;
    previous.swap(verdicts);
    Listing listing;
    listing.languages.append(languageOnly(QLocale::English));
    // In the order the file system lists them. Every entry counts towards the bound, hidden
    // ones too, though they are never offered.
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    int read = 0;
    while (entries.hasNext() && !ending) {
        if (read++ == maxFolderEntries) {
            listing.overflow = true;
            break;
        }
        entries.next();
        const QString tag = translationTag(entries.fileInfo());
        if (tag.isEmpty())
            continue;
        const auto locale = localesByTag().constFind(tag);
        if (locale == localesByTag().constEnd()) {
            listing.unknown.insert(tag);
            continue;
        }
        // A file that the translator would refuse is no language to choose.
        const QFileInfo file = entries.fileInfo();
        const auto known = previous.constFind(entries.filePath());
        const bool unchanged = known != previous.constEnd() && known->size == file.size() &&
                               known->modified == file.lastModified() && known->changed == file.metadataChangeTime();
        const Verdict verdict = unchanged ? *known : checkTranslation(file);
        verdicts.insert(entries.filePath(), verdict);
        if (verdict.problem.isEmpty())
            listing.languages.append(*locale);
        else
            listing.damaged.insert(entries.filePath(), verdict.problem);
    }
    return listing;
}

LangManager::LangManager(QObject *parent)
    : QObject(parent)
{
    connect(&cycleTimer, &QTimer::timeout, this, &LangManager::onTimeout);
    m_downloadManager.setTimeout(downloadTimeoutSeconds);
    m_downloadManager.setDeadline(downloadDeadlineSeconds);
    m_downloadManager.holdBackRepeatedFailures(std::chrono::minutes(1));
    m_downloadManager.setMaxBytes(64 << 20); // a language package holds at most 64 MiB
    // One that could not be used (a URL that names no file) is not kept for the next URL.
    m_downloadManager.chooseTemporaryPathsForEachDownload();
    // A package that brings a damaged translation is refused whole: the installed languages
    // stay. The verdicts come with the outcome, for the listing of what was installed.
    m_downloadManager.setContentCheck([](const QString &folder, std::string &why, std::any &findings) {
        VerdictsByName verdicts;
        const DownloadManager::FailureReason reason = checkPackage(folder, why, verdicts);
        findings = std::move(verdicts);
        return reason;
    });
    listingThread.setMaxThreadCount(1);
    connect(&m_downloadManager, &DownloadManager::allFinished, this, &LangManager::onCycleFinished);
    connect(&m_downloadManager, &DownloadManager::progressChanged, this, &LangManager::onProgress);
}

LangManager::~LangManager()
{
    common::Log(common::LogLevel::Debug) << "LangManager::~LangManager()";
    m_downloadManager.cancel();
    cycleTimer.stop();
    // A listing under way ends after the file it checks; one not begun is dropped. What it
    // posted dies with this object.
    ending = true;
    listingThread.clear();
    listingThread.waitForDone();
}

double LangManager::progress() const
{
    return m_downloadManager.progress();
}

void LangManager::start()
{
    common::Log(common::LogLevel::Debug) << "LangManager::start()";
    started = true;
    // What is installed can be chosen at once, however long the first download takes.
    if (idle && application()) {
        languageFolder = QDir::cleanPath(getLanguagesDirectoryPath());
        listLanguages({}, false);
    }
    onTimeout();
}

void LangManager::stop()
{
    common::Log(common::LogLevel::Debug) << "LangManager::stop()";
    started = false;
    // A tick still pending finds the manager stopped.
    m_downloadManager.cancel();
}

void LangManager::onTimeout()
{
    cycleTimer.stop();
    System *system = application();
    if (!system || !system->config() || !started || !idle) {
        common::Log(common::LogLevel::Debug) << "LangManager::onTimeout(): start canceled";
        return;
    }
    idle = false;
    emit runningChanged(true);
    languageFolder = QDir::cleanPath(getLanguagesDirectoryPath());
    m_downloadManager.setLocalPath(languageFolder);
    m_downloadManager.setUrl(system->config()->languagesPackageRemoteUrl());
    m_downloadManager.download();
}

void LangManager::onCycleFinished()
{
    // What the download put in the folder was checked on its way in.
    VerdictsByName installed;
    if (m_downloadManager.status() == DownloadManager::DOWNLOADSTATUS_OK)
        if (const auto *found = std::any_cast<VerdictsByName>(&m_downloadManager.contentFindings()))
            installed = *found;
    listLanguages(std::move(installed), true);
}

void LangManager::listLanguages(VerdictsByName installed, bool endsCycle)
{
    const QString folder = languageFolder;
    listingThread.start([this, folder, installed = std::move(installed), endsCycle] {
        for (auto verdict = installed.cbegin(); verdict != installed.cend(); ++verdict)
            verdicts.insert(folder + QLatin1Char('/') + verdict.key(), verdict.value());
        const Listing listing = readLanguages(folder, verdicts, ending);
        // This object waits for this job before it goes: it is there to post to.
        QMetaObject::invokeMethod(
            this, [this, listing, endsCycle] { showListing(listing, endsCycle); }, Qt::QueuedConnection);
    });
}

void LangManager::showListing(const Listing &listing, bool endsCycle)
{
    if (QFileInfo(languageFolder).isDir())
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): exists";
    // Each name once for as long as the folder holds it, not at every cycle.
    for (const QString &tag : listing.unknown)
        if (!reportedUnknown.contains(tag))
            common::Log(common::LogLevel::Warning) << "not found locales for file " << tag.toStdString() << ".qm";
    for (auto damaged = listing.damaged.cbegin(); damaged != listing.damaged.cend(); ++damaged)
        if (!reportedDamaged.contains(damaged.key()))
            common::Log(common::LogLevel::Warning) << "translation file " << damaged.key().toStdString()
                                                   << " left out: " << damaged.value().toStdString();
    if (listing.overflow && !reportedOverflow)
        common::Log(common::LogLevel::Warning) << "the languages folder " << languageFolder.toStdString()
                                               << " holds more than " << maxFolderEntries
                                               << " entries; only the first are read";
    reportedUnknown = listing.unknown;
    reportedDamaged = QSet<QString>(listing.damaged.keyBegin(), listing.damaged.keyEnd());
    reportedOverflow = listing.overflow;

    // The records are the GUI thread's objects, made here.
    auto languages = LangInfosPtr::create();
    languages->reserve(listing.languages.size());
    for (const QLocale &locale : listing.languages)
        languages->append(LangInfoPtr::create(locale));
    model.updateModel(languages);
    common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): almost end";
    // The selection moves to the new list's entry of the same locale, if it has one.
    selectLanguage(model.rowOf(m_language));
    if (!endsCycle)
        return;

    // The cycle ends with its list: whoever waits for its end finds the list made.
    idle = true;
    emit runningChanged(false);
    if (started)
        cycleTimer.start(cyclePauseMilliseconds);
    else
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): timer disabled";
    common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): end";
}

void LangManager::onProgress(double progress)
{
    emit progressChanged(progress);
}

void LangManager::selectLanguage(int idx)
{
    m_language = model.at(idx);
    emit languageChanged(m_language.data());
    emit languageIdxChanged(idx);
}

} // namespace kvgui::lang
