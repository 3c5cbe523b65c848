// The studio's document: a Qt adapter over the document session
// (headless/session) that every front end holds, with signals for the
// panels. The host is reached through With, under the host's own lock, so
// frames may render on worker threads while the user edits.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document_session.h"
#include "drawbot_host.h"
#include "host.h"
#include "layer_files.h"
#include "masks.h"
#include "render.h"

namespace mv {
namespace studio {

class Document : public QObject {
    Q_OBJECT
public:
    // Loads the module and runs global and parameter setup; on failure
    // returns null and says why. `theme` colours the controls the effect draws.
    static std::unique_ptr<Document> Open(const std::string &module_path, QString *error,
                                          headless::ThemeKind theme = headless::ThemeKind::kDark);
    ~Document() override;

    // Calls fn(host) with the host's lock held.
    template <class Fn>
    decltype(auto) With(Fn &&fn)
    {
        return session_->With(std::forward<Fn>(fn));
    }
    headless::Renderer &renderer() { return session_->renderer(); }
    headless::DocumentSession &session() { return *session_; }
    // The DRAWBOT host the effect draws its overlays and rows through.
    headless::DrawbotHost *drawbot() { return drawbot_.get(); }

    // ---- The layer ----
    // Reads an image at its own bit depth; the current layer stays on failure.
    bool OpenImage(const QString &path, QString *error);
    // A numbered image sequence from one of its files or a pattern
    // (frame_####.png); the composition's frames become the sequence's.
    bool OpenSequence(const QString &path, QString *error);
    // Replaces the layer with an image held in memory (no file).
    void SetLayer(std::shared_ptr<const headless::Image> image);
    // The layer's image at the current time.
    std::shared_ptr<const headless::Image> layer() const;
    // The layer's image at a frame (a sequence's file there).
    std::shared_ptr<const headless::Image> LayerAt(A_long frame) const;
    QString layer_path() const { return QString::fromStdString(session_->layer_files().path); }
    const headless::LayerFiles &layer_files() const { return session_->layer_files(); }
    int layer_width() const;
    int layer_height() const;

    // ---- Scenes and projects ----
    // A scene file of the command line (layer, fps, effect values, mesh
    // keyframes): every value is reset to the effect's default first and the
    // frames run from 0 to the last keyframe. Nothing changes on failure.
    bool OpenScene(const QString &path, QString *error);
    // A project of the headless host's format with its composition (layer,
    // fps, frames); a project without one sets the values only. Nothing
    // changes on failure, such as a missing layer image, which is named.
    bool LoadProject(const QString &path, QString *error);
    // A project's text as read from `path` (which its layer is relative to).
    bool LoadProjectText(const std::string &text, const QString &path, QString *error);
    bool SaveProject(const QString &path, QString *error);
    // The text SaveProject writes to `path`.
    bool ProjectText(const QString &path, std::string &text, QString *error);

    // ---- The composition's time: frames at fps, time in frames ----
    A_u_long fps() const { return session_->fps(); }
    A_long start_frame() const { return session_->start_frame(); }
    A_long end_frame() const { return session_->end_frame(); }
    void SetFrameRange(A_long start, A_long end);
    // Keyframe times of a parameter, in order.
    std::vector<A_long> KeyframeTimes(int index);
    // A keyframe at the current time holding the value there, or the one
    // there removed; each is one undo step. False with `error` when refused.
    bool AddKeyframe(int index, QString *error);
    bool RemoveKeyframe(int index, QString *error);

    // ---- Rendering ----
    // The whole frame at full resolution on the chosen device.
    bool RenderFrame(A_long time, headless::Image &out, QString *error);
    // Whether an OpenCL device can be had; `why` says why not. Asked once.
    bool OpenCLAvailable(QString *why);
    // The device frames render on (none: the CPU). False with `error` when
    // the device or the effect refuses; the CPU stays then.
    bool SetGpu(PF_GPU_Framework gpu, QString *error);
    PF_GPU_Framework gpu() const { return session_->render_gpu(); }

    // ---- Parameters ----
    int ParamCount();
    // A copy of the definition with the value at the current time. Arbitrary
    // data comes without a handle.
    PF_ParamDef Param(int index);
    std::string PopupChoices(int index);
    std::string Label(int index);
    bool Enabled(int index);
    // The effect's own description of an arbitrary-data value.
    std::string PrintValue(int index);

    // Writes a value through the host model: a keyframe at the current time
    // when the parameter already has keyframes, else the static value.
    // Supervised parameters then get the changed-parameter command and a UI
    // update, as the host sends them.
    void SetPopup(int index, int value);
    void SetFloat(int index, double value);
    void SetCheckbox(int index, bool on);
    void SetPoint(int index, double x, double y);  // full-res layer pixels
    void SetPath(int index, A_u_long path_id);
    void PressButton(int index);

    // ---- The layer's masks: the host's, which the effect reads ----
    // A copy of them as they stand.
    std::vector<headless::Mask> masks();
    // Adds a mask to the layer with the next id and, without a name, the
    // next in order ("Mask 1", ...); returns the id.
    AEGP_MaskIDVal AddMask(headless::Mask mask);
    // Replaces the properties (feather, expansion, opacity, inverted) and
    // the shape of the mask with the same id.
    void UpdateMask(const headless::Mask &mask);

    A_long time() const { return session_->time(); }
    void SetTime(A_long time);

    // Tells views the frame must be rendered again (values changed elsewhere,
    // as by painting events).
    void NotifyValuesChanged() { emit valuesChanged(); }
    // After an event: the effect wrote parameters, or asked for the
    // controls to be refreshed (the host then sends a UI update).
    void EffectChanged(bool values, bool refresh_ui);

    // ---- The host's undo history ----
    bool CanUndo();
    bool CanRedo();
    // The step's name ("Merivane Stroke"), empty when there is none.
    QString UndoName();
    QString RedoName();
    bool Undo();
    bool Redo();

    // The effect's about text (PF_Cmd_ABOUT).
    QString AboutText();

signals:
    void valuesChanged();
    void layerChanged();
    // The current time or the frame range changed.
    void timeChanged();
    void gpuChanged();
    // Enabled states or labels of controls may have changed.
    void controlsChanged();
    void masksChanged();
    // The undo history may have changed (after every event, undo and redo).
    void historyChanged();

private:
    // Adds or removes a keyframe at the current time as one undo step.
    PF_Err KeyframeStep(PF_Err (headless::Host::*step)(A_long, A_long), int index);
    // Undo or redo one step of the host's history and tell the panels.
    bool StepHistory(bool (headless::Host::*step)());
    Document() = default;
    void Write(int index, const PF_ParamDef &value);
    void AfterUserChange(int index);
    // Tells the panels the time base changed (and the time, when it moved
    // from `time_before`), and that values, controls and history were loaded.
    void AfterTimeBase(A_long time_before);
    void AfterValuesLoaded();

    std::unique_ptr<headless::DocumentSession> session_;
    std::unique_ptr<headless::DrawbotHost> drawbot_;
};

}  // namespace studio
}  // namespace mv
