#pragma once
// The profiles for the QML list views, in the order of their names (case-sensitive).
#include "kvgui/Profiles/ProfileConfig.h"

#include <QAbstractListModel>
#include <QList>

namespace kvgui::profiles {

class ProfileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Each role returns the profile property of its name.
    enum Role {
        NameRole = Qt::UserRole + 1,
        KvServerHostNameRole,
        KvServerPortNumberRole,
        KvServerCommunicationIntervalRole,
        KvServerCommunicationTimeoutRole,
        ProjectDescFileUrlRole,
        SelectedProjectNameRole,
        DiscoveryQueryPortRole,
        DiscoveryResponsePortRole,
        DiscoveryCommunicationTimeoutRole,
        KvServerAppNameRole,
        KvServerAppServiceNameRole,
        KvServerAppServiceVersionRole,
        KvServerUserNameRole,
        KvServerEncryptedPasswordRole,
    };
    Q_ENUM(Role)

    explicit ProfileListModel(QObject *parent = nullptr);
    ~ProfileListModel() override;

    /// Inserts the profile in name order, or puts it in place of the entry with its name;
    /// returns its row.
    int addProfile(const ProfileConfigPtr &profile);
    /// Removes the entry of that name and deletes its folder; nothing when there is none.
    void removeProfile(const QString &name);
    /// The row of the first entry with exactly that name, or -1.
    int rowOf(const QString &name) const;
    /// The entry in row, or null outside the rows.
    ProfileConfigPtr at(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ProfileConfigPtr> profiles;
};

} // namespace kvgui::profiles
