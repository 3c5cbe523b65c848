// merivane: renders images and scenes through the effect module, loaded by
// the headless host exactly as a compositing host would drive it, and plays
// stroke files on it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "about_command.h"
#include "cli_args.h"
#include "cli_session.h"
#include "contact_sheet.h"
#include "controls_command.h"
#include "interrupt.h"
#include "json.h"
#include "map_commands.h"
#include "mesh_format.h"
#include "mv_version.h"
#include "paint_command.h"
#include "project_render.h"
#include "sheet_command.h"
#include "render.h"

namespace {

namespace fs = std::filesystem;
using namespace mvtool;
using mv::headless::Image;
using mv::headless::Json;
using mv::headless::RenderSpec;

const char kMainHelp[] =
    "usage: merivane <command> [options]\n"
    "\n"
    "commands:\n"
    "  render   render an image or a scene through the effect\n"
    "  paint    play a stroke file on a distortion mesh\n"
    "  info     describe a distortion mesh file\n"
    "  controls draw the Effect Controls panel's custom rows\n"
    "  about    print the effect's about text\n"
    "  sheet    lay pictures out side by side in one image\n"
    "  export   write a distortion mesh as an ST map or displacement map (OpenEXR)\n"
    "  import   build a distortion mesh from an ST map or displacement map\n"
    "\n"
    "'merivane <command> --help' describes each command;\n"
    "'merivane --version' prints the version.\n";

const char kRenderHelp[] =
    "usage: merivane render --image IN --mesh MESH.mvdm -o OUT [options]\n"
    "       merivane render SCENE.json -o OUT_DIR [--frames A-B] [--depth D] [--downsample N]\n"
    "       merivane render PROJECT.json -o OUT_DIR [scene options]   (a project the studio saved)\n"
    "\n"
    "Renders through the effect module. Images are read and written with straight\n"
    "(unpremultiplied) colour: PNG (8/16 bit), TIFF, OpenEXR (half or float).\n"
    "\n"
    "image options:\n"
    "  --image IN               the layer's image\n"
    "  --mesh MESH.mvdm         the Distortion Mesh value\n"
    "  -o OUT                   output image; the format follows the extension\n"
    "  --percentage P           Distortion Percentage, 0 to 200 (default 100)\n"
    "  --offset X,Y             Distortion Mesh Offset in layer pixels, each between\n"
    "                           -32768 and 32768 (default 0,0)\n"
    "  --edges transparent|repeat          (default transparent: the output may grow past the layer)\n"
    "  --antialiasing off|normal|high      (default normal)\n"
    "  --sampling bicubic|bilinear         (default bicubic)\n"
    "  --crop layer             write exactly the layer's rectangle\n"
    "  --half                   OpenEXR channels as half floats\n"
    "\n"
    "scene options:\n"
    "  SCENE.json               layer image or numbered sequence, effect values, mesh keyframes\n"
    "                           (a sequence names its files with one placeholder: #### or %04d)\n"
    "  -o OUT_DIR               numbered images frame_NNNN.<ext> go here\n"
    "  --frames A-B             frame range (default: first to last keyframe)\n"
    "  --ext png|tif|exr        output format (default png; exr at 32 bits)\n"
    "  --contact-sheet FILE     also write a grid of frames\n"
    "\n"
    "both:\n"
    "  --depth 8|16|32          bits per channel (default: the input's)\n"
    "  --downsample N           render at 1/N resolution (default 1)\n"    "  --max-megapixels M       refuse layer images of more than M million pixels\n"
    "                           (default 100)\n"
    "  --gpu opencl|cuda|none   render on a GPU device the host creates (default none:\n"
    "                           the CPU); GPU frames are 32 bits per channel. cuda runs\n"
    "                           on the CUDA driver test double, for tests only\n"
    "\n"
    "Ctrl-C stops a render: finished frames stay, the unfinished file is removed.\n"
    "When the result reaches past the layer, its offset from the layer's top-left\n"
    "is printed and stored as the data window origin of TIFF and OpenEXR files.\n";

const char kInfoHelp[] =
    "usage: merivane info MESH.mvdm\n"
    "\n"
    "Prints the effect's description of a stored distortion mesh and its header:\n"
    "node spacing, tile count, largest shift and tile bounds.\n";

// ---- Command line ----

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
    if (!(m > 0.0 && m <= 1e6))
        throw UsageError("--max-megapixels must be more than 0 and at most 1000000");
    return m;
}

// GPU frames are float frames, as the compositing host renders them.
mv::PixelDepth DepthFor(const Args &a, Gpu gpu, const std::string &probe)
{
    if (gpu == Gpu::kNone)
        return a.Has("--depth") ? DepthOf(a.Get("--depth")) : FileDepth(probe);
    if (a.Has("--depth") && DepthOf(a.Get("--depth")) != mv::Depth32f)
        throw UsageError("--gpu renders at 32 bits per channel (--depth 32)");
    return mv::Depth32f;
}

// What the effect's point parameter holds (16.16 fixed point), in pixels.
constexpr double kMaxOffset = 32768.0;
// Distortion Percentage's valid range.
constexpr double kMaxPercentage = 200.0;
// Frame and sequence numbers stay below this, so that a sequence number
// (first + frame) still fits the host's time.
constexpr double kMaxFrameNumber = 1e9;

double CheckedOffset(double v, const std::string &what)
{
    if (!(std::fabs(v) < kMaxOffset))
        throw UsageError(what + " must lie between -32768 and 32768 pixels");
    return v;
}

double CheckedPercentage(double v, const std::string &what)
{
    if (!(v >= 0.0 && v <= kMaxPercentage))
        throw UsageError(what + " must be 0 to 200, the range of Distortion Percentage");
    return v;
}

// ---- render IMAGE ----

int RenderImage(const Args &a)
{
    for (const char *required : {"--image", "--mesh", "-o"})
        if (!a.Has(required))
            throw UsageError(std::string("render needs ") + required);
    if (!a.positional.empty())
        throw UsageError("render --image takes no scene file");
    const std::string in_path = a.Get("--image"), mesh_path = a.Get("--mesh"), out_path = a.Get("-o");
    EffectValues values;
    if (a.Has("--percentage"))
        values.percentage = CheckedPercentage(ParseNumber(a.Get("--percentage"), "--percentage"), "--percentage");
    if (a.Has("--offset")) {
        const std::string o = a.Get("--offset");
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
    const Gpu gpu = GpuOf(a);
    const mv::PixelDepth depth = DepthFor(a, gpu, in_path);
    const std::vector<std::uint8_t> mesh = ReadMeshFile(mesh_path);
    const auto layer = LoadLayer(in_path, depth);

    InterruptScope interrupts;
    Session session(30, gpu);
    session.SetMesh(mesh, false, 0, mesh_path);
    values.Apply(session.host());
    session.renderer().SetLayerImage(layer);
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
    spec.what_gpu = session.what_gpu();
    Image result;
    Render(session.renderer(), spec, result, in_path);
    const A_long layer_w = (layer->width + n - 1) / n, layer_h = (layer->height + n - 1) / n;
    if (Interrupted())
        throw CancelledError(out_path + " was not written");
    WriteResult(out_path, result, layer_w, layer_h, crop, a.flags.count("--half") != 0, false);
    return 0;
}

// ---- render SCENE ----

// A numbered file name: the text around its one placeholder, which is a run
// of '#' or printf's %d / %0Nd, standing for the number padded with zeros to
// the placeholder's width.
struct SequencePattern {
    std::string before, after;
    int width = 1;

    std::string Name(int number) const
    {
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        return before + digits + after;
    }
};

// Empty when `text` has exactly one placeholder, else what is wrong with it.
std::string ParseSequencePattern(const std::string &text, SequencePattern &out)
{
    const std::string kForms = "use one of %d, %0Nd (N from 1 to 9) or a run of #";
    int found = 0;
    std::size_t start = 0, end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '#') {
            const std::size_t j = text.find_first_not_of('#', i);
            start = i;
            end = j == std::string::npos ? text.size() : j;
            if (end - start > 9)
                return "a run of # is at most 9 long";
            out.width = static_cast<int>(end - start);
            ++found;
            i = end;
        } else if (text[i] == '%') {
            std::size_t j = i + 1;
            int width = 1;
            if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
                width = text[j + 1] - '0';
                j += 2;
            }
            if (j >= text.size() || text[j] != 'd') {
                // The offending conversion, up to its letter.
                std::size_t k = i + 1;
                while (k < text.size() && k - i < 8 && !std::isalpha(static_cast<unsigned char>(text[k])))
                    ++k;
                return "'" + text.substr(i, k - i + 1) + "' is not a number placeholder: " + kForms;
            }
            start = i;
            end = j + 1;
            out.width = width;
            ++found;
            i = end;
        } else {
            ++i;
        }
        if (found > 1)
            return "has more than one number placeholder; " + kForms + " once";
    }
    if (found == 0)
        return "needs a number placeholder such as frame_%04d.png or frame_####.png";
    out.before = text.substr(0, start);
    out.after = text.substr(end);
    return std::string();
}

struct Scene {
    std::string layer;         // one image (no sequence)
    bool sequence = false;
    SequencePattern pattern;   // a sequence's file names, resolved beside the scene
    int first = 0;             // sequence number of frame 0
    int fps = 30;
    EffectValues values;
    struct Key {
        double seconds;
        A_long frame;
        std::string mesh;
    };
    std::vector<Key> keys;
};

std::string ResolveBeside(const std::string &scene_path, const std::string &path)
{
    fs::path p(path);
    return p.is_absolute() ? path : (fs::path(scene_path).parent_path() / p).string();
}

std::string SequencePath(const Scene &s, int frame)
{
    return s.pattern.Name(s.first + frame);
}

Scene ReadScene(const std::string &path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    Json root;
    std::string error;
    if (!Json::Parse(std::string(bytes.begin(), bytes.end()), root, &error) || !root.IsObject())
        throw UserError(path + ": not a scene (" + (error.empty() ? "expected an object" : error) + ")");
    auto bad = [&](const std::string &why) { return UserError(path + ": " + why); };
    // A number within [lo, hi], whole where asked, or a message naming the field.
    auto number = [&](const Json &v, const std::string &field, double lo, double hi, bool whole) {
        auto text = [](double x) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.10g", x);
            return std::string(buf);
        };
        if (!v.IsNumber() || !(v.number() >= lo && v.number() <= hi) || (whole && v.number() != std::floor(v.number())))
            throw bad(field + " must be " + (whole ? "a whole number" : "a number") + " from " + text(lo) + " to " +
                      text(hi));
        return v.number();
    };
    Scene s;
    const Json *layer = root.Find("layer");
    if (layer && layer->IsString()) {
        s.layer = ResolveBeside(path, layer->string());
    } else if (layer && layer->IsObject() && layer->Find("sequence") && layer->Find("sequence")->IsString()) {
        s.sequence = true;
        const std::string why = ParseSequencePattern(layer->Find("sequence")->string(), s.pattern);
        if (!why.empty())
            throw bad("\"layer\" \"sequence\" " + why);
        // Only the text around the placeholder is a path: nothing in it is a format.
        s.pattern.before = ResolveBeside(path, s.pattern.before);
        if (const Json *first = layer->Find("first"))
            s.first = static_cast<int>(number(*first, "\"layer\" \"first\"", 0, kMaxFrameNumber, true));
    } else {
        throw bad("\"layer\" must name an image or {\"sequence\": pattern}");
    }
    if (const Json *fps = root.Find("fps"))
        s.fps = static_cast<int>(number(*fps, "\"fps\"", 1, 1000, true));
    if (const Json *effect = root.Find("effect")) {
        if (!effect->IsObject())
            throw bad("\"effect\" must be an object");
        for (const auto &m : effect->members()) {
            const std::string &k = m.first;
            const Json &v = m.second;
            if (k == "percentage" && v.IsNumber())
                s.values.percentage = number(v, "\"effect\" \"percentage\"", 0, kMaxPercentage, false);
            else if (k == "offset" && v.IsArray() && v.items().size() == 2 && v.items()[0].IsNumber() &&
                     v.items()[1].IsNumber()) {
                const double lim = std::nextafter(kMaxOffset, 0.0);
                s.values.offset_x = number(v.items()[0], "\"effect\" \"offset\" x", -lim, lim, false);
                s.values.offset_y = number(v.items()[1], "\"effect\" \"offset\" y", -lim, lim, false);
            } else if (k == "edges" && v.IsString())
                s.values.edges = Choice(v.string(), path + ": \"edges\"", kEdges);
            else if (k == "antialiasing" && v.IsString())
                s.values.antialiasing = Choice(v.string(), path + ": \"antialiasing\"", kAntialiasing);
            else if (k == "sampling" && v.IsString())
                s.values.sampling = Choice(v.string(), path + ": \"sampling\"", kSampling);
            else
                throw bad("unknown or malformed effect value \"" + k + "\"");
        }
    }
    const Json *keys = root.Find("mesh_keyframes");
    if (!keys || !keys->IsArray() || keys->items().empty())
        throw bad("\"mesh_keyframes\" must list at least one {\"time\": seconds, \"mesh\": file}");
    // The last frame a keyframe can stand on at this frame rate.
    const double last_second = std::floor(kMaxFrameNumber / s.fps);
    for (std::size_t i = 0; i < keys->items().size(); ++i) {
        const Json &k = keys->items()[i];
        const Json *t = k.Find("time");
        const Json *m = k.Find("mesh");
        if (!t || !t->IsNumber() || !m || !m->IsString())
            throw bad("each mesh keyframe needs \"time\" (seconds, not negative) and \"mesh\" (a file)");
        const double seconds =
            number(*t, "\"mesh_keyframes\" [" + std::to_string(i) + "] \"time\"", 0, last_second, false);
        s.keys.push_back({seconds, static_cast<A_long>(std::lround(seconds * s.fps)), ResolveBeside(path, m->string())});
    }
    std::sort(s.keys.begin(), s.keys.end(), [](const Scene::Key &x, const Scene::Key &y) {
        return x.seconds < y.seconds;
    });
    return s;
}

int RenderScene(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("render takes one scene file (or --image, --mesh and -o)");
    if (!a.Has("-o"))
        throw UsageError("render needs -o OUT_DIR");
    for (const char *image_only : {"--image", "--mesh", "--percentage", "--offset", "--edges", "--antialiasing",
                                   "--sampling", "--crop"})
        if (a.Has(image_only))
            throw UsageError(std::string(image_only) + " belongs to a single-image render; a scene sets its values");
    const std::string scene_path = a.positional[0];
    const std::string out_dir = a.Get("-o");
    if (IsProjectFile(scene_path))
        return RenderProject(a, {Downsample(a), GpuOf(a), MaxMegapixels(a),
                                 [&](const std::string &layer) { return DepthFor(a, GpuOf(a), layer); }});
    const Scene scene = ReadScene(scene_path);
    const int n = Downsample(a);

    int first_frame = 0;
    int last_frame = static_cast<int>(std::lround(scene.keys.back().seconds * scene.fps));
    if (a.Has("--frames")) {
        const std::string r = a.Get("--frames");
        const std::size_t dash = r.find('-', 1);
        first_frame = ParseInt(dash == std::string::npos ? r : r.substr(0, dash), "--frames");
        last_frame = dash == std::string::npos ? first_frame : ParseInt(r.substr(dash + 1), "--frames");
        if (first_frame < 0 || last_frame < first_frame)
            throw UsageError("--frames must be A-B with 0 <= A <= B");
    }
    std::string ext = a.Get("--ext");

    // Everything the frames need is checked before the first one is written.
    RequireOutputFolder(out_dir);
    if (a.Has("--contact-sheet"))
        RequireOutputImage(a.Get("--contact-sheet"));
    const std::string probe = scene.sequence ? SequencePath(scene, first_frame) : scene.layer;
    RequireLayerSize(probe, n, MaxMegapixels(a));
    if (scene.sequence)
        for (int f = first_frame; f <= last_frame; ++f)
            if (!fs::exists(SequencePath(scene, f)))
                throw UserError(SequencePath(scene, f) + ": no such file (frame " + std::to_string(f) + ")");
    const Gpu gpu = GpuOf(a);
    const mv::PixelDepth depth = DepthFor(a, gpu, probe);
    if (ext.empty())
        ext = depth == mv::Depth32f ? "exr" : "png";
    if (ext != "png" && ext != "tif" && ext != "tiff" && ext != "exr")
        throw UsageError("--ext must be png, tif or exr");
    std::vector<std::vector<std::uint8_t>> meshes;
    for (const Scene::Key &k : scene.keys)
        meshes.push_back(ReadMeshFile(k.mesh));

    InterruptScope interrupts;
    Session session(static_cast<A_u_long>(scene.fps), gpu);
    for (std::size_t i = 0; i < scene.keys.size(); ++i)
        session.SetMesh(meshes[i], true, scene.keys[i].frame, scene.keys[i].mesh);
    scene.values.Apply(session.host());
    std::shared_ptr<const Image> still;
    if (!scene.sequence)
        still = LoadLayer(scene.layer, depth);
    session.renderer().SetLayer([&](A_long frame) {
        return still ? still : LoadLayer(SequencePath(scene, static_cast<int>(frame)), depth);
    });

    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec)
        throw UserError(out_dir + ": cannot create the directory: " + ec.message());
    const bool tty = isatty(fileno(stderr)) != 0;
    const int count = last_frame - first_frame + 1;
    std::vector<std::string> written;
    A_long min_x = 0, min_y = 0;
    // Ctrl-C stops between frames or during a frame's write; the frames
    // written so far stay, the unfinished one is removed.
    auto cancelled = [&]() {
        if (tty)
            std::fprintf(stderr, "\n");
        if (written.empty())
            return CancelledError("no frame was written");
        const std::string from = fs::path(written.front()).filename().string();
        const std::string to = fs::path(written.back()).filename().string();
        return CancelledError(written.size() == 1 ? from + " kept in " + out_dir
                                                  : std::to_string(written.size()) + " frames kept in " + out_dir +
                                                        " (" + from + " to " + to + ")");
    };
    for (int f = first_frame; f <= last_frame; ++f) {
        if (Interrupted())
            throw cancelled();
        if (tty)
            std::fprintf(stderr, "\rrendering frame %d (%d of %d)", f, f - first_frame + 1, count);
        RenderSpec spec;
        spec.time = f;
        spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
        spec.what_gpu = session.what_gpu();
        Image result;
        Render(session.renderer(), spec, result, scene_path + " frame " + std::to_string(f));
        char name[64];
        std::snprintf(name, sizeof name, "frame_%04d.%s", f, ext.c_str());
        const std::string path = (fs::path(out_dir) / name).string();
        if (Interrupted())
            throw cancelled();
        try {
            WriteResult(path, result, 0, 0, false, false, true);
        } catch (const CancelledError &) {
            throw cancelled();
        }
        min_x = std::min(min_x, result.origin_x);
        min_y = std::min(min_y, result.origin_y);
        written.push_back(path);
    }
    if (tty)
        std::fprintf(stderr, "\n");
    std::printf("wrote %d frames to %s (frame_%04d.%s to frame_%04d.%s)\n", count, out_dir.c_str(), first_frame,
                ext.c_str(), last_frame, ext.c_str());
    if (min_x != 0 || min_y != 0)
        std::printf("frames reach past the layer: up to %d,%d from its top-left (%s)\n", min_x, min_y,
                    ext == "png" ? "PNG keeps no offset: --ext exr or tif stores it" : "stored as each file's data window");
    if (a.Has("--contact-sheet")) {
        std::string error;
        const std::string sheet = a.Get("--contact-sheet");
        if (!mvtool::WriteContactSheet(written, sheet, 12, 256, error))
            throw UserError(sheet + ": cannot write the contact sheet: " + error);
        std::printf("wrote contact sheet %s\n", sheet.c_str());
    }
    return 0;
}

// ---- info ----

int Info(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("info takes one mesh file");
    const std::string path = a.positional[0];
    const std::vector<std::uint8_t> bytes = ReadMeshFile(path);
    mv::MeshInfo info;
    mv::ReadMeshHeader(bytes.data(), bytes.size(), info, nullptr);
    Session session(30);
    PF_ArbitraryH h = nullptr;
    if (session.host().ArbUnflatten(bytes, h) != PF_Err_NONE || !h)
        throw UserError(path + ": the effect could not read the mesh");
    std::string text;
    const PF_Err err = session.host().ArbPrint(h, text);
    session.host().ArbDispose(h);
    if (err != PF_Err_NONE)
        throw UserError(path + ": the effect could not describe the mesh");
    std::printf("%s\n", text.c_str());
    std::printf("spacing: %g px\n", static_cast<double>(info.spacing));
    std::printf("tiles: %u\n", info.tile_count);
    std::printf("max shift: %g px\n", static_cast<double>(info.max_shift));
    if (info.tile_count != 0)
        std::printf("tile bounds: x %d to %d, y %d to %d\n", info.x0, info.x1, info.y0, info.y1);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    mv::headless::KeepFreedMemory();
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command.empty() || command == "--help" || command == "-h" || command == "help") {
            std::fputs(kMainHelp, command.empty() ? stderr : stdout);
            return command.empty() ? 2 : 0;
        }
        if (command == "--version") {
            std::printf("merivane %s\n", MV_VERSION_STRING);
            return 0;
        }
        if (command == "render") {
            const Args a = ParseArgs(argc, argv, 2,
                                     {"--image", "--mesh", "-o", "--percentage", "--offset", "--edges",
                                      "--antialiasing", "--sampling", "--depth", "--downsample", "--crop", "--frames",
                                      "--ext", "--contact-sheet", "--gpu", "--max-megapixels"},
                                     {"--help", "-h", "--half"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kRenderHelp, stdout);
                return 0;
            }
            return a.Has("--image") || a.positional.empty() ? RenderImage(a) : RenderScene(a);
        }
        if (command == "paint") {
            const Args a = ParseArgs(argc, argv, 2,
                                     {"--mesh", "-o", "--each", "--image", "--render", "--overlay", "--zoom",
                                      "--mesh-size", "--mesh-color"},
                                     {"--help", "-h", "--view-mesh"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kPaintHelp, stdout);
                return 0;
            }
            return Paint(a);
        }
        if (command == "controls") {
            const Args a = ParseArgs(argc, argv, 2, {"-o", "--mesh", "--tool", "--theme", "--scale"}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kControlsHelp, stdout);
                return 0;
            }
            return Controls(a);
        }
        if (command == "sheet") {
            const Args a = ParseArgs(argc, argv, 2, {"-o", "--cell-width"}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kSheetHelp, stdout);
                return 0;
            }
            return Sheet(a);
        }
        if (command == "about") {
            const Args a = ParseArgs(argc, argv, 2, {}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kAboutHelp, stdout);
                return 0;
            }
            return About(a);
        }
        if (mvtool::IsMapCommand(command))
            return mvtool::RunMapCommand(argc, argv);
        if (command == "info") {
            const Args a = ParseArgs(argc, argv, 2, {}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kInfoHelp, stdout);
                return 0;
            }
            return Info(a);
        }
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError &e) {
        std::fprintf(stderr, "merivane: %s\n(see 'merivane %s--help')\n", e.what(),
                     command == "render" || command == "paint" || command == "info" || command == "controls" ||
                             command == "about" || command == "sheet"
                         ? (command + " ").c_str()
                         : "");
        return 2;
    } catch (const UserError &e) {
        std::fprintf(stderr, "merivane: %s\n", e.what());
        return 1;
    } catch (const CancelledError &e) {
        std::fprintf(stderr, "merivane: cancelled; %s\n", e.what());
        return kInterruptedExit;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "merivane: out of memory\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "merivane: %s\n", e.what());
        return 1;
    }
}
