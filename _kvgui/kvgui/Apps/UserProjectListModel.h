#pragma once
// The projects of one service for the QML list views, in the service's order.
// GUI thread only; AppManager sets the service when the user selects one.
#include "kvgui/Apps/ServiceInfo.h"

#include <QAbstractListModel>

namespace kvgui::apps {

class UserProjectListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Each role returns the project property of its name (the comment has none).
    enum Role {
        NameRole = Qt::UserRole + 1,
        UrlRole,
        VersionRole,
        AuthorRole,
        CreationDTRole,
        DescFileUrlRole,
    };
    Q_ENUM(Role)

    explicit UserProjectListModel(QObject *parent = nullptr);
    ~UserProjectListModel() override;

    /// Shows a copy of service's project list (nothing for null).
    void setService(const ServiceInfoPtr &service);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    UserProjectInfos m_projects;
};

} // namespace kvgui::apps
