/*
 * Keeps one connection profile's settings as Qt properties and stores each profile as a QML
 * document in a folder of its own under the profiles directory, named after the profile. Every
 * path and URL of a profile is derived from m_name through inProfileDirectory(), so an unnamed
 * profile has none, and setName() re-emits the path signals and rechecks the main project file
 * whenever the name changes. save(), load(), reload() and removeFiles() carry a profile between
 * this object and its folder, while getUniqueName() and proposeName() find names that are free and
 * fit in a folder name.
 */
#include "kvgui/Profiles/ProfileConfig.h"

#include "kvgui/Defs.h"
#include "kvgui/Property.h"
#include "kvgui/QmlDocument.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/UserProjectConfigLoader.h"

#include "common/Log.h"
#include "common/helpers/Helpers.h"
#include "common/utils/FileDownloader.h"

#include "kvprotocol/utils/Cr.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <utility>

namespace kvgui::profiles {

namespace {

// Names relative to a profile's folder; the project's main and global files lie inside the project
// folder.
const QLatin1String profileFileName("profcfg.qml");
const QLatin1String projectDescFileName("projdesc.xml");
const QLatin1String projectDirectoryName("qml");
const QLatin1String mainProjectFileName("main.qml");
const QLatin1String globalDataFileName("global.qml");

// How long getUniqueName() looks for a free name.
constexpr qint64 uniqueNameSearchMs = 10000;
// The most characters that proposeName() takes from its text.
constexpr qsizetype maxProposedNameLength = 60;

// cleanPath drops doubled separators and "." parts, so an empty folder or name does not leave a
// trailing or doubled slash.
QString join(const QString &folder, const QString &name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

static_assert(ProfileConfig::maxNameBytes + safereplace::ownedNameExtra(safereplace::purposeRemoved) == 255,
              "the removal folder's name must fit in a file name");

// Counts bytes in the encoding QFile::encodeName uses, not characters: in UTF-8 an "é" counts two,
// so a name of few characters can still be too long.
bool tooLong(const QString &name)
{
    return QFile::encodeName(name).size() > ProfileConfig::maxNameBytes;
}

// name, cut at the end of a character (a letter keeps its accents) so that it and suffix
// together fit in a profile folder's name; the blanks at the cut go too.
QString fitted(const QString &name, const QString &suffix)
{
    if (!tooLong(name + suffix))
        return name;
    // Steps back one grapheme at a time from the end, so a base letter and its combining accents
    // are kept or dropped together.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toEnd();
    qsizetype end = characters.position();
    // When no boundary is left, toPreviousBoundary() returns -1, which ends the loop; qMax then
    // turns it into an empty cut, as when the suffix alone is too long.
    while (end > 0 && tooLong(name.left(end) + suffix))
        end = characters.toPreviousBoundary();
    QString cut = name.left(qMax<qsizetype>(end, 0));
    // Dropping trailing blanks only shortens the cut, so it still fits together with the suffix.
    while (cut.endsWith(QLatin1Char(' ')))
        cut.chop(1);
    return cut;
}

} // namespace

ProfileConfig::ProfileConfig(QObject *parent)
    : QObject(parent)
{
    reset();
}

ProfileConfig::~ProfileConfig() = default;

// Rejects only what cannot be one folder name or would hide it: empty, a leading dot (which also
// covers "." and ".."), either slash and control characters. Length is checked separately by
// tooLong().
bool ProfileConfig::isValidName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString ProfileConfig::profileDirectoryPath(const QString &name)
{
    // The empty name stands for the profiles directory itself; every other name must pass
    // isValidName() or the call throws.
    if (name.isEmpty())
        return QDir::cleanPath(getProfilesDirectoryPath());
    if (!isValidName(name))
        COMMON_THROW(ProfileConfigException, "the profile name \"" << name.toStdString()
                                                                   << "\" can not be used as a folder name");
    return join(getProfilesDirectoryPath(), name);
}

QString ProfileConfig::inProfileDirectory(const QString &relativePath) const
{
    // An unnamed profile has no folder, so every path derived here is empty; QUrl::fromLocalFile
    // then gives empty URLs as well.
    return m_name.isEmpty() ? QString() : join(profileDirectoryPath(m_name), relativePath);
}

QString ProfileConfig::projectDescFileLocalPath() const
{
    return inProfileDirectory(projectDescFileName);
}

QString ProfileConfig::projectLocalDir() const
{
    return inProfileDirectory(projectDirectoryName);
}

QString ProfileConfig::mainProjectFilePath() const
{
    return inProfileDirectory(projectDirectoryName + QLatin1Char('/') + mainProjectFileName);
}

QString ProfileConfig::globalDataFilePath() const
{
    return inProfileDirectory(projectDirectoryName + QLatin1Char('/') + globalDataFileName);
}

QUrl ProfileConfig::globalDataFileUrl() const
{
    return QUrl::fromLocalFile(globalDataFilePath());
}

QString ProfileConfig::projectLangDirectoryPath() const
{
    return inProfileDirectory(projectDirectoryName + QLatin1Char('/') + getLanguagesDirectoryName());
}

QUrl ProfileConfig::getMainProjectFileUrl() const
{
    return QUrl::fromLocalFile(mainProjectFilePath());
}

void ProfileConfig::setName(const QString &value)
{
    // An unchanged name emits nothing. An unusable name is logged and dropped, so m_name keeps
    // only the empty name or names that isValidName() accepts.
    if (value == m_name)
        return;
    if (!value.isEmpty() && !isValidName(value)) {
        common::Log(common::LogLevel::Warning) << "the profile name \"" << value.toStdString()
                                               << "\" can not be used as a folder name";
        return;
    }
    m_name = value;
    emit nameChanged(m_name);
    emit projectDescFileLocalPathChanged(projectDescFileLocalPath());
    emit projectLocalDirChanged(projectLocalDir());
    // The main project file lies in the named folder, so whether it exists must be checked again
    // for the new name.
    checkIfMainProjectFileExists();
}

void ProfileConfig::setKvServerHostName(const QString &value)
{
    updateProperty(this, m_kvServerHostName, value, &ProfileConfig::kvServerHostNameChanged);
}

void ProfileConfig::setKvServerPortNumber(const QString &value)
{
    updateProperty(this, m_kvServerPortNumber, value, &ProfileConfig::kvServerPortNumberChanged);
}

void ProfileConfig::setKvServerCommunicationInterval(int value)
{
    updateProperty(this, m_kvServerCommunicationInterval, value,
                   &ProfileConfig::kvServerCommunicationIntervalChanged);
}

void ProfileConfig::setKvServerCommunicationTimeout(int value)
{
    updateProperty(this, m_kvServerCommunicationTimeout, value, &ProfileConfig::kvServerCommunicationTimeoutChanged);
}

void ProfileConfig::setProjectDescFileUrl(const QString &value)
{
    updateProperty(this, m_projectDescFileUrl, value, &ProfileConfig::projectDescFileUrlChanged);
}

void ProfileConfig::setSelectedProjectName(const QString &value)
{
    updateProperty(this, m_selectedProjectName, value, &ProfileConfig::selectedProjectNameChanged);
}

void ProfileConfig::setDiscoveryQueryPort(const QString &value)
{
    updateProperty(this, m_discoveryQueryPort, value, &ProfileConfig::discoveryQueryPortChanged);
}

void ProfileConfig::setDiscoveryResponsePort(const QString &value)
{
    updateProperty(this, m_discoveryResponsePort, value, &ProfileConfig::discoveryResponsePortChanged);
}

void ProfileConfig::setDiscoveryCommunicationTimeout(int value)
{
    updateProperty(this, m_discoveryCommunicationTimeout, value,
                   &ProfileConfig::discoveryCommunicationTimeoutChanged);
}

void ProfileConfig::setKvServerAppName(const QString &value)
{
    updateProperty(this, m_kvServerAppName, value, &ProfileConfig::kvServerAppNameChanged);
}

void ProfileConfig::setKvServerAppServiceName(const QString &value)
{
    updateProperty(this, m_kvServerAppServiceName, value, &ProfileConfig::kvServerAppServiceNameChanged);
}

void ProfileConfig::setKvServerAppServiceVersion(const QString &value)
{
    updateProperty(this, m_kvServerAppServiceVersion, value, &ProfileConfig::kvServerAppServiceVersionChanged);
}

void ProfileConfig::setKvServerUserName(const QString &value)
{
    updateProperty(this, m_kvServerUserName, value, &ProfileConfig::kvServerUserNameChanged);
}

void ProfileConfig::setKvServerEncryptedPassword(const QString &value)
{
    updateProperty(this, m_kvServerEncryptedPassword, value, &ProfileConfig::kvServerPasswordChanged);
}

void ProfileConfig::setKvServerPassword(const QString &password)
{
    std::string stored;
    try {
        // Only the scrambled form is stored; the clear text is not kept in any field.
        stored = common::helpers::scramblePassword(kvprotocol::utils::Cr::ep(password.toUtf8().toStdString()));
    } catch (const std::exception &e) {
        // Called from QML: no exception may cross the engine. The stored value stays.
        common::Log(common::LogLevel::Error) << "unable to store the password: " << common::failureReason(e);
        return;
    }
    setKvServerEncryptedPassword(QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size())));
}

void ProfileConfig::reset()
{
    // Each setter emits only its own signal, so configChanged is emitted once at the end for the
    // whole set of defaults.
    setKvServerHostName(QStringLiteral("127.0.0.1"));
    setKvServerPortNumber(QStringLiteral("3001"));
    setKvServerCommunicationInterval(1000);
    setKvServerCommunicationTimeout(3000);
    setProjectDescFileUrl(getDefaultProjectDescFileUrl());
    setDiscoveryQueryPort(QStringLiteral("2005"));
    setDiscoveryResponsePort(QStringLiteral("2005"));
    setDiscoveryCommunicationTimeout(1000);
    setKvServerAppName(QString());
    setKvServerAppServiceName(QStringLiteral("kvprotocol"));
    setKvServerAppServiceVersion(QStringLiteral("1.0"));
    // The name is cleared last, after the settings; the profile is then unnamed and owns no
    // folder.
    setName(QString());
    emit configChanged(*this);
}

void ProfileConfig::notifyChanges()
{
    emit configChanged(*this);
}

void ProfileConfig::copyFrom(const ProfileConfig &other)
{
    // The name is copied first, through setName(). No configChanged is emitted here: reload() and
    // save() emit it after their whole change.
    setName(other.m_name);
    setKvServerHostName(other.m_kvServerHostName);
    setKvServerPortNumber(other.m_kvServerPortNumber);
    setKvServerCommunicationInterval(other.m_kvServerCommunicationInterval);
    setKvServerCommunicationTimeout(other.m_kvServerCommunicationTimeout);
    setProjectDescFileUrl(other.m_projectDescFileUrl);
    setSelectedProjectName(other.m_selectedProjectName);
    setDiscoveryQueryPort(other.m_discoveryQueryPort);
    setDiscoveryResponsePort(other.m_discoveryResponsePort);
    setDiscoveryCommunicationTimeout(other.m_discoveryCommunicationTimeout);
    setKvServerAppName(other.m_kvServerAppName);
    setKvServerAppServiceName(other.m_kvServerAppServiceName);
    setKvServerAppServiceVersion(other.m_kvServerAppServiceVersion);
    setKvServerUserName(other.m_kvServerUserName);
    setKvServerEncryptedPassword(other.m_kvServerEncryptedPassword);
}

QSharedPointer<ProfileConfig> ProfileConfig::clone(const ProfileConfig &other)
{
    // The new object first runs reset() in its constructor; copyFrom() then overwrites those
    // defaults with other's values.
    auto profile = QSharedPointer<ProfileConfig>::create();
    profile->copyFrom(other);
    return profile;
}

bool ProfileConfig::save(const QString &name)
{
    // An empty argument saves under the current name; an unnamed profile fails the validity check
    // just below and is not saved.
    const QString target = name.isEmpty() ? m_name : name;
    if (!isValidName(target)) {
        common::Log(common::LogLevel::Warning) << "can not save profile: the name \"" << target.toStdString()
                                               << "\" can not be used as a folder name";
        return false;
    }
    const QString folder = profileDirectoryPath(target);
    // Another name's folder belongs to another profile (or holds what is left of one): writing
    // into it would make two profiles share one folder.
    if (target != m_name && QFileInfo::exists(folder)) {
        common::Log(common::LogLevel::Warning) << "can not save profile: another profile is named \""
                                               << target.toStdString() << "\" (" << folder.toStdString() << ")";
        return false;
    }
    // The blank and length rules below apply only to a folder about to be created, so an existing
    // profile can still be saved under its own name.
    const bool newFolder = !QFileInfo(folder).isDir();
    // A name of blanks only shows as nothing in the list and the headings. A folder named so
    // by an earlier version still saves under its own name.
    if (newFolder && target.trimmed().isEmpty()) {
        common::Log(common::LogLevel::Warning) << "can not save profile: the name \"" << target.toStdString()
                                               << "\" is blank";
        return false;
    }
    if (newFolder && tooLong(target)) {
        common::Log(common::LogLevel::Warning) << "can not save profile: the name \"" << target.toStdString()
                                               << "\" is longer than " << maxNameBytes << " bytes";
        return false;
    }
    if (newFolder && !QDir().mkpath(folder)) {
        common::Log(common::LogLevel::Warning) << "unable to create profile directory: " << folder.toStdString();
        return false;
    }

    using qmldoc::literal;
    // The name is not among the stored fields: it is the folder's name, and load() takes it from
    // there.
    const QString text = qmldoc::document("ProfileConfig", {
        {"kvServerHostName", literal(m_kvServerHostName)},
        {"kvServerPortNumber", literal(m_kvServerPortNumber)},
        {"kvServerCommunicationInterval", literal(m_kvServerCommunicationInterval)},
        {"kvServerCommunicationTimeout", literal(m_kvServerCommunicationTimeout)},
        {"projectDescFileUrl", literal(m_projectDescFileUrl)},
        {"selectedProjectName", literal(m_selectedProjectName)},
        {"discoveryQueryPort", literal(m_discoveryQueryPort)},
        {"discoveryResponsePort", literal(m_discoveryResponsePort)},
        {"discoveryCommunicationTimeout", literal(m_discoveryCommunicationTimeout)},
        {"kvServerAppName", literal(m_kvServerAppName)},
        {"kvServerAppServiceName", literal(m_kvServerAppServiceName)},
        {"kvServerAppServiceVersion", literal(m_kvServerAppServiceVersion)},
        {"kvServerUserName", literal(m_kvServerUserName)},
        {"kvServerEncryptedPassword", literal(m_kvServerEncryptedPassword)},
    });
    if (!qmldoc::write(join(folder, profileFileName), text)) {
        // A folder without its file is no profile; it would only keep the name taken.
        if (newFolder)
            QDir().rmdir(folder);
        return false;
    }
    // Saving under another name switches this object to the new folder; the folder of the old name
    // is left as it was.
    setName(target);
    emit configChanged(*this);
    return true;
}

QSharedPointer<ProfileConfig> ProfileConfig::load(const QString &name)
{
    // Each failure throws ProfileConfigException: an unusable name, a missing profile file, a path
    // that is not a regular file, or a document that cannot be built.
    if (!isValidName(name))
        COMMON_THROW(ProfileConfigException,
                     "the profile name \"" << name.toStdString() << "\" can not be used as a folder name");
    const QString path = join(profileDirectoryPath(name), profileFileName);
    const QFileInfo info(path);
    if (!info.exists())
        COMMON_THROW(ProfileConfigException, path.toStdString() << " - not exists");
    if (!info.isFile())
        COMMON_THROW(ProfileConfigException, path.toStdString() << " is not regular file");

    QString errors;
    std::unique_ptr<ProfileConfig> profile = qmldoc::create<ProfileConfig>(path, errors);
    if (!profile)
        COMMON_THROW(ProfileConfigException,
                     path.toStdString() << " - unable to load file: " << errors.toStdString());
    // The document carries no name, so the object takes the name of the folder it came from.
    profile->setName(name);
    return QSharedPointer<ProfileConfig>(profile.release());
}

bool ProfileConfig::reload()
{
    if (m_name.isEmpty())
        return false;
    try {
        // load() throws before copyFrom() runs, so a failed reload leaves every field of this
        // object as it was.
        const QSharedPointer<ProfileConfig> loaded = load(m_name);
        copyFrom(*loaded);
    } catch (const std::exception &) {
        return false;
    }
    emit configChanged(*this);
    return true;
}

bool ProfileConfig::removeFiles()
{
    if (m_name.isEmpty())
        return false;
    const QFileInfo folder(profileDirectoryPath(m_name));
    if (!folder.isDir())
        return false;
    // Never follow a link or anything else out of the profiles folder.
    const QString profilesFolder = QFileInfo(getProfilesDirectoryPath()).canonicalFilePath();
    const QString canonical = folder.canonicalFilePath();
    // Compares canonical paths: the folder must itself be no link and lie directly in the profiles
    // directory once every link on the way is resolved. For example, a folder resolving to
    // /other/place/Plant has the parent /other/place and is refused.
    if (folder.isSymLink() || profilesFolder.isEmpty() || QFileInfo(canonical).path() != profilesFolder) {
        common::Log(common::LogLevel::Warning) << "not removing profile folder " << folder.filePath().toStdString()
                                               << ": it leads out of " << profilesFolder.toStdString();
        return false;
    }
    // Out of the way at once, so that a removal cut short leaves no half profile behind, and
    // deleted in the background (what a cut run left of it goes at the next start).
    boost::filesystem::path removal;
    try {
        removal = safereplace::putAside(canonical.toStdString(), safereplace::purposeRemoved);
    } catch (const std::exception &e) {
        common::Log(common::LogLevel::Warning) << "can not remove profile folder " << canonical.toStdString() << ": "
                                               << e.what();
        return false;
    }
    // The name is cleared only once the folder has been moved aside, so a failed move leaves the
    // profile named and its folder in place.
    m_name.clear();
    safereplace::removeInBackground(removal);
    return true;
}

QString ProfileConfig::fileName()
{
    return profileFileName;
}

QStringList ProfileConfig::downloadedNames()
{
    return {projectDescFileName, projectDirectoryName};
}

bool ProfileConfig::makeUniqueName(const QString &baseName)
{
    const QString unique = getUniqueName(baseName);
    if (unique.isEmpty())
        return false;
    setName(unique);
    return true;
}

QString ProfileConfig::getUniqueName(const QString &baseName) const
{
    // The empty base is allowed and yields plain numbers; any other name must pass isValidName(),
    // or no name is proposed.
    if (!baseName.isEmpty() && !isValidName(baseName))
        return QString();
    QElapsedTimer timer;
    timer.start();
    // A file of that name blocks it as much as a folder: anything existing at the path counts as
    // taken.
    const auto isFree = [](const QString &candidate) {
        return !QFileInfo::exists(profileDirectoryPath(candidate));
    };
    const QString base = fitted(baseName, QString());
    if (!base.isEmpty() && isFree(base))
        return base;
    // The search is bounded by time, not by count. If it runs out, the empty name tells the caller
    // that nothing free was found.
    for (qulonglong count = 1; !timer.hasExpired(uniqueNameSearchMs); ++count) {
        const QString number = QString::number(count);
        // The base is shortened so that the base, a blank and the number still fit. If "Plant" and
        // "Plant 1" are taken, "Plant 2" is returned; an empty base gives "1", "2" and so on.
        const QString prefix = fitted(base, QLatin1Char(' ') + number);
        const QString candidate = prefix.isEmpty() ? number : prefix + QLatin1Char(' ') + number;
        if (isFree(candidate))
            return candidate;
    }
    return QString();
}

bool ProfileConfig::isNameTooLong(const QString &name) const
{
    return tooLong(name);
}

bool ProfileConfig::isSaved() const
{
    // Saved means the profile file exists as a regular file in the folder, not merely that the
    // folder exists.
    return !m_name.isEmpty() && QFileInfo(join(profileDirectoryPath(m_name), profileFileName)).isFile();
}

QString ProfileConfig::proposeName(const QString &text) const
{
    QString usable;
    for (const QChar c : text) {
        // Characters that isValidName() refuses anywhere become '-'. For example, " ../a/b "
        // becomes " ..-a-b ", is trimmed to "..-a-b", and loses its leading dots to give "-a-b".
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
        usable += separator ? QChar(QLatin1Char('-')) : c;
    }
    // A folder name holds at most 255 bytes: in UTF-8 this leaves room for the number that
    // getUniqueName() may append.
    usable = usable.left(maxProposedNameLength).trimmed();
    // Trimming after each dot removed also handles ". .name", which leaves "name".
    while (usable.startsWith(QLatin1Char('.')))
        usable = usable.mid(1).trimmed();
    // Text with nothing usable in it proposes no name rather than a bare number.
    return usable.isEmpty() ? QString() : getUniqueName(usable);
}

bool ProfileConfig::checkIfMainProjectFileExists()
{
    const bool exists = !m_name.isEmpty() && QFile::exists(mainProjectFilePath());
    updateProperty(this, m_gotMainProjectFile, exists, &ProfileConfig::gotMainProjectFileChanged);
    // A recorded problem is dropped once the main project file differs from when the problem was
    // set. This includes the file being removed, since its stamp then turns empty.
    if (m_projectProblem.failed() && mainProjectFileStamp() != m_projectProblemStamp)
        setProjectProblem(gui::PageProblem());
    return m_gotMainProjectFile;
}

QString ProfileConfig::mainProjectFileStamp() const
{
    const QFileInfo file(mainProjectFilePath());
    if (m_name.isEmpty() || !file.exists())
        return {};
    // Size, modification time and metadata change time together: a rewrite that keeps the size, or
    // a replacement that keeps the modification time, still changes the stamp.
    return QStringLiteral("%1 %2 %3")
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(file.metadataChangeTime().toMSecsSinceEpoch());
}

void ProfileConfig::setProjectProblem(const gui::PageProblem &problem)
{
    // The stamp is taken even when the problem is unchanged, so reporting the same failure again
    // ties it to the file as it is now; a non-failed problem keeps no stamp.
    m_projectProblemStamp = problem.failed() ? mainProjectFileStamp() : QString();
    if (problem == m_projectProblem)
        return;
    m_projectProblem = problem;
    emit projectProblemChanged(m_projectProblem);
}

void ProfileConfig::loadProjectInfo(const QString &language)
{
    try {
        // Takes the language, the downloaded descriptor's local path, its URL and the selected
        // project's name. On failure, m_projectInfo stays as it was and no signal is emitted.
        apps::UserProjectInfoPtr found = UserProjectConfigLoader::findBestProject(
            language.toStdString(), projectDescFileLocalPath().toStdString(), m_projectDescFileUrl.toStdString(),
            m_selectedProjectName);
        // The previous entry is released only after everybody has heard of the new one.
        const apps::UserProjectInfoPtr previous = std::exchange(m_projectInfo, found);
        emit userProjectInfoChanged(m_projectInfo.data());
    } catch (const std::exception &e) {
        // The descriptor's URL in the reader's text may carry a user name and password.
        common::Log(common::LogLevel::Warning)
            << "unable to load user project info: "
            << common::utils::withoutUserInfoOf(m_projectDescFileUrl.toStdString(), common::failureReason(e));
    }
}

} // namespace kvgui::profiles
