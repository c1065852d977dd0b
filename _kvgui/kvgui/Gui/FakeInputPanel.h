#pragma once
// The input panel of the root page when no virtual keyboard module is selected.
#include <QQuickItem>

namespace kvgui::gui {

/// An empty item (zero size unless QML sizes it), registered as KvVirtualKeyboard's InputPanel.
class FakeInputPanel : public QQuickItem {
    Q_OBJECT
public:
    explicit FakeInputPanel(QQuickItem *parent = nullptr);
};

} // namespace kvgui::gui
