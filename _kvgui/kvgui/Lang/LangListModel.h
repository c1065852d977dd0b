#pragma once
// The languages for the QML list views, in the order the language manager found them.
#include "kvgui/Lang/LangInfo.h"

#include <QAbstractListModel>

namespace kvgui::lang {

class LangListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Each role returns the LangInfo property of its name.
    enum Role {
        TagRole = Qt::UserRole + 1,
        NativeNameRole,
        EnglishNameRole,
        LocaleNameRole,
    };
    Q_ENUM(Role)

    explicit LangListModel(QObject *parent = nullptr);
    ~LangListModel() override;

    /// The entry in row, or null outside the rows.
    LangInfoPtr at(int row) const;
    /// The row of the first entry equal to language, or -1 (also for null).
    int rowOf(const LangInfoPtr &language) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    /// Replaces every row by the entries of langInfos (none for a null list); the entries stay
    /// the application's, never the QML engine's.
    void updateModel(kvgui::lang::LangInfosPtr langInfos);

private:
    LangInfos languages;
};

} // namespace kvgui::lang
