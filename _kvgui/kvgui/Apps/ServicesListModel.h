#pragma once
// The services of one application for the QML list views, in the application's order.
// GUI thread only; AppManager sets the application when the user selects one.
#include "kvgui/Apps/AppInfo.h"

#include <QAbstractListModel>

namespace kvgui::apps {

class ServicesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Each role returns the service property of its name.
    enum Role {
        TcpPortRole = Qt::UserRole + 1,
        ProtocolRole,
        ProtocolVersionRole,
        UserProjectInfosRole,
        CredentialsStatusRole,
        WanHostNameRole,
        WanTcpPortRole,
    };
    Q_ENUM(Role)

    explicit ServicesListModel(QObject *parent = nullptr);
    ~ServicesListModel() override;

    /// Shows app's services (none for null); every row is removed and inserted anew, also for
    /// the application already shown.
    void setApp(const AppInfoPtr &app);
    /// The row of service (by pointer) in the shown application, or -1.
    int indexOf(const ServiceInfo *service) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    AppInfoPtr m_app;
};

} // namespace kvgui::apps
