#pragma once
// The roles of the application's list models: numbered from Qt::UserRole + 1 in the order of a
// table of property names, each role named after the property whose value it returns.
#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QVariant>
#include <Qt>

#include <cstddef>

namespace kvgui::apps::roles {

constexpr int first = Qt::UserRole + 1;

template <std::size_t N>
QHash<int, QByteArray> names(const char *const (&properties)[N])
{
    QHash<int, QByteArray> result;
    for (std::size_t i = 0; i < N; ++i)
        result.insert(first + int(i), properties[i]);
    return result;
}

/// The property that role reads, or null for a role outside the table.
template <std::size_t N>
const char *property(const char *const (&properties)[N], int role)
{
    const int i = role - first;
    return i >= 0 && i < int(N) ? properties[i] : nullptr;
}

/// The value of role for the entry in row (held for the call), or an invalid value and the
/// model's debug message: the pieces prefix (naming the model), the role, " or index ", the row
/// and suffix, as the debug stream writes them.
template <typename List, std::size_t N>
QVariant value(const List &entries, int row, const char *const (&properties)[N], int role, const char *prefix,
               const char *suffix)
{
    const char *const name = property(properties, role);
    if (row < 0 || row >= entries.size() || !name) {
        qDebug() << prefix << role << " or index " << row << suffix;
        return QVariant();
    }
    const auto entry = entries.at(row);
    return entry->property(name);
}

} // namespace kvgui::apps::roles
