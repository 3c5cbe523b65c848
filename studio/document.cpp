/*
 * Puts a Qt-signalling front over one headless session: the layer, project files, time, rendering,
 * parameters, masks and undo of a loaded effect module. Calls that need the Host run a lambda
 * through With and carry its result out; file and time operations go to session_ directly. Signals
 * are emitted after the session or host call has returned, so a slot that reads back sees the new
 * state. Failing operations return false, fill the optional error string and emit nothing. Open
 * must succeed before anything else is used, because the other methods dereference session_
 * without a check.
 */
#include "document.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "atomic_file.h"
#include "find_sequence.h"
#include "param_index.h"

namespace mv {
namespace studio {

using headless::Host;
using headless::Image;

// Returns null on failure with the reason in error, which may itself be null. The drawing suites
// need a live Host, so they are created only after the session has opened.
std::unique_ptr<Document> Document::Open(const std::string &module_path, QString *error, headless::ThemeKind theme)
{
    std::unique_ptr<Document> doc(new Document);
    headless::SessionOptions options;
    options.refresh_controls = true;
    std::string why;
    doc->session_ = headless::DocumentSession::Open(module_path, options, &why);
    if (!doc->session_) {
        // The session's two reasons as the studio's sentences.
        const std::string no_module = "cannot load the effect module: ";
        // The session's message is matched by its 31-character prefix: "cannot load the effect
        // module: x" keeps "x" as the detail in the new sentence. A message with a different start
        // becomes the general refusal, so this prefix has to stay identical to the session's
        // wording.
        if (error)
            *error = why.compare(0, no_module.size(), no_module) == 0
                         ? QStringLiteral("Cannot load the effect module: %1")
                               .arg(QString::fromStdString(why.substr(no_module.size())))
                         : QStringLiteral("The effect module refused to start.");
        return nullptr;
    }
    doc->drawbot_ = doc->With([theme](Host &host) { return std::make_unique<headless::DrawbotHost>(host, theme); });
    // Painting rewrites the stored mesh while frames render.
    doc->renderer().SetCopyArbitraryValues(true);
    return doc;
}

// session_ is null here when Open failed halfway, hence the check. drawbot_ was constructed on the
// session's Host and therefore goes before session_.
Document::~Document()
{
    // Panels close while the drawing suites are still offered.
    if (session_)
        session_->Close();
    drawbot_.reset();
    session_.reset();
}

// ---- The layer ----

bool Document::OpenImage(const QString &path, QString *error)
{
    std::string why;
    if (!session_->OpenImage(path.toStdString(), &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    emit layerChanged();
    return true;
}

bool Document::OpenSequence(const QString &path, QString *error)
{
    // The file list is resolved before the session is touched, so a path that yields no sequence
    // leaves the current layer and time as they were.
    headless::LayerFiles files;
    if (!FindSequence(path, files, error))
        return false;
    // Taken before the call because opening a sequence can move the current time; AfterTimeBase
    // compares against it.
    const A_long time_before = time();
    std::string why;
    if (!session_->OpenSequence(std::move(files), &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    emit layerChanged();
    AfterTimeBase(time_before);
    return true;
}

void Document::SetLayer(std::shared_ptr<const Image> image)
{
    session_->SetLayer(std::move(image));
    emit layerChanged();
}

std::shared_ptr<const Image> Document::layer() const { return session_->layer(); }

std::shared_ptr<const Image> Document::LayerAt(A_long frame) const { return session_->LayerAt(frame); }

int Document::layer_width() const
{
    // The local shared_ptr keeps the image alive while its width is read; with no layer the size
    // is 0.
    const auto l = layer();
    return l ? l->width : 0;
}

int Document::layer_height() const
{
    const auto l = layer();
    return l ? l->height : 0;
}

// ---- Scenes and projects ----

bool Document::OpenScene(const QString &path, QString *error)
{
    const A_long time_before = time();
    std::string why;
    if (!session_->OpenScene(path.toStdString(), &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    // A scene can replace layer, time base and values together, so all three groups of signals
    // follow, layer first.
    emit layerChanged();
    AfterTimeBase(time_before);
    AfterValuesLoaded();
    return true;
}

bool Document::LoadProject(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        return false;
    }
    return LoadProjectText(file.readAll().toStdString(), path, error);
}

bool Document::LoadProjectText(const std::string &text, const QString &path, QString *error)
{
    const A_long time_before = time();
    // Holding the old image also keeps its address from being reused, which makes the pointer
    // comparison below reliable.
    const auto layer_before = layer();
    std::string why;
    if (!session_->LoadProjectText(text, path.toStdString(), &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    // Compares identity, not pixels: a different Image object counts as a new layer even if it
    // looks the same.
    if (layer() != layer_before) {
        emit layerChanged();
        AfterTimeBase(time_before);
    }
    AfterValuesLoaded();
    return true;
}

bool Document::SaveProject(const QString &path, QString *error)
{
    std::string text;
    // The whole text is built before the disk is touched, so a project that cannot be serialised
    // never reaches the target file.
    if (!ProjectText(path, text, error))
        return false;
    // Written beside the target and renamed, so a failed write keeps the old file.
    std::string why;
    if (!platform::WriteFileAtomically(path.toStdString(), text.data(), text.size(), why)) {
        if (error)
            *error = QStringLiteral("%1: cannot write: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    return true;
}

bool Document::ProjectText(const QString &path, std::string &text, QString *error)
{
    std::string why;
    if (!session_->ProjectText(path.toStdString(), text, &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

// timeChanged goes out even when the current frame stayed put, because the range or rate around it
// may be different. Values depend on the frame, so valuesChanged is sent only if the frame moved.
void Document::AfterTimeBase(A_long time_before)
{
    if (time() != time_before) {
        emit timeChanged();
        emit valuesChanged();
    }
    emit timeChanged();
}

void Document::AfterValuesLoaded()
{
    emit controlsChanged();
    emit valuesChanged();
    emit historyChanged();
}

// ---- Time ----

void Document::SetFrameRange(A_long start, A_long end)
{
    const A_long time_before = time();
    // The start is clamped to 0, so a request for -5 to 40 becomes 0 to 40; the end is passed on
    // as given. The frame rate is kept.
    session_->SetTimeBase(fps(), std::max<A_long>(0, start), end);
    AfterTimeBase(time_before);
}

void Document::SetTime(A_long time)
{
    // Setting the same time again emits nothing, which stops a slider and a view that follow each
    // other from looping.
    if (time == session_->time())
        return;
    session_->SetTime(time);
    emit timeChanged();
    emit valuesChanged();
}

std::vector<A_long> Document::KeyframeTimes(int index)
{
    // Copies the times out, so the caller holds no reference into the host's key list.
    return With([index](Host &host) {
        std::vector<A_long> times;
        for (const auto &k : host.params().at(static_cast<std::size_t>(index)).keys)
            times.push_back(k.time);
        return times;
    });
}

bool Document::AddKeyframe(int index, QString *error)
{
    const PF_Err err = KeyframeStep(&Host::AddKeyframeStep, index);
    if (err != PF_Err_NONE && error)
        *error = QStringLiteral("Cannot add a keyframe now (error %1).").arg(err);
    return err == PF_Err_NONE;
}

bool Document::RemoveKeyframe(int index, QString *error)
{
    const PF_Err err = KeyframeStep(&Host::RemoveKeyframeStep, index);
    if (err != PF_Err_NONE && error)
        *error = QStringLiteral("No keyframe to remove at frame %1.").arg(time());
    return err == PF_Err_NONE;
}

// Shared body of adding and removing: step is the Host method to run at the current time. Signals
// are emitted only on PF_Err_NONE, and the host's code is returned for the callers to word.
PF_Err Document::KeyframeStep(PF_Err (Host::*step)(A_long, A_long), int index)
{
    const A_long t = time();
    const PF_Err err = With([&](Host &host) { return (host.*step)(index, t); });
    if (err == PF_Err_NONE) {
        emit valuesChanged();
        emit historyChanged();
    }
    return err;
}

// ---- Rendering ----

bool Document::RenderFrame(A_long time, Image &out, QString *error)
{
    headless::RenderSpec spec;
    spec.time = time;
    headless::RenderOutcome outcome = session_->Render(spec);
    // On failure out is left untouched; on success the rendered image is moved into it, not
    // copied.
    if (outcome.err() != PF_Err_NONE) {
        if (error)
            *error = QStringLiteral("The effect failed to render frame %1 (error %2).").arg(time).arg(outcome.err());
        return false;
    }
    out = std::move(outcome.output);
    return true;
}

bool Document::OpenCLAvailable(QString *why)
{
    std::string reason;
    const bool available = session_->OpenCLAvailable(&reason);
    if (!available && why)
        *why = QString::fromStdString(reason);
    return available;
}

// PF_GPU_Framework_NONE skips both checks and returns to rendering without a GPU. For OpenCL,
// availability is tested first, then the effect has to accept the device, and only then is the
// render framework switched, so a refusal keeps the previous choice.
bool Document::SetGpu(PF_GPU_Framework gpu, QString *error)
{
    if (gpu != PF_GPU_Framework_NONE) {
        QString why;
        if (gpu != PF_GPU_Framework_OPENCL || !OpenCLAvailable(&why)) {
            if (error)
                *error = gpu == PF_GPU_Framework_OPENCL ? QStringLiteral("OpenCL is not available: %1").arg(why)
                                                        : QStringLiteral("Only OpenCL devices are offered.");
            return false;
        }
        // Reached only with OpenCL, since other frameworks have already been turned down above.
        if (!session_->SetUpGpu()) {
            if (error)
                *error = QStringLiteral("The effect declined the OpenCL device.");
            return false;
        }
    }
    session_->SetRenderGpu(gpu);
    emit gpuChanged();
    emit valuesChanged();
    return true;
}

// ---- Parameters ----

int Document::ParamCount()
{
    return With([](Host &host) { return static_cast<int>(host.ParamCount()); });
}

// Returns a copy of the definition whose value union is the one in force at the current time, so
// an animated parameter shows its value at this frame.
PF_ParamDef Document::Param(int index)
{
    const A_long t = time();
    return With([index, t](Host &host) {
        const headless::Param &p = host.params().at(static_cast<std::size_t>(index));
        PF_ParamDef def = p.def;
        if (def.param_type == PF_Param_ARBITRARY_DATA) {
            // The copy would otherwise carry the host's own handles out of the lambda; callers get
            // null instead.
            def.u.arb_d.value = nullptr;
            def.u.arb_d.dephault = nullptr;
            return def;
        }
        // Group markers and no-data entries have no value to evaluate, so their stored definition
        // is returned as it is.
        if (def.param_type != PF_Param_GROUP_START && def.param_type != PF_Param_GROUP_END &&
            def.param_type != PF_Param_NO_DATA) {
            // Only the union is replaced; flags and the other fields stay those of the stored
            // definition.
            PF_ParamDef value = host.ValueAt(index, t);
            def.u = value.u;
        }
        return def;
    });
}

std::string Document::PopupChoices(int index)
{
    return With([index](Host &host) {
        const headless::Param &p = host.params().at(static_cast<std::size_t>(index));
        return p.def.param_type == PF_Param_POPUP ? p.text : std::string();
    });
}

std::string Document::Label(int index)
{
    return With([index](Host &host) {
        const headless::Param &p = host.params().at(static_cast<std::size_t>(index));
        return p.def.param_type == PF_Param_CHECKBOX || p.def.param_type == PF_Param_BUTTON ? p.text : std::string();
    });
}

bool Document::Enabled(int index)
{
    return With([index](Host &host) {
        // Enabled means the PF_PUI_DISABLED bit is clear; other UI flags play no part.
        return (host.params().at(static_cast<std::size_t>(index)).def.ui_flags & PF_PUI_DISABLED) == 0;
    });
}

std::string Document::PrintValue(int index)
{
    const A_long t = time();
    return With([index, t](Host &host) {
        std::string text;
        if (host.PrintValue(index, t, text) != PF_Err_NONE)
            text.clear();
        // Text from a failed print is discarded, so callers see an empty string, never a partial
        // one.
        return text;
    });
}

// Stores the value at the current time, telling the host whether the parameter already has keys. A
// supervised parameter then has its change reported to the effect, after the store so that the
// effect sees the new value, and before valuesChanged so that listeners also see what the effect
// altered in response.
void Document::Write(int index, const PF_ParamDef &value)
{
    const A_long t = time();
    const bool supervised = With([&](Host &host) {
        const headless::Param &p = host.params().at(static_cast<std::size_t>(index));
        host.SetValue(index, value, !p.keys.empty(), t);
        return (p.def.flags & PF_ParamFlag_SUPERVISE) != 0;
    });
    if (supervised)
        AfterUserChange(index);
    emit valuesChanged();
}

void Document::AfterUserChange(int index)
{
    With([index](Host &host) {
        // The effect reacts to the change first; the UI update follows so that it can reflect that
        // reaction.
        host.UserChangedParam(index);
        host.UpdateParamsUI();
    });
    emit controlsChanged();
}

void Document::SetPopup(int index, int value)
{
    // The setters below share this pattern: read the current value, change one union member, write
    // it back. The parameter type is not checked, so index must name a parameter of the matching
    // kind.
    PF_ParamDef v = Param(index);
    v.u.pd.value = value;
    Write(index, v);
}

void Document::SetFloat(int index, double value)
{
    PF_ParamDef v = Param(index);
    v.u.fs_d.value = value;
    Write(index, v);
}

void Document::SetCheckbox(int index, bool on)
{
    PF_ParamDef v = Param(index);
    v.u.bd.value = on ? 1 : 0;
    Write(index, v);
}

void Document::SetPoint(int index, double x, double y)
{
    PF_ParamDef v = Param(index);
    // Converts to 16.16 fixed point, rounding to the nearest step: 100.5 becomes 6586368 and -0.25
    // becomes -16384. Coordinates must lie from -32768 to just under 32768 to fit in 32 bits.
    v.u.td.x_value = static_cast<PF_Fixed>(std::lround(x * 65536.0));
    v.u.td.y_value = static_cast<PF_Fixed>(std::lround(y * 65536.0));
    Write(index, v);
}

void Document::SetPath(int index, A_u_long path_id)
{
    PF_ParamDef v = Param(index);
    v.u.path_d.path_id = path_id;
    Write(index, v);
}

void Document::PressButton(int index)
{
    // A button has no value to store, so the effect is notified directly, whether or not the
    // parameter is marked supervised.
    AfterUserChange(index);
    emit valuesChanged();
}

std::vector<headless::Mask> Document::masks()
{
    return With([](Host &host) { return host.scene().layer.masks; });
}

AEGP_MaskIDVal Document::AddMask(headless::Mask mask)
{
    // An id set by the caller is dropped; the one to use afterwards is the returned one.
    mask.id = 0;
    const AEGP_MaskIDVal id = With([&mask](Host &host) { return host.scene().AddMask(std::move(mask)); });
    emit masksChanged();
    return id;
}

// Replaces the whole mask that has the same id. An unknown id changes nothing and emits nothing.
void Document::UpdateMask(const headless::Mask &mask)
{
    const bool found = With([&mask](Host &host) {
        for (headless::Mask &m : host.scene().layer.masks)
            if (m.id == mask.id) {
                m = mask;
                return true;
            }
        return false;
    });
    if (!found)
        return;
    emit masksChanged();
    emit valuesChanged();
}

// Turns what the effect reports about itself into signals. The UI update runs before
// controlsChanged so that listeners read refreshed controls; historyChanged is sent in either
// case.
void Document::EffectChanged(bool values, bool refresh_ui)
{
    if (refresh_ui) {
        With([](Host &host) { host.UpdateParamsUI(); });
        emit controlsChanged();
    }
    if (values)
        emit valuesChanged();
    emit historyChanged();
}

bool Document::CanUndo()
{
    // An open undo group blocks undo and redo even when finished steps exist.
    return With([](Host &host) { return !host.undo().steps().empty() && !host.undo().GroupOpen(); });
}

bool Document::CanRedo()
{
    return With([](Host &host) { return !host.undo().redo_steps().empty() && !host.undo().GroupOpen(); });
}

QString Document::UndoName()
{
    return With([](Host &host) {
        const auto &steps = host.undo().steps();
        // The latest step is at the back of the list; with no steps the name is empty.
        return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
    });
}

QString Document::RedoName()
{
    return With([](Host &host) {
        const auto &steps = host.undo().redo_steps();
        return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
    });
}

bool Document::Undo() { return StepHistory(&headless::Host::Undo); }

bool Document::Redo() { return StepHistory(&headless::Host::Redo); }

// Shared body of Undo and Redo. After a successful step the effect updates its controls within the
// same host call, and the signals follow; if there was nothing to step, none are sent.
bool Document::StepHistory(bool (headless::Host::*step)())
{
    const bool done = With([step](Host &host) {
        const bool stepped = (host.*step)();
        if (stepped)
            host.UpdateParamsUI();
        return stepped;
    });
    if (done) {
        emit controlsChanged();
        emit valuesChanged();
        emit historyChanged();
    }
    return done;
}

QString Document::AboutText()
{
    return With([](Host &host) {
        PF_OutData &out = host.out_data();
        // The message buffer belongs to the host's output data, so it is cleared first to keep an
        // earlier command's text from showing up as the about text.
        std::memset(out.return_msg, 0, sizeof out.return_msg);
        if (host.Send(PF_Cmd_ABOUT) != PF_Err_NONE)
            return QString();
        // strnlen bounds the read to the buffer in case the effect fills it without a terminator.
        return QString::fromUtf8(out.return_msg, static_cast<int>(strnlen(out.return_msg, sizeof out.return_msg)));
    });
}

}  // namespace studio
}  // namespace mv
