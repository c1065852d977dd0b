// The application configuration and its file config.qml.
#include "TestSupport.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>

using namespace kvgui;

namespace {

// The exact bytes of the default file: 13 lines, one key per line with two-space indentation, and
// strings in double quotes. Tests compare files byte for byte against this text.
QByteArray defaultsText()
{
    return "import KvGUI\n"
           "\n"
           "Config {\n"
           "  logLevel: \"Info\"\n"
           "  logSink: \"None\"\n"
           "  logParam: \"\"\n"
           "  wndWidth: 800\n"
           "  wndHeight: 600\n"
           "  wndFullScreen: false\n"
           "  currentProfileName: \"\"\n"
           "  languagesPackageRemoteUrl: \"" +
           getDefaultLanguagesPackageRemoteUrl().toUtf8() +
           "\"\n"
           "  currentLanguage: \"\"\n"
           "}\n";
}

// Checks every property against the values written in defaultsText(); the two must change
// together.
void checkDefaults(const Config &config)
{
    QCOMPARE(config.logLevel(), QStringLiteral("Info"));
    QCOMPARE(config.logSink(), QStringLiteral("None"));
    QCOMPARE(config.logParam(), QString());
    QCOMPARE(config.wndWidth(), 800u);
    QCOMPARE(config.wndHeight(), 600u);
    QCOMPARE(config.wndFullScreen(), false);
    QCOMPARE(config.currentProfileName(), QString());
    QCOMPARE(config.languagesPackageRemoteUrl(), getDefaultLanguagesPackageRemoteUrl());
    QCOMPARE(config.currentLanguage(), QString());
}

} // namespace

class ConfigTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary base. The config path is taken after the base exists, and
    // the tests expect config.qml to lie directly in base->base().
    void init()
    {
        base = std::make_unique<testing::TemporaryBase>();
        path = getConfigFilePath();
        QVERIFY(createBaseDirectory());
    }
    // Destroying the TemporaryBase ends the per-test isolation set up in init().
    void cleanup() { base.reset(); }

    void missingFileIsCreatedWithTheDefaults()
    {
        QSharedPointer<Config> config = Config::create(path);
        QVERIFY(config);
        checkDefaults(*config);
        QCOMPARE(testing::readFile(path), defaultsText());
        // Only the owner may read it.
        QVERIFY(testing::isPrivateFile(path));
    }

    // A file may set only some keys; the rest keep their defaults. The version number after
    // "import KvGUI" is accepted too.
    void existingFileIsRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<uint>("width");
        QTest::addColumn<QString>("sink");
        QTest::newRow("only the language") << QByteArray("import KvGUI\nConfig { currentLanguage: \"pl\" }\n")
                                           << "pl" << 800u << "None";
        QTest::newRow("keys in any order, with a version")
            << QByteArray("import KvGUI 5.0\nConfig {\n  wndWidth: 1024\n  logSink: \"Console\"\n"
                          "  currentLanguage: \"de\"\n}\n")
            << "de" << 1024u << "Console";
    }
    void existingFileIsRead()
    {
        QFETCH(QByteArray, text);
        testing::writeFile(path, text);
        QSharedPointer<Config> config = Config::create(path);
        QVERIFY(config);
        QTEST(config->currentLanguage(), "language");
        QTEST(config->wndWidth(), "width");
        QTEST(config->logSink(), "sink");
        QCOMPARE(config->logLevel(), QStringLiteral("Info"));
        // Reading a valid file leaves it byte for byte as it was and makes no backup.
        QCOMPARE(testing::readFile(path), text);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
    }

    // Every row is text that cannot be loaded as a Config: bad syntax, an unknown key, a wrong
    // value type, another root type, or an empty file.
    void fileThatDoesNotLoadIsKeptAsBackup_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("syntax error") << QByteArray("import KvGUI\nConfig { currentLanguage: \"pl\"\n");
        QTest::newRow("unknown key") << QByteArray("import KvGUI\nConfig { colour: \"red\" }\n");
        QTest::newRow("wrong value type") << QByteArray("import KvGUI\nConfig { wndWidth: \"wide\" }\n");
        QTest::newRow("another root type") << QByteArray("import KvGUI\nProfileConfig {}\n");
        QTest::newRow("empty file") << QByteArray();
    }
    void fileThatDoesNotLoadIsKeptAsBackup()
    {
        QFETCH(QByteArray, text);
        const QString backup = path + QStringLiteral(".bak");
        testing::writeFile(backup, "an older backup");
        testing::writeFile(path, text);
        testing::LogRecorder log;

        QSharedPointer<Config> config = Config::create(path);
        QVERIFY(config);
        checkDefaults(*config);
        QCOMPARE(testing::readFile(path), defaultsText());
        QCOMPARE(testing::readFile(backup), text);
        // Exactly one warning names the backup path.
        QCOMPARE(log.matching(common::LogLevel::Warning, backup).size(), 1);
    }

    // A directory at the config path makes create() throw ConfigException instead of replacing it.
    // The message starts with '[' and names the base folder, not the path itself. The directory is
    // left in place.
    void createRefusesWhatIsNotAFile()
    {
        QVERIFY(QDir().mkpath(path));
        try {
            Config::create(path);
            QFAIL("no exception");
        } catch (const ConfigException &e) {
            const QString text = QString::fromStdString(e.what());
            QVERIFY2(text.startsWith(QLatin1Char('[')), e.what());
            QVERIFY2(text.endsWith(QStringLiteral("]: ") + base->base() + QStringLiteral(" is not regular file")),
                     e.what());
        }
        QVERIFY(QFileInfo(path).isDir());
    }

    // The parent of config.qml is a regular file, so the defaults cannot be written. create()
    // throws with a message naming that parent, and logs exactly one "can not write config file"
    // warning with the full path.
    void createFailsWhenTheDefaultsCannotBeWritten()
    {
        // A file where the folder of the configuration should be.
        testing::writeFile(base->base() + QStringLiteral("/blocked"), "");
        const QString blocked = base->base() + QStringLiteral("/blocked/config.qml");
        testing::LogRecorder log;
        try {
            Config::create(blocked);
            QFAIL("no exception");
        } catch (const ConfigException &e) {
            QVERIFY2(QString::fromStdString(e.what()).endsWith(
                         QStringLiteral("]: ") + base->base() + QStringLiteral("/blocked - unable to create file")),
                     e.what());
        }
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("can not write config file: ") + blocked)
                     .size(),
                 1);
    }

    // Each row gives a value and its expected quoted form in the file. Double quotes, backslashes,
    // line feeds and carriage returns are escaped. U+2028, U+2029, tab and non-ASCII characters
    // are written as they are, in UTF-8.
    void valuesRoundTripThroughTheFile_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "plain" << QByteArray("\"plain\"");
        QTest::newRow("double quote") << "say \"hi\"" << QByteArray("\"say \\\"hi\\\"\"");
        QTest::newRow("backslash") << "C:\\logs\\" << QByteArray("\"C:\\\\logs\\\\\"");
        QTest::newRow("backslash n as text") << "a\\nb" << QByteArray("\"a\\\\nb\"");
        QTest::newRow("line feed") << "one\ntwo" << QByteArray("\"one\\ntwo\"");
        QTest::newRow("carriage return") << "one\rtwo" << QByteArray("\"one\\rtwo\"");
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b\u2029c") << QString::fromUtf8("\"a\u2028b\u2029c\"").toUtf8();
        QTest::newRow("tab and non-ASCII") << QString::fromUtf8("\tzażółć") << QString::fromUtf8("\"\tzażółć\"").toUtf8();
        QTest::newRow("empty") << "" << QByteArray("\"\"");
    }
    void valuesRoundTripThroughTheFile()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        // create() runs first so the file exists. A plain Config built afterwards saves to that
        // same file, as everyConfigSavesToTheCreatedFile also shows.
        Config::create(path);
        Config config;
        config.setLogParam(value);
        config.setCurrentProfileName(value);
        // 4000000000 is above the largest signed 32-bit int but fits an unsigned one. It must be
        // written and read back without wrapping.
        config.setWndHeight(4000000000u);
        config.setWndFullScreen(true);
        QVERIFY(config.saveSettings());
        const QByteArray text = testing::readFile(path);
        QVERIFY2(text.contains("\n  logParam: " + written + "\n"), text.constData());
        QVERIFY2(text.contains("\n  wndHeight: 4000000000\n  wndFullScreen: true\n"), text.constData());
        // 13 lines, as in defaultsText() (import, blank line, "Config {", nine keys, "}"). A line
        // feed written unescaped in the value would raise the count.
        QCOMPARE(text.count('\n'), 13);

        QSharedPointer<Config> read = Config::create(path);
        QCOMPARE(read->logParam(), value);
        QCOMPARE(read->currentProfileName(), value);
        QCOMPARE(read->wndHeight(), 4000000000u);
        QCOMPARE(read->wndFullScreen(), true);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
    }

    void settersSignalOnlyRealChanges_data()
    {
        // Each row names a property, a value different from its default, and the signal that
        // property must emit.
        testing::addSetterRows({
            {"logLevel", QStringLiteral("Debug"), "logLevelChanged"},
            {"logSink", QStringLiteral("File"), "logSinkChanged"},
            {"logParam", QStringLiteral("/tmp/kvgui.log"), "logParamChanged"},
            {"wndWidth", 801u, "wndWidthChanged"},
            {"wndHeight", 601u, "wndHeightChanged"},
            {"wndFullScreen", true, "wndFullScreenChanged"},
            {"currentProfileName", QStringLiteral("home"), "currentProfileNameChanged"},
            {"languagesPackageRemoteUrl", QStringLiteral("http://127.0.0.1/lang.zip"),
             "languagesPackageRemoteUrlChanged"},
            {"currentLanguage", QStringLiteral("pl"), "currentLanguageChanged"},
        });
    }
    void settersSignalOnlyRealChanges()
    {
        Config config;
        const auto whole = testing::countEmissions(&config, &Config::configChanged);
        testing::checkFetchedSetterCase(config);
        // Setters emit only their own property signal; configChanged stays silent for them.
        QCOMPARE(*whole, 0);
    }

    void resetRestoresDefaultsAndAlwaysAnnounces()
    {
        Config config;
        const auto whole = testing::countEmissions(&config, &Config::configChanged);
        QSignalSpy width(&config, &Config::wndWidthChanged);
        QSignalSpy language(&config, &Config::currentLanguageChanged);
        QSignalSpy level(&config, &Config::logLevelChanged);

        // reset() on values that are already defaults emits configChanged once, but no property
        // signals.
        config.reset();
        QCOMPARE(*whole, 1);
        QCOMPARE(width.count() + language.count() + level.count(), 0);

        config.setWndWidth(1);
        config.setCurrentLanguage(QStringLiteral("pl"));
        config.reset();
        checkDefaults(config);
        QCOMPARE(*whole, 2);
        // Width and language each emitted once when set and once when reset back; the log level
        // never changed, so it emitted nothing.
        QCOMPARE(width.count(), 2);
        QCOMPARE(width.last().value(0).toUInt(), 800u);
        QCOMPARE(language.count(), 2);
        QCOMPARE(level.count(), 0);
        // reset() alone does not touch the file.
        QVERIFY(!QFileInfo::exists(path));
    }

    void notifyChangesAnnouncesTheObject()
    {
        Config config;
        const auto whole = testing::countEmissions(&config, &Config::configChanged);
        const Config *announced = nullptr;
        // configChanged carries a reference to the Config itself; the lambda records its address.
        connect(&config, &Config::configChanged, this, [&announced](const Config &c) { announced = &c; });
        config.notifyChanges();
        QCOMPARE(*whole, 1);
        QCOMPARE(announced, &config);
    }

    void everyConfigSavesToTheCreatedFile()
    {
        QSharedPointer<Config> application = Config::create(path);
        // A file that others could read (as an older version left it) becomes private.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        Config page;
        page.setCurrentLanguage(QStringLiteral("pl"));
        const auto whole = testing::countEmissions(&page, &Config::configChanged);
        QVERIFY(page.saveSettings());
        // A successful save emits configChanged exactly once.
        QCOMPARE(*whole, 1);
        QCOMPARE(Config::create(path)->currentLanguage(), QStringLiteral("pl"));
        // Written in place of the old file: no temporary files are left beside it.
        QCOMPARE(QDir(base->base()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.qml")});
        QVERIFY(testing::isPrivateFile(path));
    }

    // A config.qml that is a link (to a file kept elsewhere) stays one: the file it leads to
    // is written.
    void aSaveThroughALinkWritesTheFileItLeadsTo()
    {
        const QString kept = base->root() + QStringLiteral("/elsewhere/config.qml");
        QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
        testing::writeFile(kept, "import KvGUI\n\nConfig {\n}\n");
        QVERIFY(QFile::link(kept, path));
        QSharedPointer<Config> config = Config::create(path);
        config->setCurrentLanguage(QStringLiteral("pl"));
        QVERIFY(config->saveSettings());
        // The link stays a link; the write goes through it to the target.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(Config::create(kept)->currentLanguage(), QStringLiteral("pl"));
        // The target's folder holds only config.qml afterwards.
        QCOMPARE(QDir(QFileInfo(kept).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.qml"});
    }

    void failedSaveIsReportedAndKeepsTheObject()
    {
        const QString folder = base->base() + QStringLiteral("/sub");
        QVERIFY(QDir().mkpath(folder));
        QSharedPointer<Config> config = Config::create(folder + QStringLiteral("/config.qml"));
        // A file now stands where the folder was, so the save cannot create config.qml inside it.
        QVERIFY(QDir(folder).removeRecursively());
        testing::writeFile(folder, "in the way");

        config->setCurrentLanguage(QStringLiteral("pl"));
        const auto whole = testing::countEmissions(config.data(), &Config::configChanged);
        testing::LogRecorder log;
        // The failed save returns false and emits no configChanged. The in-memory value stays
        // "pl", one warning is logged, and the blocking file is left untouched.
        QVERIFY(!config->saveSettings());
        QCOMPARE(*whole, 0);
        QCOMPARE(config->currentLanguage(), QStringLiteral("pl"));
        QCOMPARE(log.matching(common::LogLevel::Warning,
                              QStringLiteral("can not write config file: ") + folder + QStringLiteral("/config.qml"))
                     .size(),
                 1);
        QCOMPARE(testing::readFile(folder), QByteArray("in the way"));
    }

private:
    // Held through a pointer so cleanup() can destroy it, and init() make a new one, for each
    // test.
    std::unique_ptr<testing::TemporaryBase> base;
    // Set in init() from getConfigFilePath(); most tests create, read and save through it.
    QString path;
};

KVGUI_TEST_MAIN(ConfigTest)
#include "config_test.moc"
