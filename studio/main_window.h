// The studio's main window: the Composition and Layer panels, the Effect
// Controls panel beside them, the menus and the status bar. A thin shell:
// it wires the panels to the document and shows what the host produced.
#pragma once

#include <QMainWindow>

#include <memory>

#include "composition_panel.h"
#include "document.h"
#include "work_keeper.h"
#include "effect_controls_panel.h"
#include "host_control_rows.h"
#include "host_panel_events.h"
#include "layer_panel.h"
#include "status_bar.h"
#include "timeline_panel.h"

class QApplication;
class QTabWidget;

namespace mv {
namespace studio {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Document &document, QWidget *parent = nullptr);
    ~MainWindow() override;

    CompositionPanel *composition() const { return composition_; }
    LayerPanel *layer_panel() const { return layer_; }
    EffectControlsPanel *effect_controls() const { return controls_; }
    StudioStatusBar *status() const { return status_; }
    TimelinePanel *timeline() const { return timeline_; }
    // The Render menu's device choices; OpenCL is disabled, with a tooltip
    // saying why, when no OpenCL device can be had.
    QAction *cpu_action() const { return cpu_; }
    QAction *opencl_action() const { return opencl_; }
    void UpdateGpuChoices();
    // The panel in front.
    PanelView *active_view() const;
    void ShowLayerPanel(bool front);

    // An image, a numbered sequence (a pattern with #### or %04d), a scene
    // or a project (.json, told apart by the project's "format").
    bool OpenFile(const QString &path, QString *error);
    HostPanelEvents *composition_events() const { return comp_events_.get(); }
    HostPanelEvents *layer_events() const { return layer_events_.get(); }
    HostControlRows *control_rows() const { return rows_.get(); }

    // Whether the document has unsaved changes, its file and its autosave.
    WorkKeeper &keeper() const { return *keeper_; }
    // Asks, when the document has unsaved changes, whether to save them,
    // discard them or cancel; true when the document may be closed or
    // replaced. A save that fails says why and keeps the document.
    bool MaySetDocumentAside();
    // Offers to recover the work a studio that ended without closing left
    // in the recovery folder, newest first; true when one was recovered.
    bool OfferRecovery();
    // Saves to the document's project file, or asks for one.
    bool SaveProject();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenus();
    void ShowViewState();
    void ShowMasksInPicker();
    void OpenImageDialog();
    void OpenProjectDialog();
    bool SaveProjectAs();
    QString ChooseProjectToSave();
    void ShowTitle();
    void OpenSequenceDialog();
    void OpenSceneDialog();
    void ExportFramesDialog();
    void ChooseGpu(PF_GPU_Framework gpu);
    void ShowUndoState();
    void ShowMessage(const QString &text);
    void ConnectEvents(PanelView *view, HostPanelEvents *events);

    Document &document_;
    QTabWidget *tabs_;
    CompositionPanel *composition_;
    LayerPanel *layer_;
    EffectControlsPanel *controls_;
    StudioStatusBar *status_;
    TimelinePanel *timeline_;
    QAction *cpu_ = nullptr;
    QAction *opencl_ = nullptr;
    std::unique_ptr<HostPanelEvents> comp_events_;
    std::unique_ptr<HostPanelEvents> layer_events_;
    std::unique_ptr<HostControlRows> rows_;
    QAction *undo_ = nullptr;
    QAction *redo_ = nullptr;
    std::unique_ptr<WorkKeeper> keeper_;
};

// The window's colours to match the host's interface theme, in which the
// effect draws its own rows.
void ApplyTheme(QApplication &app, headless::ThemeKind theme);

}  // namespace studio
}  // namespace mv
