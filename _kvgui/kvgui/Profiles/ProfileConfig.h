#pragma once
// One connection profile: how to reach one kv-server application and its user project.
// On disk it is the folder profiles/<name> with profcfg.qml, the local copy of the project
// descriptor (projdesc.xml) and the unpacked project (qml/).
#include "kvgui/Apps/UserProjectInfo.h"
#include "kvgui/Gui/PageProblem.h"

#include "common/Exception.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kvgui::profiles {

COMMON_DECLARE_EXCEPTION(ProfileConfigException, common::Exception);

class ProfileConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString kvServerHostName READ kvServerHostName WRITE setKvServerHostName NOTIFY
                   kvServerHostNameChanged)
    Q_PROPERTY(QString kvServerPortNumber READ kvServerPortNumber WRITE setKvServerPortNumber NOTIFY
                   kvServerPortNumberChanged)
    Q_PROPERTY(int kvServerCommunicationInterval READ kvServerCommunicationInterval WRITE
                   setKvServerCommunicationInterval NOTIFY kvServerCommunicationIntervalChanged)
    Q_PROPERTY(int kvServerCommunicationTimeout READ kvServerCommunicationTimeout WRITE
                   setKvServerCommunicationTimeout NOTIFY kvServerCommunicationTimeoutChanged)
    Q_PROPERTY(QString projectDescFileUrl READ projectDescFileUrl WRITE setProjectDescFileUrl NOTIFY
                   projectDescFileUrlChanged)
    Q_PROPERTY(QString selectedProjectName READ selectedProjectName WRITE setSelectedProjectName NOTIFY
                   selectedProjectNameChanged)
    Q_PROPERTY(QString discoveryQueryPort READ discoveryQueryPort WRITE setDiscoveryQueryPort NOTIFY
                   discoveryQueryPortChanged)
    Q_PROPERTY(QString discoveryResponsePort READ discoveryResponsePort WRITE setDiscoveryResponsePort NOTIFY
                   discoveryResponsePortChanged)
    Q_PROPERTY(int discoveryCommunicationTimeout READ discoveryCommunicationTimeout WRITE
                   setDiscoveryCommunicationTimeout NOTIFY discoveryCommunicationTimeoutChanged)
    Q_PROPERTY(QString kvServerAppName READ kvServerAppName WRITE setKvServerAppName NOTIFY kvServerAppNameChanged)
    Q_PROPERTY(QString kvServerAppServiceName READ kvServerAppServiceName WRITE setKvServerAppServiceName NOTIFY
                   kvServerAppServiceNameChanged)
    Q_PROPERTY(QString kvServerAppServiceVersion READ kvServerAppServiceVersion WRITE
                   setKvServerAppServiceVersion NOTIFY kvServerAppServiceVersionChanged)
    Q_PROPERTY(QString kvServerUserName READ kvServerUserName WRITE setKvServerUserName NOTIFY
                   kvServerUserNameChanged)
    Q_PROPERTY(QString kvServerEncryptedPassword READ kvServerEncryptedPassword WRITE
                   setKvServerEncryptedPassword NOTIFY kvServerPasswordChanged)
    Q_PROPERTY(QString projectDescFileLocalPath READ projectDescFileLocalPath NOTIFY
                   projectDescFileLocalPathChanged)
    Q_PROPERTY(QString projectLocalDir READ projectLocalDir NOTIFY projectLocalDirChanged)
    Q_PROPERTY(bool gotMainProjectFile READ gotMainProjectFile NOTIFY gotMainProjectFileChanged)
    Q_PROPERTY(kvgui::apps::UserProjectInfo *projectInfo READ projectInfo NOTIFY userProjectInfoChanged)
    Q_PROPERTY(kvgui::gui::PageProblem projectProblem READ projectProblem NOTIFY projectProblemChanged FINAL)

public:
    explicit ProfileConfig(QObject *parent = nullptr);
    ~ProfileConfig() override;

    /// The application's own instance for QML (the attached object), or null outside it.
    static ProfileConfig *qmlAttachedProperties(QObject *);
    /// Names the profile with getUniqueName(baseName); false (name kept) when there is none.
    Q_INVOKABLE bool makeUniqueName(const QString &baseName);
    /// Writes the profile file under name, or under the profile's own name when name is empty,
    /// and takes that name. False, with a warning logged, when the name cannot be a profile
    /// folder, is too long for a new one (isNameTooLong()), another profile's folder has it
    /// already, or the file could not be written.
    Q_INVOKABLE bool save(const QString &name);
    /// Restores the connection and discovery defaults and empties the name; the user name,
    /// stored password and selected project stay.
    Q_INVOKABLE void reset();
    /// Stores the scrambled hash of password; the password itself is kept nowhere.
    Q_INVOKABLE void setKvServerPassword(const QString &password);
    Q_INVOKABLE void notifyChanges();
    /// The first free profile name made from baseName ("X", "X 1", "X 2", ...), or an empty
    /// text when baseName cannot name a folder or nothing was free within 10 seconds. A
    /// baseName too long for a folder is cut (at a character's end) so that the name fits.
    Q_INVOKABLE QString getUniqueName(const QString &baseName) const;
    /// A free profile name made from any text, such as a server application's name: slashes,
    /// backslashes and control characters become "-", the text is cut to 60 characters, leading
    /// dots and the spaces around go, and what is left is made unique as getUniqueName() does. Empty when nothing is left.
    Q_INVOKABLE QString proposeName(const QString &text) const;
    /// Whether name is longer than a new profile folder's name may be (maxNameBytes).
    Q_INVOKABLE bool isNameTooLong(const QString &name) const;
    /// Whether the profile's file is on disk under its name: false for a profile that was
    /// never saved, though it may have a name already.
    Q_INVOKABLE bool isSaved() const;
    /// Reads the profile's own file again; false when it has no name or the file does not load.
    Q_INVOKABLE bool reload();
    /// Refreshes gotMainProjectFile; forgets projectProblem once the main project file is
    /// another one than the one that did not load (an update has brought a new project).
    Q_INVOKABLE bool checkIfMainProjectFileExists();
    Q_INVOKABLE QUrl getMainProjectFileUrl() const;

    /// Reads profiles/<name>/profcfg.qml; throws ProfileConfigException.
    static QSharedPointer<ProfileConfig> load(const QString &name);
    /// The profile folder of name (the profiles folder itself for an empty name); throws
    /// ProfileConfigException for a name that cannot be a folder directly inside it.
    static QString profileDirectoryPath(const QString &name);
    /// Whether name can be a profile folder: not empty, not hidden (leading "."), without "/",
    /// "\" or control characters.
    static bool isValidName(const QString &name);
    /// The most bytes (in the file system's encoding, UTF-8) of a name that save() gives a
    /// new folder: a file name holds at most 255, and the removal folder that removeFiles()
    /// renames the folder to adds 15 (".<name>.kvgui-removed").
    static constexpr int maxNameBytes = 240;
    /// The name of the file in a profile's folder that holds its settings.
    static QString fileName();
    /// A new profile with every stored value of other, its name included.
    static QSharedPointer<ProfileConfig> clone(const ProfileConfig &other);

    QString mainProjectFilePath() const;
    QString globalDataFilePath() const;
    QUrl globalDataFileUrl() const;
    QString projectLangDirectoryPath() const;

    /// Finds the entry of the selected project in the local descriptor, comments for language.
    void loadProjectInfo(const QString &language);
    /// Takes every stored value of other, the name first; the project entry is not copied.
    void copyFrom(const ProfileConfig &other);
    /// Deletes the profile folder and empties the name (without signals); false when there is
    /// nothing to delete or it could not be taken away. The folder is first renamed to a hidden
    /// removal folder (SafeReplace.h), which is then deleted in the background: a removal cut
    /// short leaves no half profile.
    bool removeFiles();
    /// What downloads put in a profile folder: the project descriptor and the project folder.
    static QStringList downloadedNames();

    QString name() const { return m_name; }
    QString kvServerHostName() const { return m_kvServerHostName; }
    QString kvServerPortNumber() const { return m_kvServerPortNumber; }
    int kvServerCommunicationInterval() const { return m_kvServerCommunicationInterval; }
    int kvServerCommunicationTimeout() const { return m_kvServerCommunicationTimeout; }
    QString projectDescFileUrl() const { return m_projectDescFileUrl; }
    QString selectedProjectName() const { return m_selectedProjectName; }
    QString discoveryQueryPort() const { return m_discoveryQueryPort; }
    QString discoveryResponsePort() const { return m_discoveryResponsePort; }
    int discoveryCommunicationTimeout() const { return m_discoveryCommunicationTimeout; }
    QString kvServerAppName() const { return m_kvServerAppName; }
    QString kvServerAppServiceName() const { return m_kvServerAppServiceName; }
    QString kvServerAppServiceVersion() const { return m_kvServerAppServiceVersion; }
    QString kvServerUserName() const { return m_kvServerUserName; }
    QString kvServerEncryptedPassword() const { return m_kvServerEncryptedPassword; }
    QString projectDescFileLocalPath() const;
    QString projectLocalDir() const;
    bool gotMainProjectFile() const { return m_gotMainProjectFile; }
    apps::UserProjectInfo *projectInfo() const { return m_projectInfo.data(); }
    apps::UserProjectInfoPtr projectInfoPtr() const { return m_projectInfo; }
    /// Why the profile's project did not load when it was last opened (nothing failed: an
    /// empty problem). Kept in memory only, for as long as the project's files stay the same.
    gui::PageProblem projectProblem() const { return m_projectProblem; }
    /// Keeps problem for the project now in the profile's folder.
    void setProjectProblem(const gui::PageProblem &problem);

    /// Refuses (with a warning, name unchanged) a name that cannot be a profile folder.
    void setName(const QString &value);
    void setKvServerHostName(const QString &value);
    void setKvServerPortNumber(const QString &value);
    void setKvServerCommunicationInterval(int value);
    void setKvServerCommunicationTimeout(int value);
    void setProjectDescFileUrl(const QString &value);
    void setSelectedProjectName(const QString &value);
    void setDiscoveryQueryPort(const QString &value);
    void setDiscoveryResponsePort(const QString &value);
    void setDiscoveryCommunicationTimeout(int value);
    void setKvServerAppName(const QString &value);
    void setKvServerAppServiceName(const QString &value);
    void setKvServerAppServiceVersion(const QString &value);
    void setKvServerUserName(const QString &value);
    void setKvServerEncryptedPassword(const QString &value);

signals:
    /// The profile as a whole changed (saved, reset, reloaded or announced).
    void configChanged(const kvgui::profiles::ProfileConfig &cfg);
    void kvServerHostNameChanged(QString);
    void kvServerPortNumberChanged(QString);
    void kvServerCommunicationIntervalChanged(int);
    void kvServerCommunicationTimeoutChanged(int);
    void projectDescFileUrlChanged(QString);
    void discoveryQueryPortChanged(QString);
    void discoveryResponsePortChanged(QString);
    void discoveryCommunicationTimeoutChanged(int);
    void kvServerAppNameChanged(QString);
    void kvServerAppServiceNameChanged(QString);
    void kvServerAppServiceVersionChanged(QString);
    void kvServerUserNameChanged(QString);
    void kvServerPasswordChanged(QString);
    void nameChanged(QString);
    void selectedProjectNameChanged(QString);
    void projectDescFileLocalPathChanged(QString);
    void projectLocalDirChanged(QString);
    void gotMainProjectFileChanged(bool);
    void userProjectInfoChanged(const kvgui::apps::UserProjectInfo *);
    void projectProblemChanged(const kvgui::gui::PageProblem &problem);

private:
    // A path inside the profile folder; empty while the profile has no name.
    QString inProfileDirectory(const QString &relativePath) const;
    // Which main project file is there now: a new one (unpacked by an update) differs from
    // the one before in its change time at least.
    QString mainProjectFileStamp() const;

    QString m_kvServerHostName;
    QString m_kvServerPortNumber;
    int m_kvServerCommunicationInterval = 0;
    int m_kvServerCommunicationTimeout = 0;
    QString m_projectDescFileUrl;
    QString m_selectedProjectName;
    QString m_discoveryQueryPort;
    QString m_discoveryResponsePort;
    int m_discoveryCommunicationTimeout = 0;
    QString m_kvServerAppName;
    QString m_kvServerAppServiceName;
    QString m_kvServerAppServiceVersion;
    QString m_kvServerUserName;
    QString m_kvServerEncryptedPassword;
    QString m_name;
    bool m_gotMainProjectFile = false;
    apps::UserProjectInfoPtr m_projectInfo;
    gui::PageProblem m_projectProblem;
    QString m_projectProblemStamp; ///< the main project file's stamp when the problem was kept
};

using ProfileConfigPtr = QSharedPointer<ProfileConfig>;

} // namespace kvgui::profiles

QML_DECLARE_TYPEINFO(kvgui::profiles::ProfileConfig, QML_HAS_ATTACHED_PROPERTIES)
