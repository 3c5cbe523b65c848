/*
 * Renders one image through the effect with a stored mesh and writes the result. RenderImage turns
 * the options into effect values, checks the paths and formats, and only then loads the layer and
 * opens a session. The session receives mesh, values and layer before the single render. Bad
 * options and files are reported by exceptions, and an interrupt seen after the render stops the
 * result from being written.
 */
#include "render_image.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_session.h"
#include "require_not_input.h"
#include "interrupt.h"
#include "render_options.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;
using mv::headless::RenderSpec;

namespace {

// The comparison is negated so that NaN, which fails every comparison, is refused too. The limit
// itself is excluded on both sides.
double CheckedOffset(double v, const std::string &what)
{
    if (!(std::fabs(v) < kMaxOffset))
        throw UsageError(what + " must lie between -32768 and 32768 pixels");
    return v;
}

// Both ends are allowed here, unlike the offset's limits; NaN fails the negated test and is
// refused.
double CheckedPercentage(double v, const std::string &what)
{
    if (!(v >= 0.0 && v <= kMaxPercentage))
        throw UsageError(what + " must be 0 to 200, the range of Distortion Percentage");
    return v;
}

}  // namespace

int RenderImage(const Args &a)
{
    for (const char *required : {"--image", "--mesh", "-o"})
        if (!a.Has(required))
            throw UsageError(std::string("render needs ") + required);
    if (!a.positional.empty())
        throw UsageError("render --image takes no scene file");
    // Taken quietly they would leave the user waiting for frames, a sheet or
    // a format that never come.
    for (const char *scene_only : {"--frames", "--ext", "--contact-sheet", "--encoders"})
        if (a.Has(scene_only))
            throw UsageError(std::string(scene_only) + " belongs to a scene render; a single image goes to -o");
    if (a.flags.count("--skip-existing") != 0)
        throw UsageError("--skip-existing belongs to a scene render; a single image goes to -o");
    const std::string in_path = a.Get("--image"), mesh_path = a.Get("--mesh"), out_path = a.Get("-o");
    EffectValues values;
    if (a.Has("--percentage"))
        values.percentage = CheckedPercentage(ParseNumber(a.Get("--percentage"), "--percentage"), "--percentage");
    if (a.Has("--offset")) {
        const std::string o = a.Get("--offset");
        // Split at the first comma: "12.5,-3" gives x 12.5 and y -3, each parsed and range-checked
        // on its own.
        const std::size_t comma = o.find(',');
        if (comma == std::string::npos)
            throw UsageError("--offset must be X,Y");
        values.offset_x = CheckedOffset(ParseNumber(o.substr(0, comma), "--offset"), "--offset");
        values.offset_y = CheckedOffset(ParseNumber(o.substr(comma + 1), "--offset"), "--offset");
    }
    if (a.Has("--edges"))
        values.edges = Choice(a.Get("--edges"), "--edges", kEdges);
    if (a.Has("--antialiasing"))
        values.antialiasing = Choice(a.Get("--antialiasing"), "--antialiasing", kAntialiasing);
    if (a.Has("--sampling"))
        values.sampling = Choice(a.Get("--sampling"), "--sampling", kSampling);
    const bool crop = a.Has("--crop");
    if (crop && a.Get("--crop") != "layer")
        throw UsageError("--crop takes 'layer'");
    const int n = Downsample(a);

    RequireLayerSize(in_path, n, MaxMegapixels(a));
    RequireOutputImage(out_path);
    InputSet inputs;
    inputs.Add(in_path);
    inputs.Add(mesh_path);
    RequireNotInput(inputs, out_path);
    // Lowercased so that OUT.EXR counts as OpenEXR in the tests below. The cast to unsigned char
    // is needed because tolower is undefined for negative char values.
    std::string ext = fs::path(out_path).extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is passed without its dot. An empty one is passed as it is, since substr(1) on
    // an empty string would throw.
    const Compression compression = CompressionFor(a, ext.empty() ? ext : ext.substr(1));
    if (a.flags.count("--half") != 0 && ext != ".exr")
        throw UsageError("--half is for OpenEXR output; " + out_path + " is not a .exr file");
    const Gpu gpu = GpuOf(a);
    const mv::headless::PixelDepth depth = DepthFor(a, gpu, in_path);
    const std::vector<std::uint8_t> mesh = ReadMeshFile(mesh_path);
    // Opened before the slow steps, loading and rendering, and kept until the function returns, so
    // it covers the Interrupted() test below.
    InterruptScope interrupts;
    const auto layer = LoadLayer(in_path, depth, n);
    Session session(30, gpu);
    session.SetMesh(mesh, false, 0, mesh_path);
    session.document().ApplyValues(values);
    // The same n goes into loading the layer, its scale here and the render's downsampling below;
    // they must agree. For n = 4 the render runs at 1/4 on both axes.
    session.renderer().SetLayerImage(layer, ReadScale(n), ReadScale(n));
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
    spec.what_gpu = session.what_gpu();
    Image result;
    Render(session.renderer(), spec, result, in_path);
    const A_long layer_w = layer->width, layer_h = layer->height;
    // Asked after the render and before the write, so a cancelled run leaves the output path
    // untouched. main reports it as cancelled, with its own exit code.
    if (Interrupted())
        throw CancelledError(out_path + " was not written");
    WriteResult(out_path, result, layer_w, layer_h, crop, a.flags.count("--half") != 0, false, compression);
    return 0;
}

}  // namespace mvtool
