/*
 * Checks the paths and images a command names, moves pixels between files and memory, and runs the
 * effect in a headless document session. The Require functions decode no pixels, so a bad argument
 * can stop a command early. Failures leave as exceptions: UserError for a bad path, image or
 * device, CancelledError when a failed read or write coincides with an interrupt. Session opens
 * the effect module first and the GPU second, and Render moves a finished image out of the
 * renderer's outcome.
 */
#include "cli_session.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_args.h"
#include "image_io.h"
#include "interrupt.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;
using mv::headless::Renderer;

// With the error_code form an unreadable status does not throw: only a missing path or a folder is
// refused here, and a denied permission surfaces when the file is opened.
void RequireInputFile(const std::string &path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        throw UserError(path + ": no such file");
    if (st.type() == fs::file_type::directory)
        throw UserError(path + ": is a folder, not a file");
}

void RequireOutputFile(const std::string &path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw UserError(path + ": is a folder; name the file to write");
    // A bare name such as out.png has an empty parent path, meaning the current folder; without
    // the empty test it would be refused, since an empty path is no directory.
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw UserError(path + ": cannot write: the folder " + folder.string() + " does not exist");
}

void RequireOutputImage(const std::string &path)
{
    RequireOutputFile(path);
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
    // For a/b/c with only a present, the walk ends at a, which must be a folder. A relative path
    // with no part present ends on its missing first name and passes, to be made under the current
    // folder.
    if (!p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec))
        throw UserError(path + ": cannot create the folder: " + p.string() + " is not a folder");
}

void RequireLayerSize(const std::string &path, int downsample, double max_megapixels)
{
    RequireInputFile(path);
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        std::string error = OIIO::geterror();
        throw UserError(path + ": cannot read the image" + (error.empty() ? "" : ": " + error));
    }
    // Sizes round up, so 1001 px at downsample 2 is held as 501. The divisor must be at least 1,
    // and 64-bit values keep the sums from overflowing.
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
    // A long strip can meet the pixel budget and still fail here: 40000 x 100 is only 4 million
    // pixels. The search starts at n, already known to be too small, and for 40000 stops at 2,
    // giving 20000.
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
        // Asked first, because a cancelled read also comes back as a failure and would otherwise
        // be reported as an unreadable image, with exit 1 instead of 130.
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
            // The origin places the result's top-left pixel in layer coordinates, so subtracting
            // it turns a layer row into a result row. Rows outside the result stay as Allocate
            // left them.
            const A_long sy = y - result.origin_y;
            if (sy < 0 || sy >= result.height)
                continue;
            // The overlap in layer columns. With origin_x -10, a result 120 wide and a layer 100
            // wide, x0 is 0 and x1 is min(100, 110) = 100, so 100 pixels are copied, starting at
            // result column 10.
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
    mv::headless::SessionOptions options;
    options.host.time_scale = time_scale;
    std::string error;
    session_ = mv::headless::DocumentSession::Open(mv::headless::ModulePath(MV_MODULE_PATH), options, &error);
    if (!session_)
        throw UserError(error);
    if (gpu != Gpu::kNone)
        OpenGpu(gpu);
}

// The order matters: the framework is opened, the effect sets up on it, and only then is it
// offered to renders. Whatever is not kCuda is taken as OpenCL, so kNone must not be passed.
void Session::OpenGpu(Gpu gpu)
{
    std::string error;
    if (gpu == Gpu::kCuda) {
        if (!*MV_CUDA_DOUBLE_DIR)
            throw UserError("--gpu cuda: this build has no CUDA driver test double");
        if (!session_->OpenCuda(MV_CUDA_DOUBLE_DIR, &error))
            throw UserError("--gpu cuda: " + error);
    } else if (!session_->OpenCLAvailable(&error)) {
        throw UserError("--gpu opencl: " + error);
    }
    if (!session_->SetUpGpu())
        throw UserError("the effect declined the GPU device (Merivane.log in the temporary directory says why)");
    session_->SetRenderGpu(gpu == Gpu::kCuda ? PF_GPU_Framework_CUDA : PF_GPU_Framework_OPENCL);
}

// Assigns out only after success, so a throw leaves the caller's image as it was. A render that
// fell back to the CPU gives a warning on stderr, not a failure.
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
