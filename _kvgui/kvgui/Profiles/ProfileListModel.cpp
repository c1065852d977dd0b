/*
 * Presents loaded connection profiles to views as a list model, one row per profile, with each
 * stored setting as a role read through the profile's Qt property of the same name. addProfile()
 * swaps in a profile whose name is already listed and otherwise inserts it before the first name
 * that sorts after it, so a sorted list stays sorted. removeProfile() deletes the profile's
 * folder, then its row.
 */
#include "kvgui/Profiles/ProfileListModel.h"

#include <QDebug>
#include <iterator>

#include <algorithm>

namespace kvgui::profiles {

namespace {

// Role numbers follow this table from NameRole on; each role is named after its property.
const char *const roleProperties[] = {
    "name",
    "kvServerHostName",
    "kvServerPortNumber",
    "kvServerCommunicationInterval",
    "kvServerCommunicationTimeout",
    "projectDescFileUrl",
    "selectedProjectName",
    "discoveryQueryPort",
    "discoveryResponsePort",
    "discoveryCommunicationTimeout",
    "kvServerAppName",
    "kvServerAppServiceName",
    "kvServerAppServiceVersion",
    "kvServerUserName",
    "kvServerEncryptedPassword",
};
constexpr int roleCount = int(std::size(roleProperties));
// data() and roleNames() index the table by role minus NameRole, so a role added to the enum
// without its property here (or the reverse) stops the build.
static_assert(ProfileListModel::KvServerEncryptedPasswordRole - ProfileListModel::NameRole + 1 == roleCount);

} // namespace

ProfileListModel::ProfileListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ProfileListModel::~ProfileListModel() = default;

int ProfileListModel::rowOf(const QString &name) const
{
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [&name](const ProfileConfigPtr &p) { return p->name() == name; });
    // -1 when no row has that name; names must match exactly.
    return it == profiles.cend() ? -1 : int(it - profiles.cbegin());
}

ProfileConfigPtr ProfileListModel::at(int row) const
{
    return row >= 0 && row < profiles.size() ? profiles.at(row) : ProfileConfigPtr();
}

int ProfileListModel::addProfile(const ProfileConfigPtr &profile)
{
    const QString name = profile->name();
    const int existing = rowOf(name);
    // Same name: the row keeps its place, gets the new pointer, and an empty role list announces
    // every role as changed.
    if (existing >= 0) {
        profiles[existing] = profile;
        const QModelIndex changed = index(existing);
        emit dataChanged(changed, changed, {});
        return existing;
    }
    // Example: rows "A", "C" and new "B": "C" is the first greater name, so "B" goes to row 1.
    // With no greater name, row is the size (the end). Case-sensitive, so "a" sorts after "Z".
    const auto after = std::find_if(profiles.cbegin(), profiles.cend(), [&name](const ProfileConfigPtr &p) {
        return QString::compare(p->name(), name, Qt::CaseSensitive) > 0;
    });
    const int row = int(after - profiles.cbegin());
    beginInsertRows(QModelIndex(), row, row);
    profiles.insert(row, profile);
    endInsertRows();
    return row;
}

void ProfileListModel::removeProfile(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    // The entry goes even when its folder cannot be deleted (or never existed).
    profiles.at(row)->removeFiles();
    beginRemoveRows(QModelIndex(), row, row);
    profiles.removeAt(row);
    endRemoveRows();
}

int ProfileListModel::rowCount(const QModelIndex &) const
{
    return int(profiles.size());
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    const int property = role - NameRole;
    if (row < 0 || row >= profiles.size() || property < 0 || property >= roleCount) {
        qDebug().noquote() << QStringLiteral("ProfileListModel::data() - role %1 or index %2 out of range")
                                  .arg(role)
                                  .arg(row);
        return QVariant();
    }
    // Role NameRole + 1, for example, yields kvServerHostName().
    return profiles.at(row)->property(roleProperties[property]);
}

QHash<int, QByteArray> ProfileListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    // Roles run from NameRole to NameRole + roleCount - 1.
    for (int i = 0; i < roleCount; ++i)
        names.insert(NameRole + i, roleProperties[i]);
    return names;
}

} // namespace kvgui::profiles
