/*
 * Extends the composition view with mask drawing and a row of settings for the selected mask. The
 * document owns the masks: the combo box lists them in the order of document_.masks(), and its
 * index is used as the index into that vector. An edit in a spin box or the check box goes through
 * WriteSelected to Document::UpdateMask. When the document emits masksChanged, ShowMasks refills
 * the list and ShowSelected refills the settings, both with widget signals blocked so that showing
 * a mask doesn't write it back.
 */
#include "layer_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace mv {
namespace studio {

LayerPanel::LayerPanel(Document &document, QWidget *parent)
    : CompositionPanel(document, PF_Window_LAYER, parent),
      draw_mask_(new QToolButton(this)),
      masks_(new QComboBox(this)),
      feather_(new QDoubleSpinBox(this)),
      expansion_(new QDoubleSpinBox(this)),
      opacity_(new QDoubleSpinBox(this)),
      inverted_(new QCheckBox(QStringLiteral("Inverted"), this))
{
    draw_mask_->setText(QStringLiteral("Draw Mask"));
    draw_mask_->setCheckable(true);
    draw_mask_->setToolTip(QStringLiteral("Click to add vertices, drag to pull tangents, click the first vertex to close"));
    connect(draw_mask_, &QToolButton::toggled, view(), &PanelView::SetMaskMode);
    connect(&view()->mask_editor(), &MaskEditor::maskClosed, this, [this](const headless::MaskOutline &outline) {
        headless::Mask mask;
        mask.outline = outline;
        document_.AddMask(std::move(mask));
        // Picking the last entry selects the new mask only if masksChanged has already refilled
        // the list during AddMask.
        masks_->setCurrentIndex(masks_->count() - 1);
        // The combo box is connected by activated, which a change made in code doesn't emit, so
        // the settings are refreshed by hand.
        ShowSelected();
    });

    QHBoxLayout *bar = toolbar();
    bar->addWidget(draw_mask_);
    bar->addWidget(masks_);
    feather_->setRange(0, 1000);
    feather_->setPrefix(QStringLiteral("Feather "));
    expansion_->setRange(-1000, 1000);
    expansion_->setPrefix(QStringLiteral("Expansion "));
    opacity_->setRange(0, 100);
    opacity_->setPrefix(QStringLiteral("Opacity "));
    opacity_->setSuffix(QStringLiteral(" %"));
    for (QDoubleSpinBox *s : {feather_, expansion_, opacity_}) {
        s->setDecimals(1);
        // Typing 125 then gives one valueChanged when the entry is finished, not one each for 1,
        // 12 and 125.
        s->setKeyboardTracking(false);
        bar->addWidget(s);
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &LayerPanel::WriteSelected);
    }
    bar->addWidget(inverted_);
    connect(inverted_, &QCheckBox::toggled, this, &LayerPanel::WriteSelected);
    connect(masks_, qOverload<int>(&QComboBox::activated), this, &LayerPanel::ShowSelected);

    view()->SetMasks([this]() { return document_.masks(); });
    connect(&document_, &Document::masksChanged, this, &LayerPanel::ShowMasks);
    ShowMasks();
}

void LayerPanel::ShowMasks()
{
    const int keep = masks_->currentIndex();
    {
        const QSignalBlocker block(masks_);
        masks_->clear();
        for (const headless::Mask &m : document_.masks())
            masks_->addItem(QString::fromStdString(m.name), static_cast<unsigned>(m.id));
        // The selection is kept by position. With index 2 selected and the list down to two masks,
        // 2 < 2 fails and index 1 is taken; an empty list gives -1, which ShowSelected treats as
        // no mask.
        masks_->setCurrentIndex(keep >= 0 && keep < masks_->count() ? keep : masks_->count() - 1);
    }
    view()->update();
    ShowSelected();
}

void LayerPanel::ShowSelected()
{
    const int i = masks_->currentIndex();
    const std::vector<headless::Mask> masks = document_.masks();
    const bool any = i >= 0 && i < static_cast<int>(masks.size());
    for (QWidget *w : std::initializer_list<QWidget *>{masks_, feather_, expansion_, opacity_, inverted_})
        w->setEnabled(any);
    if (!any)
        return;
    const headless::Mask &m = masks[static_cast<std::size_t>(i)];
    // Without the blockers, the first setValue would run WriteSelected while the other widgets
    // still show the previous mask, and would store that mask's values in this one.
    const QSignalBlocker b1(feather_), b2(expansion_), b3(opacity_), b4(inverted_);
    feather_->setValue(m.feather.value.x);
    expansion_->setValue(m.expansion.value);
    opacity_->setValue(m.opacity.value);
    inverted_->setChecked(m.inverted);
}

void LayerPanel::WriteSelected()
{
    const int i = masks_->currentIndex();
    const std::vector<headless::Mask> masks = document_.masks();
    if (i < 0 || i >= static_cast<int>(masks.size()))
        return;
    // Editing a full copy hands back the fields that have no widget here, such as the id, name and
    // outline, unchanged.
    headless::Mask m = masks[static_cast<std::size_t>(i)];
    // The studio keeps feather the same both ways.
    m.feather.value = AEGP_TwoDVal{feather_->value(), feather_->value()};
    m.expansion.value = expansion_->value();
    m.opacity.value = opacity_->value();
    m.inverted = inverted_->isChecked();
    document_.UpdateMask(m);
}

}  // namespace studio
}  // namespace mv
