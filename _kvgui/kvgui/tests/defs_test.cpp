// The base directory and the fixed layout below it.
#include "TestSupport.h"

#include "kvgui/Defs.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <memory>

using namespace kvgui;

// Each test function builds its own TemporaryBase, and the newest one decides the base directory,
// while suiteBase holds the one that the data functions see between tests.
class DefsTest : public QObject {
    Q_OBJECT

private slots:
    // The data functions run before their test functions' bodies, so the paths they compute fall
    // below this base and not below whichever one a test makes.
    void initTestCase() { suiteBase = std::make_unique<testing::TemporaryBase>(); }
    void cleanupTestCase() { suiteBase.reset(); }

    void baseDirectoryIsTheApplicationDataLocation()
    {
        testing::TemporaryBase base;
        QCOMPARE(getBaseDirectoryPath(), base.base());
        // Asked anew at every call: a second redirection is seen at once.
        testing::TemporaryBase other;
        // Both bases are alive here, and the result follows the later one: getBaseDirectoryPath is
        // worked out at each call and not kept from the first.
        QCOMPARE(getBaseDirectoryPath(), other.base());
    }

    void pathsBelowTheBaseDirectory_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Each path is taken when the row is built, below suiteBase's directory.
        QTest::newRow("config") << getConfigFilePath() << "/config.qml";
        QTest::newRow("profiles") << getProfilesDirectoryPath() << "/profiles";
        QTest::newRow("temp") << getTempDirectoryPath() << "/temp";
        QTest::newRow("lang") << getLanguagesDirectoryPath() << "/lang";
    }
    void pathsBelowTheBaseDirectory()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The base directory of the row's data function, which ran under initTestCase's one.
        QCOMPARE(path, suiteBase->base() + expected);
        // Computing the paths made nothing on disk: the base directory itself still does not
        // exist.
        QVERIFY(!QFileInfo::exists(suiteBase->base()));
        QCOMPARE(getLanguagesDirectoryName(), QStringLiteral("lang"));
    }

    void defaultAddressesAreOnTheUpdateServer()
    {
        const QUrl project(getDefaultProjectDescFileUrl());
        const QUrl languages(getDefaultLanguagesPackageRemoteUrl());
        for (const QUrl &url : {project, languages}) {
            QVERIFY2(url.isValid(), qPrintable(url.toString()));
            QVERIFY(url.scheme().startsWith(QLatin1String("http")));
            QVERIFY(!url.host().isEmpty());
        }
        QCOMPARE(project.path(), QStringLiteral("/projects/demo-5.0.0.xml"));
        QCOMPARE(languages.path(), QStringLiteral("/kvgui/5.0.0/lang.zip"));
        // Only the paths differ: RemovePath keeps scheme, host and port, so both addresses lie on
        // one server.
        QCOMPARE(project.adjusted(QUrl::RemovePath), languages.adjusted(QUrl::RemovePath));
    }

    void tempPathKeepsOnlyTheLastComponent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative file") << "a/b/c.zip" << "/c.zip";
        QTest::newRow("absolute folder") << "/x/y/qml" << "/qml";
        QTest::newRow("same last component") << "/elsewhere/c.zip" << "/c.zip";
        QTest::newRow("bare name") << "lang" << "/lang";
        // An empty expected suffix means the result is the temp directory itself, as when the path
        // ends in a separator and has no last component.
        QTest::newRow("trailing slash") << "/x/y/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot") << "/x/." << "";
        // A last component of ".." gives the temp directory too, so the result never climbs above
        // it.
        QTest::newRow("dot dot stays inside") << "/x/.." << "";
        QTest::newRow("only dot dot") << ".." << "";
        // The characters are kept as they are, not escaped as in a URL.
        QTest::newRow("special characters") << "/x/a#b?c%d.zip" << "/a#b?c%d.zip";
    }
    void tempPathKeepsOnlyTheLastComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        testing::TemporaryBase base;
        // For example, "a/b/c.zip" gives the base, then "/temp", then "/c.zip".
        QCOMPARE(makeTempPath(path), base.base() + QStringLiteral("/temp") + expected);
    }

    void createBaseDirectoryMakesEveryMissingLevel()
    {
        testing::TemporaryBase base;
        QVERIFY(!QFileInfo::exists(base.base()));
        QVERIFY(createBaseDirectory());
        QVERIFY(QFileInfo(base.base()).isDir());

        // An existing one is left as it is.
        testing::writeFile(base.base() + QStringLiteral("/keep"), "x");
        QVERIFY(createBaseDirectory());
        QCOMPARE(testing::readFile(base.base() + QStringLiteral("/keep")), QByteArray("x"));

        // Several missing levels above it.
        const QString deep = base.root() + QStringLiteral("/one/two");
        // With XDG_DATA_HOME pointing at two missing levels, the base becomes that path plus
        // "/kvgui", and every level is created.
        qputenv("XDG_DATA_HOME", deep.toUtf8());
        QVERIFY(createBaseDirectory());
        QVERIFY(QFileInfo(deep + QStringLiteral("/kvgui")).isDir());
    }

    void createBaseDirectoryFailsWhereAFileIsInTheWay()
    {
        testing::TemporaryBase base;
        testing::writeFile(base.base(), "not a folder");
        // A plain file at the base path makes creation fail and is left unchanged.
        QVERIFY(!createBaseDirectory());
        QCOMPARE(testing::readFile(base.base()), QByteArray("not a folder"));
    }

private:
    std::unique_ptr<testing::TemporaryBase> suiteBase;
};

KVGUI_TEST_MAIN(DefsTest)
#include "defs_test.moc"
