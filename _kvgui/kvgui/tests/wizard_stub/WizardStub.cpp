// TEST STAND-IN: see WizardStub.h.
#include "WizardStub.h"

#include <QJSEngine>
#include <QtQml>

namespace kvgui::teststub {

// Function-local static, so one Application is built on first call and shared by every
// qmlAttachedProperties below.
Application &application()
{
    static Application app;
    return app;
}

StubKvGui *StubKvGui::qmlAttachedProperties(QObject *)
{
    return application().kvGui;
}

profiles::ProfilesManager *StubKvGui::profilesManager()
{
    // Created lazily on first access and announced once; later calls return the same object until
    // dropProfilesManager runs.
    if (!manager) {
        manager.reset(new profiles::ProfilesManager);
        // CppOwnership keeps the QML engine from collecting an object the scoped pointer already
        // deletes.
        QJSEngine::setObjectOwnership(manager.data(), QJSEngine::CppOwnership);
        emit profilesManagerChanged(manager.data());
    }
    return manager.data();
}

void StubKvGui::dropProfilesManager()
{
    // Deletes the manager; the next profilesManager call builds a fresh one and emits again.
    manager.reset();
    emit profilesManagerChanged(nullptr);
}

StubUndoManager *StubUndoManager::qmlAttachedProperties(QObject *)
{
    return application().undoManager;
}

void StubUndoManager::setSource(const QUrl &url)
{
    // Signals only on a real change of source.
    if (url == current)
        return;
    current = url;
    emit sourceChanged(url);
}

void StubUndoManager::push(const QUrl &url, const QJSValue &undoFun, const QJSValue &undoFunCtx)
{
    const bool wasEmpty = stack.isEmpty();
    // Each entry keeps the source active before the push, so pop can return there: at A, push(B)
    // stores A and moves to B.
    stack.append({current, undoFun, undoFunCtx});
    setSource(url);
    if (wasEmpty)
        emit canPopChanged(true);
}

void StubUndoManager::pop()
{
    // Popping an empty stack counts an exit request.
    if (stack.isEmpty()) {
        emit canPopChanged(false);
        ++exitRequests;
        return;
    }
    const Entry entry = stack.takeLast();
    // The previous source is restored before the undo function runs.
    setSource(entry.previous);
    if (entry.undoFun.isCallable()) {
        QJSValue fun = entry.undoFun;
        // The context is passed as the sole argument; an error result counts in failedUndos.
        if (fun.call({entry.undoFunCtx}).isError())
            ++failedUndos;
    }
    // A pop that empties the stack also counts an exit request.
    if (stack.isEmpty())
        ++exitRequests;
}

void StubUndoManager::clearStack()
{
    if (stack.isEmpty())
        return;
    stack.clear();
    emit canPopChanged(false);
}

StubSettingsNavigator *StubSettingsNavigator::qmlAttachedProperties(QObject *)
{
    return application().settingsNavigator;
}

Config *StubConfig::qmlAttachedProperties(QObject *)
{
    return application().config.data();
}

void registerStubTypes()
{
    qmlRegisterType<StubKvGui>("KvGUI", 5, 0, "KvGUI");
    qmlRegisterType<StubUndoManager>("KvGUI", 5, 0, "UndoManager");
    qmlRegisterType<StubSettingsNavigator>("KvGUI", 5, 0, "SettingsNavigator");
    // A later minor version, so that "import KvGUI" finds this Config before the real one.
    qmlRegisterType<StubConfig>("KvGUI", 5, 1, "Config");
    qmlRegisterType<StubInputPanel>("KvVirtualKeyboard", 1, 0, "InputPanel");
}

} // namespace kvgui::teststub
