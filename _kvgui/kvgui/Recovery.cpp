#include "kvgui/Recovery.h"

#include "common/Exception.h"
#include "kvgui/Defs.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/SafeReplace.h"

#include "common/Log.h"

#include <QDir>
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

fs::path pathOf(const QString &path)
{
    return fs::path(path.toStdString());
}

// The temporary folder holds only what downloads make while they run: nothing in it is needed
// once no download runs. It is renamed away whole, however much it holds, and made anew. A
// link in its place is not followed.
void emptyTemporaryFolder(std::vector<fs::path> &toRemove)
{
    const QFileInfo folder(QDir::cleanPath(getTempDirectoryPath()));
    if (!folder.isDir() || folder.isSymLink() || QDir(folder.filePath()).isEmpty(everyEntry()))
        return;
    try {
        toRemove.push_back(safereplace::putAside(pathOf(folder.filePath()), safereplace::purposeDiscarded));
        Log(LogLevel::Notice) << "emptied " << folder.filePath().toStdString()
                              << ", left by a run that ended during a download";
    } catch (const std::exception &e) {
        Log(LogLevel::Warning) << "can not empty " << folder.filePath().toStdString() << ": " << common::failureReason(e);
    }
    if (!QDir().mkdir(folder.filePath()))
        Log(LogLevel::Warning) << "can not make " << folder.filePath().toStdString() << " again";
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
        profileEntries << name << QLatin1Char('.') + name + QStringLiteral(".old");
    const QStringList entries = QDir(entry.filePath()).entryList(everyEntry());
    return !entries.isEmpty() && std::all_of(entries.cbegin(), entries.cend(), [&](const QString &name) {
        return profileEntries.contains(name);
    });
}

void settleProfiles(std::vector<fs::path> &toRemove)
{
    const QString profiles = QDir::cleanPath(getProfilesDirectoryPath());
    safereplace::settle(pathOf(profiles), toRemove);
    for (const QFileInfo &entry : QDir(profiles).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (isEarlierRemovalFolder(entry)) {
            toRemove.push_back(pathOf(entry.filePath()));
            Log(LogLevel::Notice) << "removing " << entry.filePath().toStdString() << ", what is left of a removed profile";
            continue;
        }
        if (entry.isSymLink() || !profiles::ProfileConfig::isValidName(entry.fileName()))
            continue;
        safereplace::settle(pathOf(entry.filePath()), toRemove);
        if (QDir(entry.filePath()).isEmpty(everyEntry())) {
            if (QDir(profiles).rmdir(entry.fileName()))
                Log(LogLevel::Notice) << "removed " << entry.filePath().toStdString()
                                      << ", an empty profile folder (its profile was never written)";
            else
                Log(LogLevel::Warning) << "can not remove the empty profile folder " << entry.filePath().toStdString();
        }
    }
}

} // namespace

std::vector<fs::path> recoverInterruptedChanges()
{
    std::vector<fs::path> toRemove;
    // The base directory before the temporary folder is renamed away into it.
    safereplace::settle(pathOf(QDir::cleanPath(getBaseDirectoryPath())), toRemove);
    emptyTemporaryFolder(toRemove);
    settleProfiles(toRemove);
    return toRemove;
}

} // namespace kvgui
