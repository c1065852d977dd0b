#pragma once
// The application's window.
#include <QQuickView>

namespace kvgui {

/// Shows the root page; a close request goes through the page navigation first.
class MainView : public QQuickView {
    Q_OBJECT
public:
    MainView();

protected:
    bool event(QEvent *e) override;
};

} // namespace kvgui
