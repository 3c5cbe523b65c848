// Project files: a versioned JSON document of our own holding every
// parameter's static value and keyframes, addressed by parameter id.
// Arbitrary data is stored flattened by the effect, in base64.
//
// {
//   "format": "merivane-headless-project",
//   "version": 1,
//   "match_name": "MRVN Merivane",
//   "time_scale": 30,
//   "parameters": [
//     {"id": 4, "name": "Tool", "type": "popup", "value": 1,
//      "keyframes": [{"time": 0, "value": 3}]},
//     {"id": 30, "name": "Distortion Mesh", "type": "arbitrary", "value": "TVZETQEAQAA..."},
//     {"id": 31, "name": "Distortion Mesh Offset", "type": "point", "value": [0, 0]}
//   ]
// }
//
// Values: popup, checkbox, button and path are integers, float a number,
// point two 16.16 fixed-point integers, arbitrary a base64 string.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "atomic_file.h"
#include "base64.h"
#include "host.h"
#include "json_document.h"

namespace mv {
namespace headless {
namespace {

// Saves a host's parameter values and keyframes as JSON text and loads them back. Both directions
// rest on TypeName, which decides which parameters a file covers, and on a matched pair,
// WriteScalar and ReadScalar, for the non-arbitrary types; arbitrary data goes through the
// effect's own flatten and unflatten calls instead. Loading checks the header, decodes each entry
// into a staged list and touches the host's parameters and undo state only once the whole list has
// passed. SaveProject and LoadProject add the file access around the text versions.
constexpr const char *kFormat = "merivane-headless-project";
// Written into each saved file and also the newest version the loader takes: with 1 here, a file
// marked 2 is refused.
constexpr int kVersion = 1;

// Null means the type has no place in a project file: the writer skips such parameters and the
// loader leaves them out of its id map. The strings are part of the file format, because the
// loader compares them with each entry's type; changing one makes existing files fail to load.
const char *TypeName(PF_ParamType type)
{
    switch (type) {
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_BUTTON: return "button";
    case PF_Param_POINT: return "point";
    case PF_Param_PATH: return "path";
    case PF_Param_ARBITRARY_DATA: return "arbitrary";
    default: return nullptr;
    }
}

// Takes a null pointer as a failed read, so callers can pass a JsonMember result straight in
// without testing for an absent member.
bool IntegerIn(const Json *v, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    return v && JsonWholeNumber(*v, lo, hi, out);
}

// Scalar value fields from JSON into `def.u`.
bool ReadScalar(PF_ParamType type, const Json *v, PF_ParamDef &def)
{
    std::int64_t n = 0;
    switch (type) {
    case PF_Param_POPUP:
        if (!IntegerIn(v, INT32_MIN, INT32_MAX, n))
            return false;
        def.u.pd.value = static_cast<A_long>(n);
        return true;
    case PF_Param_CHECKBOX:
        if (!IntegerIn(v, INT32_MIN, INT32_MAX, n))
            return false;
        def.u.bd.value = static_cast<A_long>(n);
        return true;
    case PF_Param_BUTTON:
        if (!IntegerIn(v, INT32_MIN, INT32_MAX, n))
            return false;
        def.u.button_d.value = static_cast<A_long>(n);
        return true;
    case PF_Param_PATH:
        // The id is unsigned, so negative numbers are refused and the upper bound is twice as high
        // as for the other integer types.
        if (!IntegerIn(v, 0, UINT32_MAX, n))
            return false;
        def.u.path_d.path_id = static_cast<A_u_long>(n);
        return true;
    case PF_Param_FLOAT_SLIDER:
        // Whole numbers pass too, so a slider stored as 1 reads as 1.0.
        if (!v || !v->is_number())
            return false;
        def.u.fs_d.value = v->get<double>();
        return true;
    case PF_Param_POINT: {
        std::int64_t x = 0, y = 0;
        // The size test comes before the indexing, so both elements exist when they are read. Both
        // coordinates go to locals first, so a bad second one leaves def untouched.
        if (!v || !v->is_array() || v->size() != 2 || !IntegerIn(&(*v)[0], INT32_MIN, INT32_MAX, x) ||
            !IntegerIn(&(*v)[1], INT32_MIN, INT32_MAX, y))
            return false;
        def.u.td.x_value = static_cast<A_long>(x);
        def.u.td.y_value = static_cast<A_long>(y);
        return true;
    }
    default:
        return false;
    }
}

Json WriteScalar(const PF_ParamDef &def)
{
    switch (def.param_type) {
    case PF_Param_POPUP: return def.u.pd.value;
    case PF_Param_CHECKBOX: return def.u.bd.value;
    case PF_Param_BUTTON: return def.u.button_d.value;
    case PF_Param_PATH: return def.u.path_d.path_id;
    case PF_Param_FLOAT_SLIDER: return def.u.fs_d.value;
    case PF_Param_POINT: return Json::array({def.u.td.x_value, def.u.td.y_value});
    // Becomes a JSON null. SaveProjectText does not get here: it skips types without a name and
    // encodes arbitrary data separately.
    default: return nullptr;
    }
}

}  // namespace

// Throws std::runtime_error when the effect cannot flatten a value, so direct callers must be
// ready to catch it; SaveProject turns it into an error string.
std::string Host::SaveProjectText()
{
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    Registration reg;
    // A failed registration only leaves match_name out. The loader does not read that member, so
    // the file still loads.
    if (Register(reg) == PF_Err_NONE)
        doc["match_name"] = reg.match_name;
    // Keyframe times are written unconverted in this scale, so the loader needs it to convert them
    // to its own host's scale.
    doc["time_scale"] = options_.time_scale;
    Json list = Json::array();
    auto encode = [this](const Param &p, const PF_ParamDef &v) -> Json {
        if (p.def.param_type != PF_Param_ARBITRARY_DATA)
            return WriteScalar(v);
        std::vector<std::uint8_t> flat;
        if (ArbFlatten(v.u.arb_d.value, flat) != PF_Err_NONE)
            throw std::runtime_error(std::string("the effect could not flatten \"") + p.def.name + "\"");
        return Json(Base64Encode(flat));
    };
    // Index 0 is left out here and in the loader's id map alike.
    for (std::size_t i = 1; i < params_.size(); ++i) {
        const Param &p = params_.params()[i];
        const char *type = TypeName(p.def.param_type);
        if (!type)
            continue;
        Json entry = Json::object();
        entry["id"] = p.def.uu.id;
        entry["name"] = p.def.name;
        entry["type"] = type;
        entry["value"] = encode(p, p.def);
        if (!p.keys.empty()) {
            Json keys = Json::array();
            for (const auto &k : p.keys) {
                Json key = Json::object();
                key["time"] = k.time;
                // Starts from the parameter's definition and replaces only the value union, so
                // WriteScalar finds the right param_type whatever the key's own definition holds.
                PF_ParamDef v = p.def;
                v.u = k.value.u;
                key["value"] = encode(p, v);
                keys.push_back(std::move(key));
            }
            entry["keyframes"] = std::move(keys);
        }
        list.push_back(std::move(entry));
    }
    doc["parameters"] = std::move(list);
    return WriteJsonDocument(doc);
}

// Returns false with the reason in error, which may be null. Parameters the file does not list
// keep their present values and keyframes.
bool Host::LoadProjectText(const std::string &text, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    Json doc;
    std::string why;
    if (!ParseJsonDocument(text, doc, &why))
        return fail("not a project file: " + why);
    const Json *format = JsonMember(doc, "format");
    if (!format || !format->is_string() || format->get_ref<const std::string &>() != kFormat)
        return fail("not a project file: missing format \"" + std::string(kFormat) + "\"");
    std::int64_t version = 0;
    // The upper bound is wide on purpose of the next check: a version such as 2 must get through
    // here to be reported as too new instead of missing.
    if (!IntegerIn(JsonMember(doc, "version"), 1, INT64_MAX, version))
        return fail("project version missing");
    if (version > kVersion)
        return fail("project version " + std::to_string(version) + " is newer than this host reads");
    std::int64_t time_scale = 0;
    // The lower bound of 1 also keeps the keyframe conversion below from dividing by zero.
    if (!IntegerIn(JsonMember(doc, "time_scale"), 1, UINT32_MAX, time_scale))
        return fail("time_scale missing or not a positive integer");
    const Json *list = JsonMember(doc, "parameters");
    if (!list || !list->is_array())
        return fail("parameters missing");

    std::map<A_long, std::size_t> by_id;
    // Files address parameters by id while the parameter list is indexed by position, so each
    // entry needs this translation.
    for (std::size_t i = 1; i < params_.size(); ++i)
        if (TypeName(params_.params()[i].def.param_type))
            by_id[params_.params()[i].def.uu.id] = i;

    // Everything is decoded into a staging copy first; handles made along the
    // way are given back if any entry is bad, so a bad file changes nothing.
    struct Staged {
        std::size_t index;
        PF_ParamDef value;
        std::vector<Param::Key> keys;
    };
    std::vector<Staged> staged;
    std::vector<PF_ArbitraryH> made;
    auto abandon = [&](const std::string &reason) {
        for (PF_ArbitraryH h : made)
            params_.DisposeArb(h);
        return fail(reason);
    };
    auto decode = [&](const Param &p, const Json *v, PF_ParamDef &out, std::string &reason) {
        // The definition supplies everything but the value. For arbitrary data this briefly copies
        // the live handle too, so a failed decode must drop out without disposing of what it
        // holds; only handles in made are given back.
        out = p.def;
        if (p.def.param_type != PF_Param_ARBITRARY_DATA) {
            if (!ReadScalar(p.def.param_type, v, out)) {
                reason = "bad value";
                return false;
            }
            return true;
        }
        std::vector<std::uint8_t> flat;
        if (!v || !v->is_string() || !Base64Decode(v->get_ref<const std::string &>(), flat)) {
            reason = "bad base64 value";
            return false;
        }
        PF_ArbitraryH h = nullptr;
        const PF_Err err = ArbUnflatten(flat, h);
        // A null handle counts as a refusal even when the effect reports no error.
        if (err != PF_Err_NONE || !h) {
            reason = "the effect refused the stored value (error " + std::to_string(err) + ")";
            return false;
        }
        // Recorded as soon as it exists, so abandon also reaches handles of the entry still being
        // decoded, which is not yet in staged. After a successful load they are not disposed of
        // here, because the values passed to Replace use them.
        made.push_back(h);
        out.u.arb_d.value = h;
        return true;
    };
    for (const Json &entry : *list) {
        std::int64_t id = 0;
        if (!IntegerIn(JsonMember(entry, "id"), INT32_MIN, INT32_MAX, id))
            return abandon("a parameter entry without an id");
        auto found = by_id.find(static_cast<A_long>(id));
        if (found == by_id.end())
            return abandon("unknown parameter id " + std::to_string(id));
        const Param &p = params_.params()[found->second];
        const Json *type = JsonMember(entry, "type");
        // TypeName cannot be null here, since by_id holds only parameters whose type has a name;
        // comparing a std::string with a null pointer would be undefined.
        if (!type || !type->is_string() || type->get_ref<const std::string &>() != TypeName(p.def.param_type))
            return abandon("parameter id " + std::to_string(id) + ": type differs from the effect's");
        Staged s{found->second, PF_ParamDef{}, {}};
        std::string reason;
        if (!decode(p, JsonMember(entry, "value"), s.value, reason))
            return abandon("parameter id " + std::to_string(id) + ": " + reason);
        // The writer omits this member when there are no keys, so its absence leaves the list
        // empty, and the commit passes that empty list to Replace.
        if (const Json *keys = JsonMember(entry, "keyframes")) {
            if (!keys->is_array())
                return abandon("parameter id " + std::to_string(id) + ": keyframes is not a list");
            for (const Json &k : *keys) {
                std::int64_t stored = 0;
                if (!IntegerIn(JsonMember(k, "time"), INT32_MIN, INT32_MAX, stored))
                    return abandon("parameter id " + std::to_string(id) + ": keyframe without a time");
                // Times are kept in this host's scale, where they must still fit.
                const double scaled =
                    std::floor(static_cast<double>(stored) * options_.time_scale / static_cast<double>(time_scale));
                // Must come before the cast, since converting a double outside the integer's range
                // is undefined. With a file scale of 30 and a host scale of 24, time 15 becomes
                // 12, time 1 becomes 0.8 and floors to 0, and time -1 floors to -1.
                if (!(scaled >= INT32_MIN && scaled <= INT32_MAX))
                    return abandon("parameter id " + std::to_string(id) + ": keyframe time " +
                                   std::to_string(stored) + " is out of range at this host's time scale");
                const A_long t = static_cast<A_long>(scaled);
                // Compares converted times, so keys that differ in the file can still collide:
                // going from scale 30 to 15, times 2 and 3 both become 1 and the load is refused.
                if (!s.keys.empty() && s.keys.back().time >= t)
                    return abandon("parameter id " + std::to_string(id) + ": keyframe times not increasing");
                Param::Key key{t, PF_ParamDef{}};
                if (!decode(p, JsonMember(k, "value"), key.value, reason))
                    return abandon("parameter id " + std::to_string(id) + " keyframe: " + reason);
                s.keys.push_back(key);
            }
        }
        staged.push_back(std::move(s));
    }

    // Reached only when every entry has decoded; from here on no path calls abandon, which would
    // dispose of handles already handed over.
    for (Staged &s : staged)
        params_.Replace(static_cast<A_long>(s.index), s.value, std::move(s.keys));
    // Failed loads return earlier and leave the undo state as it was.
    undo_.ForgetKnown();
    return true;
}

bool Host::SaveProject(const std::string &path, std::string *error)
{
    std::string text;
    try {
        // The text is complete before the file is touched, so a value that cannot be flattened
        // leaves the file on disk alone.
        text = SaveProjectText();
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
    // Written beside the target first so a failed write leaves the old file.
    std::string why;
    if (!platform::WriteFileAtomically(path, text.data(), text.size(), why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

bool Host::LoadProject(const std::string &path, std::string *error)
{
    // Binary mode passes the bytes on without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    // An empty file sets the stream's fail bit here, but str() still returns an empty string,
    // which goes to the parser like any other text.
    text << in.rdbuf();
    return LoadProjectText(text.str(), error);
}

}  // namespace headless
}  // namespace mv
