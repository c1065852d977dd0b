/*
 * Keeps the listed applications for QML views and merges each discovery result into them. The
 * roleProperties table names, per role, the AppInfo property that data() returns and roleNames()
 * publishes. updateModel appends new records, then drops expired and duplicated ones. at and rowOf
 * let the caller find its selected application again after a merge, and every row change is framed
 * by the matching begin and end calls so that attached views stay in step.
 */
#include "kvgui/Apps/AppListModel.h"

#include "kvgui/Apps/PropertyRoles.h"

#include "common/Log.h"

#include <QJSEngine>

#include <algorithm>
#include <iterator>

namespace kvgui::apps {

namespace {

const char *const roleProperties[] = {"type", "name", "uid", "ip", "version", "bestService", "serviceInfos"};
// One name per role from TypeRole to ServiceInfosRole; a role added without its name here fails to
// compile.
static_assert(AppListModel::ServiceInfosRole - AppListModel::TypeRole + 1 == int(std::size(roleProperties)));

/// Only applications that speak this protocol version are listed.
bool offersKvProtocol10(const AppInfo &app)
{
    const ServiceInfos &services = app.serviceInfos();
    return std::any_of(services.cbegin(), services.cend(), [](const ServiceInfoPtr &service) {
        // Exact texts: an application whose services speak only version 1.1 is never listed.
        return service->protocol() == QLatin1String("kvprotocol") &&
               service->protocolVersion() == QLatin1String("1.0");
    });
}

void logApp(const char *what, const AppInfo &app)
{
    common::Log(common::LogLevel::Debug) << what << app.uid().toStdString() << " (" << app.ip().toStdString()
                                         << ")";
}

} // namespace

AppListModel::AppListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

AppListModel::~AppListModel() = default;

AppInfoPtr AppListModel::at(int row) const
{
    return row >= 0 && row < m_apps.size() ? m_apps.at(row) : AppInfoPtr();
}

int AppListModel::rowOf(const AppInfo &app) const
{
    // Rows [uid u from address a, uid u from address b] and an unlisted record of uid u from b:
    // sameUid is 0 and sameAddress is 1, so row 1 is returned.
    int sameUid = -1;
    int sameAddress = -1;
    for (int row = 0; row < m_apps.size(); ++row) {
        const AppInfo &listed = *m_apps.at(row);
        if (&listed == &app)
            return row;
        if (listed.uid() != app.uid())
            continue;
        if (sameUid < 0)
            sameUid = row;
        if (sameAddress < 0 && listed.ip() == app.ip())
            sameAddress = row;
    }
    return sameAddress >= 0 ? sameAddress : sameUid;
}

int AppListModel::rowCount(const QModelIndex &) const
{
    return int(m_apps.size());
}

QVariant AppListModel::data(const QModelIndex &index, int role) const
{
    return roles::value(m_apps, index.row(), roleProperties, role, "AppListModel::data() - role ", "out of range");
}

QHash<int, QByteArray> AppListModel::roleNames() const
{
    return roles::names(roleProperties);
}

void AppListModel::removeRow(int row, const char *reason)
{
    // Logged before the removal, because removeAt drops the list's reference; row must be a valid
    // row.
    logApp(reason, *m_apps.at(row));
    beginRemoveRows(QModelIndex(), row, row);
    m_apps.removeAt(row);
    endRemoveRows();
}

void AppListModel::updateModel(AppInfosPtr appInfos, bool forceClearOld)
{
    if (forceClearOld && !m_apps.isEmpty()) {
        // Skipped when empty, since a removal from 0 to -1 is no valid range.
        beginRemoveRows(QModelIndex(), 0, int(m_apps.size()) - 1);
        common::Log(common::LogLevel::Debug) << "AppListModel - removing all items - " << m_apps.size();
        m_apps.clear();
        endRemoveRows();
    }

    if (appInfos) {
        // First decide what is appended (an application already listed, or appended just
        // before, only renews its last-seen time), then append it as one insertion.
        QList<AppInfoPtr> added;
        for (const AppInfoPtr &app : std::as_const(*appInfos)) {
            if (!app || !offersKvProtocol10(*app))
                continue;
            const auto strictlyEqual = [&app](const AppInfoPtr &listed) { return listed->isEqual(*app, true); };
            auto listed = std::find_if(m_apps.cbegin(), m_apps.cend(), strictlyEqual);
            if (listed != m_apps.cend()) {
                (*listed)->refreshLastSeen();
                continue;
            }
            // A record repeated within the same result only renews the copy collected before it.
            auto appended = std::find_if(added.cbegin(), added.cend(), strictlyEqual);
            if (appended != added.cend()) {
                (*appended)->refreshLastSeen();
                continue;
            }
            added.append(app);
        }
        if (!added.isEmpty()) {
            const int first = int(m_apps.size());
            // With 3 rows and 2 new records, the insertion covers rows 3 to 4.
            beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
            for (const AppInfoPtr &app : std::as_const(added)) {
                // The model's shared pointers own the records, so the JavaScript engine must not
                // delete them when views drop their references.
                QJSEngine::setObjectOwnership(app.data(), QJSEngine::CppOwnership);
                m_apps.append(app);
                logApp("AppListModel: adding ", *app);
            }
            endInsertRows();
        }
    }

    const ServiceInfo::Clock::time_point threshold = ServiceInfo::Clock::now() - expiry;
    // The row index stays put after a removal, because the next row moves into it.
    for (int row = 0; row < m_apps.size();) {
        if (m_apps.at(row)->seenAfter(threshold))
            ++row;
        else
            removeRow(row, "AppListModel: removing not responding apps ");
    }

    for (int row = 0; row < m_apps.size();) {
        const AppInfo &app = *m_apps.at(row);
        // Rows [A, B, A2] with A2 loosely equal to A: row 0 goes, leaving [B, A2].
        const bool duplicated = std::any_of(m_apps.cbegin() + row + 1, m_apps.cend(),
                                            [&app](const AppInfoPtr &later) { return later->isEqual(app, false); });
        if (duplicated)
            removeRow(row, "AppListModel: removing old duplicated apps ");
        else
            ++row;
    }
}

} // namespace kvgui::apps
