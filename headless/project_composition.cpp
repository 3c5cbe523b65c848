/*
 * Writes a composition into a project's JSON text and reads it out again through the Json class of
 * json.h. Layer paths pass through Relative when stored and through Resolve when loaded, both
 * based on the project file's folder. ReadComposition validates the members one after another and
 * reports the first that fails, prefixed with the project's path. The caller's composition changes
 * only if all of them pass.
 */
#include "project_composition.h"

#include <cmath>
#include <filesystem>

#include "json.h"

namespace mv {
namespace headless {
namespace {

namespace fs = std::filesystem;

constexpr const char *kFormat = "merivane-headless-project";
// Frame numbers stay below this, so that a sequence number (first + frame)
// still fits the host's time.
constexpr double kMaxFrame = 1e9;

fs::path Folder(const std::string &project_path)
{
    // The parent is taken from the absolute path, because a project named without a folder would
    // otherwise have an empty one.
    return fs::absolute(fs::path(project_path)).parent_path();
}

std::string Relative(const std::string &path, const std::string &project_path)
{
    const fs::path p = fs::absolute(fs::path(path)).lexically_normal();
    // With the project at /w/sub/p.json, /w/a.png is stored as ../a.png. Both sides are normalized
    // first, so that "." and ".." parts do not distort the comparison. An empty result means no
    // relative path exists, and the absolute one is stored.
    const fs::path rel = p.lexically_relative(Folder(project_path).lexically_normal());
    return rel.empty() ? p.generic_string() : rel.generic_string();
}

std::string Resolve(const std::string &stored, const std::string &project_path)
{
    const fs::path p(stored);
    // An absolute stored path is returned exactly as written; only relative ones are joined and
    // normalized.
    return p.is_absolute() ? stored : (Folder(project_path) / p).lexically_normal().string();
}

bool WholeIn(const Json *v, double lo, double hi, double &out)
{
    // Numbers are compared as doubles: 24.0 passes and 24.5 fails. NaN fails because it differs
    // from itself, and infinity because it is above `hi`. The null test comes first, so a missing
    // member is simply refused.
    if (!v || !v->IsNumber() || std::floor(v->number()) != v->number() || v->number() < lo || v->number() > hi)
        return false;
    out = v->number();
    return true;
}

}  // namespace

std::string AddComposition(const std::string &project_text, const ProjectComposition &c,
                           const std::string &project_path)
{
    Json doc;
    std::string why;
    // On a parse failure the caller gets its own text back and no error.
    if (!Json::Parse(project_text, doc, &why))
        return project_text;
    Json comp = Json::Object();
    if (c.sequence) {
        Json layer = Json::Object();
        layer.Set("sequence", Json::String(Relative(c.layer, project_path)));
        layer.Set("first", Json::Number(c.first));
        comp.Set("layer", std::move(layer));
    } else {
        comp.Set("layer", Json::String(Relative(c.layer, project_path)));
    }
    comp.Set("fps", Json::Number(c.fps));
    Json frames = Json::Array();
    frames.Push(Json::Number(c.start));
    frames.Push(Json::Number(c.end));
    comp.Set("frames", std::move(frames));
    doc.Set("composition", std::move(comp));
    return doc.Write();
}

bool ReadComposition(const std::string &project_text, const std::string &project_path, ProjectComposition &out,
                     std::string *error, bool *found)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = project_path + ": " + why;
        return false;
    };
    Json doc;
    std::string why;
    if (!Json::Parse(project_text, doc, &why))
        return fail("not a project file: " + why);
    const Json *comp = doc.Find("composition");
    // Set before the malformed cases are examined, so `found` is true even when the composition is
    // then refused.
    if (found)
        *found = comp != nullptr;
    if (!comp && found)
        return true;
    if (!comp || !comp->IsObject())
        return fail("the project names no composition (\"composition\" with its layer, fps and frames)");
    ProjectComposition c;
    const Json *layer = comp->Find("layer");
    if (layer && layer->IsString() && !layer->string().empty()) {
        c.layer = Resolve(layer->string(), project_path);
    } else if (layer && layer->IsObject() && layer->Find("sequence") && layer->Find("sequence")->IsString() &&
               !layer->Find("sequence")->string().empty()) {
        c.sequence = true;
        c.layer = Resolve(layer->Find("sequence")->string(), project_path);
        double first = 0;
        // Leaving "first" out means that the sequence starts at number 0.
        if (layer->Find("first") && !WholeIn(layer->Find("first"), 0, kMaxFrame, first))
            return fail("\"composition\" \"layer\" \"first\" must be a whole number from 0 to 1e9");
        c.first = static_cast<A_long>(first);
    } else {
        return fail("\"composition\" \"layer\" must name an image or {\"sequence\": pattern}");
    }
    double fps = 0, start = 0, end = 0;
    if (!WholeIn(comp->Find("fps"), 1, 1000, fps))
        return fail("\"composition\" \"fps\" must be a whole number from 1 to 1000");
    const Json *frames = comp->Find("frames");
    // The conditions run left to right: items() is indexed only once the value is known to be an
    // array of two. A range such as [5, 5] is valid and holds one frame.
    if (!frames || !frames->IsArray() || frames->items().size() != 2 ||
        !WholeIn(&frames->items()[0], 0, kMaxFrame, start) || !WholeIn(&frames->items()[1], 0, kMaxFrame, end) ||
        end < start)
        return fail("\"composition\" \"frames\" must be [first, last] with 0 <= first <= last");
    // The casts lose nothing, since WholeIn let only whole numbers within its bounds through.
    c.fps = static_cast<A_u_long>(fps);
    c.start = static_cast<A_long>(start);
    c.end = static_cast<A_long>(end);
    out = c;
    return true;
}

bool IsProjectText(const std::string &text)
{
    Json doc;
    std::string why;
    if (!Json::Parse(text, doc, &why))
        return false;
    const Json *format = doc.Find("format");
    return format && format->IsString() && format->string() == kFormat;
}

}  // namespace headless
}  // namespace mv
