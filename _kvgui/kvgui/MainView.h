#pragma once
// The application's window.
#include "kvgui/Gui/FrameHold.h"

#include <QQuickView>

#include <chrono>

namespace kvgui {

/// Shows the root page; a close request goes through the page navigation first.
class MainView : public QQuickView {
    Q_OBJECT
public:
    MainView();

    /// How long the cycles' deliveries may keep a frame waiting, counted from the first one
    /// held back: a page so large that its values take longer is still drawn at this pace,
    /// part delivered. A second: with the software renderer, the 50,000 values of a full screen
    /// of cells take 0.5-1 s to reach the page, and a frame of it takes about as
    /// long to draw; half a second showed half of nearly every such cycle and spent the time
    /// of a whole frame on each of those halves.
    static constexpr std::chrono::milliseconds LONGEST_FRAME_HOLD{1000};

    /// Held while a server cycle's values are being delivered, so that a page shows each cycle
    /// whole, in one frame.
    gui::FrameHold *frameHold() { return &m_frameHold; }

    /// Shows the window maximized. It is first placed in the room its screen leaves for
    /// windows, at the configured size where that fits and as large as the room where not: a
    /// platform that cannot maximize (X without a window manager, say) leaves it there, wholly
    /// on the screen.
    void showMaximizedWithin(const QSize &configured);

protected:
    bool event(QEvent *e) override;

private:
    gui::FrameHold m_frameHold;
};

} // namespace kvgui
