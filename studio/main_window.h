// The studio's main window: the Composition and Layer panels, the Effect
// Controls panel beside them, the menus and the status bar. A thin shell:
// it wires the panels to the document and shows what the host produced.
#pragma once

#include <QMainWindow>

#include "composition_panel.h"
#include "document.h"
#include "effect_controls_panel.h"
#include "layer_panel.h"
#include "status_bar.h"

class QTabWidget;

namespace mv {
namespace studio {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Document &document, QWidget *parent = nullptr);

    CompositionPanel *composition() const { return composition_; }
    LayerPanel *layer_panel() const { return layer_; }
    EffectControlsPanel *effect_controls() const { return controls_; }
    StudioStatusBar *status() const { return status_; }
    // The panel in front.
    PanelView *active_view() const;
    void ShowLayerPanel(bool front);

    bool OpenFile(const QString &path, QString *error);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenus();
    void ShowViewState();
    void ShowMasksInPicker();
    void OpenImageDialog();
    void OpenProjectDialog();
    void SaveProjectDialog();

    Document &document_;
    QTabWidget *tabs_;
    CompositionPanel *composition_;
    LayerPanel *layer_;
    EffectControlsPanel *controls_;
    StudioStatusBar *status_;
};

}  // namespace studio
}  // namespace mv
