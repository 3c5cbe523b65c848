// Stroke files for `merivane paint` come from anywhere. Each input is read
// against the parameters the real module registers, and either refused with
// a message naming the stroke and field, or taken; the panel rules are
// checked on what was taken, and small files are played on the brush engine,
// after which the stored mesh must still read. The first byte chooses how
// the rest is read: as text, or as a string of stroke-file tokens, so that
// mutations reach past the first character of a document.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "field_store.h"
#include "fuzz_tokens.h"
#include "host.h"
#include "mesh_format.h"
#include "params.h"
#include "stroke_file.h"
#include "stroke_params.h"
#include "stroke_player.h"

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_strokes: %s\n", what);
        std::abort();
    }
}

// The parameters the module registers, read once per process; the module's
// log goes to a private folder. The module stays loaded: the fuzzer counts
// coverage in it, and its counters must outlive every run.
struct Catalog {
    std::string dir;
    std::unique_ptr<mv::headless::Module> module;
    std::vector<mvtool::StrokeParam> params;
    Catalog()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mv_fuzz_strokes_XXXXXX").string();
        Check(::mkdtemp(&pattern[0]) != nullptr, "cannot make a temporary folder");
        dir = pattern;
        ::setenv("TMPDIR", dir.c_str(), 1);
        std::string error;
        module = mv::headless::Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        Check(module != nullptr, "cannot load the module");
        mv::headless::Host host(*module);
        Check(host.GlobalSetup() == PF_Err_NONE, "global setup failed");
        Check(host.ParamsSetup() == PF_Err_NONE, "parameter setup failed");
        params = mvtool::StrokeParamsOf(host);
    }
    ~Catalog()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::vector<mvtool::StrokeParam> &Params()
{
    static const Catalog catalog;
    return catalog.params;
}

const char *const kTokens[] = {
    "{", "}", "[", "]", ",", ":", " ", "\"format\"", "\"merivane-strokes\"", "\"version\"", "1", "2",
    "\"layer\"", "\"offset\"", "\"strokes\"", "\"Tool\"", "\"Warp\"", "\"Twirl Clockwise\"", "\"Pucker\"",
    "\"Clone\"", "\"Reconstruction\"", "\"Selection\"", "\"Brush Size\"", "\"Brush Pressure\"",
    "\"Brush Hardness\"", "\"Turbulent Jitter\"", "\"Reconstruction Mode\"", "\"Revert\"", "\"Affine\"",
    "\"Clone Offset\"", "\"Mirror Painting\"", "\"All Four\"", "\"alt\"", "\"shift\"", "\"clone_source\"",
    "\"stroke_number\"", "\"freeze\"", "\"vertices\"", "\"closed\"", "\"feather\"", "\"expansion\"",
    "\"opacity\"", "\"inverted\"", "\"samples\"", "true", "false", "null", "0", "-1", "0.5", "16", "64",
    "4294967295", "1e308", "1e999", "[64, 48]", "[10, 20, 0]", "[30, 25, 0.016]", "[0, 0, 0, 0, 0, 0]",
    "[40, 10, 5, 0, -5, 0]",
};

// Painting costs grow with the layer, the brush and the path; only files
// that stay small are played.
bool SmallEnough(const mvtool::StrokeFile &file)
{
    if (static_cast<long long>(file.layer_width) * file.layer_height > 256 * 256)
        return false;
    std::size_t samples = 0;
    for (const mvtool::Stroke &stroke : file.strokes) {
        if (stroke.Value(mv::kParamBrushSize) > 128.0)
            return false;
        for (const mvtool::StrokeSample &s : stroke.samples)
            if (std::fabs(s.x) > 1024.0 || std::fabs(s.y) > 1024.0)
                return false;
        samples += stroke.samples.size();
    }
    return samples <= 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text = mvfuzz::TokenText(data, size, kTokens);
    mvtool::StrokeFile file;
    std::string error;
    if (!mvtool::ParseStrokeFile(text, Params(), file, error)) {
        Check(!error.empty(), "a refused stroke file has no message");
        return 0;
    }
    Check(file.layer_width >= 1 && file.layer_height >= 1, "a stroke file taken has no layer");
    for (const mvtool::Stroke &stroke : file.strokes) {
        Check(!stroke.samples.empty(), "a stroke taken has no samples");
        if (!mvtool::CheckStrokeRules(stroke, error)) {
            Check(!error.empty(), "a stroke refused by the panel rules has no message");
            return 0;
        }
    }
    if (!SmallEnough(file))
        return 0;
    mvtool::StrokePlayer player(file, mv::EmptyMesh());
    std::string note;
    for (const mvtool::Stroke &stroke : file.strokes)
        player.Play(stroke, note);
    mv::FieldStore store;
    Check(mv::ParseMesh(player.stored().data(), player.stored().size(), store, &error),
          "the mesh painted does not read");
    return 0;
}
