// The effect module loaded by the headless host for one merivane command,
// with the files such a command reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu_device.h"
#include "host.h"
#include "image_io.h"
#include "module.h"
#include "render.h"

namespace mvtool {

// An input that exists and is not a folder; the message names the file.
void RequireInputFile(const std::string &path);
// An output file that can be written where it is named: not a folder, in a
// folder that exists, with an extension naming a format we write.
void RequireOutputImage(const std::string &path);
// An output folder that exists or can be made.
void RequireOutputFolder(const std::string &path);

std::vector<std::uint8_t> ReadFile(const std::string &path);
// A file whose bytes are a stored distortion mesh (the header is checked).
std::vector<std::uint8_t> ReadMeshFile(const std::string &path);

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

class Session {
public:
    explicit Session(A_u_long time_scale, Gpu gpu = Gpu::kNone);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The framework to offer each render (none: the CPU).
    PF_GPU_Framework what_gpu() const;

    mv::headless::Host &host() { return *host_; }
    mv::headless::Renderer &renderer() { return *renderer_; }

    // The mesh as a project stores it: the effect unflattens the bytes.
    void SetMesh(const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time, const std::string &path);

private:
    void OpenGpu(Gpu gpu);

    std::unique_ptr<mv::headless::Module> module_;
    std::unique_ptr<mv::headless::Host> host_;
    std::unique_ptr<mv::headless::Renderer> renderer_;
    std::unique_ptr<mv::headless::GpuDevices> gpu_;
};

// What the effect's point parameter holds (16.16 fixed point), in pixels.
constexpr double kMaxOffset = 32768.0;
// Distortion Percentage's valid range.
constexpr double kMaxPercentage = 200.0;

// The render options a command sets on the effect.
struct EffectValues {
    double percentage = 100.0;
    double offset_x = 0.0, offset_y = 0.0;
    A_long edges = 1, antialiasing = 2, sampling = 1;

    void Apply(mv::headless::Host &host) const;
};

extern const std::vector<std::string> kEdges;
extern const std::vector<std::string> kAntialiasing;
extern const std::vector<std::string> kSampling;

void Render(mv::headless::Renderer &renderer, const mv::headless::RenderSpec &spec, mv::headless::Image &out,
            const std::string &what);

}  // namespace mvtool
