#include "kvgui/MainView.h"

#include "kvgui/Gui/UndoManager.h"
#include "kvgui/System.h"

#include <QCoreApplication>
#include <QEvent>

namespace kvgui {

MainView::MainView()
    : QQuickView(static_cast<QWindow *>(nullptr))
    , m_frameHold(this, LONGEST_FRAME_HOLD)
{
}

bool MainView::event(QEvent *e)
{
    if (e->type() == QEvent::Close) {
        auto *system = dynamic_cast<System *>(QCoreApplication::instance());
        if (system && !system->undoManager()->canClose()) {
            e->accept();
            return true;
        }
    }
    return QQuickView::event(e);
}

} // namespace kvgui
