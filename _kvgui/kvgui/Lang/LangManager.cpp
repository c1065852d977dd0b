#include "kvgui/Lang/LangManager.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Lang/CheckedTranslator.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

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

// Whether every translation that the unpacked language package in folder would offer passes
// its check; why names each that does not. Runs in the extractor's thread.
bool offeredTranslationsAreSound(const QString &folder, std::string &why)
{
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        if (!localesByTag().contains(translationTag(entries.fileInfo())))
            continue;
        const QString problem = CheckedTranslator::checkFile(entries.filePath());
        if (!problem.isEmpty())
            why += (why.empty() ? "language package refused: translation file " : "; translation file ") +
                   entries.fileName().toStdString() + ": " + problem.toStdString();
    }
    return why.empty();
}

} // namespace

LangManager::Listing LangManager::readLanguages(const QString &folder, Verdicts &verdicts)
{
    Verdicts previous;
    previous.swap(verdicts);
    Listing listing;
    listing.languages = LangInfosPtr::create();
    listing.languages->append(LangInfoPtr::create(languageOnly(QLocale::English)));
    // In the order the file system lists them. Every entry counts towards the bound, hidden
    // ones too, though they are never offered.
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    int read = 0;
    while (entries.hasNext()) {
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
        // A file that the translator would refuse is no language to choose. What the file is
        // like is taken before it is read: a change while it is read shows at the next listing.
        const QFileInfo file = entries.fileInfo();
        Verdict verdict{file.size(), file.lastModified(), file.metadataChangeTime(), QString()};
        const auto known = previous.constFind(entries.filePath());
        if (known != previous.constEnd() && known->size == verdict.size && known->modified == verdict.modified &&
            known->changed == verdict.changed)
            verdict.problem = known->problem;
        else
            verdict.problem = CheckedTranslator::checkFile(entries.filePath());
        const QString problem = verdict.problem;
        verdicts.insert(entries.filePath(), std::move(verdict));
        if (problem.isEmpty())
            listing.languages->append(LangInfoPtr::create(*locale));
        else
            listing.damaged.insert(entries.filePath(), problem);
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
    // A package that brings a damaged translation is refused whole: the installed languages stay.
    m_downloadManager.setContentCheck([](const QString &folder, std::string &why) {
        return offeredTranslationsAreSound(folder, why) ? DownloadManager::FAILURE_NONE
                                                        : DownloadManager::FAILURE_DAMAGED_TRANSLATION;
    });
    connect(&m_downloadManager, &DownloadManager::allFinished, this, &LangManager::onCycleFinished);
    connect(&m_downloadManager, &DownloadManager::progressChanged, this, &LangManager::onProgress);
}

LangManager::~LangManager()
{
    common::Log(common::LogLevel::Debug) << "LangManager::~LangManager()";
    m_downloadManager.cancel();
    cycleTimer.stop();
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
        showLanguages();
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
    // The temporary paths follow each download's URL: one that could not be used (a URL that
    // names no file, or the unpacking folder's name) is not kept for the next URL.
    const QString unpackFolder = makeTempPath(languageFolder);
    m_downloadManager.setTmpLocalPath(unpackFolder);
    m_downloadManager.setTmpLocalFilePath(
        makeDownloadTempPath(QUrl(m_downloadManager.url()), unpackFolder + QStringLiteral(".zip"), unpackFolder));
    m_downloadManager.download();
}

void LangManager::onCycleFinished()
{
    idle = true;
    emit runningChanged(false);
    if (started)
        cycleTimer.start(cyclePauseMilliseconds);
    else
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): timer disabled";

    showLanguages();
    common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): end";
}

void LangManager::showLanguages()
{
    if (QFileInfo(languageFolder).isDir())
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): exists";
    const Listing listing = readLanguages(languageFolder, verdicts);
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

    model.updateModel(listing.languages);
    common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): almost end";
    // The selection moves to the new list's entry of the same locale, if it has one.
    selectLanguage(model.rowOf(m_language));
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
