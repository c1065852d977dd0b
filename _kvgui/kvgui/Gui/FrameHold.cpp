#include "kvgui/Gui/FrameHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace kvgui::gui {

FrameHold::FrameHold(QWindow *window, std::chrono::milliseconds longest, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_longest(longest)
{
    m_pace.setSingleShot(true);
    // The longest wait is a bound: a coarse timer may come 5 % of it late.
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &FrameHold::drawWaitingFrame);
    if (window)
        window->installEventFilter(this);
}

FrameHold::~FrameHold()
{
    // The frame held back is still drawn.
    if (m_frameWaits && m_window)
        m_window->requestUpdate();
}

void FrameHold::setHeld(bool held)
{
    if (m_held == held)
        return;
    if (held) {
        // What the last hold changed is shown before anything of this one: its frame was only
        // asked for, and the next change most often begins before the window gets to it.
        if (m_frameWaits)
            drawNow();
        m_held = true;
        // A frame that waits keeps its own clock: it is drawn when it has waited longest,
        // however many holds begin meanwhile.
    } else {
        m_held = false;
        m_pace.stop();
        m_passNext = false;
        // Asked for even when the window has not asked yet: its own request may still be on its
        // way (a window asks once per frame, on a timer of the platform). A window with
        // nothing new to show draws nothing then.
        m_frameWaits = true;
        if (m_window)
            m_window->requestUpdate();
    }
    emit heldChanged(held);
}

void FrameHold::drawWaitingFrame()
{
    if (!m_held || !m_frameWaits)
        return;
    m_passNext = true;
    if (m_window)
        m_window->requestUpdate();
}

void FrameHold::drawNow()
{
    if (!m_window) {
        m_frameWaits = false;
        return;
    }
    // The window handles an update request by drawing a frame (every Qt Quick render loop
    // starts one so); the request that the window's own timer delivers later finds nothing
    // new to draw. The filter takes this one as a frame drawn.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
}

void FrameHold::frameDrawn()
{
    m_pace.stop();
    m_frameWaits = false;
    m_passNext = false;
}

bool FrameHold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    if (!m_held || m_passNext) {
        frameDrawn();
        return false;
    }
    // The first request held since the last frame starts the wait: counted from the last frame
    // itself, the first request after a quiet while would pass at once, and a page whose
    // values change once a second would show every cycle half-drawn first. Requests come
    // again and again while a page changes, so the first one follows the last frame closely.
    if (!m_frameWaits)
        m_waiting.start();
    const std::chrono::milliseconds waited(m_waiting.elapsed());
    if (waited >= m_longest) {
        frameDrawn();
        return false;
    }
    // The request is answered when the hold ends, by the next hold's beginning, or by the
    // pace timer, whichever comes first.
    m_frameWaits = true;
    if (!m_pace.isActive())
        m_pace.start(m_longest - waited);
    return true;
}

} // namespace kvgui::gui
