#pragma once
// The discovered server applications for the QML list views, in the order they were added.
// GUI thread only; fed once per discovery cycle by AppManager.
#include "kvgui/Apps/AppInfo.h"

#include <QAbstractListModel>
#include <QList>

#include <chrono>

namespace kvgui::apps {

class AppListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Each role returns the application property of its name.
    enum Role {
        TypeRole = Qt::UserRole + 1,
        NameRole,
        UidRole,
        IpRole,
        VersionRole,
        BestServiceRole,
        ServiceInfosRole,
    };
    Q_ENUM(Role)

    /// How long an application stays listed after its last answer.
    static constexpr std::chrono::seconds expiry{10};

    explicit AppListModel(QObject *parent = nullptr);
    ~AppListModel() override;

    /// The application in row, or null outside the rows.
    AppInfoPtr at(int row) const;
    /// The row that lists app: the record itself, else a record of the same uid (one from the
    /// same address first); -1 when none is listed.
    int rowOf(const AppInfo &app) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    /// Merges one discovery result (may be null) in four steps: with forceClearOld every row
    /// goes first; then the applications that offer "kvprotocol" 1.0 and are not listed
    /// already (strictly equal) are appended, a listed one only renews its last-seen time;
    /// then every row not seen within the expiry goes; last, a row with a loosely equal row
    /// after it goes (so a changed application moves to the end).
    void updateModel(kvgui::apps::AppInfosPtr appInfos, bool forceClearOld = false);

private:
    void removeRow(int row, const char *reason);

    QList<AppInfoPtr> m_apps;
};

} // namespace kvgui::apps
