// One Effect Controls widget per parameter type, made from the parameter's
// definition and writing its value through the document: popups with their
// choices, float sliders with their valid and slider ranges and percent
// display, checkboxes with their labels, the point, the button, the mask
// picker of a path parameter and the rows the effect draws itself. Each
// greys out while the effect marks its parameter disabled.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "document.h"
#include "masks.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSlider;

namespace mv {
namespace studio {

class ParamControl : public QWidget {
    Q_OBJECT
public:
    ParamControl(Document &document, int index, QWidget *parent = nullptr);
    int index() const { return index_; }
    // Shows the model's current value and enabled state.
    virtual void Refresh();

protected:
    Document &document_;
    const int index_;
};

// A parameter control for the definition, or null for types without one.
ParamControl *MakeParamControl(Document &document, int index, const PF_ParamDef &def, QWidget *parent);

class PopupControl : public ParamControl {
    Q_OBJECT
public:
    PopupControl(Document &document, int index, QWidget *parent = nullptr);
    void Refresh() override;
    QComboBox *combo() const { return combo_; }

private:
    QComboBox *combo_;
};

class FloatSliderControl : public ParamControl {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 1000;
    FloatSliderControl(Document &document, int index, QWidget *parent = nullptr);
    void Refresh() override;
    QSlider *slider() const { return slider_; }
    QDoubleSpinBox *spin() const { return spin_; }

private:
    void FromSlider(int position);
    double slider_min_, slider_max_;
    QSlider *slider_;
    QDoubleSpinBox *spin_;
};

class CheckboxControl : public ParamControl {
    Q_OBJECT
public:
    CheckboxControl(Document &document, int index, QWidget *parent = nullptr);
    void Refresh() override;
    QCheckBox *box() const { return box_; }

private:
    QCheckBox *box_;
};

// Layer pixels, x and y.
class PointControl : public ParamControl {
    Q_OBJECT
public:
    PointControl(Document &document, int index, QWidget *parent = nullptr);
    void Refresh() override;
    QDoubleSpinBox *x() const { return x_; }
    QDoubleSpinBox *y() const { return y_; }

private:
    void Write();
    QDoubleSpinBox *x_;
    QDoubleSpinBox *y_;
};

class ButtonControl : public ParamControl {
    Q_OBJECT
public:
    ButtonControl(Document &document, int index, QWidget *parent = nullptr);
    QPushButton *button() const { return button_; }

private:
    QPushButton *button_;
};

// A path parameter: "None" or one of the layer's masks.
class MaskPickerControl : public ParamControl {
    Q_OBJECT
public:
    MaskPickerControl(Document &document, int index, QWidget *parent = nullptr);
    void Refresh() override;
    void SetMasks(const std::vector<headless::Mask> &masks);
    QComboBox *combo() const { return combo_; }

private:
    QComboBox *combo_;
    std::vector<unsigned> ids_;  // per entry after "None"
};

// A row the effect draws and answers itself (header, tool picker, the
// stored distortion's info row), at the size the parameter asks for.
class CustomRowControl : public ParamControl {
    Q_OBJECT
public:
    using Draw = std::function<bool(int index, QPainter &painter, const QRect &area)>;
    using Click = std::function<bool(int index, QPoint point, Qt::KeyboardModifiers modifiers)>;
    CustomRowControl(Document &document, int index, const PF_ParamDef &def, QWidget *parent = nullptr);
    // The effect's drawing and clicks; until they are set, the row shows
    // its name (and the stored value's description where there is one).
    void SetHooks(Draw draw, Click click);
    void Refresh() override;
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QSize size_;
    QString name_;
    QString text_;
    bool describes_value_;
    Draw draw_;
    Click click_;
};

}  // namespace studio
}  // namespace mv
