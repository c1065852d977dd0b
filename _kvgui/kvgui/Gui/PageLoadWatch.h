#pragma once
// Tells when a page of the loaded user project does not load, however the project went to it.
#include "kvgui/Gui/PageProblem.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

#include <memory>

class QQmlEngine;
class QQmlError;

namespace kvgui::gui {

/// Watches the pages of one user project in one QML engine, whichever way the project makes a
/// page: its own Loader, a StackView push or Qt.createComponent. Every QML file of the
/// project's folder that the engine is asked to compile, and every one that an engine warning
/// names (in its location, or in its words, as a StackView names what it could not push), is
/// given to the engine once more in the next turn of the event loop; the first of them that
/// does not compile is the problem told. The engine alone decides what loads: a warning of a
/// page that runs tells nothing. The root page shows the problem with a way to the built-in
/// pages, so that a page that did not load leaves no window without a way on.
///
/// The engine may ask for files in a thread of its own; what it asks for is noted under a
/// mutex and looked at in the watch's thread.
class PageLoadWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(kvgui::gui::PageProblem problem READ problem NOTIFY problemChanged FINAL)

public:
    explicit PageLoadWatch(QObject *parent = nullptr);
    ~PageLoadWatch() override;

    /// The application's own instance for QML (the attached object), or null outside it.
    static PageLoadWatch *qmlAttachedProperties(QObject *);

    /// Watches the files below projectFolder that engine loads from now on, and forgets the
    /// problem told before.
    void watch(QQmlEngine *engine, const QString &projectFolder);
    /// Watches nothing any more and forgets the problem told.
    void stop();
    /// Tells a problem that the application met itself (a file it loads on its own).
    void tell(const PageProblem &problem);

    PageProblem problem() const { return m_problem; }

signals:
    void problemChanged(const kvgui::gui::PageProblem &problem);

private:
    class Interceptor;

    /// Any thread: notes url when it is a QML file of the project's.
    void note(const QUrl &url);
    void onWarnings(const QList<QQmlError> &warnings);
    void checkNoted();

    std::unique_ptr<Interceptor> m_interceptor;
    PageProblem m_problem;

    // --- watch's thread only ---
    QPointer<QQmlEngine> m_engine;
    QMetaObject::Connection m_warnings;
    bool m_checking = false;

    // --- guarded by m_mutex ---
    mutable QMutex m_mutex;
    QString m_folder;       ///< clean path, empty while nothing is watched
    QList<QUrl> m_noted;    ///< in the order they came, each once
    QSet<QUrl> m_notedSet;
    bool m_checkPosted = false;
};

} // namespace kvgui::gui

QML_DECLARE_TYPEINFO(kvgui::gui::PageLoadWatch, QML_HAS_ATTACHED_PROPERTIES)
