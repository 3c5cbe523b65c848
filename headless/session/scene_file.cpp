/*
 * Turns a JSON scene document into a checked SceneFile. ReadScene parses the text, rejects unknown
 * keys, checks number ranges and resolves file names against the scene's own directory, throwing
 * at the first fault it meets. A sequence name goes through ParseSequencePattern, which splits it
 * around its placeholder and returns faults as text, so that ReadScene can put the file and field
 * in front. SequencePath later joins that split with a frame's number. The frame rate has to be
 * read before the keyframes, because their frames and their latest allowed time are worked out
 * from it.
 */
#include "scene_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>

#include "input_files.h"
#include "json_document.h"
#include "session_error.h"

namespace mv {
namespace headless {

namespace fs = std::filesystem;

// Scans once, noting where the placeholder starts and ends. For frame_%04d.png the '%' is at 6 and
// the 'd' at 9, so start is 6, end is 10, the width is 4, `before` is "frame_" and `after` is
// ".png". On failure `before` and `after` are left untouched, but `width` may already have
// changed.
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
            // A width is a 0 and one digit from 1 to 9. Forms such as %4d, %00d and %012d
            // therefore reach the test for 'd' on another character and are refused, as is %%.
            if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
                width = text[j + 1] - '0';
                j += 2;
            }
            if (j >= text.size() || text[j] != 'd') {
                // The offending conversion, up to its letter.
                std::size_t k = i + 1;
                // Stops at the first letter, or after a few characters if there is none, so the
                // message quotes %4d or %-5x and not the rest of the name.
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

namespace {

// Beside /a/b/scene.json, img.png becomes /a/b/img.png, and an absolute path is returned as
// written. An empty path yields the directory with a trailing separator, which a pattern that
// starts with its placeholder relies on: the number then lands inside the directory.
std::string ResolveBeside(const std::string &scene_path, const std::string &path)
{
    fs::path p(path);
    return p.is_absolute() ? path : (fs::path(scene_path).parent_path() / p).string();
}

}  // namespace

// With `first` at 101 and a width of 4, frame 4 gives the number 0105. ReadScene holds `first` to
// 1e9, so a frame up to 1e9 keeps the sum within a 32-bit int.
std::string SequencePath(const SceneFile &s, int frame)
{
    return s.pattern.Name(s.first + frame);
}

SceneFile ReadScene(const std::string &path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    Json root;
    std::string error;
    if (!ParseJsonDocument(std::string(bytes.begin(), bytes.end()), root, &error) || !root.is_object())
        throw SessionError(path + ": not a scene (" + (error.empty() ? "expected an object" : error) + ")");
    // Builds the exception without throwing it, so that the throw stays visible where the check
    // fails.
    auto bad = [&](const std::string &why) { return SessionError(path + ": " + why); };
    // A key this reader does not know is most likely a misspelt one, whose
    // value would otherwise be dropped for the default without a word.
    auto only = [&](const Json &object, std::initializer_list<const char *> known, const std::string &where) {
        for (const auto &m : object.items()) {
            bool found = false;
            for (const char *k : known)
                found = found || m.key() == k;
            if (!found)
                throw bad(where + "unknown key \"" + m.key() + "\"");
        }
    };
    only(root, {"layer", "fps", "effect", "mesh_keyframes"}, "");
    // A number within [lo, hi], whole where asked, or a message naming the field.
    auto number = [&](const Json &v, const std::string &field, double lo, double hi, bool whole) {
        // Ten significant digits print the limit 1e9 as 1000000000 and not as 1e+09.
        auto text = [](double x) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.10g", x);
            return std::string(buf);
        };
        // A value that is not a number is read as 0 here to avoid the conversion, then refused by
        // the type test below. The range test is written as a negation so that NaN fails it too.
        const double x = v.is_number() ? v.get<double>() : 0.0;
        if (!v.is_number() || !(x >= lo && x <= hi) || (whole && x != std::floor(x)))
            throw bad(field + " must be " + (whole ? "a whole number" : "a number") + " from " + text(lo) + " to " +
                      text(hi));
        return x;
    };
    // The result points into `root` and is null for a missing or non-string value, so one test
    // covers both cases.
    auto text = [](const Json *v) { return v && v->is_string() ? &v->get_ref<const std::string &>() : nullptr; };
    SceneFile s;
    const Json *layer = JsonMember(root, "layer");
    const std::string *sequence = layer ? text(JsonMember(*layer, "sequence")) : nullptr;
    if (text(layer)) {
        s.layer = ResolveBeside(path, *text(layer));
    } else if (sequence) {
        only(*layer, {"sequence", "first"}, "\"layer\": ");
        s.sequence = true;
        // Parsed before the scene's directory is joined on, so a # or % in a directory name is not
        // taken for a placeholder.
        const std::string why = ParseSequencePattern(*sequence, s.pattern);
        if (!why.empty())
            throw bad("\"layer\" \"sequence\" " + why);
        // Only the text around the placeholder is a path: nothing in it is a format.
        s.pattern.before = ResolveBeside(path, s.pattern.before);
        if (const Json *first = JsonMember(*layer, "first"))
            s.first = static_cast<int>(number(*first, "\"layer\" \"first\"", 0, kMaxFrameNumber, true));
    } else {
        throw bad("\"layer\" must name an image or {\"sequence\": pattern}");
    }
    if (const Json *fps = JsonMember(root, "fps"))
        s.fps = static_cast<int>(number(*fps, "\"fps\"", 1, 1000, true));
    if (const Json *effect = JsonMember(root, "effect")) {
        if (!effect->is_object())
            throw bad("\"effect\" must be an object");
        // A known key whose value has the wrong type falls through to the last branch and is
        // reported as malformed. Keys that are absent leave the defaults of EffectValues in place.
        for (const auto &m : effect->items()) {
            const std::string &k = m.key();
            const Json &v = m.value();
            if (k == "percentage" && v.is_number())
                s.values.percentage = number(v, "\"effect\" \"percentage\"", 0, kMaxPercentage, false);
            else if (k == "offset" && v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
                // `number` accepts its end points, so the limit is the closest double below
                // kMaxOffset, which keeps kMaxOffset itself out.
                const double lim = std::nextafter(kMaxOffset, 0.0);
                s.values.offset_x = number(v[0], "\"effect\" \"offset\" x", -lim, lim, false);
                s.values.offset_y = number(v[1], "\"effect\" \"offset\" y", -lim, lim, false);
            } else if (k == "edges" && text(&v))
                s.values.edges = ChoiceNumber(*text(&v), path + ": \"edges\"", kEdges);
            else if (k == "antialiasing" && text(&v))
                s.values.antialiasing = ChoiceNumber(*text(&v), path + ": \"antialiasing\"", kAntialiasing);
            else if (k == "sampling" && text(&v))
                s.values.sampling = ChoiceNumber(*text(&v), path + ": \"sampling\"", kSampling);
            else
                throw bad("unknown or malformed effect value \"" + k + "\"");
        }
    }
    const Json *keys = JsonMember(root, "mesh_keyframes");
    if (!keys || !keys->is_array() || keys->empty())
        throw bad("\"mesh_keyframes\" must list at least one {\"time\": seconds, \"mesh\": file}");
    // The last frame a keyframe can stand on at this frame rate.
    const double last_second = std::floor(kMaxFrameNumber / s.fps);
    std::map<A_long, std::size_t> frames;  // frame -> the keyframe on it
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const Json &k = (*keys)[i];
        if (k.is_object())
            only(k, {"time", "mesh"}, "\"mesh_keyframes\" [" + std::to_string(i) + "]: ");
        const Json *t = JsonMember(k, "time");
        const std::string *m = text(JsonMember(k, "mesh"));
        if (!t || !t->is_number() || !m)
            throw bad("each mesh keyframe needs \"time\" (seconds, not negative) and \"mesh\" (a file)");
        // At 30 fps the latest time is floor(1e9 / 30) = 33333333 seconds, which is frame
        // 999999990, so the rounding below stays within the frame limit.
        const double seconds =
            number(*t, "\"mesh_keyframes\" [" + std::to_string(i) + "] \"time\"", 0, last_second, false);
        s.keys.push_back({seconds, static_cast<A_long>(std::lround(seconds * s.fps)), ResolveBeside(path, *m)});
        // The host keeps one keyframe a frame: the later would silently
        // replace the earlier.
        const auto [seen, first_here] = frames.emplace(s.keys.back().frame, i);
        // Times that differ can still collide after rounding: at 30 fps, 0.5 and 0.51 seconds both
        // give frame 15. The map keeps the earlier index, so the message can name both entries.
        if (!first_here)
            throw bad("\"mesh_keyframes\" [" + std::to_string(i) + "] \"time\" falls on frame " +
                      std::to_string(s.keys.back().frame) + ", as [" + std::to_string(seen->second) +
                      "] does; one frame holds one keyframe");
    }
    // Sorted after the loop so that the indices in messages match the order in the file. Equal
    // times were refused above as sharing a frame, so the order is fully determined.
    std::sort(s.keys.begin(), s.keys.end(), [](const SceneFile::Key &x, const SceneFile::Key &y) {
        return x.seconds < y.seconds;
    });
    return s;
}

}  // namespace headless
}  // namespace mv
