#include "kvgui/Recovery.h"

#include "kvgui/Defs.h"
#include "kvgui/Download/ReplacePath.h"
#include "kvgui/Profiles/ProfileConfig.h"

#include "common/Log.h"

#include <boost/filesystem/operations.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kvgui {

namespace {

namespace fs = boost::filesystem;

using common::Log;
using common::LogLevel;

// What replacePath() names the old copy of a target while it replaces it.
bool isAsideName(const QString &entry, QString &target)
{
    static const QRegularExpression aside(QStringLiteral("^\\.(.+)\\.old$"));
    const QRegularExpressionMatch match = aside.match(entry);
    if (!match.hasMatch())
        return false;
    target = match.captured(1);
    return true;
}

// The temporary file in which QSaveFile writes file before it takes file's place: the file's
// name, a point and six letters or digits.
bool isSaveLeftover(const QString &entry, const QString &file)
{
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return entry.startsWith(file) && suffix.match(QStringView(entry).mid(file.size())).hasMatch();
}

QDir::Filters everyEntry()
{
    return QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
}

bool removeEntry(const QFileInfo &entry)
{
    if (entry.isDir() && !entry.isSymLink())
        return QDir(entry.filePath()).removeRecursively();
    return QFile::remove(entry.filePath());
}

void removeLeftover(const QFileInfo &entry, const char *what)
{
    if (removeEntry(entry))
        Log(LogLevel::Notice) << "removed " << entry.filePath().toStdString() << ", " << what;
    else
        Log(LogLevel::Warning) << "can not remove " << entry.filePath().toStdString() << ", " << what;
}

// Replacements cut short and unfinished saves of savedFile in folder.
void settleFolder(const QString &folder, const QString &savedFile)
{
    for (const QFileInfo &entry : QDir(folder).entryInfoList(everyEntry())) {
        const QString name = entry.fileName();
        QString targetName;
        if (isAsideName(name, targetName)) {
            const QString target = QDir(folder).filePath(targetName);
            const bool restored = !QFileInfo::exists(target) && !QFileInfo(target).isSymLink();
            try {
                settleAside(fs::path(target.toStdString()));
                Log(LogLevel::Notice) << (restored ? "put back " : "removed the old copy of ") << target.toStdString()
                                      << ": the run that replaced it ended between its two renames";
            } catch (const std::exception &e) {
                Log(LogLevel::Warning) << "can not settle the interrupted replacement of " << target.toStdString()
                                       << ": " << e.what();
            }
        } else if (isSaveLeftover(name, savedFile) && entry.isFile() && !entry.isSymLink()) {
            removeLeftover(entry, "the temporary file of a save that never ended");
        }
    }
}

void settleProfiles()
{
    const QString profiles = QDir::cleanPath(getProfilesDirectoryPath());
    for (const QFileInfo &entry : QDir(profiles).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (profiles::ProfileConfig::isRemovalFolderName(name)) {
            removeLeftover(entry, "what is left of a removed profile");
            continue;
        }
        if (entry.isSymLink() || !profiles::ProfileConfig::isValidName(name))
            continue;
        settleFolder(entry.filePath(), profiles::ProfileConfig::fileName());
        if (QDir(entry.filePath()).isEmpty(everyEntry()))
            removeLeftover(entry, "an empty profile folder (its profile was never written)");
    }
}

} // namespace

void recoverInterruptedChanges()
{
    settleFolder(QDir::cleanPath(getBaseDirectoryPath()), QFileInfo(getConfigFilePath()).fileName());
    settleProfiles();
}

} // namespace kvgui
