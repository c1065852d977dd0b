/*
 * Presents the services of one AppInfo as a flat Qt list model. Rows are the app's serviceInfos()
 * in their stored order, and each role reads one service property listed in roleProperties through
 * roles::value. setApp swaps the held application between remove and insert notices so that views
 * rebuild, while rowCount and data read the held app's live list.
 */
#include "kvgui/Apps/ServicesListModel.h"

#include "kvgui/Apps/PropertyRoles.h"


#include <algorithm>
#include <iterator>

namespace kvgui::apps {

namespace {

// Kept in the Role enum's order, starting at TcpPortRole; the static_assert below checks only that
// the counts agree (7 roles, 7 names), not the order.
const char *const roleProperties[] = {"tcpPort",           "protocol",    "protocolVersion", "userProjectInfos",
                                      "credentialsStatus", "wanHostName", "wanTcpPort"};
static_assert(ServicesListModel::WanTcpPortRole - ServicesListModel::TcpPortRole + 1 ==
              int(std::size(roleProperties)));

} // namespace

ServicesListModel::ServicesListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ServicesListModel::~ServicesListModel() = default;

void ServicesListModel::setApp(const AppInfoPtr &app)
{
    // Notices are sent only when rows exist, since a range from 0 to -1 is not a valid range.
    // m_app is reset between begin and end so that rowCount already reads 0 when views learn the
    // removal is done.
    if (m_app && !m_app->serviceInfos().isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(m_app->serviceInfos().size()) - 1);
        m_app.reset();
        endRemoveRows();
    }
    if (app && !app->serviceInfos().isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(app->serviceInfos().size()) - 1);
        m_app = app;
        endInsertRows();
    } else {
        m_app = app;
    }
}

int ServicesListModel::indexOf(const ServiceInfo *service) const
{
    if (!m_app)
        return -1;
    const ServiceInfos &services = m_app->serviceInfos();
    const auto it = std::find_if(services.cbegin(), services.cend(),
                                 [service](const ServiceInfoPtr &listed) { return listed.data() == service; });
    // The row is the iterator's distance from the start. Matching is by raw pointer, so a separate
    // but equal ServiceInfo gives -1.
    return it == services.cend() ? -1 : int(it - services.cbegin());
}

int ServicesListModel::rowCount(const QModelIndex &) const
{
    return m_app ? int(m_app->serviceInfos().size()) : 0;
}

QVariant ServicesListModel::data(const QModelIndex &index, int role) const
{
    if (!m_app) {
        qDebug() << "ServicesListModel::data() - no app info ";
        return QVariant();
    }
    return roles::value(m_app->serviceInfos(), index.row(), roleProperties, role,
                        "ServicesListModel::data() - role ", "out of range");
}

QHash<int, QByteArray> ServicesListModel::roleNames() const
{
    return roles::names(roleProperties);
}

} // namespace kvgui::apps
