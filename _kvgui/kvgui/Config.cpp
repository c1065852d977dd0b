/*
 * Holds the application's settings as QObject properties and saves them as a QML document through
 * qmldoc, to one path shared by every instance. Each setter goes through updateProperty with its
 * own change signal. create() fixes that path, writes the defaults when the file is missing and
 * loads the file through qmldoc::create. When loading fails, it moves the file to a .bak and loops
 * back to write fresh defaults. reset(), a successful saveSettings() and notifyChanges() each emit
 * configChanged with the whole object.
 */
#include "kvgui/Config.h"

#include "kvgui/Defs.h"
#include "kvgui/KvGUI.h"
#include "kvgui/Property.h"
#include "kvgui/QmlDocument.h"

#include "common/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sstream>

namespace kvgui {

namespace {

// The one configuration file of the process: set by create(), written by every Config.
QString &configFilePath()
{
    // A function-local static that stays empty until create() sets it, so a saveSettings() before
    // create() passes an empty path to qmldoc::write.
    static QString path;
    return path;
}

// The name that the log's name tables give to value.
template <typename Enum>
QString logName(Enum value)
{
    // Uses the log library's own stream operator, so the text is the name the log prints for that
    // enum value.
    std::ostringstream os;
    os << value;
    return QString::fromStdString(os.str());
}

} // namespace

Config::Config(QObject *parent)
    : QObject(parent)
{
    // Every new Config starts on the defaults; create() saves such a default instance when the
    // file is missing.
    reset();
}

void Config::setLogLevel(const QString &value) { updateProperty(this, m_logLevel, value, &Config::logLevelChanged); }
void Config::setLogSink(const QString &value) { updateProperty(this, m_logSink, value, &Config::logSinkChanged); }
void Config::setLogParam(const QString &value) { updateProperty(this, m_logParam, value, &Config::logParamChanged); }
void Config::setWndWidth(uint value) { updateProperty(this, m_wndWidth, value, &Config::wndWidthChanged); }
void Config::setWndHeight(uint value) { updateProperty(this, m_wndHeight, value, &Config::wndHeightChanged); }

void Config::setWndFullScreen(bool value)
{
    updateProperty(this, m_wndFullScreen, value, &Config::wndFullScreenChanged);
}

void Config::setCurrentProfileName(const QString &value)
{
    updateProperty(this, m_currentProfileName, value, &Config::currentProfileNameChanged);
}

void Config::setLanguagesPackageRemoteUrl(const QString &value)
{
    updateProperty(this, m_languagesPackageRemoteUrl, value, &Config::languagesPackageRemoteUrlChanged);
}

void Config::setCurrentLanguage(const QString &value)
{
    updateProperty(this, m_currentLanguage, value, &Config::currentLanguageChanged);
}

void Config::reset()
{
    setLogLevel(logName(common::LogLevel::Info));
    setLogSink(logName(common::LogSink::None));
    setLogParam(QString());
    setWndWidth(800);
    setWndHeight(600);
    setWndFullScreen(KvGUI::defaultFullScreen());
    setCurrentProfileName(QString());
    setLanguagesPackageRemoteUrl(getDefaultLanguagesPackageRemoteUrl());
    setCurrentLanguage(QString());
    // Sent once after all nine setters, so that listeners of configChanged see the whole reset as
    // one change.
    emit configChanged(*this);
}

void Config::notifyChanges()
{
    emit configChanged(*this);
}

bool Config::saveSettings()
{
    using qmldoc::literal;
    const QString text = qmldoc::document("Config", {
        {"logLevel", literal(m_logLevel)},
        {"logSink", literal(m_logSink)},
        {"logParam", literal(m_logParam)},
        {"wndWidth", literal(m_wndWidth)},
        {"wndHeight", literal(m_wndHeight)},
        {"wndFullScreen", literal(m_wndFullScreen)},
        {"currentProfileName", literal(m_currentProfileName)},
        {"languagesPackageRemoteUrl", literal(m_languagesPackageRemoteUrl)},
        {"currentLanguage", literal(m_currentLanguage)},
    });
    // configChanged follows only a successful write; on failure the values stay as they are and
    // the caller gets false.
    if (!qmldoc::write(configFilePath(), text))
        return false;
    emit configChanged(*this);
    return true;
}

QSharedPointer<Config> Config::create(const QString &path)
{
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    // Set first, because the default Config saved below writes through this shared path.
    configFilePath() = file;
    const std::string folderText = info.absolutePath().toStdString();

    // Normally runs twice at most. A file that fails to load is moved aside, so the next pass
    // finds no file and writes the defaults. If those defaults fail to load in turn,
    // defaultsWritten makes the loop throw instead of repeating.
    for (;;) {
        bool defaultsWritten = false;
        if (QFileInfo::exists(file)) {
            if (!QFileInfo(file).isFile())
                COMMON_THROW(ConfigException, folderText << " is not regular file");
        } else {
            if (!Config().saveSettings())
                COMMON_THROW(ConfigException, folderText << " - unable to create file");
            defaultsWritten = true;
        }

        QString errors;
        if (std::unique_ptr<Config> config = qmldoc::create<Config>(file, errors))
            return QSharedPointer<Config>(config.release());
        if (defaultsWritten)
            COMMON_THROW(ConfigException, folderText << " - unable to create file");

        // Keep what the user had, then start again on the defaults.
        const QString backup = file + QStringLiteral(".bak");
        // Any older backup is removed first, since QFile::rename does not overwrite an existing
        // file.
        if (QFile::exists(backup) && !QFile::remove(backup))
            COMMON_THROW(ConfigException, file.toStdString() << " does not load and the old backup "
                                                             << backup.toStdString() << " can not be removed");
        if (!QFile::rename(file, backup))
            COMMON_THROW(ConfigException, file.toStdString() << " does not load and can not be moved to "
                                                             << backup.toStdString());
        common::Log(common::LogLevel::Warning) << "config file " << file.toStdString()
                                               << " does not load, kept as " << backup.toStdString()
                                               << " and replaced by the defaults: " << errors.toStdString();
    }
}

} // namespace kvgui
