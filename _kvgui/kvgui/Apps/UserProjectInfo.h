#pragma once
// One project entry of a project descriptor. Read-only once made; held by shared pointers.
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace kvgui::apps {

class UserProjectInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString comment READ comment CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString author READ author CONSTANT)
    Q_PROPERTY(QString creationDT READ creationDT CONSTANT)
    Q_PROPERTY(QString descFileUrl READ descFileUrl CONSTANT)

public:
    explicit UserProjectInfo(QObject *parent = nullptr);
    UserProjectInfo(const QString &name, const QString &url, const QString &version, const QString &author,
                    const QString &creationDT, const QString &descFileUrl, const QString &comment,
                    QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString url() const { return m_url; }
    QString version() const { return m_version; }
    QString author() const { return m_author; }
    QString creationDT() const { return m_creationDT; }
    /// The descriptor the entry was read from.
    QString descFileUrl() const { return m_descFileUrl; }
    /// The comment chosen for the reader's language.
    QString comment() const { return m_comment; }

    /// Entries are the same project when their package URLs are the same.
    bool operator==(const UserProjectInfo &other) const { return m_url == other.m_url; }
    bool operator!=(const UserProjectInfo &other) const { return !(*this == other); }

private:
    const QString m_name;
    const QString m_url;
    const QString m_version;
    const QString m_author;
    const QString m_creationDT;
    const QString m_descFileUrl;
    const QString m_comment;
};

using UserProjectInfoPtr = QSharedPointer<UserProjectInfo>;
using UserProjectInfos = QList<UserProjectInfoPtr>;

} // namespace kvgui::apps
