// The Layer panel: the layer alone in its own view (the effect sees its
// events as Layer panel events), with the mask tools: draw a mask, and set
// the selected mask's feather, expansion, opacity and invert.
#pragma once

#include "composition_panel.h"

class QCheckBox;
class QDoubleSpinBox;

namespace mv {
namespace studio {

class LayerPanel : public CompositionPanel {
    Q_OBJECT
public:
    explicit LayerPanel(Document &document, QWidget *parent = nullptr);

    QToolButton *draw_mask() const { return draw_mask_; }
    QComboBox *mask_list() const { return masks_; }
    QDoubleSpinBox *feather() const { return feather_; }
    QDoubleSpinBox *expansion() const { return expansion_; }
    QDoubleSpinBox *opacity() const { return opacity_; }
    QCheckBox *inverted() const { return inverted_; }

private:
    void ShowMasks();
    void ShowSelected();
    void WriteSelected();

    QToolButton *draw_mask_;
    QComboBox *masks_;
    QDoubleSpinBox *feather_;
    QDoubleSpinBox *expansion_;
    QDoubleSpinBox *opacity_;
    QCheckBox *inverted_;
};

}  // namespace studio
}  // namespace mv
