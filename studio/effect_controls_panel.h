// The Effect Controls panel: every parameter of the effect in its order,
// each as the widget its definition calls for, inside collapsible groups.
// Values are written through the document; the panel follows the model
// whenever values or enabled states change.
#pragma once

#include <QScrollArea>

#include <map>
#include <vector>

#include "document.h"
#include "param_widgets.h"

class QLabel;
class QToolButton;

namespace mv {
namespace studio {

class EffectControlsPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit EffectControlsPanel(Document &document, QWidget *parent = nullptr);

    // The control of a parameter index (null: none, as for groups).
    ParamControl *control(int index) const;
    // The twisty of the group that starts at `index`.
    QToolButton *group_toggle(int index) const;
    QWidget *group_body(int index) const;
    const std::vector<ParamControl *> &controls() const { return controls_; }

public slots:
    void Refresh();

private:
    Document &document_;
    std::vector<ParamControl *> controls_;
    std::map<int, ParamControl *> by_index_;
    std::map<ParamControl *, QLabel *> labels_;
    std::map<int, std::pair<QToolButton *, QWidget *>> groups_;
};

}  // namespace studio
}  // namespace mv
