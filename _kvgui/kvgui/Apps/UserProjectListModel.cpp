/*
 * Shows a copy of one service's project list as a Qt list model. setService replaces the copy
 * between removal and insertion notices, and data reads one entry's property per role through
 * roles::value.
 */
#include "kvgui/Apps/UserProjectListModel.h"

#include "kvgui/Apps/PropertyRoles.h"


#include <iterator>

namespace kvgui::apps {

namespace {

const char *const roleProperties[] = {"name", "url", "version", "author", "creationDT", "descFileUrl"};
static_assert(UserProjectListModel::DescFileUrlRole - UserProjectListModel::NameRole + 1 ==
              int(std::size(roleProperties)));

} // namespace

UserProjectListModel::UserProjectListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

UserProjectListModel::~UserProjectListModel() = default;

void UserProjectListModel::setService(const ServiceInfoPtr &service)
{
    // The old rows are always dropped first, even when the same service is set again. An empty
    // list sends no notice, as a range ending at -1 is not valid.
    if (!m_projects.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(m_projects.size()) - 1);
        m_projects.clear();
        endRemoveRows();
    }
    if (service && !service->userProjectInfos().isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(service->userProjectInfos().size()) - 1);
        m_projects = service->userProjectInfos();
        endInsertRows();
    }
}

int UserProjectListModel::rowCount(const QModelIndex &) const
{
    return int(m_projects.size());
}

QVariant UserProjectListModel::data(const QModelIndex &index, int role) const
{
    return roles::value(m_projects, index.row(), roleProperties, role, "UserProjectListModel::data() - role ",
                        " out of range");
}

QHash<int, QByteArray> UserProjectListModel::roleNames() const
{
    return roles::names(roleProperties);
}

} // namespace kvgui::apps
