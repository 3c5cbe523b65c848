/*
 * Adds a composition to a project's JSON text and reads it back, using the strict parser and
 * helpers of json_document. On the way out Relative rewrites the layer's path against the project
 * file's folder; on the way in Resolve joins it to that folder again. ReadComposition collects its
 * results in a local value and assigns the caller's only after the last check. IsProjectText looks
 * at the "format" member alone and does not check the composition.
 */
#include "project_composition.h"

#include <cstdint>
#include <filesystem>

#include "json_document.h"

namespace mv {
namespace headless {
namespace {

namespace fs = std::filesystem;

constexpr const char *kFormat = "merivane-headless-project";
// Frame numbers stay below this, so that a sequence number (first + frame)
// still fits the host's time.
constexpr std::int64_t kMaxFrame = 1000000000;

fs::path Folder(const std::string &project_path)
{
    // Made absolute first, so that a bare file name yields the working directory instead of an
    // empty parent path.
    return fs::absolute(fs::path(project_path)).parent_path();
}

std::string Relative(const std::string &path, const std::string &project_path)
{
    const fs::path p = fs::absolute(fs::path(path)).lexically_normal();
    // Works on the path text alone, so links are not followed and the files need not exist. For a
    // project /w/p.json, /w/img/a.png becomes img/a.png. The result is empty when no relative path
    // exists, as between two Windows drives; the absolute path is stored then.
    const fs::path rel = p.lexically_relative(Folder(project_path).lexically_normal());
    return rel.empty() ? p.generic_string() : rel.generic_string();
}

std::string Resolve(const std::string &stored, const std::string &project_path)
{
    const fs::path p(stored);
    return p.is_absolute() ? stored : (Folder(project_path) / p).lexically_normal().string();
}

bool WholeIn(const Json *v, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    // A null pointer fails like a wrong type, so a lookup with JsonMember can be passed in
    // unchecked.
    return v && JsonWholeNumber(*v, lo, hi, out);
}

}  // namespace

std::string AddComposition(const std::string &project_text, const ProjectComposition &c,
                           const std::string &project_path)
{
    Json doc;
    std::string why;
    // Text that does not parse comes back unchanged, and the reason in `why` is dropped.
    if (!ParseJsonDocument(project_text, doc, &why))
        return project_text;
    Json comp = Json::object();
    if (c.sequence)
        comp["layer"] = Json::object({{"sequence", Relative(c.layer, project_path)}, {"first", c.first}});
    else
        comp["layer"] = Relative(c.layer, project_path);
    comp["fps"] = c.fps;
    comp["frames"] = Json::array({c.start, c.end});
    // Replaces an existing composition where it stands or appends a new one; the other members
    // keep their order.
    doc["composition"] = std::move(comp);
    return WriteJsonDocument(doc);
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
    if (!ParseJsonDocument(project_text, doc, &why))
        return fail("not a project file: " + why);
    const Json *comp = JsonMember(doc, "composition");
    if (found)
        *found = comp != nullptr;
    // Absence counts as success only for a caller that passed `found`; `out` is left untouched.
    if (!comp && found)
        return true;
    if (!comp || !comp->is_object())
        return fail("the project names no composition (\"composition\" with its layer, fps and frames)");
    ProjectComposition c;
    const Json *layer = JsonMember(*comp, "layer");
    const Json *sequence = layer ? JsonMember(*layer, "sequence") : nullptr;
    if (layer && layer->is_string() && !layer->get<std::string>().empty()) {
        c.layer = Resolve(layer->get<std::string>(), project_path);
    } else if (sequence && sequence->is_string() && !sequence->get<std::string>().empty()) {
        c.sequence = true;
        c.layer = Resolve(sequence->get<std::string>(), project_path);
        std::int64_t first = 0;
        // An absent "first" keeps 0, while one that is present but malformed is an error.
        if (JsonMember(*layer, "first") && !WholeIn(JsonMember(*layer, "first"), 0, kMaxFrame, first))
            return fail("\"composition\" \"layer\" \"first\" must be a whole number from 0 to 1e9");
        c.first = static_cast<A_long>(first);
    } else {
        return fail("\"composition\" \"layer\" must name an image or {\"sequence\": pattern}");
    }
    std::int64_t fps = 0, start = 0, end = 0;
    if (!WholeIn(JsonMember(*comp, "fps"), 1, 1000, fps))
        return fail("\"composition\" \"fps\" must be a whole number from 1 to 1000");
    const Json *frames = JsonMember(*comp, "frames");
    // The size is tested before the two elements are indexed, so this order of conditions matters.
    if (!frames || !frames->is_array() || frames->size() != 2 || !WholeIn(&(*frames)[0], 0, kMaxFrame, start) ||
        !WholeIn(&(*frames)[1], 0, kMaxFrame, end) || end < start)
        return fail("\"composition\" \"frames\" must be [first, last] with 0 <= first <= last");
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
    if (!ParseJsonDocument(text, doc, &why))
        return false;
    const Json *format = JsonMember(doc, "format");
    return format && format->is_string() && format->get<std::string>() == kFormat;
}

}  // namespace headless
}  // namespace mv
