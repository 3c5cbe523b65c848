/*
 * Builds the widget for a parameter and keeps it in step with the document. User edits go from the
 * Qt widget's signal to a document setter, and values come back through Refresh, which reads the
 * parameter again. Where setting a widget could look like an edit, Refresh blocks its signals
 * first. Each concrete constructor calls Refresh itself once its child widgets exist, because the
 * base constructor cannot reach an override.
 */
#include "param_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace mv {
namespace studio {

ParamControl::ParamControl(Document &document, int index, QWidget *parent)
    : QWidget(parent), document_(document), index_(index)
{
}

void ParamControl::Refresh()
{
    setEnabled(document_.Enabled(index_));
}

ParamControl *MakeParamControl(Document &document, int index, const PF_ParamDef &def, QWidget *parent)
{
    // This flag is tested before the type, so a slider or popup that carries it still becomes a
    // row the effect draws.
    if (def.ui_flags & PF_PUI_CONTROL)
        return new CustomRowControl(document, index, def, parent);
    switch (def.param_type) {
    case PF_Param_POPUP: return new PopupControl(document, index, parent);
    case PF_Param_FLOAT_SLIDER: return new FloatSliderControl(document, index, parent);
    case PF_Param_CHECKBOX: return new CheckboxControl(document, index, parent);
    case PF_Param_POINT: return new PointControl(document, index, parent);
    case PF_Param_BUTTON: return new ButtonControl(document, index, parent);
    case PF_Param_PATH: return new MaskPickerControl(document, index, parent);
    default: return nullptr;
    }
}

namespace {

QHBoxLayout *Row(QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

}  // namespace

// ---- Popup ----

PopupControl::PopupControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), combo_(new QComboBox(this))
{
    Row(this)->addWidget(combo_);
    const QString choices = QString::fromStdString(document.PopupChoices(index));
    combo_->addItems(choices.split(QLatin1Char('|')));
    // The signal activated fires for a user's choice, not for setCurrentIndex. Combo rows count
    // from 0 and popup values from 1, so row 2 is stored as 3.
    connect(combo_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { document_.SetPopup(index_, i + 1); });
    Refresh();
}

void PopupControl::Refresh()
{
    ParamControl::Refresh();
    const QSignalBlocker block(combo_);
    // Clamping keeps a stored value outside the list on a real row: with 3 choices, 5 becomes 3
    // and selects row 2. The split yields at least one entry, so the upper bound is not below 1.
    combo_->setCurrentIndex(std::clamp(document_.Param(index_).u.pd.value, 1, combo_->count()) - 1);
}

// ---- Float slider ----

FloatSliderControl::FloatSliderControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), slider_(new QSlider(Qt::Horizontal, this)), spin_(new QDoubleSpinBox(this))
{
    const PF_ParamDef def = document.Param(index);
    const PF_FloatSliderDef &fs = def.u.fs_d;
    // The slider covers the slider range while the spin box accepts the valid range, so a typed
    // value may lie beyond the slider's ends.
    slider_min_ = fs.slider_min;
    slider_max_ = fs.slider_max;
    slider_->setRange(0, kSliderSteps);
    spin_->setRange(fs.valid_min, fs.valid_max);
    spin_->setDecimals(std::max<int>(fs.precision, 1));
    // Without keyboard tracking a typed number is written when editing ends, not after each digit.
    spin_->setKeyboardTracking(false);
    if (fs.display_flags & PF_ValueDisplayFlag_PERCENT)
        spin_->setSuffix(QStringLiteral(" %"));
    QHBoxLayout *row = Row(this);
    row->addWidget(spin_);
    row->addWidget(slider_, 1);
    connect(slider_, &QSlider::valueChanged, this, &FloatSliderControl::FromSlider);
    connect(spin_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { document_.SetFloat(index_, v); });
    Refresh();
}

void FloatSliderControl::FromSlider(int position)
{
    // Maps 0 to kSliderSteps linearly onto the slider range: position 250 on a range of 0 to 200
    // gives 50. Only the document is written here; the spin box follows at the next Refresh.
    const double v = slider_min_ + (slider_max_ - slider_min_) * position / kSliderSteps;
    document_.SetFloat(index_, v);
}

void FloatSliderControl::Refresh()
{
    ParamControl::Refresh();
    const double v = document_.Param(index_).u.fs_d.value;
    // Both widgets are blocked because their signals write to the document. Otherwise the slider,
    // which has only 1000 steps, would replace the exact value with its rounded one.
    const QSignalBlocker block_spin(spin_);
    const QSignalBlocker block_slider(slider_);
    spin_->setValue(v);
    const double span = slider_max_ - slider_min_;
    // A value of 50 on 0 to 200 gives 0.25 and step 250, while 300 is held at the right end. An
    // empty range gives 0 instead of a division by zero.
    const double t = span > 0 ? std::clamp((v - slider_min_) / span, 0.0, 1.0) : 0.0;
    slider_->setValue(static_cast<int>(std::lround(t * kSliderSteps)));
}

// ---- Checkbox ----

CheckboxControl::CheckboxControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), box_(new QCheckBox(QString::fromStdString(document.Label(index)), this))
{
    Row(this)->addWidget(box_);
    connect(box_, &QCheckBox::toggled, this, [this](bool on) { document_.SetCheckbox(index_, on); });
    Refresh();
}

void CheckboxControl::Refresh()
{
    ParamControl::Refresh();
    // The toggled signal also fires for setChecked, so without the block a refresh would write
    // back to the document.
    const QSignalBlocker block(box_);
    box_->setChecked(document_.Param(index_).u.bd.value != 0);
}

// ---- Point ----

PointControl::PointControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), x_(new QDoubleSpinBox(this)), y_(new QDoubleSpinBox(this))
{
    QHBoxLayout *row = Row(this);
    for (QDoubleSpinBox *s : {x_, y_}) {
        s->setRange(-1e6, 1e6);
        s->setDecimals(1);
        s->setKeyboardTracking(false);
        row->addWidget(s);
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PointControl::Write);
    }
    x_->setPrefix(QStringLiteral("x "));
    y_->setPrefix(QStringLiteral("y "));
    Refresh();
}

void PointControl::Write()
{
    // Either box writes both coordinates, since the point is stored as a pair.
    document_.SetPoint(index_, x_->value(), y_->value());
}

void PointControl::Refresh()
{
    ParamControl::Refresh();
    const PF_ParamDef def = document_.Param(index_);
    // Both boxes must be blocked before the first is set. Otherwise setting x would call Write
    // with the new x and the old y.
    const QSignalBlocker bx(x_);
    const QSignalBlocker by(y_);
    // Coordinates are 16.16 fixed point: 98304 / 65536 is 1.5.
    x_->setValue(def.u.td.x_value / 65536.0);
    y_->setValue(def.u.td.y_value / 65536.0);
}

// ---- Button ----

ButtonControl::ButtonControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), button_(new QPushButton(QString::fromStdString(document.Label(index)), this))
{
    QHBoxLayout *row = Row(this);
    row->addWidget(button_);
    // The stretch takes the spare width and keeps the button at the left.
    row->addStretch(1);
    connect(button_, &QPushButton::clicked, this, [this]() { document_.PressButton(index_); });
    Refresh();
}

// ---- Mask picker ----

MaskPickerControl::MaskPickerControl(Document &document, int index, QWidget *parent)
    : ParamControl(document, index, parent), combo_(new QComboBox(this))
{
    Row(this)->addWidget(combo_);
    combo_->addItem(QStringLiteral("None"));
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // Row 0 is "None" and writes id 0; row 2 writes ids_[1].
        document_.SetPath(index_, i <= 0 ? 0u : ids_.at(static_cast<std::size_t>(i - 1)));
    });
    Refresh();
}

void MaskPickerControl::SetMasks(const std::vector<headless::Mask> &masks)
{
    const QSignalBlocker block(combo_);
    combo_->clear();
    combo_->addItem(QStringLiteral("None"));
    // Names and ids are refilled in the same order, so ids_[i] belongs to row i + 1. The closing
    // Refresh selects by id, because a mask may now sit in another row.
    ids_.clear();
    for (const headless::Mask &m : masks) {
        combo_->addItem(QString::fromStdString(m.name));
        ids_.push_back(static_cast<unsigned>(m.id));
    }
    Refresh();
}

void MaskPickerControl::Refresh()
{
    ParamControl::Refresh();
    const A_u_long id = document_.Param(index_).u.path_d.path_id;
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    const QSignalBlocker block(combo_);
    // An id that is not in the list shows as "None", but the parameter keeps its value.
    combo_->setCurrentIndex(it == ids_.end() ? 0 : static_cast<int>(it - ids_.begin()) + 1);
}

// ---- Rows the effect draws ----

CustomRowControl::CustomRowControl(Document &document, int index, const PF_ParamDef &def, QWidget *parent)
    : ParamControl(document, index, parent),
      size_(def.ui_width, def.ui_height),
      name_(QString::fromLatin1(def.name)),
      describes_value_(def.param_type == PF_Param_ARBITRARY_DATA)
{
    setFixedSize(size_);
    Refresh();
}

void CustomRowControl::SetHooks(Draw draw, Click click)
{
    draw_ = std::move(draw);
    click_ = std::move(click);
    update();
}

void CustomRowControl::Refresh()
{
    ParamControl::Refresh();
    // The description is fetched here and kept, so painting does not have to ask the document for
    // it.
    if (describes_value_)
        text_ = QString::fromStdString(document_.PrintValue(index_));
    update();
}

void CustomRowControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The hook's result decides: true means the row is drawn, false falls through to the plain
    // text row.
    if (draw_ && draw_(index_, p, rect()))
        return;
    p.fillRect(rect(), palette().base());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
               describes_value_ && !text_.isEmpty() ? text_ : name_);
}

void CustomRowControl::mousePressEvent(QMouseEvent *event)
{
    // A click the hook does not take goes to QWidget, whose default handling lets it pass to the
    // parent widget.
    if (click_ && click_(index_, event->position().toPoint(), event->modifiers()))
        return;
    QWidget::mousePressEvent(event);
}

}  // namespace studio
}  // namespace mv
