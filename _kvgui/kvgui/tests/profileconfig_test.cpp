// Connection profiles and their folders profiles/<name>.
#include "TestSupport.h"

#include "kvgui/Defs.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/SafeReplace.h"

#include "common/helpers/Helpers.h"
#include "kvprotocol/utils/Cr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>

using namespace kvgui;
using kvgui::profiles::ProfileConfig;
using kvgui::profiles::ProfileConfigException;

using testing::profileFolder;

namespace {

QString profileFile(const QString &name)
{
    return profileFolder(name) + QStringLiteral("/profcfg.qml");
}

// Expects fn to throw ProfileConfigException whose text ends with message after the location.
template <typename Fn>
void expectThrow(Fn fn, const QString &message)
{
    try {
        fn();
        QFAIL("no exception");
    } catch (const ProfileConfigException &e) {
        const QString text = QString::fromStdString(e.what());
        QVERIFY2(text.startsWith(QLatin1Char('[')) && text.endsWith(QStringLiteral("]: ") + message), e.what());
    }
}

QStringList storedValues(const ProfileConfig &p)
{
    return {p.name(),
            p.kvServerHostName(),
            p.kvServerPortNumber(),
            QString::number(p.kvServerCommunicationInterval()),
            QString::number(p.kvServerCommunicationTimeout()),
            p.projectDescFileUrl(),
            p.selectedProjectName(),
            p.discoveryQueryPort(),
            p.discoveryResponsePort(),
            QString::number(p.discoveryCommunicationTimeout()),
            p.kvServerAppName(),
            p.kvServerAppServiceName(),
            p.kvServerAppServiceVersion(),
            p.kvServerUserName(),
            p.kvServerEncryptedPassword()};
}

// A profile with a value other than the default in every stored setting, texts that need
// escaping included.
void fillProfile(ProfileConfig &p)
{
    p.setKvServerHostName(QStringLiteral("host \"one\""));
    p.setKvServerPortNumber(QStringLiteral("4001"));
    p.setKvServerCommunicationInterval(250);
    p.setKvServerCommunicationTimeout(-1);
    p.setProjectDescFileUrl(QStringLiteral("http://127.0.0.1:8080/desc.xml"));
    p.setSelectedProjectName(QStringLiteral("line\nbreak"));
    p.setDiscoveryQueryPort(QStringLiteral("2006"));
    p.setDiscoveryResponsePort(QStringLiteral("2007"));
    p.setDiscoveryCommunicationTimeout(1500);
    p.setKvServerAppName(QStringLiteral("back\\slash"));
    p.setKvServerAppServiceName(QStringLiteral("cr\rhere"));
    p.setKvServerAppServiceVersion(QStringLiteral("2.0"));
    p.setKvServerUserName(QString::fromUtf8("użytkownik"));
    p.setKvServerEncryptedPassword(QStringLiteral("c2NyYW1ibGVk"));
}

const char filledText[] = "import KvGUI\n"
                          "\n"
                          "ProfileConfig {\n"
                          "  kvServerHostName: \"host \\\"one\\\"\"\n"
                          "  kvServerPortNumber: \"4001\"\n"
                          "  kvServerCommunicationInterval: 250\n"
                          "  kvServerCommunicationTimeout: -1\n"
                          "  projectDescFileUrl: \"http://127.0.0.1:8080/desc.xml\"\n"
                          "  selectedProjectName: \"line\\nbreak\"\n"
                          "  discoveryQueryPort: \"2006\"\n"
                          "  discoveryResponsePort: \"2007\"\n"
                          "  discoveryCommunicationTimeout: 1500\n"
                          "  kvServerAppName: \"back\\\\slash\"\n"
                          "  kvServerAppServiceName: \"cr\\rhere\"\n"
                          "  kvServerAppServiceVersion: \"2.0\"\n"
                          "  kvServerUserName: \"u\xc5\xbcytkownik\"\n"
                          "  kvServerEncryptedPassword: \"c2NyYW1ibGVk\"\n"
                          "}\n";

const char descriptor[] = "<KvGuiProjects Version=\"1.0\">\n"
                          "  <KvGuiProject Name=\"demo\" PackageUrl=\"http://h/demo-1.zip\" Version=\"1.9\""
                          " Author=\"a\" CreationDT=\"t\"><Comment Lang=\"pl\">Polski</Comment>"
                          "<Comment>Plain</Comment></KvGuiProject>\n"
                          "  <KvGuiProject Name=\"demo\" PackageUrl=\"http://h/demo-2.zip\" Version=\"1.10\""
                          " Author=\"a\" CreationDT=\"t\"/>\n"
                          "</KvGuiProjects>\n";

} // namespace

class ProfileConfigTest : public QObject {
    Q_OBJECT

private slots:
    void init() { base = std::make_unique<testing::TemporaryBase>(); }
    void cleanup() { base.reset(); }

    void newProfileHasTheDefaults()
    {
        ProfileConfig p;
        QCOMPARE(storedValues(p), (QStringList{QString(), "127.0.0.1", "3001", "1000", "3000",
                                               getDefaultProjectDescFileUrl(), QString(), "2005", "2005", "1000",
                                               QString(), "kvprotocol", "1.0", QString(), QString()}));
        QCOMPARE(p.projectDescFileLocalPath(), QString());
        QCOMPARE(p.projectLocalDir(), QString());
        QCOMPARE(p.mainProjectFilePath(), QString());
        QCOMPARE(p.getMainProjectFileUrl(), QUrl());
        QCOMPARE(p.globalDataFileUrl(), QUrl());
        QCOMPARE(p.gotMainProjectFile(), false);
        QCOMPARE(p.projectInfo(), nullptr);
    }

    void settersSignalOnlyRealChanges_data()
    {
        testing::addSetterRows({
            {"kvServerHostName", QStringLiteral("10.0.0.1"), "kvServerHostNameChanged"},
            {"kvServerPortNumber", QStringLiteral("4000"), "kvServerPortNumberChanged"},
            {"kvServerCommunicationInterval", 500, "kvServerCommunicationIntervalChanged"},
            {"kvServerCommunicationTimeout", 100, "kvServerCommunicationTimeoutChanged"},
            {"projectDescFileUrl", QStringLiteral("http://127.0.0.1/d.xml"), "projectDescFileUrlChanged"},
            {"selectedProjectName", QStringLiteral("demo"), "selectedProjectNameChanged"},
            {"discoveryQueryPort", QStringLiteral("1"), "discoveryQueryPortChanged"},
            {"discoveryResponsePort", QStringLiteral("2"), "discoveryResponsePortChanged"},
            {"discoveryCommunicationTimeout", 7, "discoveryCommunicationTimeoutChanged"},
            {"kvServerAppName", QStringLiteral("app"), "kvServerAppNameChanged"},
            {"kvServerAppServiceName", QStringLiteral("svc"), "kvServerAppServiceNameChanged"},
            {"kvServerAppServiceVersion", QStringLiteral("9"), "kvServerAppServiceVersionChanged"},
            {"kvServerUserName", QStringLiteral("user"), "kvServerUserNameChanged"},
            {"kvServerEncryptedPassword", QStringLiteral("xyz"), "kvServerPasswordChanged"},
            {"name", QStringLiteral("home"), "nameChanged"},
        });
    }
    void settersSignalOnlyRealChanges()
    {
        ProfileConfig p;
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        testing::checkFetchedSetterCase(p);
        QCOMPARE(*whole, 0);
    }

    void readOnlyPropertiesAnnounceTheirChanges_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("projectDescFileLocalPath") << QByteArray("projectDescFileLocalPath")
                                                  << QByteArray("projectDescFileLocalPathChanged");
        QTest::newRow("projectLocalDir") << QByteArray("projectLocalDir") << QByteArray("projectLocalDirChanged");
        QTest::newRow("gotMainProjectFile") << QByteArray("gotMainProjectFile")
                                            << QByteArray("gotMainProjectFileChanged");
        QTest::newRow("projectInfo") << QByteArray("projectInfo") << QByteArray("userProjectInfoChanged");
    }
    void readOnlyPropertiesAnnounceTheirChanges()
    {
        QFETCH(QByteArray, property);
        QFETCH(QByteArray, signal);
        const QMetaProperty meta =
            ProfileConfig::staticMetaObject.property(ProfileConfig::staticMetaObject.indexOfProperty(property));
        QVERIFY(meta.isValid());
        QVERIFY(!meta.isWritable());
        QCOMPARE(QByteArray(meta.notifySignal().name()), signal);
    }

    void settingTheNameMovesThePathsAndChecksTheProject()
    {
        const QString folder = profileFolder(QStringLiteral("home"));
        testing::writeFile(folder + QStringLiteral("/qml/main.qml"), "Item {}");
        ProfileConfig p;
        QStringList order;
        connect(&p, &ProfileConfig::nameChanged, this, [&order] { order << "nameChanged"; });
        connect(&p, &ProfileConfig::projectDescFileLocalPathChanged, this,
                [&order] { order << "projectDescFileLocalPathChanged"; });
        connect(&p, &ProfileConfig::projectLocalDirChanged, this, [&order] { order << "projectLocalDirChanged"; });
        connect(&p, &ProfileConfig::gotMainProjectFileChanged, this,
                [&order] { order << "gotMainProjectFileChanged"; });
        QSignalSpy local(&p, &ProfileConfig::projectDescFileLocalPathChanged);
        QSignalSpy dir(&p, &ProfileConfig::projectLocalDirChanged);
        QSignalSpy project(&p, &ProfileConfig::gotMainProjectFileChanged);

        p.setName(QStringLiteral("home"));
        QCOMPARE(order, (QStringList{"nameChanged", "projectDescFileLocalPathChanged", "projectLocalDirChanged",
                                     "gotMainProjectFileChanged"}));
        QCOMPARE(local.at(0).value(0).toString(), folder + QStringLiteral("/projdesc.xml"));
        QCOMPARE(dir.at(0).value(0).toString(), folder + QStringLiteral("/qml"));
        QCOMPARE(project.at(0).value(0).toBool(), true);
        QCOMPARE(p.getMainProjectFileUrl(), QUrl::fromLocalFile(folder + QStringLiteral("/qml/main.qml")));
        QCOMPARE(p.globalDataFilePath(), folder + QStringLiteral("/qml/global.qml"));
        QCOMPARE(p.projectLangDirectoryPath(), folder + QStringLiteral("/qml/lang"));

        // The same name again runs no check: the removed project goes unnoticed.
        QVERIFY(QFile::remove(folder + QStringLiteral("/qml/main.qml")));
        p.setName(QStringLiteral("home"));
        QCOMPARE(p.gotMainProjectFile(), true);
        QCOMPARE(order.size(), 4);
        QCOMPARE(p.checkIfMainProjectFileExists(), false);
        QCOMPARE(project.size(), 2);
    }

    void pathsWithUrlCharactersBecomeFileUrls()
    {
        ProfileConfig p;
        p.setName(QStringLiteral("a#b?c%20d"));
        QCOMPARE(p.name(), QStringLiteral("a#b?c%20d"));
        const QUrl url = p.getMainProjectFileUrl();
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), profileFolder(p.name()) + QStringLiteral("/qml/main.qml"));
        QCOMPARE(p.globalDataFileUrl().toLocalFile(), p.globalDataFilePath());
    }

    void namesThatCannotBeFoldersAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("climbing") << "../outside";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("control character") << "a\tb";
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("hidden") << ".hidden";
    }
    void namesThatCannotBeFoldersAreRefused()
    {
        QFETCH(QString, name);
        testing::LogRecorder log;
        ProfileConfig p;
        p.setName(QStringLiteral("kept"));
        QSignalSpy renamed(&p, &ProfileConfig::nameChanged);

        p.setName(name);
        QCOMPARE(p.name(), QStringLiteral("kept"));
        QCOMPARE(renamed.count(), 0);
        QVERIFY(!p.save(name));
        QVERIFY(!p.makeUniqueName(name));
        QCOMPARE(p.getUniqueName(name), QString());
        QCOMPARE(p.name(), QStringLiteral("kept"));
        QVERIFY(log.matching(common::LogLevel::Warning, QStringLiteral("can not be used as a folder name")).size() >= 2);
        expectThrow([&name] { ProfileConfig::load(name); },
                    QStringLiteral("the profile name \"") + name + QStringLiteral("\" can not be used as a folder name"));
        // Nothing was written anywhere below the base directory's parent.
        QCOMPARE(QDir(base->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void passwordIsStoredAsTheScrambledHash_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << "";
        QTest::newRow("ascii") << "secret";
        QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("hasło");
    }
    void passwordIsStoredAsTheScrambledHash()
    {
        QFETCH(QString, password);
        ProfileConfig p;
        QSignalSpy changed(&p, &ProfileConfig::kvServerPasswordChanged);
        p.setKvServerPassword(password);
        QCOMPARE(changed.count(), 1);
        const QString stored = p.kvServerEncryptedPassword();
        QCOMPARE(changed.at(0).value(0).toString(), stored);
        // 32 hexadecimal digits and one fill byte, in Base64.
        QCOMPARE(stored.size(), 44);
        QCOMPARE(common::helpers::unscramblePassword(stored.toStdString()),
                 kvprotocol::utils::Cr::ep(password.toUtf8().toStdString()));

        p.setKvServerPassword(password);
        QCOMPARE(changed.count(), 1);

        // Neither the password nor its hash reaches the file.
        QVERIFY(p.save(QStringLiteral("home")));
        const QByteArray file = testing::readFile(profileFolder(QStringLiteral("home")) + "/profcfg.qml");
        QVERIFY(file.contains("kvServerEncryptedPassword: \"" + stored.toUtf8() + "\"\n"));
        QVERIFY(!file.contains(QByteArray::fromStdString(kvprotocol::utils::Cr::ep(password.toUtf8().toStdString()))));
        if (!password.isEmpty())
            QVERIFY(!file.contains(password.toUtf8()));
    }

    void resetKeepsTheCredentialsAndTheProject()
    {
        ProfileConfig p;
        fillProfile(p);
        p.setName(QStringLiteral("home"));
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        QSignalSpy renamed(&p, &ProfileConfig::nameChanged);
        p.reset();
        QCOMPARE(*whole, 1);
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(storedValues(p), (QStringList{QString(), "127.0.0.1", "3001", "1000", "3000",
                                               getDefaultProjectDescFileUrl(), "line\nbreak", "2005", "2005",
                                               "1000", QString(), "kvprotocol", "1.0", QString::fromUtf8("użytkownik"),
                                               "c2NyYW1ibGVk"}));
    }

    void saveWritesTheFileAndLoadReadsItBack()
    {
        ProfileConfig p;
        fillProfile(p);
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        QVERIFY(p.save(QStringLiteral("home")));
        QCOMPARE(*whole, 1);
        QCOMPARE(p.name(), QStringLiteral("home"));
        QCOMPARE(testing::readFile(profileFile(QStringLiteral("home"))), QByteArray(filledText));
        QVERIFY(testing::isPrivateFile(profileFile(QStringLiteral("home"))));

        QSharedPointer<ProfileConfig> loaded = ProfileConfig::load(QStringLiteral("home"));
        QCOMPARE(storedValues(*loaded), storedValues(p));
        QCOMPARE(loaded->projectDescFileLocalPath(), profileFolder(QStringLiteral("home")) + "/projdesc.xml");
    }

    void saveUnderTheOwnOrAnotherName()
    {
        ProfileConfig p;
        testing::LogRecorder log;
        QVERIFY(!p.save(QString())); // nameless: no folder to write to
        QVERIFY(!QFileInfo::exists(getProfilesDirectoryPath()));

        QVERIFY(p.save(QStringLiteral("first")));
        p.setKvServerHostName(QStringLiteral("10.1.1.1"));
        QVERIFY(p.save(QString()));
        QCOMPARE(ProfileConfig::load(QStringLiteral("first"))->kvServerHostName(), QStringLiteral("10.1.1.1"));

        p.setKvServerHostName(QStringLiteral("10.2.2.2"));
        QVERIFY(p.save(QStringLiteral("second")));
        QCOMPARE(p.name(), QStringLiteral("second"));
        QCOMPARE(ProfileConfig::load(QStringLiteral("second"))->kvServerHostName(), QStringLiteral("10.2.2.2"));
        QCOMPARE(ProfileConfig::load(QStringLiteral("first"))->kvServerHostName(), QStringLiteral("10.1.1.1"));
        // Rewritten in place: no temporary files are left in the folder.
        QCOMPARE(QDir(profileFolder(QStringLiteral("first"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("profcfg.qml")});
    }

    // Saving under a name whose folder is there already would make two profiles share one
    // folder (and removing one delete the other's files): refused, whatever is in that folder.
    void saveRefusesTheNameOfAnotherProfile_data()
    {
        QTest::addColumn<QString>("ownName"); // empty: a new profile
        QTest::addColumn<QString>("takenFile"); // what the taken folder holds
        QTest::newRow("new profile, another profile's name") << "" << "profcfg.qml";
        QTest::newRow("saved profile, another profile's name") << "mine" << "profcfg.qml";
        QTest::newRow("new profile, a folder left with a project only") << "" << "qml/main.qml";
    }
    void saveRefusesTheNameOfAnotherProfile()
    {
        QFETCH(QString, ownName);
        QFETCH(QString, takenFile);
        const QString taken = profileFolder(QStringLiteral("plant")) + "/" + takenFile;
        testing::writeFile(taken, "kept as it is\n");
        ProfileConfig p;
        if (!ownName.isEmpty())
            QVERIFY(p.save(ownName));
        const QByteArray ownFile = ownName.isEmpty() ? QByteArray() : testing::readFile(profileFile(ownName));
        p.setKvServerHostName(QStringLiteral("10.9.9.9"));
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        QSignalSpy renamed(&p, &ProfileConfig::nameChanged);
        testing::LogRecorder log;

        QVERIFY(!p.save(QStringLiteral("plant")));
        QCOMPARE(p.name(), ownName);
        QCOMPARE(*whole, 0);
        QCOMPARE(renamed.count(), 0);
        QCOMPARE(testing::readFile(taken), QByteArray("kept as it is\n"));
        QCOMPARE(QDir(profileFolder(QStringLiteral("plant"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{takenFile.section('/', 0, 0)});
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("another profile is named \"plant\"")).size(), 1);
        if (!ownName.isEmpty()) {
            QCOMPARE(testing::readFile(profileFile(ownName)), ownFile);
            // Its own name it keeps saving under.
            QVERIFY(p.save(ownName));
            QCOMPARE(ProfileConfig::load(ownName)->kvServerHostName(), QStringLiteral("10.9.9.9"));
        }
    }

    void failedSaveIsReportedAndChangesNothing()
    {
        testing::writeFile(getProfilesDirectoryPath(), "in the way");
        ProfileConfig p;
        p.setName(QStringLiteral("home"));
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        testing::LogRecorder log;
        QVERIFY(!p.save(QStringLiteral("other")));
        QCOMPARE(p.name(), QStringLiteral("home"));
        QCOMPARE(*whole, 0);
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              QStringLiteral("unable to create profile directory: ") + profileFolder("other"))
                     .size(),
                 1);

        // The folder exists but the file cannot be replaced: a folder stands in its place.
        QVERIFY(QFile::remove(getProfilesDirectoryPath()));
        QVERIFY(QDir().mkpath(profileFile(QStringLiteral("home"))));
        QVERIFY(!p.save(QString()));
        QCOMPARE(*whole, 0);
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              QStringLiteral("can not write config file: ") + profileFile("home"))
                     .size(),
                 1);
    }

    void loadFillsMissingKeysWithTheDefaults()
    {
        testing::writeFile(profileFile(QStringLiteral("lean")),
                           "import KvGUI\nProfileConfig {\n  kvServerUserName: \"bob\"\n  kvServerPortNumber: \"1\"\n}\n");
        QSharedPointer<ProfileConfig> p = ProfileConfig::load(QStringLiteral("lean"));
        QCOMPARE(storedValues(*p), (QStringList{"lean", "127.0.0.1", "1", "1000", "3000",
                                                getDefaultProjectDescFileUrl(), QString(), "2005", "2005", "1000",
                                                QString(), "kvprotocol", "1.0", "bob", QString()}));
    }

    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file; "/": a folder; "-": an empty file
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << " - not exists";
        QTest::newRow("folder") << QByteArray("/") << " is not regular file";
        // The engine's reason, on one line, with where it is in the file.
        QTest::newRow("syntax error") << QByteArray("import KvGUI\nProfileConfig {\n")
                                      << " - unable to load file: line 3, column 1: Expected token `}'";
        QTest::newRow("unknown key") << QByteArray("import KvGUI\nProfileConfig { colour: 1 }\n")
                                     << " - unable to load file: line 2, column 17: Cannot assign to non-existent "
                                        "property \"colour\"";
        QTest::newRow("a value of the wrong type")
            << QByteArray("import KvGUI\nProfileConfig {\n  kvServerPortNumber: 3001\n}\n")
            << " - unable to load file: line 3, column 23: Invalid property assignment: string expected";
        QTest::newRow("another root") << QByteArray("import KvGUI\nConfig {}\n")
                                      << " - unable to load file: the root object is a kvgui::Config, not a "
                                         "kvgui::profiles::ProfileConfig";
        // What a save that never reached the disk leaves.
        QTest::newRow("empty file") << QByteArray("-") << " - unable to load file: the file is empty";
    }
    void loadFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = profileFile(QStringLiteral("p"));
        QVERIFY(QDir().mkpath(profileFolder(QStringLiteral("p"))));
        if (content == "/")
            QVERIFY(QDir().mkpath(path));
        else if (!content.isEmpty())
            testing::writeFile(path, content == "-" ? QByteArray() : content);
        try {
            ProfileConfig::load(QStringLiteral("p"));
            QFAIL("no exception");
        } catch (const ProfileConfigException &e) {
            const QString text = QString::fromStdString(e.what());
            QVERIFY2(text.endsWith(QStringLiteral("]: ") + path + message), e.what());
        }
    }

    void reloadTakesTheFileAgain()
    {
        ProfileConfig unsaved;
        QVERIFY(!unsaved.reload());
        QVERIFY(!QFileInfo::exists(getProfilesDirectoryPath()));

        ProfileConfig p;
        QVERIFY(p.save(QStringLiteral("home")));
        p.setKvServerHostName(QStringLiteral("edited"));
        const auto whole = testing::countEmissions(&p, &ProfileConfig::configChanged);
        QSignalSpy host(&p, &ProfileConfig::kvServerHostNameChanged);
        QVERIFY(p.reload());
        QCOMPARE(p.kvServerHostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(host.count(), 1);
        QCOMPARE(*whole, 1);

        testing::LogRecorder log;
        p.setKvServerHostName(QStringLiteral("edited again"));
        testing::writeFile(profileFile(QStringLiteral("home")), "broken {");
        QVERIFY(!p.reload());
        QCOMPARE(p.kvServerHostName(), QStringLiteral("edited again"));
        QCOMPARE(*whole, 1);
        QCOMPARE(log.matching(common::LogLevel::Warning, QString()).size(), 0);
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{"B"} << "A" << "A";
        QTest::newRow("taken twice") << QStringList{"A", "A 1"} << "A" << "A 2";
        QTest::newRow("gap is used") << QStringList{"A", "A 2"} << "A" << "A 1";
        QTest::newRow("empty base") << QStringList{} << "" << "1";
        QTest::newRow("empty base, 1 taken") << QStringList{"1"} << "" << "2";
        QTest::newRow("a file takes the name too") << QStringList{"file:A"} << "A" << "A 1";
    }
    void uniqueNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, baseName);
        QFETCH(QString, expected);
        for (const QString &entry : existing) {
            if (entry.startsWith(QLatin1String("file:")))
                testing::writeFile(profileFolder(entry.mid(5)), "");
            else
                QVERIFY(QDir().mkpath(profileFolder(entry)));
        }
        ProfileConfig p;
        p.setName(QStringLiteral("old"));
        QCOMPARE(p.getUniqueName(baseName), expected);
        QCOMPARE(p.name(), QStringLiteral("old"));
        QVERIFY(p.makeUniqueName(baseName));
        QCOMPARE(p.name(), expected);
    }

    // A folder name holds at most 255 bytes, and the removal folder adds 15: proposed names are
    // cut to fit (at the end of a character, with room for the number that makes them unique)
    // and a longer name is refused before any folder is made.
    void namesAreCutToFitAFolderName_data()
    {
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("expected");   // what getUniqueName gives in an empty folder
        QTest::addColumn<QString>("nextTaken");  // and when that is taken
        const QString polish = QString::fromUtf8("ą").repeated(200); // 400 bytes
        const QString accented = QString::fromUtf8("e\u0301").repeated(100); // 300 bytes, 3 a letter
        QTest::newRow("fits") << QString(240, 'a') << QString(240, 'a') << QString(238, 'a') + " 1";
        QTest::newRow("ASCII") << QString(300, 'a') << QString(240, 'a') << QString(238, 'a') + " 1";
        QTest::newRow("two bytes a letter") << polish << polish.left(120) << polish.left(119) + " 1";
        QTest::newRow("a letter and its accent stay together")
            << accented << accented.left(2 * 80) << accented.left(2 * 79) + " 1";
        QTest::newRow("blanks at the cut go") << QString(238, 'a') + "   b" << QString(238, 'a')
                                               << QString(238, 'a') + " 1";
    }
    void namesAreCutToFitAFolderName()
    {
        QFETCH(QString, baseName);
        QFETCH(QString, expected);
        QFETCH(QString, nextTaken);
        ProfileConfig p;
        const QString unique = p.getUniqueName(baseName);
        QCOMPARE(unique, expected);
        QVERIFY(QFile::encodeName(unique).size() <= ProfileConfig::maxNameBytes);
        QVERIFY(!p.isNameTooLong(unique));
        QVERIFY(p.makeUniqueName(baseName));
        QCOMPARE(p.name(), expected);
        QVERIFY(p.save(QString()));
        QCOMPARE(p.getUniqueName(baseName), nextTaken);
        QCOMPARE(p.proposeName(baseName), nextTaken.size() <= 60 ? nextTaken : p.getUniqueName(baseName.left(60)));
        // The longest name is removed as any other, in the background.
        QVERIFY(p.removeFiles());
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
        QCOMPARE(QDir(getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void aNameTooLongIsRefusedAndLeavesNoFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one byte too many") << QString(241, 'a');
        QTest::newRow("300 letters") << QString(300, 'x');
        QTest::newRow("200 Polish letters") << QString::fromUtf8("ż").repeated(200);
        QTest::newRow("longer than a file name") << QString(256, 'a');
    }
    void aNameTooLongIsRefusedAndLeavesNoFolder()
    {
        QFETCH(QString, name);
        ProfileConfig p;
        QVERIFY(p.isNameTooLong(name));
        testing::LogRecorder log;
        QVERIFY(!p.save(name));
        QCOMPARE(p.name(), QString());
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("is longer than 240 bytes")).size(), 1);
        // Not even the profiles folder of a first profile.
        QVERIFY(!QFileInfo::exists(getProfilesDirectoryPath()));
    }

    // A folder that an earlier version named longer still loads and is saved under its name.
    void aLongerNameOnDiskStillLoadsAndSaves()
    {
        const QString name(250, 'o');
        ProfileConfig p;
        testing::writeFile(profileFile(name), "import KvGUI\nProfileConfig { kvServerHostName: \"10.0.0.1\" }\n");
        const QSharedPointer<ProfileConfig> loaded = ProfileConfig::load(name);
        QCOMPARE(loaded->name(), name);
        QVERIFY(loaded->isSaved());
        loaded->setKvServerPortNumber(QStringLiteral("4100"));
        QVERIFY(loaded->save(QString()));
        QCOMPARE(ProfileConfig::load(name)->kvServerPortNumber(), QStringLiteral("4100"));
    }

    // Only a profile whose file is on disk is saved; a name alone is not.
    void isSavedTellsWhetherTheFileIsOnDisk()
    {
        ProfileConfig p;
        QVERIFY(!p.isSaved());
        QVERIFY(p.makeUniqueName(QStringLiteral("fresh")));
        QVERIFY(!p.isSaved());
        QVERIFY(p.save(QString()));
        QVERIFY(p.isSaved());
        QVERIFY(p.removeFiles());
        QVERIFY(!p.isSaved());
    }

    void removeFilesDeletesTheWholeFolder()
    {
        ProfileConfig unsaved;
        QVERIFY(!unsaved.removeFiles());

        ProfileConfig p;
        QVERIFY(p.save(QStringLiteral("home")));
        testing::writeFile(profileFolder(QStringLiteral("home")) + QStringLiteral("/qml/pages/a.qml"), "Item {}");
        QSignalSpy renamed(&p, &ProfileConfig::nameChanged);
        QVERIFY(p.removeFiles());
        QVERIFY(!QFileInfo::exists(profileFolder(QStringLiteral("home"))));
        QVERIFY(QFileInfo(getProfilesDirectoryPath()).isDir());
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
        QCOMPARE(QDir(getProfilesDirectoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(p.name(), QString());
        QCOMPARE(renamed.count(), 0);
        QVERIFY(!p.removeFiles());

        ProfileConfig gone;
        gone.setName(QStringLiteral("never saved"));
        QVERIFY(!gone.removeFiles());
        QCOMPARE(gone.name(), QStringLiteral("never saved"));
    }

    void removeFilesNeverLeavesTheProfilesFolder()
    {
        const QString outside = base->root() + QStringLiteral("/precious");
        testing::writeFile(outside + QStringLiteral("/data.txt"), "keep");
        QVERIFY(QDir().mkpath(getProfilesDirectoryPath()));
        QVERIFY(QFile::link(outside, profileFolder(QStringLiteral("linked"))));
        testing::LogRecorder log;

        ProfileConfig p;
        p.setName(QStringLiteral("linked"));
        QVERIFY(!p.removeFiles());
        QCOMPARE(p.name(), QStringLiteral("linked"));
        QCOMPARE(testing::readFile(outside + QStringLiteral("/data.txt")), QByteArray("keep"));
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("not removing profile folder")).size(), 1);
    }

    void copyAndCloneTakeEveryStoredValue()
    {
        ProfileConfig source;
        fillProfile(source);
        source.setName(QStringLiteral("src"));
        testing::writeFile(profileFolder(QStringLiteral("src")) + QStringLiteral("/projdesc.xml"), descriptor);
        source.setSelectedProjectName(QStringLiteral("demo"));
        source.loadProjectInfo(QStringLiteral("en"));
        QVERIFY(source.projectInfo());

        QSharedPointer<ProfileConfig> copy = ProfileConfig::clone(source);
        QCOMPARE(storedValues(*copy), storedValues(source));
        QCOMPARE(copy->projectInfo(), nullptr);
        QCOMPARE(copy->parent(), nullptr);

        ProfileConfig target;
        const auto whole = testing::countEmissions(&target, &ProfileConfig::configChanged);
        QSignalSpy password(&target, &ProfileConfig::kvServerPasswordChanged);
        target.copyFrom(source);
        QCOMPARE(storedValues(target), storedValues(source));
        QCOMPARE(password.count(), 1);
        QCOMPARE(*whole, 0);
    }

    void projectInfoIsTheBestEntryOfTheSelectedProject()
    {
        ProfileConfig p;
        p.setName(QStringLiteral("home"));
        p.setSelectedProjectName(QStringLiteral("demo"));
        QSignalSpy changed(&p, &ProfileConfig::userProjectInfoChanged);
        testing::LogRecorder log;

        // No descriptor yet: one warning, nothing changes. The warning names the descriptor's
        // URL without its user name and password.
        p.setProjectDescFileUrl(QStringLiteral("http://bob:t0ps3cret@plant.example/projects.xml"));
        p.loadProjectInfo(QStringLiteral("pl"));
        QCOMPARE(changed.count(), 0);
        const QStringList warnings = log.matching(common::LogLevel::Warning, QStringLiteral("unable to load user project info: "));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("http://plant.example/projects.xml")) &&
                     !warnings.first().contains(QStringLiteral("t0ps3cret")),
                 qPrintable(warnings.first()));

        testing::writeFile(p.projectDescFileLocalPath(), descriptor);
        p.loadProjectInfo(QStringLiteral("pl"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(p.projectInfo());
        QCOMPARE(p.projectInfo()->url(), QStringLiteral("http://h/demo-2.zip"));
        QCOMPARE(p.projectInfo()->descFileUrl(), p.projectDescFileUrl());

        // A broken descriptor keeps the entry.
        testing::writeFile(p.projectDescFileLocalPath(), "<KvGuiProjects Version=\"2.0\"/>");
        p.loadProjectInfo(QStringLiteral("pl"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(p.projectInfo()->url(), QStringLiteral("http://h/demo-2.zip"));

        // No entry of the selected name: none.
        testing::writeFile(p.projectDescFileLocalPath(), descriptor);
        p.setSelectedProjectName(QStringLiteral("Demo"));
        p.loadProjectInfo(QStringLiteral("pl"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(p.projectInfo(), nullptr);
    }

    void aDescriptorNestedTooDeepLeavesTheProfileWithoutProjectInformation()
    {
        ProfileConfig p;
        p.setName(QStringLiteral("home"));
        p.setSelectedProjectName(QStringLiteral("demo"));
        QSignalSpy changed(&p, &ProfileConfig::userProjectInfoChanged);
        testing::LogRecorder log;
        testing::writeFile(p.projectDescFileLocalPath(),
                           QByteArray("<a>").repeated(16384) + QByteArray("</a>").repeated(16384));
        p.loadProjectInfo(QStringLiteral("en"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(p.projectInfo(), nullptr);
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("unable to load user project info: ")).size(),
                 1);
        QVERIFY(log.matching(common::LogLevel::Warning, QStringLiteral("levels")).size() == 1);
    }

private:
    std::unique_ptr<testing::TemporaryBase> base;
};

KVGUI_TEST_MAIN(ProfileConfigTest)
#include "profileconfig_test.moc"
