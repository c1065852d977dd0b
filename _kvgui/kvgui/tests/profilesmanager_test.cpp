// The profile manager and the list model of profiles.
#include "TestSupport.h"

#include "kvgui/Defs.h"
#include "kvgui/Profiles/ProfileListModel.h"
#include "kvgui/Profiles/ProfilesManager.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

using namespace kvgui;
using namespace kvgui::profiles;

using testing::profileFolder;

namespace {

// Writes a profile folder named name whose only set field is the server host, using
// ProfileConfig::save; a failed save is recorded by QVERIFY, which returns only from this helper,
// so the calling test goes on.
void saveProfile(const QString &name, const QString &host = QStringLiteral("127.0.0.1"))
{
    ProfileConfig p;
    p.setKvServerHostName(host);
    QVERIFY(p.save(name));
}

// Reads NameRole row by row, so comparing the result checks both which profiles are listed and the
// order the model keeps them in.
QStringList names(const ProfileListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row), ProfileListModel::NameRole).toString();
    return result;
}

} // namespace

class ProfilesManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function gets its own TemporaryBase, made before it and released after it;
    // startWithoutProfilesFolderIsEmpty relies on the profiles directory not existing at its
    // start.
    void init() { base = std::make_unique<testing::TemporaryBase>(); }
    void cleanup() { base.reset(); }

    void startLoadsEveryProfileInNameOrder()
    {
        // Saved in the order b, A, a so that the sorted result cannot simply come from save order.
        for (const char *name : {"b", "A", "a"})
            saveProfile(QString::fromLatin1(name));
        saveProfile(QStringLiteral("hidden"));
        // The profile is valid when saved and only its folder name gains the leading dot, so its
        // absence from the list comes from the dot alone.
        QVERIFY(QDir(getProfilesDirectoryPath()).rename(QStringLiteral("hidden"), QStringLiteral(".hidden")));
        testing::writeFile(profileFolder(QStringLiteral("file")), "not a folder");
        QVERIFY(QDir().mkpath(profileFolder(QStringLiteral("empty"))));
        testing::writeFile(profileFolder(QStringLiteral("broken")) + QStringLiteral("/profcfg.qml"), "broken {");
        // Made before the manager so that messages logged while the constructor scans the
        // directory are captured.
        testing::LogRecorder log;

        ProfilesManager manager;
        // The order "A", "a", "b" puts uppercase before lowercase, so names are compared
        // case-sensitively rather than case-folded.
        QCOMPARE(names(*manager.profiles()), (QStringList{"A", "a", "b"}));
        QCOMPARE(manager.selectedProfile(), nullptr);
        const QStringList warnings = log.matching(
            common::LogLevel::Warning, QStringLiteral("unable to load profile configuration file in directory: ") +
                                           getProfilesDirectoryPath() + QStringLiteral(", problem: "));
        // Only the empty and broken folders warn; the dot folder and the plain file named like a
        // profile are skipped without any message.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.filter(QStringLiteral("/empty/profcfg.qml - not exists")).size(), 1);
        QCOMPARE(warnings.filter(QStringLiteral("/broken/profcfg.qml - unable to load file: ")).size(), 1);
    }

    void startWithoutProfilesFolderIsEmpty()
    {
        ProfilesManager manager;
        QCOMPARE(manager.profiles()->rowCount(), 0);
        QVERIFY(!QFileInfo::exists(getProfilesDirectoryPath()));
    }

    // Roles 257 to 271 are fifteen consecutive values starting at Qt::UserRole + 1, and each one
    // returns the profile property whose name roleNames() gives for it.
    void rolesFrom257NameTheirProperties()
    {
        saveProfile(QStringLiteral("home"), QStringLiteral("10.0.0.7"));
        ProfilesManager manager;
        const ProfileListModel &model = *manager.profiles();
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.size(), 15);
        const QModelIndex row = model.index(0);
        const ProfileConfigPtr profile = manager.findProfile(QStringLiteral("home"));
        for (int role = 257; role <= 271; ++role) {
            QVERIFY2(roles.contains(role), qPrintable(QString::number(role)));
            // Comparing against QObject::property checks that the role name really is the property
            // name, not just that some value comes back.
            QCOMPARE(model.data(row, role), profile->property(roles.value(role)));
        }
        QCOMPARE(roles.value(257), QByteArray("name"));
        QCOMPARE(roles.value(271), QByteArray("kvServerEncryptedPassword"));
        QCOMPARE(model.data(row, 258).toString(), QStringLiteral("10.0.0.7"));
        // The value keeps the property's int type rather than being turned into a string.
        QCOMPARE(model.data(row, 260).userType(), QMetaType::Int);
    }

    void outOfRangeGivesAnInvalidValue_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        // 256 and 272 lie just outside 257..271, and DisplayRole is not served at all; with one
        // row, row 1 is past the end and -1 is negative.
        QTest::newRow("role below") << 0 << 256;
        QTest::newRow("role above") << 0 << 272;
        QTest::newRow("display role") << 0 << int(Qt::DisplayRole);
        QTest::newRow("row past the end") << 1 << 257;
        QTest::newRow("negative row") << -1 << 257;
    }
    void outOfRangeGivesAnInvalidValue()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        // Views may hand over indexes that index() itself would not make.
        struct RawIndexModel : ProfileListModel {
            // createIndex accepts any row, including -1, which lets data() be checked on its own
            // range test.
            QModelIndex raw(int row) const { return createIndex(row, 0); }
        } model;
        // A single default profile, so row 0 is the only valid row.
        model.addProfile(ProfileConfigPtr::create());
        // ignoreMessage also fails the test if this debug line, with role first and row second, is
        // not printed.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("ProfileListModel::data() - role %1 or index %2 "
                                                                   "out of range")
                                                        .arg(role)
                                                        .arg(row)));
        QVERIFY(!model.data(model.raw(row), role).isValid());
    }

    void selectingByRow()
    {
        saveProfile(QStringLiteral("one"));
        saveProfile(QStringLiteral("two"));
        ProfilesManager manager;
        QSignalSpy selected(&manager, &ProfilesManager::selectedProfileChanged);
        QSignalSpy index(&manager, &ProfilesManager::profileIdxChanged);
        // Pulls the ProfileConfig pointer carried by the i-th selectedProfileChanged emission.
        const auto selection = [&selected](int i) {
            return selected.at(i).value(0).value<const ProfileConfig *>();
        };

        manager.selectProfile(1);
        QCOMPARE(manager.selectedProfile()->name(), QStringLiteral("two"));
        QCOMPARE(selection(0), manager.selectedProfile());
        QCOMPARE(index.at(0).value(0).toInt(), 1);

        manager.selectProfile(1); // again: announced again
        QCOMPARE(selected.count(), 2);
        QCOMPARE(index.count(), 2);

        // Each out-of-range row clears the selection and still announces both signals, with
        // profileIdxChanged carrying the raw row as given, e.g. 99.
        for (int outside : {-1, 2, 99}) {
            manager.selectProfile(outside);
            QCOMPARE(manager.selectedProfile(), nullptr);
            QCOMPARE(selection(selected.count() - 1), nullptr);
            QCOMPARE(index.last().value(0).toInt(), outside);
        }
    }

    void selectingByName()
    {
        saveProfile(QStringLiteral("one"));
        saveProfile(QStringLiteral("two"));
        ProfilesManager manager;
        QSignalSpy selected(&manager, &ProfilesManager::selectedProfileChanged);
        QSignalSpy index(&manager, &ProfilesManager::profileIdxChanged);

        // Name lookup is case-sensitive: "Two" matches nothing, and a failed lookup emits no
        // signal.
        manager.selectProfileByName(QStringLiteral("Two"));
        QCOMPARE(selected.count(), 0);
        QCOMPARE(index.count(), 0);

        manager.selectProfileByName(QStringLiteral("two"));
        QCOMPARE(manager.selectedProfile(), manager.findProfile(QStringLiteral("two")).data());
        // Row 1 because "one" sorts before "two".
        QCOMPARE(index.at(0).value(0).toInt(), 1);

        // An unknown name leaves the current selection in place.
        manager.selectProfileByName(QStringLiteral("nobody"));
        QCOMPARE(manager.selectedProfile()->name(), QStringLiteral("two"));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(manager.findProfile(QStringLiteral("nobody")), ProfileConfigPtr());
    }

    void newProfilesReplaceTheUnsavedOne()
    {
        saveProfile(QStringLiteral("one"));
        ProfilesManager manager;
        // Counts row insertions on the list model itself, not on the manager.
        QSignalSpy inserted(manager.profiles(), &QAbstractItemModel::rowsInserted);
        manager.addAndSelectNewProfile();
        ProfileConfig *first = manager.selectedProfile();
        QVERIFY(first);
        QCOMPARE(first->name(), QString());
        // The second call drops the earlier unsaved profile instead of adding another, so only one
        // row is ever inserted.
        manager.addAndSelectNewProfile();
        QVERIFY(manager.selectedProfile() != first);
        // The unsaved profile's empty name sorts ahead of "one", putting it at row 0.
        QCOMPARE(names(*manager.profiles()), (QStringList{QString(), "one"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(manager.selectedProfile(), manager.profiles()->at(0).data());
    }

    void addingCopiesAndReplacesByName()
    {
        saveProfile(QStringLiteral("b"), QStringLiteral("old"));
        ProfilesManager manager;
        manager.selectProfile(0);
        ProfileConfig *selectedBefore = manager.selectedProfile();
        QSignalSpy inserted(manager.profiles(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(manager.profiles(), &QAbstractItemModel::dataChanged);
        QSignalSpy selected(&manager, &ProfilesManager::selectedProfileChanged);

        ProfileConfig replacement;
        replacement.setName(QStringLiteral("b"));
        replacement.setKvServerHostName(QStringLiteral("new"));
        // A profile whose name is already listed updates that row in place: no insertion, and one
        // dataChanged from row 0 to row 0.
        manager.addProfile(&replacement);
        QCOMPARE(manager.profiles()->rowCount(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).value(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).value(1).toModelIndex().row(), 0);
        // An empty roles list in dataChanged means every role of the row may have changed.
        QVERIFY(changed.at(0).value(2).value<QList<int>>().isEmpty());
        const ProfileConfigPtr listed = manager.findProfile(QStringLiteral("b"));
        QVERIFY(listed.data() != &replacement); // a copy
        QCOMPARE(listed->kvServerHostName(), QStringLiteral("new"));

        ProfileConfig other;
        other.setName(QStringLiteral("a"));
        manager.addProfile(&other);
        // A null profile is ignored, leaving the list and the signal counts unchanged.
        manager.addProfile(nullptr);
        QCOMPARE(names(*manager.profiles()), (QStringList{"a", "b"}));
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries parent, first and last; "a" goes to row 0 ahead of "b", so
        // insertion keeps the name order.
        QCOMPARE(inserted.at(0).value(1).toInt(), 0);
        // The selection did not move.
        QCOMPARE(manager.selectedProfile(), selectedBefore);
        QCOMPARE(selected.count(), 0);
    }

    void removingDeletesFolderAndRowButKeepsTheSelection()
    {
        saveProfile(QStringLiteral("one"));
        saveProfile(QStringLiteral("two"));
        ProfilesManager manager;
        manager.selectProfileByName(QStringLiteral("one"));
        ProfileConfig *selected = manager.selectedProfile();
        QSignalSpy removed(manager.profiles(), &QAbstractItemModel::rowsRemoved);

        // An unknown name removes nothing and emits no rowsRemoved.
        manager.removeProfile(QStringLiteral("nobody"));
        QCOMPARE(removed.count(), 0);

        manager.removeProfile(QStringLiteral("one"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(names(*manager.profiles()), QStringList{"two"});
        // Removal deletes the profile's folder on disk, not only the list row.
        QVERIFY(!QFileInfo::exists(profileFolder(QStringLiteral("one"))));
        QVERIFY(QFileInfo::exists(profileFolder(QStringLiteral("two"))));
        // The selection pointer survives removal of its profile, but that object's name is now
        // empty.
        QCOMPARE(manager.selectedProfile(), selected);
        QCOMPARE(selected->name(), QString());

        // An unsaved profile goes from the list all the same.
        manager.addAndSelectNewProfile();
        // Removing by the empty name takes out the unsaved profile added just before.
        manager.removeProfile(QString());
        QCOMPARE(names(*manager.profiles()), QStringList{"two"});
    }

    void changesOfTheSelectedProfileAreForwarded()
    {
        saveProfile(QStringLiteral("one"));
        saveProfile(QStringLiteral("two"));
        ProfilesManager manager;
        manager.selectProfile(0);
        const ProfileConfigPtr first = manager.selectedProfilePtr();
        QSignalSpy selected(&manager, &ProfilesManager::selectedProfileChanged);

        // While selected, both notifyChanges and save re-emit selectedProfileChanged with the same
        // profile, giving two emissions here.
        first->notifyChanges();
        QVERIFY(first->save(QString()));
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.last().value(0).value<const ProfileConfig *>(), first.data());

        // Selecting row 1 emits once, and afterwards changes to the first profile are no longer
        // forwarded, so the count stays at 3.
        manager.selectProfile(1);
        QCOMPARE(selected.count(), 3);
        first->notifyChanges();
        QCOMPARE(selected.count(), 3);
    }

    void usableFromQml()
    {
        saveProfile(QStringLiteral("one"));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // run adds a second profile through QML and selects row 1, then reads role 257 (the name)
        // of row 0 through the model's invokable data and index.
        component.setData("import KvGUI\n"
                          "ProfilesManager {\n"
                          "  property ProfileConfig extra: ProfileConfig { name: \"two\"; kvServerUserName: \"bob\" }\n"
                          "  function run() { addProfile(extra); selectProfile(1);\n"
                          "                   return profiles.data(profiles.index(0, 0), 257) }\n"
                          "}\n",
                          QUrl());
        // Declared after the engine, so the created object is destroyed before the engine it
        // belongs to.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *manager = qobject_cast<ProfilesManager *>(object.get());
        QVERIFY(manager);
        QVariant firstName;
        // QML functions return var, so the result is received as a QVariant.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "run", Q_RETURN_ARG(QVariant, firstName)));
        QCOMPARE(firstName.toString(), QStringLiteral("one"));
        QCOMPARE(names(*manager->profiles()), (QStringList{"one", "two"}));
        QVERIFY(manager->selectedProfile());
        // The selected row-1 profile is the listed copy of extra, which still carries the user
        // name set in QML.
        QCOMPARE(manager->selectedProfile()->kvServerUserName(), QStringLiteral("bob"));
    }

private:
    // Holds the temporary base for the running test; reset in cleanup.
    std::unique_ptr<testing::TemporaryBase> base;
};

KVGUI_TEST_MAIN(ProfilesManagerTest)
#include "profilesmanager_test.moc"
