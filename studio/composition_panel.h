// The Composition panel: the view with its controls (zoom, fit, 100 %,
// resolution full / half / third / quarter) above it. The Layer panel is the
// same frame for the layer alone, with the mask tools.
#pragma once

#include <QWidget>

#include "document.h"
#include "panel_view.h"

class QComboBox;
class QHBoxLayout;
class QToolButton;

namespace mv {
namespace studio {

class CompositionPanel : public QWidget {
    Q_OBJECT
public:
    explicit CompositionPanel(Document &document, QWidget *parent = nullptr)
        : CompositionPanel(document, PF_Window_COMP, parent)
    {
    }

    PanelView *view() const { return view_; }
    QComboBox *resolution() const { return resolution_; }
    QComboBox *zoom() const { return zoom_; }

protected:
    CompositionPanel(Document &document, PF_WindowType kind, QWidget *parent);
    QHBoxLayout *toolbar() const { return toolbar_; }
    Document &document_;

private:
    void ShowZoom();

    PanelView *view_;
    QHBoxLayout *toolbar_;
    QComboBox *zoom_;
    QComboBox *resolution_;
};

}  // namespace studio
}  // namespace mv
