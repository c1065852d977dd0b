/*
 * Exposes shared LangInfo records to views, one role per property. data() maps a role to a
 * property name through roleProperties. updateModel() replaces the whole list with one removal and
 * one insertion.
 */
#include "kvgui/Lang/LangListModel.h"

#include <QDebug>
#include <QJSEngine>

#include <algorithm>
#include <iterator>

namespace kvgui::lang {

namespace {

// Role numbers follow this table from TagRole on; each role is named after its property.
const char *const roleProperties[] = {"tag", "nativeName", "englishName", "localeName"};
constexpr int roleCount = int(std::size(roleProperties));
// Breaks the build if the Role enum and the property table differ in length.
static_assert(LangListModel::LocaleNameRole - LangListModel::TagRole + 1 == roleCount);

} // namespace

LangListModel::LangListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

LangListModel::~LangListModel() = default;

LangInfoPtr LangListModel::at(int row) const
{
    return row >= 0 && row < languages.size() ? languages.at(row) : LangInfoPtr();
}

int LangListModel::rowOf(const LangInfoPtr &language) const
{
    if (!language)
        return -1;
    // Records are compared by locale, not by pointer, so a record from a new list matches an equal
    // one from the old list.
    const auto it = std::find_if(languages.cbegin(), languages.cend(),
                                 [&language](const LangInfoPtr &entry) { return *entry == *language; });
    return it == languages.cend() ? -1 : int(it - languages.cbegin());
}

int LangListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(languages.size());
}

QVariant LangListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // For example, TagRole is Qt::UserRole + 1 = 257, so role 259 gives index 2, "englishName".
    const int property = role - TagRole;
    if (row < 0 || row >= languages.size() || property < 0 || property >= roleCount) {
        qDebug() << "LangListModel::data() - role " << role << " or index " << row << " out of range";
        return QVariant();
    }
    return languages.at(row)->property(roleProperties[property]);
}

QHash<int, QByteArray> LangListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roleCount; ++i)
        names.insert(TagRole + i, roleProperties[i]);
    return names;
}

void LangListModel::updateModel(LangInfosPtr langInfos)
{
    // The old rows are removed even when the new list is empty, so views never keep stale rows.
    if (!languages.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(languages.size()) - 1);
        languages.clear();
        endRemoveRows();
    }
    // A null or empty list leaves the model with no rows.
    if (!langInfos || langInfos->isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, int(langInfos->size()) - 1);
    languages = *langInfos;
    // The records are held by QSharedPointer, so the QML engine's garbage collector must not
    // delete them.
    for (const LangInfoPtr &language : std::as_const(languages))
        QJSEngine::setObjectOwnership(language.data(), QJSEngine::CppOwnership);
    endInsertRows();
}

} // namespace kvgui::lang
