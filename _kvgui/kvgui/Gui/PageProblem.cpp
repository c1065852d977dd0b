#include "kvgui/Gui/PageProblem.h"

#include "kvgui/Defs.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlError>

namespace kvgui::gui {

namespace {

// Where url lies, relative to the project's folder when it lies inside it.
QString where(const QUrl &url, const QString &projectFolder)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (!projectFolder.isEmpty() && url.isLocalFile()) {
        const QString relative = QDir(projectFolder).relativeFilePath(path);
        if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
            return shown(relative);
    }
    return shown(path);
}

} // namespace

PageProblem PageProblem::of(const QUrl &page, const QList<QQmlError> &errors, const QString &projectFolder)
{
    PageProblem problem;
    problem.m_page = where(page, projectFolder);
    problem.m_missing = page.isLocalFile() && !QFileInfo::exists(page.toLocalFile());
    // The engine names the page first and, for a file the page uses, that file's own error
    // after it: the last one is the cause.
    if (errors.isEmpty()) {
        problem.m_file = problem.m_page;
        return problem;
    }
    const QQmlError &cause = errors.last();
    problem.m_file = cause.url().isEmpty() ? problem.m_page : where(cause.url(), projectFolder);
    problem.m_line = cause.line();
    problem.m_message = shown(cause.description());
    return problem;
}

bool PageProblem::operator==(const PageProblem &other) const
{
    return m_page == other.m_page && m_missing == other.m_missing && m_file == other.m_file &&
           m_line == other.m_line && m_message == other.m_message;
}

QString PageProblem::toString() const
{
    if (!failed())
        return {};
    const QString at = m_line > 0 ? QStringLiteral("%1, line %2").arg(m_file).arg(m_line) : m_file;
    return m_message.isEmpty() ? at : at + QStringLiteral(": ") + m_message;
}

} // namespace kvgui::gui
