/*
 * Ties one loaded effect, its host, renderer, GPU devices and layer together. The opening methods
 * read and check their files before they touch the host, change the host's values under its lock,
 * and then replace the layer and the time range, so a failure leaves the old document in place.
 * Renders pull layer images through LayerAt, possibly on other threads; that state has its own
 * lock, layer_lock_. The frame rate, range and current time are kept here and passed on to the
 * host.
 */
#include "document_session.h"

#include <algorithm>

#include "input_files.h"
#include "param_index.h"
#include "project_composition.h"
#include "session_error.h"

namespace mv {
namespace headless {

std::unique_ptr<DocumentSession> DocumentSession::Open(const std::string &module_path, const SessionOptions &options,
                                                       std::string *error)
{
    std::unique_ptr<DocumentSession> s(new DocumentSession);
    std::string why;
    s->module_ = Module::Load(module_path, false, &why);
    if (!s->module_) {
        if (error)
            *error = "cannot load the effect module: " + why;
        return nullptr;
    }
    s->host_ = std::make_unique<Host>(*s->module_, options.host);
    if (s->host_->GlobalSetup() != PF_Err_NONE || s->host_->ParamsSetup() != PF_Err_NONE) {
        if (error)
            *error = "the effect module refused to start";
        return nullptr;
    }
    if (options.refresh_controls)
        s->host_->UpdateParamsUI();
    // Saved before a front end can set a value, since OpenScene loads this text to reset the
    // effect.
    s->defaults_ = s->host_->SaveProjectText();
    s->fps_ = options.host.time_scale;
    s->renderer_ = std::make_unique<Renderer>(*s->host_, *s->module_);
    // The callback keeps a plain pointer. The session lives on the heap and cannot be copied, so
    // its address holds while the unique_ptr moves, and Close destroys the renderer before the
    // session goes.
    DocumentSession *self = s.get();
    s->renderer_->SetLayer([self](A_long time) { return self->LayerAt(time); });
    return s;
}

// Also runs for a session that Open gave up on, where the host may not exist yet. The host is
// destroyed while the module it was built on is still loaded.
DocumentSession::~DocumentSession()
{
    Close();
    host_.reset();
}

void DocumentSession::Close()
{
    // The renderer goes first because it holds a plain pointer to gpu_ and references to the host.
    // The device is then set down while the host is still open, as gpu_ was built on it. The
    // checks make a second call, such as the destructor's after an explicit Close, skip what is
    // already gone.
    renderer_.reset();
    if (gpu_ && gpu_set_up_)
        gpu_->Setdown();
    gpu_set_up_ = false;
    gpu_.reset();
    if (host_)
        host_->Close();
}

// ---- The layer ----

bool DocumentSession::OpenImage(const std::string &path, std::string *error)
{
    auto image = ReadLayerImage(path, error);
    if (!image)
        return false;
    LayerFiles files;
    files.path = path;
    SetLayerFiles(std::move(files), std::move(image));
    return true;
}

bool DocumentSession::OpenSequence(LayerFiles files, std::string *error)
{
    auto image = ReadLayerImage(files.FileAt(0), error);
    if (!image)
        return false;
    const A_long count = files.count;
    SetLayerFiles(std::move(files), std::move(image));
    // The frame rate stays as it was. Composition frames count from 0 whatever number the files
    // start at: 100 files give frames 0 to 99.
    SetTimeBase(fps_, 0, count - 1);
    return true;
}

void DocumentSession::SetLayer(std::shared_ptr<const Image> image) { SetLayerFiles(LayerFiles(), std::move(image)); }

// Shared end of every layer change; `image` must not be null. The host's lock is released before
// layer_lock_ is taken, so the two are not held together here.
void DocumentSession::SetLayerFiles(LayerFiles files, std::shared_ptr<const Image> image)
{
    With([&image](Host &host) {
        host.options().width = image->width;
        host.options().height = image->height;
        // The composition is the layer's size with the layer centred, so
        // composition and layer pixels coincide in both panels.
        Scene &scene = host.scene();
        scene.comp.width = image->width;
        scene.comp.height = image->height;
        scene.layer.source_width = image->width;
        scene.layer.source_height = image->height;
        scene.CentreLayer();
    });
    std::lock_guard<std::mutex> guard(layer_lock_);
    files_ = std::move(files);
    frame_image_ = image;
    // The image passed in is the sequence's first file, so it also primes the cache that LayerAt
    // uses. -1 stands for no sequence frame.
    frame_number_ = files_.sequence ? files_.first : -1;
    layer_ = std::move(image);
}

std::shared_ptr<const Image> DocumentSession::layer() const
{
    std::lock_guard<std::mutex> guard(layer_lock_);
    return layer_;
}

std::shared_ptr<const Image> DocumentSession::LayerAt(A_long frame) const
{
    std::string file;
    int number;
    {
        std::lock_guard<std::mutex> guard(layer_lock_);
        if (!files_.sequence)
            return layer_;
        // Frames outside the sequence hold its nearest end: with first 101 and count 10, frame 25
        // clamps to 9 and gives file number 110.
        number = files_.first + std::clamp<A_long>(frame, 0, files_.count - 1);
        if (number == frame_number_)
            return frame_image_;
        file = files_.FileAt(frame);
    }
    // Read outside the lock; a frame that cannot be read shows the first.
    std::string why;
    // Reading under the lock would make every other thread that wants the layer wait for the disk.
    auto image = ReadLayerImage(file, &why);
    std::lock_guard<std::mutex> guard(layer_lock_);
    // The scene was sized for layer_, so a frame of other dimensions is replaced by it. The cache
    // is left alone in that case, and the next request tries the file again.
    if (!image || image->width != layer_->width || image->height != layer_->height)
        return layer_;
    frame_image_ = image;
    frame_number_ = number;
    return image;
}

// ---- Time ----

void DocumentSession::SetTimeBase(A_u_long fps, A_long start, A_long end)
{
    With([fps](Host &host) { host.options().time_scale = fps; });
    fps_ = fps;
    start_ = start;
    // An end before the start leaves a single frame: start 10 and end 5 give 10 to 10.
    end_ = std::max(start, end);
    // With a range of 0 to 59, a current time of 80 becomes 59. SetTime tells the host only when
    // the value really changes.
    SetTime(std::clamp(time_, start_, end_));
}

void DocumentSession::SetTime(A_long time)
{
    if (time == time_)
        return;
    time_ = time;
    With([time](Host &host) { host.SetTime(time); });
}

// ---- Scenes and projects ----

bool DocumentSession::OpenScene(const std::string &path, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    SceneFile scene;
    std::vector<std::vector<std::uint8_t>> meshes;
    // All mesh files are read before the host's lock is taken, so renders are not held up by the
    // disk and a bad file ends the call with nothing changed.
    try {
        scene = ReadScene(path);
        for (const auto &k : scene.keys)
            meshes.push_back(ReadMeshFile(k.mesh));
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    LayerFiles files;
    if (scene.sequence) {
        files.sequence = true;
        files.pattern = scene.pattern;
        files.first = scene.first;
        // Builds a display form of the pattern, with one # per digit: "shot_", width 4 and ".png"
        // give "shot_####.png". ProjectText later stores this path as the composition's layer.
        files.path = scene.pattern.before + std::string(static_cast<std::size_t>(scene.pattern.width), '#') +
                     scene.pattern.after;
        files.count = CountSequenceFrames(files);
        if (files.count == 0)
            return fail(files.FileAt(0) + ": no such file");
    } else {
        files.path = scene.layer;
    }
    auto image = ReadLayerImage(files.FileAt(0), error);
    if (!image)
        return false;
    const bool set = With([&](Host &host) {
        // Every mesh is turned into a handle before any value changes. If one is refused, those
        // already made are disposed of and the host's values are still untouched.
        std::vector<PF_ArbitraryH> handles;
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            PF_ArbitraryH h = nullptr;
            if (host.ArbUnflatten(meshes[i], h) != PF_Err_NONE || !h) {
                for (PF_ArbitraryH made : handles)
                    host.ArbDispose(made);
                return fail(scene.keys[i].mesh + ": the effect could not read the mesh");
            }
            handles.push_back(h);
        }
        const A_u_long old_scale = host.options().time_scale;
        host.options().time_scale = static_cast<A_u_long>(scene.fps);
        std::string why;
        // Resets all values to the defaults. It must come before the mesh keyframes and scene
        // values below, which it would otherwise overwrite.
        if (!host.LoadProjectText(defaults_, &why)) {
            host.options().time_scale = old_scale;
            for (PF_ArbitraryH made : handles)
                host.ArbDispose(made);
            return fail(why);
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // Starts from a copy of the parameter's current definition so that only the mesh
            // handle differs.
            PF_ParamDef v = host.params().at(kParamDistortionMesh).def;
            v.u.arb_d.value = handles[i];
            host.SetValue(kParamDistortionMesh, v, true, scene.keys[i].frame);
        }
        scene.values.Apply(host);
        // Undo steps recorded for the previous document would not fit the values just loaded.
        host.undo().Clear();
        host.UpdateParamsUI();
        return true;
    });
    if (!set)
        return false;
    SetLayerFiles(std::move(files), std::move(image));
    // Relies on at least one keyframe, with the latest at the back.
    SetTimeBase(static_cast<A_u_long>(scene.fps), 0, scene.keys.back().frame);
    return true;
}

bool DocumentSession::LoadProjectText(const std::string &text, const std::string &path, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    ProjectComposition comp;
    bool has_comp = false;
    std::string why;
    // Text that is not in the project format skips the composition and goes straight to the host,
    // which decides whether to accept it.
    if (IsProjectText(text) && !ReadComposition(text, path, comp, &why, &has_comp))
        return fail(why);
    LayerFiles files;
    std::shared_ptr<const Image> image;
    if (has_comp) {
        files.path = comp.layer;
        if (comp.sequence) {
            files.sequence = true;
            files.first = comp.first;
            const std::string bad = ParseSequencePattern(comp.layer, files.pattern);
            if (!bad.empty())
                return fail(path + ": the layer's sequence " + bad);
            // LayerAt clamps to count - 1, so the count must be at least 1. When no file is found,
            // the read of FileAt(0) below fails and supplies the error.
            files.count = std::max(1, CountSequenceFrames(files));
        }
        image = ReadLayerImage(files.FileAt(0), error);
        if (!image)
            return false;
    }
    const bool ok = With([&](Host &host) {
        const A_u_long old_scale = host.options().time_scale;
        if (has_comp)
            host.options().time_scale = comp.fps;
        if (!host.LoadProjectText(text, &why)) {
            // The frame rate was changed before loading, so a refused text has to put it back.
            host.options().time_scale = old_scale;
            return false;
        }
        host.undo().Clear();
        host.UpdateParamsUI();
        return true;
    });
    if (!ok)
        return fail(path + ": " + why);
    if (has_comp) {
        SetLayerFiles(std::move(files), std::move(image));
        SetTimeBase(comp.fps, comp.start, comp.end);
    }
    return true;
}

bool DocumentSession::ProjectText(const std::string &path, std::string &text, std::string *error)
{
    try {
        text = With([](Host &host) { return host.SaveProjectText(); });
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
    // A layer set from memory has an empty path and nothing a project could refer to, so the text
    // then holds the values alone.
    if (!files_.path.empty()) {
        ProjectComposition comp;
        comp.layer = files_.path;
        comp.sequence = files_.sequence;
        comp.first = files_.first;
        comp.fps = fps_;
        comp.start = start_;
        comp.end = end_;
        text = AddComposition(text, comp, path);
    }
    return true;
}

// ---- Effect values and mesh keyframes ----

void DocumentSession::ApplyValues(const EffectValues &values)
{
    With([&values](Host &host) { values.Apply(host); });
}

void DocumentSession::SetMesh(const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time,
                              const std::string &path)
{
    With([&](Host &host) {
        PF_ArbitraryH h = nullptr;
        if (host.ArbUnflatten(bytes, h) != PF_Err_NONE || !h)
            throw SessionError(path + ": the effect could not read the mesh");
        PF_ParamDef v = host.params().at(kParamDistortionMesh).def;
        v.u.arb_d.value = h;
        host.SetValue(kParamDistortionMesh, v, keyframe, time);
    });
}

// Unlike LoadProjectText, this leaves the layer, frame rate, frame range and undo history as they
// are, and ignores any composition in the text.
void DocumentSession::LoadProjectValues(const std::string &text, const std::string &path)
{
    std::string why;
    if (!With([&](Host &host) { return host.LoadProjectText(text, &why); }))
        throw SessionError(path + ": " + why);
}

// ---- GPU devices ----

bool DocumentSession::OpenCLAvailable(std::string *why)
{
    // Both outcomes are remembered, so later calls reuse the device or repeat the stored reason.
    // gpu_ is assigned only on success, and a failed try leaves it alone.
    if (opencl_state_ == 0) {
        With([this](Host &host) {
            auto devices = std::make_unique<GpuDevices>(host);
            std::string reason;
            if (devices->OpenOpenCL(&reason)) {
                gpu_ = std::move(devices);
                opencl_state_ = 1;
            } else {
                opencl_state_ = -1;
                opencl_why_ = reason;
            }
        });
    }
    if (opencl_state_ < 0 && why)
        *why = opencl_why_;
    return opencl_state_ > 0;
}

bool DocumentSession::OpenCuda(const std::string &driver_dir, std::string *why)
{
    return With([&](Host &host) {
        gpu_ = std::make_unique<GpuDevices>(host);
        return gpu_->OpenCuda(driver_dir, why);
    });
}

bool DocumentSession::SetUpGpu()
{
    if (gpu_set_up_)
        return true;
    if (!gpu_)
        return false;
    const bool taken = With([this](Host &) {
        PF_OutFlags2 flags2 = 0;
        return gpu_->Setup(&flags2) == PF_Err_NONE && (flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    });
    if (!taken)
        return false;
    // The renderer gets the devices only after the effect has accepted them. Setting gpu_set_up_
    // also tells Close that a Setdown is owed.
    renderer_->SetGpuDevices(gpu_.get());
    gpu_set_up_ = true;
    return true;
}

// ---- Rendering ----

RenderOutcome DocumentSession::Render(RenderSpec spec)
{
    // Overrides whatever framework the caller put in the spec, which is a copy.
    spec.what_gpu = render_gpu_;
    return renderer_->Render(spec);
}

}  // namespace headless
}  // namespace mv
