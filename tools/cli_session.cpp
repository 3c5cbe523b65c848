#include "cli_session.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_args.h"
#include "image_io.h"
#include "interrupt.h"
#include "mesh_format.h"
#include "param_values.h"
#include "param_index.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::GpuDevices;
using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Image;
using mv::headless::Module;
using mv::headless::Renderer;

void RequireInputFile(const std::string &path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        throw UserError(path + ": no such file");
    if (st.type() == fs::file_type::directory)
        throw UserError(path + ": is a folder, not a file");
}

void RequireOutputImage(const std::string &path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw UserError(path + ": is a folder; name the image file to write");
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw UserError(path + ": cannot write: the folder " + folder.string() + " does not exist");
    if (!OIIO::ImageOutput::create(path))
        throw UserError(path + ": cannot write: unsupported image format");
}

void RequireOutputFolder(const std::string &path)
{
    std::error_code ec;
    fs::path p = path;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec))
        throw UserError(path + ": exists and is not a folder");
    // The nearest part of the path that exists must be a folder to make the rest in.
    while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    if (!p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec))
        throw UserError(path + ": cannot create the folder: " + p.string() + " is not a folder");
}

std::vector<std::uint8_t> ReadFile(const std::string &path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw UserError(path + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UserError(path + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &e) {
        throw UserError(path + ": cannot read: " + e.what());
    }
    if (in.bad())
        throw UserError(path + ": cannot read");
    return bytes;
}

std::vector<std::uint8_t> ReadMeshFile(const std::string &path)
{
    std::vector<std::uint8_t> bytes = ReadFile(path);
    mv::MeshInfo info;
    std::string error;
    if (!mv::ReadMeshHeader(bytes.data(), bytes.size(), info, &error))
        throw UserError(path + ": not a readable distortion mesh: " + error);
    return bytes;
}

void RequireLayerSize(const std::string &path, int downsample, double max_megapixels)
{
    RequireInputFile(path);
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        std::string error = OIIO::geterror();
        throw UserError(path + ": cannot read the image" + (error.empty() ? "" : ": " + error));
    }
    const std::int64_t w = in->spec().width, h = in->spec().height, n = downsample;
    const std::int64_t held_w = (w + n - 1) / n, held_h = (h + n - 1) / n;
    if (static_cast<double>(held_w) * static_cast<double>(held_h) > max_megapixels * 1e6) {
        char budget[32];
        std::snprintf(budget, sizeof budget, "%g", max_megapixels);
        throw UserError(path + ": " + std::to_string(w) + " x " + std::to_string(h) + " px" +
                        (n == 1 ? "" : " (" + std::to_string(held_w) + " x " + std::to_string(held_h) +
                                           " at --downsample " + std::to_string(n) + ")") +
                        " is past the budget of " + budget +
                        " million pixels; --max-megapixels raises it, a larger --downsample reads less");
    }
    if ((w + n - 1) / n > kMaxLayerSide || (h + n - 1) / n > kMaxLayerSide) {
        std::int64_t need = n;
        while ((w + need - 1) / need > kMaxLayerSide || (h + need - 1) / need > kMaxLayerSide)
            ++need;
        throw UserError(path + ": " + std::to_string(w) + " x " + std::to_string(h) + " px is larger than the " +
                        std::to_string(kMaxLayerSide) + " px on a side the effect renders whole" +
                        (n == 1 ? "" : " at --downsample " + std::to_string(n)) + "; use --downsample " +
                        std::to_string(need) + " or more");
    }
}

mv::headless::PixelDepth FileDepth(const std::string &path)
{
    RequireInputFile(path);
    mv::headless::PixelDepth depth = mv::headless::Depth8;
    std::string error;
    if (!ReadImageDepth(path, depth, error))
        throw UserError(path + ": cannot read the image: " + error);
    return depth;
}

std::shared_ptr<const Image> LoadLayer(const std::string &path, mv::headless::PixelDepth depth, int downsample)
{
    RequireInputFile(path);
    auto image = std::make_shared<Image>();
    std::string error;
    const bool read = downsample > 1 ? ReadImageReduced(path, depth, downsample, *image, error, Interrupted)
                                     : ReadImage(path, depth, *image, error);
    if (!read) {
        if (Interrupted())
            throw CancelledError(path + " was not read");
        throw UserError(path + ": cannot read the image: " + error);
    }
    return image;
}

void WriteResult(const std::string &path, const Image &result, A_long layer_w, A_long layer_h, bool crop, bool half,
                 bool quiet, const Compression &compression)
{
    WriteOptions options;
    options.exr_half = half;
    options.compression = compression;
    options.cancelled = Interrupted;
    const Image *written = &result;
    Image cropped;
    if (crop) {
        cropped.Allocate(layer_w, layer_h, result.depth, 0);
        const A_long px = result.PixelSize();
        for (A_long y = 0; y < layer_h; ++y) {
            const A_long sy = y - result.origin_y;
            if (sy < 0 || sy >= result.height)
                continue;
            const A_long x0 = std::max<A_long>(0, result.origin_x), x1 = std::min(layer_w, result.origin_x + result.width);
            if (x1 <= x0)
                continue;
            std::memcpy(cropped.Row(y) + static_cast<std::size_t>(x0) * px,
                        result.Row(sy) + static_cast<std::size_t>(x0 - result.origin_x) * px,
                        static_cast<std::size_t>(x1 - x0) * px);
        }
        written = &cropped;
    } else {
        options.origin_x = result.origin_x;
        options.origin_y = result.origin_y;
    }
    std::string error;
    if (!WriteImage(path, *written, options, error)) {
        if (Interrupted())
            throw CancelledError(path + " was not written");
        throw UserError(path + ": cannot write: " + error);
    }
    if (quiet)
        return;
    std::printf("wrote %s (%d x %d)", path.c_str(), written->width, written->height);
    if (!crop && (result.origin_x != 0 || result.origin_y != 0))
        std::printf(", offset %d,%d from the layer's top-left", result.origin_x, result.origin_y);
    std::printf("\n");
}

// ---- The effect in the headless host ----

#ifndef MV_CUDA_DOUBLE_DIR
#define MV_CUDA_DOUBLE_DIR ""
#endif

Session::Session(A_u_long time_scale, Gpu gpu)
{
    std::string error;
    module_ = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
    if (!module_)
        throw UserError("cannot load the effect module: " + error);
    HostOptions options;
    options.time_scale = time_scale;
    host_ = std::make_unique<Host>(*module_, options);
    if (host_->GlobalSetup() != PF_Err_NONE || host_->ParamsSetup() != PF_Err_NONE)
        throw UserError("the effect module refused to start");
    renderer_ = std::make_unique<Renderer>(*host_, *module_);
    if (gpu != Gpu::kNone)
        OpenGpu(gpu);
}

Session::~Session()
{
    renderer_.reset();
    if (gpu_ && gpu_->is_open())
        gpu_->Setdown();
    gpu_.reset();
    if (host_)
        host_->Close();
}

PF_GPU_Framework Session::what_gpu() const
{
    return gpu_ ? gpu_->framework() : PF_GPU_Framework_NONE;
}

void Session::SetMesh(const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time, const std::string &path)
{
    PF_ArbitraryH h = nullptr;
    if (host_->ArbUnflatten(bytes, h) != PF_Err_NONE || !h)
        throw UserError(path + ": the effect could not read the mesh");
    PF_ParamDef v = host_->params().at(mv::kParamDistortionMesh).def;
    v.u.arb_d.value = h;
    host_->SetValue(mv::kParamDistortionMesh, v, keyframe, time);
}

void Session::OpenGpu(Gpu gpu)
{
    gpu_ = std::make_unique<GpuDevices>(*host_);
    std::string error;
    if (gpu == Gpu::kCuda) {
        if (!*MV_CUDA_DOUBLE_DIR)
            throw UserError("--gpu cuda: this build has no CUDA driver test double");
        if (!gpu_->OpenCuda(MV_CUDA_DOUBLE_DIR, &error))
            throw UserError("--gpu cuda: " + error);
    } else if (!gpu_->OpenOpenCL(&error)) {
        throw UserError("--gpu opencl: " + error);
    }
    PF_OutFlags2 flags2 = 0;
    if (gpu_->Setup(&flags2) != PF_Err_NONE || !(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32))
        throw UserError("the effect declined the GPU device (Merivane.log in the temporary directory says why)");
    renderer_->SetGpuDevices(gpu_.get());
}

void EffectValues::Apply(Host &host) const
{
    mv::headless::SetFloatValue(host, mv::kParamDistortionPercentage, percentage);
    mv::headless::SetPointValue(host, mv::kParamMeshOffset, offset_x, offset_y);
    mv::headless::SetPopupValue(host, mv::kParamEdges, edges);
    mv::headless::SetPopupValue(host, mv::kParamAntialiasing, antialiasing);
    mv::headless::SetPopupValue(host, mv::kParamSampling, sampling);
}

const std::vector<std::string> kEdges{"transparent", "repeat"};
const std::vector<std::string> kAntialiasing{"off", "normal", "high"};
const std::vector<std::string> kSampling{"bicubic", "bilinear"};

void Render(Renderer &renderer, const mv::headless::RenderSpec &spec, Image &out, const std::string &what)
{
    mv::headless::RenderOutcome outcome = renderer.Render(spec);
    if (outcome.err() != PF_Err_NONE)
        throw UserError(what + ": the effect failed with error " + std::to_string(outcome.err()));
    if (spec.what_gpu != PF_GPU_Framework_NONE && !outcome.sent_gpu)
        std::fprintf(stderr, "merivane: %s: the effect did not take the GPU; rendered on the CPU\n", what.c_str());
    out = std::move(outcome.output);
}

}  // namespace mvtool
