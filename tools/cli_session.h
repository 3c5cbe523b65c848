// The document session (headless/session) of one merivane command, with the
// checks of the files such a command reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document_session.h"
#include "effect_values.h"
#include "image_io.h"
#include "input_files.h"
#include "render.h"
#include "scene_file.h"

namespace mvtool {

// The session's files, values, scenes and images, by the names the commands use.
using mv::headless::ChoiceNumber;
using mv::headless::Compression;
using mv::headless::EffectValues;
using mv::headless::kAntialiasing;
using mv::headless::kEdges;
using mv::headless::kMaxFrameNumber;
using mv::headless::kMaxOffset;
using mv::headless::kMaxPercentage;
using mv::headless::kSampling;
using mv::headless::ParseSequencePattern;
using mv::headless::ReadFile;
using mv::headless::ReadImage;
using mv::headless::ReadImageDepth;
using mv::headless::ReadImageReduced;
using mv::headless::ReadMeshFile;
using mv::headless::ReadScene;
using mv::headless::SceneFile;
using mv::headless::SequencePath;
using mv::headless::SequencePattern;
using mv::headless::WriteImage;
using mv::headless::WriteOptions;

// An input that exists and is not a folder; the message names the file.
void RequireInputFile(const std::string &path);
// An output file that can be written where it is named: not a folder, in a
// folder that exists.
void RequireOutputFile(const std::string &path);
// The same, with an extension naming an image format we write.
void RequireOutputImage(const std::string &path);
// An output folder that exists or can be made.
void RequireOutputFolder(const std::string &path);

// A layer image the effect can render whole at 1/downsample (the effect
// renders at most this many pixels on a side and would crop a larger layer),
// and of at most `max_megapixels` million pixels at that resolution (larger
// images are read reduced, see LoadLayer), checked from its header before
// any pixel is decoded.
constexpr int kMaxLayerSide = 29992;
constexpr double kDefaultMaxMegapixels = 100.0;
void RequireLayerSize(const std::string &path, int downsample, double max_megapixels);

// The bits per channel of an image file, for the default depth.
mv::headless::PixelDepth FileDepth(const std::string &path);
// The layer image at 1/downsample of its size, as renders at that downsample
// take it: below 1/1 read a band of rows at a time and reduced as it is read
// (never held whole; Ctrl-C stops the read and throws CancelledError).
std::shared_ptr<const mv::headless::Image> LoadLayer(const std::string &path, mv::headless::PixelDepth depth,
                                                     int downsample = 1);
// The scale LoadLayer reads at for a downsample, as the renderer's layer
// takes it.
inline PF_RationalScale ReadScale(int downsample)
{
    return PF_RationalScale{1, static_cast<A_u_long>(downsample > 1 ? downsample : 1)};
}
// Writes the result: the whole of it, or exactly the layer's rectangle.
// Ctrl-C during the write removes the unfinished file and throws
// CancelledError.
void WriteResult(const std::string &path, const mv::headless::Image &result, A_long layer_w, A_long layer_h,
                 bool crop, bool half, bool quiet, const Compression &compression = Compression());

enum class Gpu { kNone, kOpenCL, kCuda };

// The command's document session: the module's start and the GPU device
// fail as UserError; the host is reached through With.
class Session {
public:
    explicit Session(A_u_long time_scale, Gpu gpu = Gpu::kNone);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The framework to offer each render (none: the CPU).
    PF_GPU_Framework what_gpu() const { return session_->render_gpu(); }

    template <class Fn>
    decltype(auto) With(Fn &&fn)
    {
        return session_->With(std::forward<Fn>(fn));
    }
    mv::headless::DocumentSession &document() { return *session_; }
    mv::headless::Renderer &renderer() { return session_->renderer(); }

    // The mesh as a project stores it: the effect unflattens the bytes.
    void SetMesh(const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time, const std::string &path)
    {
        session_->SetMesh(bytes, keyframe, time, path);
    }

private:
    void OpenGpu(Gpu gpu);

    std::unique_ptr<mv::headless::DocumentSession> session_;
};

void Render(mv::headless::Renderer &renderer, const mv::headless::RenderSpec &spec, mv::headless::Image &out,
            const std::string &what);

}  // namespace mvtool
