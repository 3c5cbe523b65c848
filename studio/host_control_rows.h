// The Effect Controls rows the effect draws itself (the header, the tool
// picker, the stored distortion's info row), on the host's Effect Controls
// panel context: each row's paint is a draw event into a DRAWBOT picture of
// the row, each click a click event in the row's control area.
#pragma once

#include <QObject>
#include <QString>

#include "document.h"
#include "effect_controls_panel.h"

namespace mv {
namespace studio {

class HostControlRows : public QObject {
    Q_OBJECT
public:
    // Opens the Effect Controls panel's context on the host.
    explicit HostControlRows(Document &document, QObject *parent = nullptr);
    ~HostControlRows() override;

    // Hands every custom row of `panel` to the effect.
    void Attach(EffectControlsPanel &panel);

    bool DrawRow(int index, QPainter &painter, const QRect &area);
    bool ClickRow(int index, QPoint at, Qt::KeyboardModifiers modifiers);

signals:
    // A text the effect gave the host to show (the about text).
    void message(const QString &text);

private:
    Document &document_;
    headless::Panel *panel_;
};

}  // namespace studio
}  // namespace mv
