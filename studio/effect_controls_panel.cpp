/*
 * Builds a scrolling column with a row for each parameter that has a control, nested in
 * collapsible groups, and keeps it in step with the document. The constructor walks the parameter
 * list once, tracking the open groups on a stack of layouts, and records each control, label and
 * group by index or pointer for the lookups. Later changes of value or enabled state arrive as
 * document signals and end in Refresh, which updates the existing rows and builds no new ones.
 */
#include "effect_controls_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mv {
namespace studio {

EffectControlsPanel::EffectControlsPanel(Document &document, QWidget *parent)
    : QScrollArea(parent), document_(document)
{
    setWidgetResizable(true);
    auto *content = new QWidget;
    auto *root = new QVBoxLayout(content);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(3);

    auto *title = new QLabel(QStringLiteral("<b>Merivane</b>"), content);
    root->addWidget(title);

    // The last entry is the layout of the innermost open group, which receives the next row. The
    // root stays at the bottom of the stack.
    std::vector<QVBoxLayout *> open{root};
    const int count = document.ParamCount();
    // Starts at 1 because in the After Effects parameter list index 0 is the input layer, which
    // has no control.
    for (int i = 1; i < count; ++i) {
        const PF_ParamDef def = document.Param(i);
        QVBoxLayout *into = open.back();
        const int depth = static_cast<int>(open.size()) - 1;
        if (def.param_type == PF_Param_GROUP_START) {
            auto *toggle = new QToolButton(content);
            toggle->setText(QString::fromLatin1(def.name));
            toggle->setCheckable(true);
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toggle->setAutoRaise(true);
            auto *body = new QWidget(content);
            auto *body_layout = new QVBoxLayout(body);
            body_layout->setContentsMargins(14, 0, 0, 0);
            body_layout->setSpacing(3);
            const bool collapsed = (def.flags & PF_ParamFlag_START_COLLAPSED) != 0;
            toggle->setChecked(!collapsed);
            toggle->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
            body->setVisible(!collapsed);
            // `body` is the connection's context object, so Qt drops the connection when it is
            // destroyed and the lambda cannot run with a dead pointer.
            connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open_now) {
                body->setVisible(open_now);
                toggle->setArrowType(open_now ? Qt::DownArrow : Qt::RightArrow);
            });
            into->addWidget(toggle);
            into->addWidget(body);
            // Keyed by the index of the group's start parameter, the number that group_toggle and
            // group_body expect.
            groups_[i] = {toggle, body};
            open.push_back(body_layout);
            continue;
        }
        if (def.param_type == PF_Param_GROUP_END) {
            // A surplus group end must not remove the root, since open.back() on an empty stack is
            // undefined.
            if (open.size() > 1)
                open.pop_back();
            continue;
        }
        // A parameter without a control gets no row and no map entry, so control() gives null for
        // its index.
        ParamControl *control = MakeParamControl(document, i, def, content);
        if (!control)
            continue;
        auto *row = new QWidget(content);
        auto *row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(QString::fromLatin1(def.name), row);
        // Each group level indents its body by 14 pixels, and the label gives up the same width so
        // that the controls line up: at depth 2 it is 150 - 28 = 122 wide.
        label->setFixedWidth(150 - 14 * depth);
        label->setEnabled(control->isEnabled());
        labels_[control] = label;
        row_layout->addWidget(label);
        row_layout->addWidget(control, 1);
        into->addWidget(row);
        controls_.push_back(control);
        by_index_[i] = control;
    }
    root->addStretch(1);
    // Hands `content`, created without a parent, to the scroll area, which owns it from here on.
    setWidget(content);
    setMinimumWidth(440);

    connect(&document_, &Document::valuesChanged, this, &EffectControlsPanel::Refresh);
    connect(&document_, &Document::controlsChanged, this, &EffectControlsPanel::Refresh);
}

ParamControl *EffectControlsPanel::control(int index) const
{
    const auto it = by_index_.find(index);
    return it == by_index_.end() ? nullptr : it->second;
}

QToolButton *EffectControlsPanel::group_toggle(int index) const
{
    const auto it = groups_.find(index);
    return it == groups_.end() ? nullptr : it->second.first;
}

QWidget *EffectControlsPanel::group_body(int index) const
{
    const auto it = groups_.find(index);
    return it == groups_.end() ? nullptr : it->second.second;
}

void EffectControlsPanel::Refresh()
{
    for (ParamControl *c : controls_) {
        // The control refreshes first, so the label copies its current enabled state and not the
        // previous one.
        c->Refresh();
        labels_[c]->setEnabled(c->isEnabled());
    }
}

}  // namespace studio
}  // namespace mv
