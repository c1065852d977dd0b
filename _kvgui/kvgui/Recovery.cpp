#include "kvgui/Recovery.h"

#include "common/Exception.h"
#include "kvgui/Defs.h"
#include "kvgui/Download/ReplacePath.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/QmlDocument.h"

#include "common/Log.h"

#include <boost/filesystem/operations.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kvgui {

namespace {

namespace fs = boost::filesystem;

using common::Log;
using common::LogLevel;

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

// The temporary folder holds only what downloads make while they run: nothing in it is needed
// once no download runs. A link in its place is not followed.
void emptyTemporaryFolder()
{
    const QFileInfo folder(QDir::cleanPath(getTempDirectoryPath()));
    if (!folder.isDir() || folder.isSymLink())
        return;
    for (const QFileInfo &entry : QDir(folder.filePath()).entryInfoList(everyEntry()))
        removeLeftover(entry, "left in the temporary folder by a run that ended during a download");
}

// In folder: the replacements of targets (what downloads replace there) cut short, and the
// unfinished save of savedFile.
void settleFolder(const QString &folder, const QStringList &targets, const QString &savedFile)
{
    const QDir dir(folder);
    for (const QString &name : targets) {
        const QString target = dir.filePath(name);
        if (!fs::exists(fs::symlink_status(asidePath(target.toStdString()))))
            continue;
        const bool restored = !QFileInfo::exists(target) && !QFileInfo(target).isSymLink();
        try {
            settleAside(fs::path(target.toStdString()));
            Log(LogLevel::Notice) << (restored ? "put back " : "removed the old copy of ") << target.toStdString()
                                  << ": the run that replaced it ended between its two renames";
        } catch (const std::exception &e) {
            Log(LogLevel::Warning) << "can not settle the interrupted replacement of " << target.toStdString()
                                   << ": " << common::failureReason(e);
        }
    }
    const QFileInfo save(dir.filePath(qmldoc::temporaryName(savedFile)));
    if ((save.exists() || save.isSymLink()) && (!save.isDir() || save.isSymLink()))
        removeLeftover(save, "the temporary file of a save that never ended");
}

// What an earlier version named a profile folder it was removing (".<name>.removed"), when it
// holds nothing but what a profile folder holds: then it can be nothing but what is left of
// that profile. Any other folder of that name may be a user's.
bool isEarlierRemovalFolder(const QFileInfo &entry)
{
    static const QRegularExpression earlier(QStringLiteral("^\\.(.+)\\.removed$"));
    const QRegularExpressionMatch match = earlier.match(entry.fileName());
    if (!match.hasMatch() || !profiles::ProfileConfig::isValidName(match.captured(1)) || !entry.isDir() ||
        entry.isSymLink())
        return false;
    QStringList profileEntries{profiles::ProfileConfig::fileName()};
    for (const QString &name : profiles::ProfileConfig::downloadedNames())
        profileEntries << name << QString::fromStdString(asidePath(name.toStdString()).filename().string());
    const QStringList entries = QDir(entry.filePath()).entryList(everyEntry());
    return !entries.isEmpty() && std::all_of(entries.cbegin(), entries.cend(), [&](const QString &name) {
        return profileEntries.contains(name);
    });
}

void settleProfiles()
{
    const QString profiles = QDir::cleanPath(getProfilesDirectoryPath());
    for (const QFileInfo &entry : QDir(profiles).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (profiles::ProfileConfig::isRemovalFolderName(name) || isEarlierRemovalFolder(entry)) {
            removeLeftover(entry, "what is left of a removed profile");
            continue;
        }
        if (entry.isSymLink() || !profiles::ProfileConfig::isValidName(name))
            continue;
        settleFolder(entry.filePath(), profiles::ProfileConfig::downloadedNames(), profiles::ProfileConfig::fileName());
        if (QDir(entry.filePath()).isEmpty(everyEntry()))
            removeLeftover(entry, "an empty profile folder (its profile was never written)");
    }
}

} // namespace

void recoverInterruptedChanges()
{
    emptyTemporaryFolder();
    settleFolder(QDir::cleanPath(getBaseDirectoryPath()), {getLanguagesDirectoryName()},
                 QFileInfo(getConfigFilePath()).fileName());
    settleProfiles();
}

} // namespace kvgui
