#include "render_scene.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_session.h"
#include "interrupt.h"
#include "render_frames.h"
#include "render_options.h"
#include "scene_file.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;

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
    const Scene scene = ReadScene(scene_path);
    const int n = Downsample(a);

    int first_frame = 0;
    int last_frame = static_cast<int>(std::lround(scene.keys.back().seconds * scene.fps));
    FrameRange(a, first_frame, last_frame);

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
    const FrameOutput plan = PlanFrameOutput(a, scene_path, first_frame, last_frame, depth);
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

    return RenderFrames(a, session, plan);
}

}  // namespace mvtool
