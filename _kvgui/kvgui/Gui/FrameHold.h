#pragma once
// Holds a window's frames back while a change made in several steps is under way.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWindow;

namespace kvgui::gui {

/// While held, the frames that the window asks for wait until the hold ends, so that a change
/// handed over in several turns of the event loop (the values of one server cycle) is drawn
/// once, whole, instead of once per turn. The event loop keeps running meanwhile: input is
/// handled as usual, only its picture comes with the next frame. A hold never keeps a frame
/// waiting for longer than longest since the hold began or the last frame it let through was
/// drawn: then that frame is drawn, and the clock starts again once it is.
///
/// It acts on the window's update requests, through which every Qt Quick render loop starts
/// a frame; frames drawn otherwise (the window being exposed, a grab) are never held.
class FrameHold : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool held READ isHeld WRITE setHeld NOTIFY heldChanged)
public:
    FrameHold(QWindow *window, std::chrono::milliseconds longest, QObject *parent = nullptr);
    ~FrameHold() override;

    bool isHeld() const { return m_held; }
    /// Ending the hold draws the frame that was asked for meanwhile.
    void setHeld(bool held);
    std::chrono::milliseconds longest() const { return m_longest; }

signals:
    void heldChanged(bool held);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Draws the frame that waits, the hold going on.
    void drawWaitingFrame();
    /// A request passes the hold: the longest wait counts again from the end of its frame.
    void waitAgainAfterFrame();

    QPointer<QWindow> m_window;
    std::chrono::milliseconds m_longest;
    bool m_held = false;
    bool m_frameWaits = false; ///< a frame was asked for during the hold
    bool m_passNext = false;   ///< the next frame asked for is drawn, held or not
    QElapsedTimer m_sinceFrame; ///< since the hold began or the last frame let through
    QTimer m_pace; ///< when the frame that waits is drawn all the same
};

} // namespace kvgui::gui
