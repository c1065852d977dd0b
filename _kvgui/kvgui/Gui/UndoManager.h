#pragma once
// The page navigation: the page shown now and the stack of pages the user came from.
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QtQml/qqml.h>
#include <QUrl>

#include <functional>

namespace kvgui::gui {

/// QML pages push the next page with an optional undo function and pop back; popping runs the
/// undo function that was pushed with the page left. Popping the last page (or popping an
/// empty stack) ends the application's event loop. The root page's loader shows `source`.
class UndoManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl undoSource READ undoSource WRITE setUndoSource NOTIFY undoSourceChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY canPopChanged)

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    /// The application's own instance for QML (the attached object), or null outside it.
    static UndoManager *qmlAttachedProperties(QObject *);
    QUrl undoSource() const { return m_undoSource; }
    QUrl source() const { return m_source; }
    bool canPop() const { return !stack.isEmpty(); }
    /// Whether the main window may close now.
    bool canClose() const { return true; }

    void setUndoSource(const QUrl &url);
    void setSource(const QUrl &url);

    Q_INVOKABLE void clearStack();
    Q_INVOKABLE void pop();
    /// Shows url and remembers the current page; popping back calls undoFun(undoFunCtx) after
    /// the page changed, when undoFun is a function.
    Q_INVOKABLE void push(const QUrl &url, const QJSValue &undoFun, const QJSValue &undoFunCtx);

signals:
    void sourceChanged(QUrl source);
    void undoSourceChanged(QUrl source);
    /// Emitted after source changed and before sourceChanged: the page left, the page entered.
    void beforeUrlChanged(const QUrl &from, const QUrl &to);
    void canPopChanged(bool canPop);

private:
    struct Entry {
        QUrl previousSource;
        std::function<void(const QUrl &)> undo;
    };

    void undo(const QUrl &returnTo, const QJSValue &undoFun, const QJSValue &undoFunCtx);

    QUrl m_source;
    QUrl m_undoSource;
    QList<Entry> stack;
};

} // namespace kvgui::gui

QML_DECLARE_TYPEINFO(kvgui::gui::UndoManager, QML_HAS_ATTACHED_PROPERTIES)
