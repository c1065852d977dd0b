/*
 * An empty QQuickItem that needs nothing beyond its base construction.
 */
#include "kvgui/Gui/FakeInputPanel.h"

namespace kvgui::gui {

FakeInputPanel::FakeInputPanel(QQuickItem *parent)
    : QQuickItem(parent)
{
}

} // namespace kvgui::gui
