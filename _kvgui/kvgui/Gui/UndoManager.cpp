/*
 * Keeps the page navigation as a stack of entries, each holding the page that was left and a
 * callback that returns to it. push records the current source, switches to the new page and
 * points undoSource at the page left; pop takes the top entry and lets its callback restore the
 * source, set undoSource to the entry now beneath it and then run the page's undo function. Source
 * changes emit beforeUrlChanged before sourceChanged. canPopChanged(true) is emitted only when
 * push fills an empty stack.
 */
#include "kvgui/Gui/UndoManager.h"

#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDebug>

namespace kvgui::gui {

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{
}

// Remaining entries go without their undo functions being called.
UndoManager::~UndoManager() = default;

void UndoManager::setUndoSource(const QUrl &url)
{
    if (url == m_undoSource)
        return;
    qDebug() << m_undoSource << " -> " << url;
    m_undoSource = url;
    emit undoSourceChanged(url);
}

void UndoManager::setSource(const QUrl &url)
{
    if (url == m_source)
        return;
    const QUrl previous = m_source;
    qDebug() << previous << " -> " << url;
    m_source = url;
    emit beforeUrlChanged(previous, url);
    emit sourceChanged(url);
}

void UndoManager::push(const QUrl &url, const QJSValue &undoFun, const QJSValue &undoFunCtx)
{
    qDebug() << " URL: " << url.toString();
    const bool wasEmpty = stack.isEmpty();
    Entry entry;
    entry.previousSource = m_source;
    // The JS function and its context are captured by value, so they outlive the page that pushed
    // them.
    entry.undo = [this, undoFun, undoFunCtx](const QUrl &returnTo) { undo(returnTo, undoFun, undoFunCtx); };
    stack.append(entry);
    setSource(url);
    setUndoSource(entry.previousSource);
    if (wasEmpty)
        emit canPopChanged(true);
}

void UndoManager::undo(const QUrl &returnTo, const QJSValue &undoFun, const QJSValue &undoFunCtx)
{
    // The entry being undone was already taken off, so the last entry left names the page before
    // returnTo: with pages A, B, C pushed in turn, popping C shows B with undoSource A.
    const QUrl newUndoSource = stack.isEmpty() ? QUrl() : stack.last().previousSource;
    setSource(returnTo);
    setUndoSource(newUndoSource);
    if (!undoFun.isCallable())
        return;
    // undoFunCtx goes in as the function's only argument, not as its this.
    const QJSValue result = QJSValue(undoFun).call({undoFunCtx});
    if (result.isError())
        common::Log(common::LogLevel::Warning) << "undo function failed: " << result.toString().toStdString();
}

void UndoManager::pop()
{
    qDebug() << "";
    const bool inApplication = dynamic_cast<System *>(QCoreApplication::instance()) != nullptr;
    const bool wasEmpty = stack.isEmpty();
    if (!wasEmpty) {
        const Entry entry = stack.takeLast();
        // Even the last entry's undo runs before the application exits below.
        entry.undo(entry.previousSource);
        if (!stack.isEmpty())
            return;
    }
    // The page navigation ends empty: say so whether or not this pop emptied it.
    emit canPopChanged(false);
    if (inApplication)
        QCoreApplication::exit(0);
}

void UndoManager::clearStack()
{
    qDebug() << "void kvgui::gui::UndoManager::clearStack()";
    if (stack.isEmpty())
        return;
    // The undo functions are dropped without being called, and source stays on the current page.
    stack.clear();
    emit canPopChanged(false);
    setUndoSource(QUrl());
}

} // namespace kvgui::gui
