// One document of the effect, as every front end holds it: the module loaded
// in the headless host, its renderer and GPU devices, the layer (an image in
// memory, one file or a numbered sequence), the composition's frame rate,
// frames and current time, scenes and projects, effect values and mesh
// keyframes. The command line and the studio both work through it.
//
// The host is reached only through With, which holds the host's lock, so
// frames may render on other threads while a front end edits.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "effect_values.h"
#include "gpu_device.h"
#include "host.h"
#include "image.h"
#include "layer_files.h"
#include "module.h"
#include "render.h"

namespace mv {
namespace headless {

struct SessionOptions {
    HostOptions host;
    // After setup the host sends PF_Cmd_UPDATE_PARAMS_UI, as an interactive
    // host does before it shows the controls.
    bool refresh_controls = false;
};

class DocumentSession {
public:
    // Loads the module, starts a host and runs global and parameter setup;
    // null with `error` saying why on failure.
    static std::unique_ptr<DocumentSession> Open(const std::string &module_path, const SessionOptions &options,
                                                 std::string *error);
    ~DocumentSession();
    DocumentSession(const DocumentSession &) = delete;
    DocumentSession &operator=(const DocumentSession &) = delete;

    // Calls fn(host) with the host's lock held (Host::With).
    template <class Fn>
    decltype(auto) With(Fn &&fn)
    {
        return host_->With(std::forward<Fn>(fn));
    }
    // Renders take the host's lock themselves. A front end may replace the
    // layer source (SetLayer) to read frames its own way.
    Renderer &renderer() { return *renderer_; }

    // Stops renders, sets the GPU device down and closes the host's panels
    // and values; the destructor does it too. Afterwards only destruction.
    void Close();

    // ---- The layer ----
    // Reads an image at its own bit depth; the current layer stays on failure.
    bool OpenImage(const std::string &path, std::string *error);
    // A numbered sequence whose first file is read now; the composition's
    // frames become the sequence's.
    bool OpenSequence(LayerFiles files, std::string *error);
    // Replaces the layer with an image held in memory (no file).
    void SetLayer(std::shared_ptr<const Image> image);
    // The layer's image at the current time, and at a frame (a sequence's
    // file there, read once and kept until another frame is asked for).
    std::shared_ptr<const Image> layer() const;
    std::shared_ptr<const Image> LayerAt(A_long frame) const;
    // Read on the thread that changes the layer.
    const LayerFiles &layer_files() const { return files_; }

    // ---- The composition's time: frames at fps, time in frames ----
    A_u_long fps() const { return fps_; }
    A_long start_frame() const { return start_; }
    A_long end_frame() const { return end_; }
    A_long time() const { return time_; }
    // The current time is kept inside the new range.
    void SetTimeBase(A_u_long fps, A_long start, A_long end);
    void SetTime(A_long time);

    // ---- Scenes and projects ----
    // A scene file (layer, fps, effect values, mesh keyframes): every value
    // is reset to the effect's default first and the frames run from 0 to
    // the last keyframe. Nothing changes on failure.
    bool OpenScene(const std::string &path, std::string *error);
    // A project of the headless host's format with its composition (layer,
    // fps, frames); a project without one sets the values only. `path` is
    // the file the text was read from (its layer is relative to it).
    // Nothing changes on failure, such as a missing layer image, which is named.
    bool LoadProjectText(const std::string &text, const std::string &path, std::string *error);
    // The text a project saved at `path` holds: values, keyframes and the
    // composition of a layer read from files.
    bool ProjectText(const std::string &path, std::string &text, std::string *error);

    // ---- Effect values and mesh keyframes ----
    void ApplyValues(const EffectValues &values);
    // The mesh as a project stores it (the effect unflattens the bytes), as
    // the static value or a keyframe at `time`; SessionError naming `path`
    // when the effect cannot read it.
    void SetMesh(const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time, const std::string &path);
    // Every value and keyframe of a project's text; SessionError naming
    // `path` when the text is refused.
    void LoadProjectValues(const std::string &text, const std::string &path);

    // ---- GPU devices ----
    // Whether an OpenCL device can be had; `why` says why not. Asked once.
    bool OpenCLAvailable(std::string *why);
    // A CUDA device on the driver found in `driver_dir`.
    bool OpenCuda(const std::string &driver_dir, std::string *why);
    // Sets the open device up with the effect (once); false when the effect
    // declines it or gives no 32-bit float GPU render.
    bool SetUpGpu();
    // The framework each render is offered (none: the CPU).
    void SetRenderGpu(PF_GPU_Framework gpu) { render_gpu_ = gpu; }
    PF_GPU_Framework render_gpu() const { return render_gpu_; }

    // ---- Rendering ----
    // A render offered the chosen framework.
    RenderOutcome Render(RenderSpec spec);

private:
    DocumentSession() = default;
    void SetLayerFiles(LayerFiles files, std::shared_ptr<const Image> first);

    std::unique_ptr<Module> module_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<GpuDevices> gpu_;
    int opencl_state_ = 0;  // 0 not asked, 1 available, -1 not
    std::string opencl_why_;
    bool gpu_set_up_ = false;
    PF_GPU_Framework render_gpu_ = PF_GPU_Framework_NONE;
    // Every value at the effect's default, for opening scenes.
    std::string defaults_;
    // Read by render threads through the renderer's layer source.
    mutable std::mutex layer_lock_;
    std::shared_ptr<const Image> layer_;
    LayerFiles files_;
    // A sequence's last frame read, by number.
    mutable std::shared_ptr<const Image> frame_image_;
    mutable int frame_number_ = -1;
    A_u_long fps_ = 30;
    A_long start_ = 0, end_ = 59;
    A_long time_ = 0;
};

}  // namespace headless
}  // namespace mv
