/*
 * Places the application's window on its screen before maximizing it. When the application is a
 * System whose undo manager refuses to close, a close request stops here and never reaches
 * QQuickView's own handling.
 */
#include "kvgui/MainView.h"

#include "kvgui/Gui/UndoManager.h"
#include "kvgui/System.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>

namespace kvgui {

MainView::MainView()
    : QQuickView(static_cast<QWindow *>(nullptr))
    , m_frameHold(this, LONGEST_FRAME_HOLD)
{
}

void MainView::showMaximizedWithin(const QSize &configured)
{
    const QRect room = screen()->availableGeometry();
    const QSize size = configured.boundedTo(room.size()).expandedTo(QSize(1, 1));
    // Centres the window in the room: a room of 1920×1040 and a size of 1280×800 give an offset of
    // (320, 120) from its top-left corner.
    const QPoint offset((room.width() - size.width()) / 2, (room.height() - size.height()) / 2);
    setGeometry(QRect(room.topLeft() + offset, size));
    showMaximized();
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
