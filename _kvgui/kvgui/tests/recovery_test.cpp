// What the start settles before it reads anything: the states that a run killed between two
// steps of a change leaves in the base directory, made here by hand, beside files of similar
// names that are not the program's and stay.
#include "TestSupport.h"

#include "kvgui/Defs.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/Recovery.h"
#include "kvgui/SafeReplace.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <memory>

using namespace kvgui;

namespace {

using Tree = QMap<QString, QByteArray>;

// Every entry below the base directory, hidden ones too: a file as its relative path and
// content, a folder as "path/" with no content.
Tree snapshot()
{
    // Every path is stored relative to the base directory, so trees made in different temporary
    // bases compare equal.
    const QDir base(getBaseDirectoryPath());
    Tree tree;
    // Hidden and System are needed because the leftovers' names start with a dot; NoDotAndDotDot
    // keeps "." and ".." out, and Subdirectories descends into every folder.
    QDirIterator it(base.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString path = base.relativeFilePath(entry.filePath());
        // A folder's key ends in "/", so an empty folder still appears in the tree and differs
        // from an empty file of the same name.
        if (entry.isDir())
            tree.insert(path + QLatin1Char('/'), QByteArray());
        else
            tree.insert(path, testing::readFile(entry.filePath()));
    }
    // QMap keeps its keys sorted, so two snapshots compare equal whatever order the iterator
    // visited the entries in.
    return tree;
}

// Makes the entries of tree below the base directory.
void make(const Tree &tree)
{
    // Keys are visited in sorted order, so a folder such as "lang/" comes before "lang/pl_PL.qm"
    // inside it.
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = getBaseDirectoryPath() + QLatin1Char('/') + it.key();
        // A trailing "/" marks a folder; mkpath also makes any missing parent folders.
        if (it.key().endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else
            testing::writeFile(path, it.value());
    }
}

// What a start finds in every case besides the row's own entries.
Tree startState()
{
    // config.qml.bak is a user's file that must survive, profiles/home is a profile that holds a
    // project, and temp/ exists but is empty.
    return {{"config.qml", "import KvGUI\n\nConfig {\n}\n"},
            {"config.qml.bak", "kept by the user"},
            {"lang/", ""},
            {"lang/pl_PL.qm", "polish"},
            {"profiles/", ""},
            {"profiles/home/", ""},
            {"profiles/home/profcfg.qml", "import KvGUI\n\nProfileConfig {\n}\n"},
            {"profiles/home/qml/", ""},
            {"profiles/home/qml/main.qml", "new project"},
            {"temp/", ""}};
}

// a is taken by value, so the caller's tree is untouched; where a key is in both trees,
// QMap::insert keeps b's value.
Tree operator+(Tree a, const Tree &b)
{
    a.insert(b);
    return a;
}

// A folder must be listed together with everything inside it, or the snapshot still shows the
// entries left out; paths that are absent are ignored.
Tree without(Tree tree, const QStringList &paths)
{
    for (const QString &path : paths)
        tree.remove(path);
    return tree;
}

// What a start does: settle, then delete what it gave back in the background, to its end.
void recoverAndWait()
{
    // The 60-second wait makes the snapshot that follows see the deletions finished rather than a
    // folder still being deleted.
    kvgui::safereplace::removeInBackground(recoverInterruptedChanges());
    QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
}

} // namespace

// init makes a new TemporaryBase for every test function and every data row, so each case starts
// from an empty base directory.
class RecoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TemporaryBase> base;

private slots:
    void init() { base = std::make_unique<testing::TemporaryBase>(); }
    void cleanup() { base.reset(); }

    // Each row gives the tree made before the start and the tree the start must leave.
    void leftoversOfAnInterruptedRunAreSettled_data()
    {
        QTest::addColumn<Tree>("found");
        QTest::addColumn<Tree>("settled");
        const Tree all = startState();
        const Tree noProject = without(all, {"profiles/home/qml/", "profiles/home/qml/main.qml"});
        const Tree noLanguages = without(all, {"lang/", "lang/pl_PL.qm"});
        const Tree oldProject{{"profiles/home/.qml.kvgui-aside/", ""},
                              {"profiles/home/.qml.kvgui-aside/main.qml", "old project"}};

        QTest::newRow("nothing to settle") << all << all;
        // The old project aside is moved back as "qml" when no new one is in place, so the profile
        // keeps its old project.
        QTest::newRow("project: killed with the old one aside, the new one not in place")
            << noProject + oldProject
            << noProject + Tree{{"profiles/home/qml/", ""}, {"profiles/home/qml/main.qml", "old project"}};
        // With the new project already in place, the old one aside is deleted and the tree matches
        // the plain start.
        QTest::newRow("project: killed with the new one in place, the old one aside") << all + oldProject << all;
        // The aside language folder becomes "lang" again, with its content unchanged.
        QTest::newRow("languages: killed with the old ones aside")
            << noLanguages + Tree{{".lang.kvgui-aside/", ""}, {".lang.kvgui-aside/pl_PL.qm", "polish"}} << all;
        // The descriptor aside is put back as projdesc.xml, even though the plain start state has
        // no such file.
        QTest::newRow("descriptor: killed with the old one aside")
            << all + Tree{{"profiles/home/.projdesc.xml.kvgui-aside", "<projects/>"}}
            << all + Tree{{"profiles/home/projdesc.xml", "<projects/>"}};
        // Entries ending in ".kvgui-discarded" go at any depth, files and folders alike, including
        // a "~2" variant and an empty file.
        QTest::newRow("killed while what was discarded was deleted")
            << all + Tree{{".temp.kvgui-discarded/", ""}, {".temp.kvgui-discarded/lang/", ""},
                          {".temp.kvgui-discarded/lang/pl.qm", "half"}, {"profiles/home/.qml.kvgui-discarded/", ""},
                          {"profiles/home/.qml.kvgui-discarded/main.qml", "old"},
                          {"profiles/home/.qml~2.kvgui-discarded/", ""}, {"profiles/home/.projdesc.xml.kvgui-discarded", ""}}
            << all;
        // Their content (a project, translations, a descriptor) is what a user may keep under such
        // a name as well: where the program's own is missing too, nothing is put in its place.
        const Tree earlierAsides{{".lang.old/", ""},
                                 {".lang.old/pl_PL.qm", "a user's backup, or an earlier version's"},
                                 {"profiles/home/.qml.old/", ""},
                                 {"profiles/home/.qml.old/main.qml", "a user's backup, or an earlier version's"},
                                 {"profiles/home/.projdesc.xml.old", "<KvGuiProjects Version=\"1.0\"/>"}};
        // Names ending in ".old" stay as they are, with nothing moved back from them.
        QTest::newRow("an earlier version's asides stay") << all + earlierAsides << all + earlierAsides;
        // The ".old" entries stay even where qml and lang are missing; nothing is moved into their
        // place.
        QTest::newRow("an earlier version's asides stay where nothing replaced them")
            << without(noProject, {"lang/", "lang/pl_PL.qm"}) + earlierAsides
            << without(noProject, {"lang/", "lang/pl_PL.qm"}) + earlierAsides;
        // Half-written ".kvgui-save" files beside config.qml and profcfg.qml are deleted, and the
        // files they were saving stay untouched.
        QTest::newRow("unfinished saves of config.qml and profcfg.qml")
            << all + Tree{{".config.qml.kvgui-save", "half"}, {"profiles/home/.profcfg.qml.kvgui-save", "half"}} << all;
        // An earlier version saved through "<file>.<six letters>": a user's copy may be named so.
        const Tree looksLikeALeftover{{"config.qml.old", "mine"},
                                      {"config.qml.Ab3dE", "mine"},
                                      {"config.qml.backup", "mine"},
                                      {"config.qml.Ab3dE9", "mine"},
                                      {"notes.old", "mine"},
                                      {".old", "mine"},
                                      {".notes.old", "mine"},
                                      {".config.qml.old", "mine"},
                                      {".profiles.old/", ""},
                                      {".config.qml.kvgui-save/", ""},
                                      {".config.qml.kvgui-", "mine"},
                                      {".kvgui-save", "mine"},
                                      {".x.kvgui-unknown-purpose", "mine"},
                                      {"x.kvgui-discarded", "mine"},
                                      {"profiles/home/profcfg.qml.Ab3dE9x", "mine"},
                                      {"profiles/home/profcfg.qml.backup", "mine"},
                                      {"profiles/home/.profcfg.qml.old", "mine"},
                                      {"profiles/home/.notes.old", "mine"}};
        // Among these are a ".kvgui-save" that is a folder, names with only a suffix, a suffix the
        // program does not use, and a discarded-looking name without a leading dot; none of them
        // is touched.
        QTest::newRow("names that only look like leftovers stay") << all + looksLikeALeftover << all + looksLikeALeftover;
        // A profile folder that is empty, or holds only an unfinished save, is removed along with
        // the save.
        QTest::newRow("new profile: killed before its file was written")
            << all + Tree{{"profiles/empty/", ""}, {"profiles/saving/", ""}, {"profiles/saving/.profcfg.qml.kvgui-save", ""}}
            << all;
        const Tree earlierSave{{"profiles/saved/", ""}, {"profiles/saved/profcfg.qml.Q1w2E3", ""}};
        // A folder holding only "profcfg.qml." followed by six characters stays, since such a name
        // may be a user's copy.
        QTest::newRow("new profile: an earlier version's save may be a user's copy") << all + earlierSave
                                                                                     << all + earlierSave;
        // Everything inside temp/ goes, files, folders and the unpacking part alike, while temp/
        // itself stays as in the plain start state.
        QTest::newRow("the temporary folder: a download and an unpacking killed")
            << all + Tree{{"temp/lang.zip", "part of a package"}, {"temp/lang/", ""}, {"temp/lang/pl.qm", "half"},
                          {"temp/qml/", ""}, {"temp/qml/pages/", ""}, {"temp/qml/pages/a.qml", "x"},
                          {"temp/.unzip-17-3", "half"}}
            << all;
        // A folder that lacks profcfg.qml but holds a qml folder is kept, unlike the empty folder
        // above.
        QTest::newRow("a folder with a project but no profile file stays")
            << all + Tree{{"profiles/nofile/", ""}, {"profiles/nofile/qml/", ""}}
            << all + Tree{{"profiles/nofile/", ""}, {"profiles/nofile/qml/", ""}};
        // A ".kvgui-removed" folder under profiles is deleted with everything in it.
        QTest::newRow("profile removal: killed while the removed folder was deleted")
            << all + Tree{{"profiles/.gone.kvgui-removed/", ""}, {"profiles/.gone.kvgui-removed/notes.txt", "x"}}
            << all;
        // An earlier version's ".removed" folder is deleted here because it holds only what a
        // profile holds: qml/, projdesc.xml and .qml.old/.
        QTest::newRow("profile removal of an earlier version: killed while the folder was deleted")
            << all + Tree{{"profiles/.gone.removed/", ""}, {"profiles/.gone.removed/qml/", ""},
                          {"profiles/.gone.removed/qml/main.qml", "half"},
                          {"profiles/.gone.removed/projdesc.xml", "<projects/>"},
                          {"profiles/.gone.removed/.qml.old/", ""}}
            << all;
        // A hidden ".<x>.removed" that holds anything but what a profile holds is no profile's.
        const Tree usersRemoved{{"profiles/.x.removed/", ""},
                                {"profiles/.x.removed/notes.txt", "mine"},
                                {"profiles/.mixed.removed/", ""},
                                {"profiles/.mixed.removed/qml/", ""},
                                {"profiles/.mixed.removed/mine.txt", "mine"},
                                {"profiles/.empty.removed/", ""},
                                {".x.removed/", ""},
                                {".x.removed/qml/", ""}};
        // Each of these stays: one holds a user's file, one mixes a profile's folder with a user's
        // file, one is empty, and one sits outside the profiles folder.
        QTest::newRow("a user's .removed folders stay") << all + usersRemoved << all + usersRemoved;
        // A hidden folder directly under profiles is not read as a profile, so the ".qml.old"
        // inside it is not moved back.
        QTest::newRow("hidden folders of the profiles folder are no profiles")
            << all + Tree{{"profiles/.hidden/", ""}, {"profiles/.hidden/.qml.old/", ""}}
            << all + Tree{{"profiles/.hidden/", ""}, {"profiles/.hidden/.qml.old/", ""}};
    }
    void leftoversOfAnInterruptedRunAreSettled()
    {
        QFETCH(Tree, found);
        QFETCH(Tree, settled);
        make(found);
        // Comparing right after make checks that the setup itself built the row's tree, before
        // recovery changes anything.
        QCOMPARE(snapshot(), found);
        recoverAndWait();
        QCOMPARE(snapshot(), settled);
    }

    // What the profiles page lists after a start: no warning for what a kill left.
    void profilesLoadWithoutWarningsOnceSettled()
    {
        // profiles/empty has no profile file and .gone.kvgui-removed is a removal cut short; after
        // recovery the manager must find only home.
        make(startState() + Tree{{"profiles/empty/", ""}, {"profiles/.gone.kvgui-removed/", ""}});
        recoverAndWait();
        // The recorder starts after recovery, so only the manager's loading is checked for
        // warnings.
        testing::LogRecorder log;
        profiles::ProfilesManager manager;
        QCOMPARE(manager.profiles()->rowCount(), 1);
        QVERIFY(manager.findProfile(QStringLiteral("home")));
        QCOMPARE(log.matching(common::LogLevel::Warning, QString()), QStringList());
        QCOMPARE(manager.findProfile(QStringLiteral("empty")), nullptr);
        profiles::ProfileConfig fresh;
        // The name "empty" comes back unchanged, so nothing left under that name counts as taken.
        QCOMPARE(fresh.getUniqueName(QStringLiteral("empty")), QStringLiteral("empty"));
    }

    // A removal that cannot delete everything (a file that may not go) still leaves no half
    // profile: the folder is out of the profiles at once, what is left goes at the next start.
    void aRemovalCutShortLeavesNoHalfProfile()
    {
        make(startState());
        const QString stuck = testing::profileFolder(QStringLiteral("home")) + QStringLiteral("/qml/main.qml");
        // chattr +i makes main.qml impossible to delete; without root or a file system that
        // supports it the command fails and the test is skipped.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
            QSKIP("no immutable files here (chattr +i needs root and a file system that has them)");
        // After the removal the stuck file sits under ".home.kvgui-removed"; its flag must be
        // cleared or the TemporaryBase could not delete it.
        const auto unstick = [] {
            for (const QString &path : {getProfilesDirectoryPath() + QStringLiteral("/.home.kvgui-removed/qml/main.qml"),
                                        testing::profileFolder(QStringLiteral("home")) + QStringLiteral("/qml/main.qml")})
                if (QFileInfo::exists(path))
                    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        };
        // The guard clears the flag when a failed check returns early from the test.
        auto guard = qScopeGuard(unstick);
        const QSharedPointer<profiles::ProfileConfig> home = profiles::ProfileConfig::load(QStringLiteral("home"));
        testing::LogRecorder log;
        // removeFiles succeeds although main.qml stays, because the folder is renamed out of the
        // profiles and its name is cleared at once.
        QVERIFY(home->removeFiles());
        QCOMPARE(home->name(), QString());
        QVERIFY(!QFileInfo::exists(testing::profileFolder(QStringLiteral("home"))));
        QVERIFY(kvgui::safereplace::waitForBackgroundRemovals(std::chrono::seconds(60)));
        // The background deletion that could not finish logs exactly one warning naming the next
        // start.
        QCOMPARE(log.matching(common::LogLevel::Warning, QStringLiteral("the next start tries again")).size(), 1);
        {
            testing::LogRecorder quiet;
            // A new manager finds no profile and logs no warning, so the renamed folder is not
            // taken for a half profile.
            profiles::ProfilesManager manager;
            QCOMPARE(manager.profiles()->rowCount(), 0);
            QCOMPARE(quiet.matching(common::LogLevel::Warning, QString()), QStringList());
        }

        // The flag is cleared here and the guard dismissed so it is not cleared twice; recovery
        // then deletes ".home.kvgui-removed", leaving the start state without home.
        unstick();
        guard.dismiss();
        recoverAndWait();
        QCOMPARE(snapshot(), without(startState(), {"profiles/home/", "profiles/home/profcfg.qml", "profiles/home/qml/",
                                                "profiles/home/qml/main.qml"}));
    }
};

KVGUI_TEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
