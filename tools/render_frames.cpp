/*
 * Renders a range of numbered frames through a prepared session and writes them to a folder.
 * FrameRange and PlanFrameOutput turn the options into a checked plan, and RenderFrames carries it
 * out: it lists the frames still needed, renders them in order on the calling thread and hands
 * each result to a FrameWriter. Cancelling and failing take separate paths, which differ in what
 * happens to frames still waiting to be written.
 */
#include "render_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "contact_sheet.h"
#include "frame_writer.h"
#include "interrupt.h"
#include "render_progress.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;
using mv::headless::RenderSpec;

namespace {

// Numbers are padded to at least four digits and never cut: 7 gives frame_0007.png and 12345 gives
// frame_12345.png. Skipping, the contact sheet and the summary rely on this one pattern.
std::string FramePath(const std::string &out_dir, int frame, const std::string &ext)
{
    char name[64];
    std::snprintf(name, sizeof name, "frame_%04d.%s", frame, ext.c_str());
    return (fs::path(out_dir) / name).string();
}

}  // namespace

void FrameRange(const Args &a, int &first, int &last)
{
    if (!a.Has("--frames"))
        return;
    const std::string r = a.Get("--frames");
    // The search starts at the second character so that a leading minus stays part of the number:
    // -5 is parsed as one negative frame and refused below, while 10-20 splits at index 2 into 10
    // and 20.
    const std::size_t dash = r.find('-', 1);
    first = ParseInt(dash == std::string::npos ? r : r.substr(0, dash), "--frames");
    last = dash == std::string::npos ? first : ParseInt(r.substr(dash + 1), "--frames");
    // Checked after both ends are parsed, since a single frame A becomes the range A to A and
    // passes.
    if (first < 0 || last < first)
        throw UsageError("--frames must be A-B with 0 <= A <= B");
}

FrameOutput PlanFrameOutput(const Args &a, const std::string &what, int first, int last, mv::PixelDepth depth)
{
    FrameOutput out;
    out.what = what;
    out.out_dir = a.Get("-o");
    out.first = first;
    out.last = last;
    out.downsample = Downsample(a);
    out.ext = a.Get("--ext");
    // The default extension depends on the depth, so the depth has to be settled before the plan
    // is made. Compression in turn is read for the final extension.
    if (out.ext.empty())
        out.ext = depth == mv::Depth32f ? "exr" : "png";
    if (out.ext != "png" && out.ext != "tif" && out.ext != "tiff" && out.ext != "exr")
        throw UsageError("--ext must be png, tif or exr");
    out.compression = CompressionFor(a, out.ext);
    out.encoders = Encoders(a);
    out.skip_existing = a.flags.count("--skip-existing") != 0;
    return out;
}

int RenderFrames(const Args &a, Session &session, const FrameOutput &plan)
{
    const std::string &out_dir = plan.out_dir, &ext = plan.ext, &what = plan.what;
    const int first_frame = plan.first, last_frame = plan.last, n = plan.downsample;
    const Compression &compression = plan.compression;
    const int encoders = plan.encoders;
    const bool skip_existing = plan.skip_existing;
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec)
        throw UserError(out_dir + ": cannot create the directory: " + ec.message());
    // Every frame of the range, and those this run renders: with
    // --skip-existing, a frame whose file is there is complete, since files
    // appear under their name only once written whole.
    std::vector<std::string> frames;
    // Frames of this run by number, in rising order; the list above also holds the skipped ones,
    // because the contact sheet shows the whole range.
    std::vector<int> to_render;
    for (int f = first_frame; f <= last_frame; ++f) {
        frames.push_back(FramePath(out_dir, f, ext));
        if (!skip_existing || !fs::is_regular_file(frames.back(), ec))
            to_render.push_back(f);
    }
    const int count = last_frame - first_frame + 1;
    // For frames 10 to 19 with three files already there, count is 10, to_render holds 7 and
    // skipped is 3.
    const int skipped = count - static_cast<int>(to_render.size());

    // Frames are written on other threads while the next one renders; each
    // file is the same bytes as when written alone.
    FrameWriter writer(encoders, [&](const std::string &path, const Image &frame) {
        WriteResult(path, frame, 0, 0, false, false, true, compression);
    });
    RenderProgress progress(stderr, static_cast<int>(to_render.size()), isatty(fileno(stderr)) != 0);
    A_long min_x = 0, min_y = 0;
    try {
        for (std::size_t i = 0; i < to_render.size(); ++i) {
            const int f = to_render[i];
            // The message is empty because the handler below replaces it with one that says what
            // was kept.
            if (Interrupted())
                throw CancelledError("");
            progress.Starting(f, static_cast<int>(i));
            RenderSpec spec;
            spec.time = f;
            // Both axes get the scale 1/n, so n = 2 asks for half the size each way.
            spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
            spec.what_gpu = session.what_gpu();
            Image result;
            Render(session.renderer(), spec, result, what + " frame " + std::to_string(f));
            // Asked again after the render, which may have taken long, so that a frame finished
            // after Ctrl-C is dropped instead of queued.
            if (Interrupted())
                throw CancelledError("");
            // The minimum starts at 0, so it turns negative only when a frame begins left of or
            // above the layer; the summary mentions it in that case.
            min_x = std::min(min_x, result.origin_x);
            min_y = std::min(min_y, result.origin_y);
            writer.Add(FramePath(out_dir, f, ext), std::move(result));
        }
        // Waiting for the writers belongs inside the try, so that a cancel or a failed write at
        // this stage reaches the same handlers as one during the loop.
        writer.Finish();
    } catch (const CancelledError &) {
        // Ctrl-C stops between frames or during the writes; the frames
        // written so far stay, the unfinished ones are removed.
        writer.Stop();
        progress.End();
        // Read after Stop, when the list of finished files no longer grows.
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
        // An error from these last writes is swallowed so that the first failure is the one
        // reported: once the inner handler ends, the plain throw passes on the original exception.
        try {
            writer.Finish();
        } catch (...) {
        }
        throw;
    }
    progress.End();
    if (skipped == 0)
        std::printf("wrote %d frames to %s (frame_%04d.%s to frame_%04d.%s)\n", count, out_dir.c_str(), first_frame,
                    ext.c_str(), last_frame, ext.c_str());
    else
        std::printf("wrote %d frames to %s, kept %d already there (frame_%04d.%s to frame_%04d.%s)\n", count - skipped,
                    out_dir.c_str(), skipped, first_frame, ext.c_str(), last_frame, ext.c_str());
    if (min_x != 0 || min_y != 0)
        std::printf("frames reach past the layer: up to %d,%d from its top-left (%s)\n", min_x, min_y,
                    ext == "png" ? "PNG keeps no offset: --ext exr or tif stores it" : "stored as each file's data window");
    if (a.Has("--contact-sheet")) {
        std::string error;
        const std::string sheet = a.Get("--contact-sheet");
        // Uses the whole range, so frames kept from an earlier run appear next to the new ones.
        if (!mvtool::WriteContactSheet(frames, sheet, 12, 256, error))
            throw UserError(sheet + ": cannot write the contact sheet: " + error);
        std::printf("wrote contact sheet %s\n", sheet.c_str());
    }
    return 0;
}

}  // namespace mvtool
