#include "kvgui/Gui/FrameHold.h"

#include <QEvent>
#include <QWindow>

namespace kvgui::gui {

FrameHold::FrameHold(QWindow *window, std::chrono::milliseconds longest, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_longest(longest)
{
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, &FrameHold::drawWaitingFrame);
    if (window)
        window->installEventFilter(this);
}

FrameHold::~FrameHold()
{
    // The frame held back is still drawn.
    if (m_held && m_frameWaits && m_window)
        m_window->requestUpdate();
}

void FrameHold::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    if (held) {
        m_sinceFrame.start();
    } else {
        m_pace.stop();
        m_passNext = false;
        if (m_frameWaits) {
            m_frameWaits = false;
            if (m_window)
                m_window->requestUpdate();
        }
    }
    emit heldChanged(held);
}

void FrameHold::drawWaitingFrame()
{
    if (!m_held || !m_frameWaits)
        return;
    m_frameWaits = false;
    m_passNext = true;
    if (m_window)
        m_window->requestUpdate();
}

void FrameHold::waitAgainAfterFrame()
{
    m_pace.stop();
    m_frameWaits = false;
    m_sinceFrame.restart();
    // Counted from the frame's end: a frame that takes longer than longest would otherwise
    // let every later one through at once. What is posted now runs once the frame is drawn.
    QMetaObject::invokeMethod(this, [this] { m_sinceFrame.restart(); }, Qt::QueuedConnection);
}

bool FrameHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_held || watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    if (m_passNext) {
        m_passNext = false;
        waitAgainAfterFrame();
        return false;
    }
    const std::chrono::milliseconds waited(m_sinceFrame.elapsed());
    if (waited >= m_longest) {
        waitAgainAfterFrame();
        return false;
    }
    // The window does not ask again while its items wait to be drawn: the request is
    // answered on release, or by the pace timer.
    m_frameWaits = true;
    if (!m_pace.isActive())
        m_pace.start(m_longest - waited);
    return true;
}

} // namespace kvgui::gui
