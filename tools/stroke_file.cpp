/*
 * Turns the text of a stroke file into a StrokeFile, checking values as they are read.
 * ParseStrokeFile parses the JSON and checks the header fields, then hands each stroke to
 * ReadStroke, which matches keys against the supplied StrokeParam list and passes samples and
 * freeze masks to their own readers. Those readers report bad input by throwing BadField, which
 * ParseStrokeFile catches and turns into an error text with the stroke's number. The result is
 * built in a local and moved out at the end, so a failed parse leaves the caller's StrokeFile as
 * it was.
 */
#include "stroke_file.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "json_document.h"

namespace mvtool {
namespace {

using mv::headless::Json;
using mv::headless::JsonMember;

// Layer points and mask vertices farther out than this are refused: no host
// view reaches them, and the brush would index nodes past 32-bit range.
constexpr double kMaxCoordinate = 1e6;
// The largest layer the host makes.
constexpr int kMaxLayerSide = 30000;
// The host's fixed-point points reach this far.
constexpr double kMaxOffset = 32767.0;
// More outline segments than the host's mask reader takes.
constexpr std::size_t kMaxMaskVertices = 99999;

// Carries a message about the input from any depth of the readers up to ParseStrokeFile. The
// std::logic_error thrown for an unusable parameter list is not caught there and reaches the
// caller, since no edit to the stroke file could cure it.
struct BadField : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Quote(const std::string &key) { return "\"" + key + "\""; }

std::string Number(double v)
{
    char text[64];
    // Up to ten significant digits with no trailing zeros, so the coordinate limit prints as
    // 1000000 and not as 1e+06.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The reference points into the JSON value and lives no longer than it does. Callers test
// is_string() first, because get_ref throws on another type.
const std::string &Text(const Json &v) { return v.get_ref<const std::string &>(); }

// Numbers read are always finite: the reader refuses NaN, Infinity and
// numbers past the double range.
double FiniteNumber(const Json &v, const std::string &what)
{
    if (!v.is_number())
        throw BadField(what + " must be a number");
    return v.get<double>();
}

bool Boolean(const Json &v, const std::string &what)
{
    if (!v.is_boolean())
        throw BadField(what + " must be true or false");
    return v.get<bool>();
}

// [a, b] with both numbers.
void Pair(const Json &v, const std::string &what, const char *form, double out[2])
{
    // The size is tested before the elements, because indexing a const array past its end is
    // undefined.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        throw BadField(what + " must be " + form);
    out[0] = v[0].get<double>();
    out[1] = v[1].get<double>();
}

void CheckCoordinate(double v, const std::string &what)
{
    // The limit itself passes on both sides of zero: -1000000 is accepted, 1000000.5 is not.
    if (std::fabs(v) > kMaxCoordinate)
        throw BadField(what + " " + Number(v) + " is farther than " + Number(kMaxCoordinate) +
                       " pixels from the layer");
}

// Returns the value in the units Stroke::values holds, so that it can replace the parameter's
// default directly.
double ParamValue(const StrokeParam &p, const Json &v)
{
    const std::string what = Quote(p.name);
    switch (p.type) {
    case PF_Param_POPUP: {
        if (!v.is_string())
            throw BadField(what + " must be one of its choices as text");
        // The match is exact, including case. Popup values count from 1, so the third choice is
        // found at i = 2 and returned as 3.
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            if (Text(v) == p.choices[i])
                return static_cast<double>(i + 1);
        std::string all;
        for (const auto &c : p.choices)
            all += (all.empty() ? "" : ", ") + Quote(c);
        throw BadField(what + ": " + Quote(Text(v)) + " is not one of " + all);
    }
    case PF_Param_CHECKBOX:
        return Boolean(v, what) ? 1.0 : 0.0;
    case PF_Param_FLOAT_SLIDER: {
        const double x = FiniteNumber(v, what);
        // Both limits are valid values. A value outside them is refused, not clamped, so the
        // stroke is never painted with a setting the file did not ask for.
        if (x < p.valid_min || x > p.valid_max)
            throw BadField(what + ": " + Number(x) + " is outside " + Number(p.valid_min) + " to " +
                           Number(p.valid_max));
        return x;
    }
    // StrokeParamsOf lets through only the three types above, so getting here means the list was
    // built some other way.
    default:
        throw std::logic_error("stroke parameter " + p.name + " has a type strokes cannot set");
    }
}

// Starts from StrokeFreeze's defaults and overwrites only the keys present, so "vertices" is the
// one key that must be given.
StrokeFreeze ReadFreeze(const Json &v)
{
    const std::string where = "\"freeze\": ";
    if (!v.is_object())
        throw BadField("\"freeze\" must be an object with \"vertices\"");
    StrokeFreeze f;
    bool have_vertices = false;
    for (const auto &m : v.items()) {
        const std::string &key = m.key();
        const Json &value = m.value();
        const std::string what = where + Quote(key);
        if (key == "vertices") {
            if (!value.is_array())
                throw BadField(what + " must be a list of [x, y, in_x, in_y, out_x, out_y]");
            // Tested before the loop, so an overlong list is refused without reading its vertices.
            // StrokeFreezeShape applies the same limit.
            if (value.size() > kMaxMaskVertices)
                throw BadField(what + ": more than " + std::to_string(kMaxMaskVertices) + " vertices");
            for (std::size_t k = 0; k < value.size(); ++k) {
                const Json &vertex = value[k];
                const std::string vwhat = what + " " + std::to_string(k + 1);
                if (!vertex.is_array() || vertex.size() != 6)
                    throw BadField(vwhat + " must be [x, y, in_x, in_y, out_x, out_y]");
                double c[6];
                for (int i = 0; i < 6; ++i) {
                    c[i] = FiniteNumber(vertex[static_cast<std::size_t>(i)], vwhat);
                    // All six numbers are held to the coordinate limit, the in and out pairs as
                    // well as the point.
                    CheckCoordinate(c[i], vwhat);
                }
                f.vertices.push_back({c[0], c[1], c[2], c[3], c[4], c[5]});
            }
            // Set for an empty list too, which is accepted here. StrokeFreezeShape later gives a
            // reason for such a mask, and the stroke is painted without a freeze area.
            have_vertices = true;
        } else if (key == "closed") {
            f.closed = Boolean(value, what);
        } else if (key == "feather") {
            Pair(value, what, "[x, y] in pixels", f.feather);
            if (f.feather[0] < 0.0 || f.feather[1] < 0.0)
                throw BadField(what + " must not be negative");
        } else if (key == "expansion") {
            f.expansion = FiniteNumber(value, what);
            CheckCoordinate(f.expansion, what);
        } else if (key == "opacity") {
            f.opacity = FiniteNumber(value, what);
            if (f.opacity < 0.0 || f.opacity > 100.0)
                throw BadField(what + ": " + Number(f.opacity) + " is outside 0 to 100");
        } else if (key == "inverted") {
            f.inverted = Boolean(value, what);
        } else {
            throw BadField(where + "unknown key " + Quote(key));
        }
    }
    if (!have_vertices)
        throw BadField(where + "\"vertices\" is missing");
    return f;
}

std::vector<StrokeSample> ReadSamples(const Json &v)
{
    // At least one sample is required because StrokePlayer::Play takes samples.front() as the
    // mouse down without checking.
    if (!v.is_array() || v.empty())
        throw BadField("\"samples\" must list at least one [x, y, dt]");
    std::vector<StrokeSample> samples;
    samples.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Json &s = v[k];
        const std::string what = "\"samples\" " + std::to_string(k + 1);
        if (!s.is_array() || s.size() != 3 || !s[0].is_number() || !s[1].is_number() || !s[2].is_number())
            throw BadField(what + " must be [x, y, dt]");
        StrokeSample sample{s[0].get<double>(), s[1].get<double>(), s[2].get<double>()};
        CheckCoordinate(sample.x, what);
        CheckCoordinate(sample.y, what);
        // Zero is allowed. Play adds up the dt values to get the stroke's time, so a negative one
        // would make that time run backwards.
        if (sample.dt < 0.0)
            throw BadField(what + ": dt " + Number(sample.dt) + " is negative");
        samples.push_back(sample);
    }
    return samples;
}

// Needs a non-empty list whose first entry is the tool popup; ParseStrokeFile checks this before
// calling.
Stroke ReadStroke(const Json &v, const std::vector<StrokeParam> &params)
{
    if (!v.is_object())
        throw BadField("must be an object with \"Tool\" and \"samples\"");
    Stroke s;
    // Every parameter gets its default first, so keys the file leaves out still have an entry in
    // values.
    for (const StrokeParam &p : params)
        s.values[p.index] = p.dflt;
    bool have_tool = false, have_samples = false;
    for (const auto &m : v.items()) {
        const std::string &key = m.key();
        const Json &value = m.value();
        const std::string what = Quote(key);
        const StrokeParam *param = nullptr;
        for (const StrokeParam &p : params)
            if (p.name == key)
                param = &p;
        if (param) {
            s.values[param->index] = ParamValue(*param, value);
            // The tool was given a default as well, so values cannot show whether the file named
            // one. This flag can, and it makes the tool key compulsory.
            have_tool = have_tool || param->index == params.front().index;
        } else if (key == "alt") {
            s.alt = Boolean(value, what);
        } else if (key == "shift") {
            s.shift = Boolean(value, what);
        } else if (key == "clone_source") {
            Pair(value, what, "[x, y] in layer pixels", s.clone_source);
            CheckCoordinate(s.clone_source[0], what);
            CheckCoordinate(s.clone_source[1], what);
            s.has_clone_source = true;
        } else if (key == "stroke_number") {
            std::int64_t n = 0;
            // The range is exactly that of std::uint32_t, so the cast below loses nothing.
            if (!mv::headless::JsonWholeNumber(value, 0, UINT32_MAX, n))
                throw BadField(what + " must be a whole number from 0 to 4294967295");
            s.stroke_number = static_cast<std::uint32_t>(n);
            // A separate flag is needed because 0 is a valid number. Without it Play uses its own
            // running count.
            s.has_stroke_number = true;
        } else if (key == "freeze") {
            s.freeze = ReadFreeze(value);
            s.has_freeze = true;
        } else if (key == "samples") {
            s.samples = ReadSamples(value);
            have_samples = true;
        } else {
            throw BadField("unknown key " + Quote(key));
        }
    }
    // Keys may come in any order, so these checks wait until the whole object has been read. With
    // five tool choices, values 1 to 4 pass and 5 is refused.
    const StrokeParam &tool = params.front();
    if (!have_tool)
        throw BadField(Quote(tool.name) + " is missing");
    if (!have_samples)
        throw BadField("\"samples\" is missing");
    // The last tool choice selects nothing to paint with.
    if (static_cast<std::size_t>(s.Value(tool.index)) >= tool.choices.size())
        throw BadField(Quote(tool.name) + ": " + Quote(tool.choices.back()) + " paints nothing");
    return s;
}

}  // namespace

double Stroke::Value(A_long index) const
{
    // An index with no entry reads as 0.0, which is below the first popup choice; StrokeValues
    // raises it to 1 for popups.
    const auto it = values.find(index);
    return it == values.end() ? 0.0 : it->second;
}

bool ParseStrokeFile(const std::string &text, const std::vector<StrokeParam> &params, StrokeFile &out,
                     std::string &error)
{
    // ReadStroke takes params.front() as the tool and indexes its choices, so a list in another
    // order must stop here.
    if (params.empty() || params.front().type != PF_Param_POPUP)
        throw std::logic_error("the stroke parameters start with the tool popup");
    Json root;
    std::string json_error;
    if (!mv::headless::ParseJsonDocument(text, root, &json_error)) {
        error = "not JSON: " + json_error;
        return false;
    }
    // Stays 0 while the header is checked, and is declared outside the try block so that the
    // handler can read it.
    std::size_t stroke = 0;
    try {
        if (!root.is_object())
            throw BadField("must be an object with \"format\": \"merivane-strokes\"");
        const Json *format = JsonMember(root, "format");
        if (!format || !format->is_string() || Text(*format) != "merivane-strokes")
            throw BadField("\"format\" must be \"merivane-strokes\"");
        const Json *version = JsonMember(root, "version");
        std::int64_t v = 0;
        // The upper bound is left wide so that version 2 gets the "newer" message below and not
        // the one about whole numbers.
        if (!version || !mv::headless::JsonWholeNumber(*version, 1, INT64_MAX, v))
            throw BadField("\"version\" must be a whole number (this merivane reads version " +
                           std::to_string(kStrokeFileVersion) + ")");
        if (v > kStrokeFileVersion)
            throw BadField("\"version\" " + std::to_string(v) + " is newer than this merivane reads (" +
                           std::to_string(kStrokeFileVersion) + ")");
        StrokeFile file;
        file.version = static_cast<int>(v);
        const Json *layer = JsonMember(root, "layer");
        double size[2];
        if (!layer)
            throw BadField("\"layer\" is missing");
        Pair(*layer, "\"layer\"", "[width, height] in pixels", size);
        // Sides arrive as doubles, so 1920.0 passes and 1920.5 does not. After this test the casts
        // to int are exact.
        for (double side : size)
            if (side != std::floor(side) || side < 1 || side > kMaxLayerSide)
                throw BadField("\"layer\": sides must be whole numbers from 1 to " + std::to_string(kMaxLayerSide));
        file.layer_width = static_cast<int>(size[0]);
        file.layer_height = static_cast<int>(size[1]);
        // Optional: without the key, file.offset keeps its zeros.
        if (const Json *offset = JsonMember(root, "offset")) {
            Pair(*offset, "\"offset\"", "[x, y] in pixels", file.offset);
            for (double o : file.offset)
                if (std::fabs(o) > kMaxOffset)
                    throw BadField("\"offset\": " + Number(o) + " is outside -32767 to 32767");
        }
        const Json *strokes = JsonMember(root, "strokes");
        if (!strokes || !strokes->is_array())
            throw BadField("\"strokes\" must be a list of strokes");
        // Runs after the required fields, so a missing one is reported before a stray key, and
        // before the strokes, so the message carries no stroke number.
        for (const auto &m : root.items())
            if (m.key() != "format" && m.key() != "version" && m.key() != "layer" && m.key() != "offset" &&
                m.key() != "strokes")
                throw BadField("unknown key " + Quote(m.key()));
        for (const Json &s : *strokes) {
            // Counted before the read, so a failure in the second element is reported as "stroke
            // 2: ".
            ++stroke;
            file.strokes.push_back(ReadStroke(s, params));
        }
        out = std::move(file);
        return true;
    } catch (const BadField &e) {
        error = (stroke ? "stroke " + std::to_string(stroke) + ": " : std::string()) + e.what();
        return false;
    }
}

}  // namespace mvtool
