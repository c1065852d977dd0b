#include "kvgui/Lang/LangManager.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <optional>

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

// The first language of the locale database whose BCP 47 name is tag: every language the
// running Qt knows, in the order of their numbers. Found names are kept for the rest of the
// process; a name found nowhere is searched again the next time.
std::optional<QLocale> localeForTag(const QString &tag)
{
    static QHash<QString, QLocale> found;
    const auto known = found.constFind(tag);
    if (known != found.constEnd())
        return *known;
    for (int language = 0; language <= int(QLocale::LastLanguage); ++language) {
        const QLocale locale = languageOnly(QLocale::Language(language));
        if (locale.bcp47Name() == tag) {
            found.insert(tag, locale);
            return locale;
        }
    }
    return std::nullopt;
}

// English first, then one entry per "<tag>.qm" directly in folder (a missing folder holds
// none), in listing order; files whose tag is no known language are logged and left out.
LangInfosPtr readLanguages(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    if (dir.exists()) {
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): exists";
        files = dir.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::NoSort);
    }
    auto languages = LangInfosPtr::create();
    languages->reserve(files.size() + 1);
    languages->append(LangInfoPtr::create(languageOnly(QLocale::English)));
    for (const QString &file : std::as_const(files)) {
        const QString tag = file.section(QLatin1Char('.'), 0, 0);
        if (const std::optional<QLocale> locale = localeForTag(tag))
            languages->append(LangInfoPtr::create(*locale));
        else
            common::Log(common::LogLevel::Warning) << "not found locales for file " << tag.toStdString() << ".qm";
    }
    return languages;
}

} // namespace

LangManager::LangManager(QObject *parent)
    : QObject(parent)
{
    connect(&cycleTimer, &QTimer::timeout, this, &LangManager::onTimeout);
    m_downloadManager.setTimeout(downloadTimeoutSeconds);
    m_downloadManager.setMaxBytes(qint64(64) << 20); // a language package holds at most 64 MiB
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
    idle = true;
    emit runningChanged(false);
    if (started)
        cycleTimer.start(cyclePauseMilliseconds);
    else
        common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): timer disabled";

    model.updateModel(readLanguages(languageFolder));
    common::Log(common::LogLevel::Debug) << "LangManager::onCycleFinished(): almost end";
    // The selection moves to the new list's entry of the same locale, if it has one.
    selectLanguage(model.rowOf(m_language));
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
