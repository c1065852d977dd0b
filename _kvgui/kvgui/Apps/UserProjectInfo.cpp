/*
 * Builds immutable project entries: every member is const and set only here, so an entry made with
 * the default constructor keeps all its fields empty.
 */
#include "kvgui/Apps/UserProjectInfo.h"

namespace kvgui::apps {

UserProjectInfo::UserProjectInfo(QObject *parent)
    : QObject(parent)
{
}

UserProjectInfo::UserProjectInfo(const QString &name, const QString &url, const QString &version,
                                 const QString &author, const QString &creationDT, const QString &descFileUrl,
                                 const QString &comment, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_url(url)
    , m_version(version)
    , m_author(author)
    , m_creationDT(creationDT)
    , m_descFileUrl(descFileUrl)
    , m_comment(comment)
{
}

} // namespace kvgui::apps
