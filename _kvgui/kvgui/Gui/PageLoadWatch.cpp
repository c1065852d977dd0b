#include "kvgui/Gui/PageLoadWatch.h"

#include "common/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace kvgui::gui {

namespace {
constexpr std::chrono::milliseconds stillLoadingPause{20};
} // namespace

// Notes the QML files the engine is asked to compile and changes nothing.
class PageLoadWatch::Interceptor : public QQmlAbstractUrlInterceptor {
public:
    explicit Interceptor(PageLoadWatch &watch)
        : m_watch(watch)
    {
    }
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == QmlFile)
            m_watch.note(url);
        return url;
    }

private:
    PageLoadWatch &m_watch;
};

PageLoadWatch::PageLoadWatch(QObject *parent)
    : QObject(parent)
    , m_interceptor(std::make_unique<Interceptor>(*this))
{
}

PageLoadWatch::~PageLoadWatch()
{
    stop();
}

void PageLoadWatch::watch(QQmlEngine *engine, const QString &projectFolder)
{
    stop();
    {
        const QMutexLocker lock(&m_mutex);
        m_folder = QDir::cleanPath(projectFolder);
    }
    m_engine = engine;
    engine->addUrlInterceptor(m_interceptor.get());
    m_warnings = connect(engine, &QQmlEngine::warnings, this, &PageLoadWatch::onWarnings);
}

void PageLoadWatch::stop()
{
    if (m_engine) {
        m_engine->removeUrlInterceptor(m_interceptor.get());
        disconnect(m_warnings);
    }
    m_engine.clear();
    {
        const QMutexLocker lock(&m_mutex);
        m_folder.clear();
        m_noted.clear();
        m_notedSet.clear();
    }
    tell(PageProblem());
}

void PageLoadWatch::tell(const PageProblem &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    if (problem.failed())
        common::Log(common::LogLevel::Warning)
            << "the page " << problem.page().toStdString() << " of the user project does not load: "
            << problem.toString().toStdString();
    emit problemChanged(m_problem);
}

void PageLoadWatch::note(const QUrl &url)
{
    // The engine compiles what a check asks for in this very thread: nothing new to look at.
    if (m_checking && QThread::currentThread() == thread())
        return;
    if (!url.isLocalFile())
        return;
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QMutexLocker lock(&m_mutex);
    if (m_folder.isEmpty() || !path.startsWith(m_folder + QLatin1Char('/')) || m_notedSet.contains(url))
        return;
    m_noted.append(url);
    m_notedSet.insert(url);
    if (!m_checkPosted) {
        m_checkPosted = true;
        QMetaObject::invokeMethod(this, &PageLoadWatch::checkNoted, Qt::QueuedConnection);
    }
}

void PageLoadWatch::onWarnings(const QList<QQmlError> &warnings)
{
    QString folderUrl;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_folder.isEmpty())
            return;
        folderUrl = QUrl::fromLocalFile(m_folder).toString() + QLatin1Char('/');
    }
    const QLatin1String suffix(".qml");
    for (const QQmlError &warning : warnings) {
        note(warning.url());
        // A warning that names a file of the project in its words (a StackView's "push: <file>:<line>
        // <message>"): which part is the file's name is for the engine to tell, so every file
        // name that the words could hold is a candidate.
        const QString words = warning.description();
        for (int at = words.indexOf(folderUrl); at >= 0; at = words.indexOf(folderUrl, at + 1)) {
            for (int end = words.indexOf(suffix, at); end >= 0; end = words.indexOf(suffix, end + 1)) {
                const QUrl candidate(words.mid(at, end + suffix.size() - at));
                if (candidate.isLocalFile() && QFileInfo(candidate.toLocalFile()).isFile()) {
                    note(candidate);
                    break;
                }
            }
        }
    }
}

void PageLoadWatch::checkNoted()
{
    QList<QUrl> noted;
    QString folder;
    {
        const QMutexLocker lock(&m_mutex);
        m_checkPosted = false;
        noted.swap(m_noted);
        m_notedSet.clear();
        folder = m_folder;
    }
    if (!m_engine || folder.isEmpty())
        return;
    QList<QUrl> stillLoading;
    PageProblem found;
    m_checking = true;
    for (const QUrl &url : noted) {
        // Compiled already, as a rule: the engine hands out what it keeps.
        const QQmlComponent check(m_engine, url, QQmlComponent::PreferSynchronous);
        if (check.isLoading()) {
            stillLoading.append(url);
        } else if (check.isError()) {
            found = PageProblem::of(url, check.errors(), folder);
            break;
        }
    }
    m_checking = false;
    if (found.failed()) {
        tell(found);
        return;
    }
    // Still being read in the engine's own thread: looked at again in a moment.
    if (!stillLoading.isEmpty()) {
        QTimer::singleShot(stillLoadingPause, this, [this, stillLoading] {
            for (const QUrl &url : stillLoading)
                note(url);
        });
    }
}

} // namespace kvgui::gui
