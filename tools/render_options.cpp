/*
 * Turns the shared render options into checked values, with a default for those not given and a
 * UsageError for those out of range. They build on one another: DepthFor needs the result of
 * GpuOf, and CompressionFor needs an extension without its dot, which for frames may itself follow
 * from the depth.
 */
#include "render_options.h"

#include <algorithm>
#include <thread>

namespace mvtool {

mv::PixelDepth DepthOf(const std::string &text)
{
    if (text == "8")
        return mv::Depth8;
    if (text == "16")
        return mv::Depth16;
    if (text == "32")
        return mv::Depth32f;
    throw UsageError("--depth must be 8, 16 or 32, not '" + text + "'");
}

Gpu GpuOf(const Args &a)
{
    if (!a.Has("--gpu"))
        return Gpu::kNone;
    // Choice counts from 1 in the order of the list, so opencl is 1 and cuda 2; none, at 3, falls
    // to the default.
    switch (Choice(a.Get("--gpu"), "--gpu", {"opencl", "cuda", "none"})) {
    case 1: return Gpu::kOpenCL;
    case 2: return Gpu::kCuda;
    default: return Gpu::kNone;
    }
}

int Downsample(const Args &a)
{
    const int n = a.Has("--downsample") ? ParseInt(a.Get("--downsample"), "--downsample") : 1;
    if (n < 1 || n > 64)
        throw UsageError("--downsample must be 1 to 64");
    return n;
}

double MaxMegapixels(const Args &a)
{
    if (!a.Has("--max-megapixels"))
        return kDefaultMaxMegapixels;
    const double m = ParseNumber(a.Get("--max-megapixels"), "--max-megapixels");
    // Negated as a whole so that NaN is refused too.
    if (!(m > 0.0 && m <= 1e6))
        throw UsageError("--max-megapixels must be more than 0 and at most 1000000");
    return m;
}

mv::PixelDepth DepthFor(const Args &a, Gpu gpu, const std::string &probe)
{
    if (gpu == Gpu::kNone)
        return a.Has("--depth") ? DepthOf(a.Get("--depth")) : FileDepth(probe);
    // An explicit --depth 32 is accepted with a GPU; 8 or 16 is an error instead of being silently
    // raised.
    if (a.Has("--depth") && DepthOf(a.Get("--depth")) != mv::Depth32f)
        throw UsageError("--gpu renders at 32 bits per channel (--depth 32)");
    return mv::Depth32f;
}

const char kDefaultExrCodec[] = "piz";

Compression CompressionFor(const Args &a, const std::string &ext)
{
    Compression c;
    const bool given = a.Has("--compression");
    const std::string text = a.Get("--compression");
    if (ext == "png") {
        c.png_level = kDefaultPngLevel;
        if (given) {
            // Exactly one digit is allowed, so 10 and -1 are refused along with an empty value.
            if (text.size() != 1 || text[0] < '0' || text[0] > '9')
                throw UsageError("--compression for PNG must be a level from 0 to 9, not '" + text + "'");
            c.png_level = text[0] - '0';
        }
    } else if (ext == "exr") {
        static const std::vector<std::string> kCodecs{"none", "rle", "zips", "zip", "piz"};
        // Choice counts from 1 and the vector from 0: zips is choice 3 and so entry 2.
        c.exr_codec = given ? kCodecs[static_cast<std::size_t>(Choice(text, "--compression for OpenEXR", kCodecs) - 1)]
                            : kDefaultExrCodec;
    } else if (given) {
        // For other extensions only an explicit --compression is an error; without it the default
        // Compression is returned.
        throw UsageError("--compression applies to PNG and OpenEXR files, not ." + ext);
    }
    return c;
}

int Encoders(const Args &a)
{
    // hardware_concurrency may return 0 when the count is unknown, which the clamp raises to 2; 16
    // processors give 8.
    if (!a.Has("--encoders"))
        return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, kMaxDefaultEncoders);
    const int n = ParseInt(a.Get("--encoders"), "--encoders");
    if (n < 0 || n > 64)
        throw UsageError("--encoders must be 0 to 64");
    return n;
}

}  // namespace mvtool
