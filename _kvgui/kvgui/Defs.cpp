/*
 * Builds the application's file-system paths and update-server URLs, and trims outside text for
 * display. Every path is the base directory from getBaseDirectoryPath() joined with a fixed name,
 * so each call asks Qt anew and can throw KvGuiException. The URLs join the compile-time server
 * address with fixed paths. makeTempPath keeps only a path's last component under the temp folder,
 * and shown() bounds the conversion cost before handing text to the shared helper.
 */
#include "kvgui/Defs.h"

#include "common/helpers/OutsideText.h"
#include "common/utils/FileDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef KVGUI_UPDATE_SERVER_URL
#error "KVGUI_UPDATE_SERVER_URL must name the update server (scheme and host)"
#endif

namespace kvgui {

namespace {

const QLatin1String configFileName("config.qml");
const QLatin1String profilesDirectoryName("profiles");
const QLatin1String languagesDirectoryName("lang");
const QLatin1String tempDirectoryName("temp");

QString inBaseDirectory(const QString &name)
{
    return getBaseDirectoryPath() + QLatin1Char('/') + name;
}

QString onUpdateServer(const char *path)
{
    return QStringLiteral(KVGUI_UPDATE_SERVER_URL) + QLatin1Char('/') + QLatin1String(path);
}

} // namespace

QString getBaseDirectoryPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (locations.isEmpty())
        COMMON_THROW(KvGuiException, "could not find application data directoyr");
    // Qt lists the writable location first; the entries after it may be read-only.
    return locations.first();
}

QString getConfigFilePath()
{
    return inBaseDirectory(configFileName);
}

QString getProfilesDirectoryPath()
{
    return inBaseDirectory(profilesDirectoryName);
}

QString getTempDirectoryPath()
{
    return inBaseDirectory(tempDirectoryName);
}

QString getLanguagesDirectoryPath()
{
    return inBaseDirectory(languagesDirectoryName);
}

QString getLanguagesDirectoryName()
{
    return languagesDirectoryName;
}

QString getDefaultProjectDescFileUrl()
{
    return onUpdateServer("projects/demo-5.0.0.xml");
}

QString getDefaultLanguagesPackageRemoteUrl()
{
    return onUpdateServer("kvgui/5.0.0/lang.zip");
}

QString makeTempPath(const QString &path)
{
    // A path ending in a slash has an empty file name, so "/x/" and "/x/.." both give the temp
    // folder itself, while "/a/b/pkg.zip" gives "<temp>/pkg.zip".
    QString name = QFileInfo(path).fileName();
    // ".." would name the base directory once cleaned; like "." it stands for the folder itself.
    if (name == QLatin1String(".."))
        name.clear();
    return QDir::cleanPath(getTempDirectoryPath() + QLatin1Char('/') + name);
}

bool createBaseDirectory()
{
    const QString path = getBaseDirectoryPath();
    // An existing directory counts as success without being touched; mkpath also creates any
    // missing parents.
    return QFileInfo(path).isDir() || QDir().mkpath(path);
}

} // namespace kvgui

namespace kvgui {

QString shown(const QString &text)
{
    // Enough UTF-16 units for more characters than are kept, so that the cut is the helper's.
    constexpr qsizetype enough = 2 * qsizetype(common::helpers::shownTextLength) + 2;
    if (text.size() <= enough)
        return QString::fromStdString(common::helpers::shownText(text.toStdString()));
    // Only the first enough units are converted to UTF-8, so a very long text costs no more than
    // one just over the limit.
    const std::string head = text.left(enough).toStdString();
    return QString::fromStdString(common::helpers::shownText(head, common::helpers::shownTextLength));
}

QString shownUrlOf(const QString &url)
{
    return QString::fromStdString(common::utils::shownUrl(url.toStdString()));
}

} // namespace kvgui
