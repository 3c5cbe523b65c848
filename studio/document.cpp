#include "document.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "param_index.h"
#include "project_composition.h"
#include "scene_file.h"

namespace mv {
namespace studio {

using headless::Host;
using headless::Image;

std::unique_ptr<Document> Document::Open(const std::string &module_path, QString *error, headless::ThemeKind theme)
{
    std::unique_ptr<Document> doc(new Document);
    std::string why;
    doc->module_ = headless::Module::Load(module_path, false, &why);
    if (!doc->module_) {
        if (error)
            *error = QStringLiteral("Cannot load the effect module: %1").arg(QString::fromStdString(why));
        return nullptr;
    }
    doc->host_ = std::make_unique<Host>(*doc->module_);
    if (doc->host_->GlobalSetup() != PF_Err_NONE || doc->host_->ParamsSetup() != PF_Err_NONE) {
        if (error)
            *error = QStringLiteral("The effect module refused to start.");
        return nullptr;
    }
    doc->host_->UpdateParamsUI();
    doc->defaults_ = doc->host_->SaveProjectText();
    doc->drawbot_ = std::make_unique<headless::DrawbotHost>(*doc->host_, theme);
    doc->renderer_ = std::make_unique<headless::Renderer>(*doc->host_, *doc->module_);
    // Painting rewrites the stored mesh while frames render.
    doc->renderer_->SetCopyArbitraryValues(true);
    Document *d = doc.get();
    doc->renderer_->SetLayer([d](A_long time) { return d->LayerAt(time); });
    return doc;
}

Document::~Document()
{
    renderer_.reset();
    if (gpu_devices_ && gpu_set_up_)
        gpu_devices_->Setdown();
    gpu_devices_.reset();
    // Panels close while the drawing suites are still offered.
    if (host_)
        host_->Close();
    drawbot_.reset();
    host_.reset();
}

// ---- The layer ----

namespace {

// Frames of a sequence from its first number on, as long as files exist.
int CountFrames(const LayerFiles &files)
{
    int count = 0;
    std::error_code ec;
    while (count < 1000000000 - files.first &&
           std::filesystem::is_regular_file(files.pattern.Name(files.first + count), ec))
        ++count;
    return count;
}

}  // namespace

bool Document::OpenImage(const QString &path, QString *error)
{
    auto image = ReadLayerImage(path, error);
    if (!image)
        return false;
    LayerFiles files;
    files.path = path;
    SetLayerFiles(std::move(files), std::move(image));
    return true;
}

bool Document::OpenSequence(const QString &path, QString *error)
{
    LayerFiles files;
    if (!FindSequence(path, files, error))
        return false;
    auto image = ReadLayerImage(files.FileAt(0), error);
    if (!image)
        return false;
    const A_long count = files.count;
    SetLayerFiles(std::move(files), std::move(image));
    SetTimeBase(fps_, 0, count - 1);
    return true;
}

void Document::SetLayer(std::shared_ptr<const Image> image)
{
    SetLayerFiles(LayerFiles(), std::move(image));
}

void Document::SetLayerFiles(LayerFiles files, std::shared_ptr<const Image> image)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->options().width = image->width;
        host_->options().height = image->height;
        // The composition is the layer's size with the layer centred, so
        // composition and layer pixels coincide in both panels.
        headless::Scene &scene = host_->scene();
        scene.comp.width = image->width;
        scene.comp.height = image->height;
        scene.layer.source_width = image->width;
        scene.layer.source_height = image->height;
        scene.CentreLayer();
    }
    {
        std::lock_guard<std::mutex> guard(layer_lock_);
        files_ = std::move(files);
        frame_image_ = image;
        frame_number_ = files_.sequence ? files_.first : -1;
        layer_ = std::move(image);
    }
    emit layerChanged();
}

std::shared_ptr<const Image> Document::layer() const
{
    std::lock_guard<std::mutex> guard(layer_lock_);
    return layer_;
}

std::shared_ptr<const Image> Document::LayerAt(A_long frame) const
{
    QString file;
    int number;
    {
        std::lock_guard<std::mutex> guard(layer_lock_);
        if (!files_.sequence)
            return layer_;
        number = files_.first + std::clamp<A_long>(frame, 0, files_.count - 1);
        if (number == frame_number_)
            return frame_image_;
        file = files_.FileAt(frame);
    }
    // Read outside the lock; a frame that cannot be read shows the first.
    QString why;
    auto image = ReadLayerImage(file, &why);
    std::lock_guard<std::mutex> guard(layer_lock_);
    if (!image || image->width != layer_->width || image->height != layer_->height)
        return layer_;
    frame_image_ = image;
    frame_number_ = number;
    return image;
}

int Document::layer_width() const
{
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
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    mvtool::Scene scene;
    std::vector<std::vector<std::uint8_t>> meshes;
    try {
        scene = mvtool::ReadScene(path.toStdString());
        for (const auto &k : scene.keys)
            meshes.push_back(mvtool::ReadMeshFile(k.mesh));
    } catch (const std::exception &e) {
        return fail(QString::fromStdString(e.what()));
    }
    LayerFiles files;
    if (scene.sequence) {
        files.sequence = true;
        files.pattern = scene.pattern;
        files.first = scene.first;
        files.path = QString::fromStdString(scene.pattern.before) + QString(scene.pattern.width, QLatin1Char('#')) +
                     QString::fromStdString(scene.pattern.after);
        files.count = CountFrames(files);
        if (files.count == 0)
            return fail(QStringLiteral("%1: no such file").arg(files.FileAt(0)));
    } else {
        files.path = QString::fromStdString(scene.layer);
    }
    auto image = ReadLayerImage(files.FileAt(0), error);
    if (!image)
        return false;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        std::vector<PF_ArbitraryH> handles;
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            PF_ArbitraryH h = nullptr;
            if (host_->ArbUnflatten(meshes[i], h) != PF_Err_NONE || !h) {
                for (PF_ArbitraryH made : handles)
                    host_->ArbDispose(made);
                return fail(QStringLiteral("%1: the effect could not read the mesh")
                                .arg(QString::fromStdString(scene.keys[i].mesh)));
            }
            handles.push_back(h);
        }
        const A_u_long old_scale = host_->options().time_scale;
        host_->options().time_scale = static_cast<A_u_long>(scene.fps);
        std::string why;
        if (!host_->LoadProjectText(defaults_, &why)) {
            host_->options().time_scale = old_scale;
            for (PF_ArbitraryH made : handles)
                host_->ArbDispose(made);
            return fail(QString::fromStdString(why));
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            PF_ParamDef v = host_->params().at(kParamDistortionMesh).def;
            v.u.arb_d.value = handles[i];
            host_->SetValue(kParamDistortionMesh, v, true, scene.keys[i].frame);
        }
        scene.values.Apply(*host_);
        host_->undo().Clear();
        host_->UpdateParamsUI();
    }
    SetLayerFiles(std::move(files), std::move(image));
    SetTimeBase(static_cast<A_u_long>(scene.fps), 0, scene.keys.back().frame);
    emit controlsChanged();
    emit valuesChanged();
    emit historyChanged();
    return true;
}

bool Document::LoadProject(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: cannot open: %2").arg(path, file.errorString()));
    const std::string text = file.readAll().toStdString();
    headless::ProjectComposition comp;
    bool has_comp = false;
    std::string why;
    if (headless::IsProjectText(text) &&
        !headless::ReadComposition(text, path.toStdString(), comp, &why, &has_comp))
        return fail(QString::fromStdString(why));
    LayerFiles files;
    std::shared_ptr<const Image> image;
    if (has_comp) {
        files.path = QString::fromStdString(comp.layer);
        if (comp.sequence) {
            files.sequence = true;
            files.first = comp.first;
            const std::string bad = mvtool::ParseSequencePattern(comp.layer, files.pattern);
            if (!bad.empty())
                return fail(QStringLiteral("%1: the layer's sequence %2").arg(path, QString::fromStdString(bad)));
            files.count = std::max(1, CountFrames(files));
        }
        image = ReadLayerImage(files.FileAt(0), error);
        if (!image)
            return false;
    }
    bool ok;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        const A_u_long old_scale = host_->options().time_scale;
        if (has_comp)
            host_->options().time_scale = comp.fps;
        ok = host_->LoadProjectText(text, &why);
        if (ok) {
            host_->undo().Clear();
            host_->UpdateParamsUI();
        } else {
            host_->options().time_scale = old_scale;
        }
    }
    if (!ok)
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromStdString(why)));
    if (has_comp) {
        SetLayerFiles(std::move(files), std::move(image));
        SetTimeBase(comp.fps, comp.start, comp.end);
    }
    emit controlsChanged();
    emit valuesChanged();
    emit historyChanged();
    return true;
}

bool Document::SaveProject(const QString &path, QString *error)
{
    std::string text;
    try {
        std::lock_guard<std::mutex> guard(host_lock());
        text = host_->SaveProjectText();
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    if (!files_.path.isEmpty()) {
        headless::ProjectComposition comp;
        comp.layer = files_.path.toStdString();
        comp.sequence = files_.sequence;
        comp.first = files_.first;
        comp.fps = fps_;
        comp.start = start_;
        comp.end = end_;
        text = headless::AddComposition(text, comp, path.toStdString());
    }
    // Written beside the target and renamed, so a failed write keeps the old file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !out.commit()) {
        if (error)
            *error = QStringLiteral("%1: cannot write: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

// ---- Time ----

void Document::SetTimeBase(A_u_long fps, A_long start, A_long end)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->options().time_scale = fps;
    }
    fps_ = fps;
    start_ = start;
    end_ = std::max(start, end);
    const A_long t = std::clamp(time_, start_, end_);
    if (t != time_)
        SetTime(t);
    emit timeChanged();
}

void Document::SetFrameRange(A_long start, A_long end)
{
    SetTimeBase(fps_, std::max<A_long>(0, start), end);
}

std::vector<A_long> Document::KeyframeTimes(int index)
{
    std::vector<A_long> times;
    std::lock_guard<std::mutex> guard(host_lock());
    for (const auto &k : host_->params().at(static_cast<std::size_t>(index)).keys)
        times.push_back(k.time);
    return times;
}

bool Document::AddKeyframe(int index, QString *error)
{
    const PF_Err err = KeyframeStep(&headless::Host::AddKeyframeStep, index);
    if (err != PF_Err_NONE && error)
        *error = QStringLiteral("Cannot add a keyframe now (error %1).").arg(err);
    return err == PF_Err_NONE;
}

bool Document::RemoveKeyframe(int index, QString *error)
{
    const PF_Err err = KeyframeStep(&headless::Host::RemoveKeyframeStep, index);
    if (err != PF_Err_NONE && error)
        *error = QStringLiteral("No keyframe to remove at frame %1.").arg(time_);
    return err == PF_Err_NONE;
}

PF_Err Document::KeyframeStep(PF_Err (headless::Host::*step)(A_long, A_long), int index)
{
    PF_Err err;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        err = (host_.get()->*step)(index, time_);
    }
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
    spec.what_gpu = gpu_;
    headless::RenderOutcome outcome = renderer_->Render(spec);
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
    if (opencl_state_ == 0) {
        std::lock_guard<std::mutex> guard(host_lock());
        auto devices = std::make_unique<headless::GpuDevices>(*host_);
        std::string reason;
        if (devices->OpenOpenCL(&reason)) {
            gpu_devices_ = std::move(devices);
            opencl_state_ = 1;
        } else {
            opencl_state_ = -1;
            opencl_why_ = QString::fromStdString(reason);
        }
    }
    if (opencl_state_ < 0 && why)
        *why = opencl_why_;
    return opencl_state_ > 0;
}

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
        if (!gpu_set_up_) {
            std::lock_guard<std::mutex> guard(host_lock());
            PF_OutFlags2 flags2 = 0;
            if (gpu_devices_->Setup(&flags2) != PF_Err_NONE || !(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32)) {
                if (error)
                    *error = QStringLiteral("The effect declined the OpenCL device.");
                return false;
            }
            renderer_->SetGpuDevices(gpu_devices_.get());
            gpu_set_up_ = true;
        }
    }
    gpu_ = gpu;
    emit gpuChanged();
    emit valuesChanged();
    return true;
}

// ---- Parameters ----

int Document::ParamCount()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return static_cast<int>(host_->ParamCount());
}

PF_ParamDef Document::Param(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    PF_ParamDef def = p.def;
    if (def.param_type == PF_Param_ARBITRARY_DATA) {
        def.u.arb_d.value = nullptr;
        def.u.arb_d.dephault = nullptr;
        return def;
    }
    if (def.param_type != PF_Param_GROUP_START && def.param_type != PF_Param_GROUP_END &&
        def.param_type != PF_Param_NO_DATA) {
        PF_ParamDef value = host_->ValueAt(index, time_);
        def.u = value.u;
    }
    return def;
}

std::string Document::PopupChoices(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    return p.def.param_type == PF_Param_POPUP ? p.text : std::string();
}

std::string Document::Label(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    return p.def.param_type == PF_Param_CHECKBOX || p.def.param_type == PF_Param_BUTTON ? p.text : std::string();
}

bool Document::Enabled(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    return (host_->params().at(static_cast<std::size_t>(index)).def.ui_flags & PF_PUI_DISABLED) == 0;
}

std::string Document::PrintValue(int index)
{
    std::string text;
    std::lock_guard<std::mutex> guard(host_lock());
    if (host_->PrintValue(index, time_, text) != PF_Err_NONE)
        text.clear();
    return text;
}

void Document::Write(int index, const PF_ParamDef &value)
{
    bool supervised;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
        host_->SetValue(index, value, !p.keys.empty(), time_);
        supervised = (p.def.flags & PF_ParamFlag_SUPERVISE) != 0;
    }
    if (supervised)
        AfterUserChange(index);
    emit valuesChanged();
}

void Document::AfterUserChange(int index)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->UserChangedParam(index);
        host_->UpdateParamsUI();
    }
    emit controlsChanged();
}

void Document::SetPopup(int index, int value)
{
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
    AfterUserChange(index);
    emit valuesChanged();
}

namespace {

// The mask as the host's layer holds it, for the effect's mask suites.
headless::Mask HostMask(const Mask &m)
{
    headless::Mask out;
    out.id = m.id;
    out.inverted = m.inverted;
    headless::MaskOutline outline;
    outline.closed = m.closed;
    for (const MaskVertex &v : m.vertices)
        outline.vertices.push_back(AEGP_MaskVertex{v.point.x(), v.point.y(), v.in_tangent.x(), v.in_tangent.y(),
                                                   v.out_tangent.x(), v.out_tangent.y()});
    out.outline = outline;
    out.opacity = m.opacity;
    out.feather = AEGP_TwoDVal{m.feather, m.feather};
    out.expansion = m.expansion;
    return out;
}

}  // namespace

unsigned Document::AddMask(Mask mask)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        mask.id = host_->scene().AddMask(HostMask(mask));
    }
    mask.name = QStringLiteral("Mask %1").arg(masks_.size() + 1);
    masks_.push_back(std::move(mask));
    emit masksChanged();
    return masks_.back().id;
}

void Document::UpdateMask(const Mask &mask)
{
    for (Mask &m : masks_)
        if (m.id == mask.id) {
            m = mask;
            {
                std::lock_guard<std::mutex> guard(host_lock());
                for (headless::Mask &hm : host_->scene().layer.masks)
                    if (static_cast<unsigned>(hm.id) == mask.id)
                        hm = HostMask(mask);
            }
            emit masksChanged();
            emit valuesChanged();
            return;
        }
}

void Document::EffectChanged(bool values, bool refresh_ui)
{
    if (refresh_ui) {
        {
            std::lock_guard<std::mutex> guard(host_lock());
            host_->UpdateParamsUI();
        }
        emit controlsChanged();
    }
    if (values)
        emit valuesChanged();
    emit historyChanged();
}

bool Document::CanUndo()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return !host_->undo().steps().empty() && !host_->undo().GroupOpen();
}

bool Document::CanRedo()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return !host_->undo().redo_steps().empty() && !host_->undo().GroupOpen();
}

QString Document::UndoName()
{
    std::lock_guard<std::mutex> guard(host_lock());
    const auto &steps = host_->undo().steps();
    return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
}

QString Document::RedoName()
{
    std::lock_guard<std::mutex> guard(host_lock());
    const auto &steps = host_->undo().redo_steps();
    return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
}

bool Document::Undo() { return StepHistory(&headless::Host::Undo); }

bool Document::Redo() { return StepHistory(&headless::Host::Redo); }

bool Document::StepHistory(bool (headless::Host::*step)())
{
    bool done;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        done = (host_.get()->*step)();
        if (done)
            host_->UpdateParamsUI();
    }
    if (done) {
        emit controlsChanged();
        emit valuesChanged();
        emit historyChanged();
    }
    return done;
}

QString Document::AboutText()
{
    std::lock_guard<std::mutex> guard(host_lock());
    PF_OutData &out = host_->out_data();
    std::memset(out.return_msg, 0, sizeof out.return_msg);
    if (host_->Send(PF_Cmd_ABOUT) != PF_Err_NONE)
        return QString();
    return QString::fromUtf8(out.return_msg, static_cast<int>(strnlen(out.return_msg, sizeof out.return_msg)));
}

void Document::SetTime(A_long time)
{
    if (time == time_)
        return;
    time_ = time;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->SetTime(time);
    }
    emit timeChanged();
    emit valuesChanged();
}

}  // namespace studio
}  // namespace mv
