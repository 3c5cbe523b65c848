/*
 * Renders a range of frames of a scene or a saved project to numbered image files in one folder.
 * RenderScene settles the range, depth and extension and checks the files before it creates the
 * folder, then fills a session with meshes, effect values and a layer callback. Frames render one
 * at a time and are handed to a FrameWriter, which writes them on other threads, so a cancel or an
 * error has to settle the writer too. FramePath spells the names and IsFrameName accepts just that
 * spelling, for both the overwrite check and the count of frames already there.
 */
#include "render_scene.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_session.h"
#include "contact_sheet.h"
#include "frame_writer.h"
#include "require_not_input.h"
#include "interrupt.h"
#include "project_render.h"
#include "render_options.h"
#include "render_progress.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;
using mv::headless::RenderSpec;

namespace {

// The number is padded to at least four digits, not cut to them: 7 gives frame_0007.png and 12345
// gives frame_12345.png. IsFrameName compares against this spelling, so a change here changes
// which files count as frames.
std::string FramePath(const std::string &out_dir, int frame, const std::string &ext)
{
    char name[64];
    std::snprintf(name, sizeof name, "frame_%04d.%s", frame, ext.c_str());
    return (fs::path(out_dir) / name).string();
}

// Whether `name` is the file name of a frame of first..last.
bool IsFrameName(const std::string &name, int first, int last, const std::string &ext)
{
    const std::string prefix = "frame_", suffix = "." + ext;
    // The name must be longer than prefix and suffix together, which turns away "frame_.png" and
    // keeps the length passed to substr below from wrapping around.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits at most fit an int, so std::stoi cannot throw here.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int f = std::stoi(digits);
    // The name is built again from its number and compared, so "frame_007.png" is refused: it
    // reads as 7, but frame 7 is written as frame_0007.png.
    return f >= first && f <= last && fs::path(FramePath("", f, ext)).filename() == name;
}

// The frames of first..last whose file is in `out_dir`, found from the
// folder's entries, so that a long range costs nothing.
int CountFrames(const std::string &out_dir, int first, int last, const std::string &ext)
{
    int found = 0;
    std::error_code ec;
    // A folder that cannot be opened, such as one not created yet, sets ec and yields no entries,
    // so the count is 0.
    for (const auto &e : fs::directory_iterator(out_dir, ec))
        if (IsFrameName(e.path().filename().string(), first, last, ext) && e.is_regular_file(ec))
            ++found;
    return found;
}

}  // namespace

// Returns 0 once all is written; failures leave as exceptions: UsageError for options, UserError
// for files, CancelledError after Ctrl-C.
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
    if (a.flags.count("--half") != 0)
        throw UsageError("--half belongs to a single-image render");
    const std::string scene_path = a.positional[0];
    const std::string out_dir = a.Get("-o");
    // A project the studio saved renders like a scene (project_render.h).
    SceneProject project;
    // For a scene file `project` stays as constructed, and its empty text is what tells the two
    // kinds apart from here on.
    const SceneFile scene = IsProjectFile(scene_path) ? ReadProjectScene(scene_path, project) : ReadScene(scene_path);
    const int n = Downsample(a);

    int first_frame = project.first;
    // A scene runs up to and including the frame of its last key: 2.5 seconds at 24 fps gives
    // frame 60, so 61 frames from 0. This needs at least one key.
    int last_frame = project.text.empty() ? static_cast<int>(std::lround(scene.keys.back().seconds * scene.fps))
                                          : project.last;
    if (a.Has("--frames")) {
        const std::string r = a.Get("--frames");
        // The search starts at the second character, so a leading minus stays part of the number
        // instead of splitting the range. "10-20" splits at the dash; "12" has none and means 12
        // to 12.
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
    // One image stands for the whole render in the size check and the choice of depth: the layer,
    // or the sequence's file for the first frame.
    const std::string probe = scene.sequence ? SequencePath(scene, first_frame) : scene.layer;
    RequireLayerSize(probe, n, MaxMegapixels(a));
    // Collects what the command reads: the scene, its layer images and, further down, the meshes.
    // It has to be complete before the two checks against the outputs.
    InputSet inputs;
    inputs.Add(scene_path);
    if (scene.sequence)
        for (int f = first_frame; f <= last_frame; ++f) {
            const std::string frame = SequencePath(scene, f);
            if (!fs::exists(frame))
                throw UserError(frame + ": no such file (frame " + std::to_string(f) + ")");
            inputs.Add(frame);
            // The sequence's file numbered f, read by another range, is
            // the user's image all the same.
            const int other = f - scene.first;
            // With a sequence starting at 1, frame 5 reads file 6, and file 5 belongs to frame 4,
            // which is `other`. A negative value has no frame.
            if (other >= 0 && fs::exists(SequencePath(scene, other)))
                inputs.Add(SequencePath(scene, other));
        }
    else
        inputs.Add(scene.layer);
    // The order matters: the depth depends on the GPU and the probe, the default extension on the
    // depth, and the compression and the frame names on the extension.
    const Gpu gpu = GpuOf(a);
    const mv::headless::PixelDepth depth = DepthFor(a, gpu, probe);
    if (ext.empty())
        ext = depth == mv::headless::Depth32f ? "exr" : "png";
    if (ext != "png" && ext != "tif" && ext != "tiff" && ext != "exr")
        throw UsageError("--ext must be png, tif or exr");
    const Compression compression = CompressionFor(a, ext);
    for (const SceneFile::Key &k : scene.keys)
        inputs.Add(k.mesh);
    // The whole range is tested, including frames that --skip-existing would leave alone.
    RequireNoneIn(inputs, out_dir, [&](const std::string &name) {
        return IsFrameName(name, first_frame, last_frame, ext);
    });
    if (a.Has("--contact-sheet"))
        RequireNotInput(inputs, a.Get("--contact-sheet"));
    const int encoders = Encoders(a);
    const bool skip_existing = a.flags.count("--skip-existing") != 0;
    // Read before the session exists, so a bad mesh file stops the command before any frame
    // renders. meshes[i] belongs to scene.keys[i].
    std::vector<std::vector<std::uint8_t>> meshes;
    for (const SceneFile::Key &k : scene.keys)
        meshes.push_back(ReadMeshFile(k.mesh));

    InterruptScope interrupts;
    Session session(static_cast<A_u_long>(scene.fps), gpu);
    for (std::size_t i = 0; i < scene.keys.size(); ++i)
        session.SetMesh(meshes[i], true, scene.keys[i].frame, scene.keys[i].mesh);
    if (project.text.empty())
        session.document().ApplyValues(scene.values);
    else
        session.document().LoadProjectValues(project.text, scene_path);
    // A single image is loaded once and shared by all frames. For a sequence this stays null,
    // which makes the callback below load the file of the frame asked for.
    std::shared_ptr<const Image> still;
    if (!scene.sequence)
        still = LoadLayer(scene.layer, depth, n);
    session.renderer().SetLayer(
        [&](A_long frame) {
            return still ? still : LoadLayer(SequencePath(scene, static_cast<int>(frame)), depth, n);
        },
        ReadScale(n), ReadScale(n));

    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec)
        throw UserError(out_dir + ": cannot create the directory: " + ec.message());
    // With --skip-existing, a frame whose file is there is complete, since
    // files appear under their name only once written whole.
    const int count = last_frame - first_frame + 1;
    const int existing = skip_existing ? CountFrames(out_dir, first_frame, last_frame, ext) : 0;
    const bool sheet = a.Has("--contact-sheet");
    std::vector<std::string> frames;  // the range, for the contact sheet

    // Frames are written on other threads while the next one renders; each
    // file is the same bytes as when written alone.
    FrameWriter writer(encoders, [&](const std::string &path, const Image &frame) {
        WriteResult(path, frame, 0, 0, false, false, true, compression);
    });
    // The total leaves out frames that will be skipped, so they do not inflate the time left: 61
    // frames with 10 present count as 51.
    RenderProgress progress(stderr, count - existing, isatty(fileno(stderr)) != 0);
    A_long min_x = 0, min_y = 0;
    int rendered = 0;
    try {
        for (int f = first_frame; f <= last_frame; ++f) {
            const std::string path = FramePath(out_dir, f, ext);
            // Added before the skip test, so the contact sheet also shows frames kept from an
            // earlier run.
            if (sheet)
                frames.push_back(path);
            // If the file cannot be examined the call returns false, and the frame is rendered.
            if (skip_existing && fs::is_regular_file(path, ec))
                continue;
            if (Interrupted())
                throw CancelledError("");
            progress.Starting(f, rendered++);
            RenderSpec spec;
            spec.time = f;
            spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
            spec.what_gpu = session.what_gpu();
            Image result;
            Render(session.renderer(), spec, result, scene_path + " frame " + std::to_string(f));
            // Asked again because Ctrl-C may arrive during Render; the result is then dropped
            // instead of queued. The text is empty as the handler below words its own message.
            if (Interrupted())
                throw CancelledError("");
            // Both start at 0, so only origins left of or above the layer count: -12 and then -30
            // leave -30. They must be read before the image is moved away.
            min_x = std::min(min_x, result.origin_x);
            min_y = std::min(min_y, result.origin_y);
            writer.Add(path, std::move(result));
        }
        // Inside the try block, so a cancel during the last writes reaches the same handler as one
        // between frames.
        writer.Finish();
    } catch (const CancelledError &) {
        // Ctrl-C stops between frames or during the writes; the frames
        // written so far stay, the unfinished ones are removed.
        writer.Stop();
        progress.End();
        const std::vector<std::string> written = writer.Written();
        if (written.empty())
            throw CancelledError("no frame was written");
        const std::string from = fs::path(written.front()).filename().string();
        const std::string to = fs::path(written.back()).filename().string();
        throw CancelledError(written.size() == 1 ? from + " kept in " + out_dir
                                                 : std::to_string(written.size()) + " frames kept in " + out_dir +
                                                       " (" + from + " to " + to + ")");
    } catch (...) {
        // A frame that failed to render: the frames before it are written
        // first, as they would be one after the other.
        progress.End();
        // A second failure while finishing is swallowed, so that the rethrow below reports the
        // error that came first.
        try {
            writer.Finish();
        } catch (...) {
        }
        throw;
    }
    progress.End();
    // Needed when some frames were kept: with 1 of 61 rendered, the summary says "wrote 1 frame"
    // and "kept 60 already there".
    const char *frames_word = rendered == 1 ? "frame" : "frames";
    if (count == 1)
        std::printf("wrote frame_%04d.%s to %s\n", first_frame, ext.c_str(), out_dir.c_str());
    else if (rendered == count)
        std::printf("wrote %d frames to %s (frame_%04d.%s to frame_%04d.%s)\n", count, out_dir.c_str(), first_frame,
                    ext.c_str(), last_frame, ext.c_str());
    else
        std::printf("wrote %d %s to %s, kept %d already there (frame_%04d.%s to frame_%04d.%s)\n", rendered,
                    frames_word, out_dir.c_str(), count - rendered, first_frame, ext.c_str(), last_frame, ext.c_str());
    if (min_x != 0 || min_y != 0)
        std::printf("frames reach past the layer: up to %d,%d from its top-left (%s)\n", min_x, min_y,
                    ext == "png" ? "PNG keeps no offset: --ext exr or tif stores it" : "stored as each file's data window");
    // Comes after Finish, since the sheet is made from the frame files themselves.
    if (a.Has("--contact-sheet")) {
        std::string error;
        const std::string sheet = a.Get("--contact-sheet");
        if (!mvtool::WriteContactSheet(frames, sheet, 12, 256, error))
            throw UserError(sheet + ": cannot write the contact sheet: " + error);
        std::printf("wrote contact sheet %s\n", sheet.c_str());
    }
    return 0;
}

}  // namespace mvtool
