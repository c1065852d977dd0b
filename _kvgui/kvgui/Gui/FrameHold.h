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
/// handled as usual, only its picture comes with the next frame.
///
/// Two rules bound what the user sees, however the holds follow one another:
/// - the frame that ends a hold is drawn before the next hold begins: when a hold begins while
///   the frame that the last one left waiting has not been drawn yet, that frame is drawn at
///   once, so the change of the last hold is shown whole before the next change starts;
/// - a frame asked for during a hold waits at most longest, counted from the first request
///   held since the last frame drawn, whether the holds meanwhile began and ended or not: then
///   it is drawn, part of the change with it. While a page keeps changing that request follows
///   the last frame at once; after a quiet while (a cycle a second) the wait begins with the
///   change, not with the frame drawn long before it.
///
/// It acts on the window's update requests, through which every Qt Quick render loop starts
/// a frame; frames drawn otherwise (the window being exposed, a grab) are never held.
class FrameHold : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool held
               READ isHeld WRITE setHeld
               NOTIFY heldChanged FINAL)
public:
    FrameHold(QWindow *window, std::chrono::milliseconds longest, QObject *parent = nullptr);
    ~FrameHold() override;

    bool isHeld() const { return m_held; }
    /// Ending the hold asks for the frame that waits; beginning one first draws the frame that
    /// the last hold left waiting, if it is still undrawn.
    void setHeld(bool held);
    std::chrono::milliseconds longest() const { return m_longest; }

signals:
    void heldChanged(bool held);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The pace timer: the frame that waits is drawn, the hold going on.
    void drawWaitingFrame();
    /// Not held: the frame that waits is drawn now, before this function returns.
    void drawNow();
    /// A frame is being drawn: nothing waits any more, and the longest wait counts again from
    /// its end.
    void frameDrawn();

    QPointer<QWindow> m_window;
    std::chrono::milliseconds m_longest;
    bool m_held = false;
    bool m_frameWaits = false; ///< the window asked for a frame that has not been drawn
    bool m_passNext = false;   ///< the next frame asked for is drawn, held or not
    QElapsedTimer m_waiting; ///< since the first request held after the last frame drawn
    QTimer m_pace; ///< when the frame that waits is drawn all the same
};

} // namespace kvgui::gui
