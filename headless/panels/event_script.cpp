/*
 * Turns JSON text into an EventScript, writes one back out, and plays one against a Host. Load
 * reads a file and hands its text to Parse, which checks the header, then each panel with
 * ReadPanel and each event with ReadEvent, and replaces the caller's script only when everything
 * has passed. Write uses the same name tables, so reading and writing share one vocabulary.
 * PlayScript opens the panels first, then for each event sets the clock, time and button before
 * sending it, through the Panel methods or, for raw events, through PlayRaw.
 */
#include "event_script.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "host.h"
#include "json_document.h"

namespace mv {
namespace headless {
namespace {

constexpr const char *kFormat = "merivane-panel-events";
constexpr int kVersion = 1;

// ReadEvent looks names up here and KindName goes the other way, so a kind added to the enum needs
// a row too: without one Parse refuses its name and Write emits "?".
const struct {
    ScriptEvent::Kind kind;
    const char *name;
} kKinds[] = {
    {ScriptEvent::Kind::kClick, "click"},   {ScriptEvent::Kind::kDrag, "drag"},
    {ScriptEvent::Kind::kRelease, "release"}, {ScriptEvent::Kind::kCursor, "cursor"},
    {ScriptEvent::Kind::kExit, "exit"},     {ScriptEvent::Kind::kKey, "key"},
    {ScriptEvent::Kind::kDraw, "draw"},     {ScriptEvent::Kind::kClose, "close"},
    {ScriptEvent::Kind::kUndo, "undo"},     {ScriptEvent::Kind::kRedo, "redo"},
};

// Used for reading only. Write stores modifiers as a number, so bits with no name here are kept.
const struct {
    PF_Modifiers bit;
    const char *name;
} kModifiers[] = {
    {PF_Mod_CMD_CTRL_KEY, "cmd"},
    {PF_Mod_SHIFT_KEY, "shift"},
    {PF_Mod_OPT_ALT_KEY, "alt"},
    {PF_Mod_MAC_CONTROL_KEY, "ctrl"},
};

// ReadPanel's error text spells these names out again, so the two have to change together; the
// same goes for kResolutions.
const struct {
    PF_WindowType window;
    const char *name;
} kWindows[] = {
    {PF_Window_COMP, "composition"},
    {PF_Window_LAYER, "layer"},
    {PF_Window_EFFECT, "effect controls"},
};

const struct {
    Resolution resolution;
    const char *name;
} kResolutions[] = {
    {Resolution::kFull, "full"},
    {Resolution::kHalf, "half"},
    {Resolution::kThird, "third"},
    {Resolution::kQuarter, "quarter"},
};

// Undo and redo go to the host itself. ReadEvent, Write and PlayScript all ask here, which keeps
// the three in agreement.
bool NeedsPanel(ScriptEvent::Kind k) { return k != ScriptEvent::Kind::kUndo && k != ScriptEvent::Kind::kRedo; }

// Accepts null, so a missing key and a value of the wrong type take the same error path.
bool IsString(const Json *v) { return v && v->is_string(); }
// Needs a string: get_ref throws on other types, so callers test the type first. The reference
// points into the document and lasts no longer than it does.
const std::string &Text(const Json &v) { return v.get_ref<const std::string &>(); }

// Both elements are checked before x or y is written, so a refused value leaves the caller's
// numbers alone. The limits are inclusive.
bool ReadPoint(const Json &v, double lo, double hi, double &x, double &y)
{
    if (!v.is_array() || v.size() != 2)
        return false;
    for (const Json &c : v)
        if (!c.is_number() || c.get<double>() < lo || c.get<double>() > hi)
            return false;
    x = v[0].get<double>();
    y = v[1].get<double>();
    return true;
}

// Two whole numbers from `lo` to `hi`.
bool ReadWholePoint(const Json &v, std::int64_t lo, std::int64_t hi, A_long &x, A_long &y)
{
    // Read into 64-bit locals first, so the range is tested before the narrowing casts and x stays
    // unchanged when the second number is refused.
    std::int64_t a = 0, b = 0;
    if (!v.is_array() || v.size() != 2 || !JsonWholeNumber(v[0], lo, hi, a) || !JsonWholeNumber(v[1], lo, hi, b))
        return false;
    x = static_cast<A_long>(a);
    y = static_cast<A_long>(b);
    return true;
}

// Reads one panel; false with `why` naming the field.
bool ReadPanel(const Json &j, ScriptPanel &p, std::string &why)
{
    if (!j.is_object()) {
        why = "is not an object";
        return false;
    }
    const Json *name = JsonMember(j, "name");
    if (!IsString(name) || Text(*name).empty()) {
        why = "\"name\" must be a non-empty string";
        return false;
    }
    p.name = Text(*name);
    const Json *window = JsonMember(j, "window");
    bool found = false;
    for (const auto &w : kWindows)
        if (IsString(window) && Text(*window) == w.name) {
            p.window = w.window;
            found = true;
        }
    if (!found) {
        why = "\"window\" must be \"composition\", \"layer\" or \"effect controls\"";
        return false;
    }
    // The view keys are independent, and any one of them sets has_view. Keys left out keep the
    // defaults of View: with "zoom": 0.5 alone, PlayScript opens the panel with zoom 0.5 and
    // View's own scroll, resolution and size, not the host's default view.
    if (const Json *zoom = JsonMember(j, "zoom")) {
        // The negated comparison refuses zero and negatives, and would refuse a NaN as well.
        if (!zoom->is_number() || !(zoom->get<double>() > 0.0)) {
            why = "\"zoom\" must be a positive number";
            return false;
        }
        p.has_view = true;
        p.view.zoom = zoom->get<double>();
    }
    if (const Json *scroll = JsonMember(j, "scroll")) {
        if (!ReadPoint(*scroll, -1e6, 1e6, p.view.scroll_h, p.view.scroll_v)) {
            why = "\"scroll\" must be two numbers";
            return false;
        }
        p.has_view = true;
    }
    if (const Json *res = JsonMember(j, "resolution")) {
        // The flag is still true from the window search, so it has to be cleared before this one.
        found = false;
        for (const auto &r : kResolutions)
            if (IsString(res) && Text(*res) == r.name) {
                p.view.resolution = r.resolution;
                found = true;
            }
        if (!found) {
            why = "\"resolution\" must be \"full\", \"half\", \"third\" or \"quarter\"";
            return false;
        }
        p.has_view = true;
    }
    if (const Json *size = JsonMember(j, "size")) {
        // Zero is accepted as a width or height.
        if (!ReadWholePoint(*size, 0, 1000000, p.view.width, p.view.height)) {
            why = "\"size\" must be two whole numbers";
            return false;
        }
        p.has_view = true;
    }
    return true;
}

// Fills `e` from one JSON object, or returns false with the reason in `why`. `e` must arrive
// freshly constructed, because absent keys leave their fields alone and modifier names are OR-ed
// onto what is there. The type is read first since the panel, point, "last" and key rules depend
// on it. On failure `e` may be half filled; Parse then drops it.
bool ReadEvent(const Json &j, ScriptEvent &e, std::string &why)
{
    if (!j.is_object()) {
        why = "is not an object";
        return false;
    }
    const Json *type = JsonMember(j, "type");
    bool found = false;
    for (const auto &k : kKinds)
        if (IsString(type) && Text(*type) == k.name) {
            e.kind = k.kind;
            found = true;
        }
    if (!found) {
        why = IsString(type) ? "unknown \"type\" \"" + Text(*type) + "\"" : "\"type\" is missing";
        return false;
    }
    const Json *panel = JsonMember(j, "panel");
    if (NeedsPanel(e.kind)) {
        if (!IsString(panel) || Text(*panel).empty()) {
            why = "\"panel\" must name a panel";
            return false;
        }
        e.panel = Text(*panel);
    } else if (panel) {
        why = "\"panel\" is not taken by undo and redo";
        return false;
    }
    if (const Json *point = JsonMember(j, "point")) {
        // Kinds that do not need a position may still carry one, which Write relies on: it gives
        // every panel event a point. Without the key, h and v stay 0.
        if (!ReadWholePoint(*point, INT32_MIN, INT32_MAX, e.h, e.v)) {
            why = "\"point\" must be two integers";
            return false;
        }
    } else if (e.kind == ScriptEvent::Kind::kClick || e.kind == ScriptEvent::Kind::kDrag ||
               e.kind == ScriptEvent::Kind::kRelease || e.kind == ScriptEvent::Kind::kCursor) {
        why = "\"point\" is missing";
        return false;
    }
    if (const Json *mods = JsonMember(j, "modifiers")) {
        std::int64_t bits = 0;
        // A number is taken as the bit mask itself. A list is OR-ed together, so ["shift", "alt"]
        // sets both bits, a repeated name changes nothing and an empty list leaves PF_Mod_NONE.
        if (JsonWholeNumber(*mods, 0, INT32_MAX, bits)) {
            e.modifiers = static_cast<PF_Modifiers>(bits);
        } else if (mods->is_array()) {
            for (const Json &m : *mods) {
                found = false;
                for (const auto &k : kModifiers)
                    if (m.is_string() && Text(m) == k.name) {
                        e.modifiers |= k.bit;
                        found = true;
                    }
                if (!found) {
                    why = "\"modifiers\" names cmd, shift, alt and ctrl only";
                    return false;
                }
            }
        } else {
            why = "\"modifiers\" must be a number or a list of names";
            return false;
        }
    }
    if (const Json *last = JsonMember(j, "last")) {
        if (!last->is_boolean()) {
            why = "\"last\" must be true or false";
            return false;
        }
        // Folds both spellings of a final drag into kRelease: a "drag" with "last": true is stored
        // just as a "release" is, and Write emits "release" for either. False on any kind but
        // release is accepted and changes nothing.
        if (last->get<bool>()) {
            if (e.kind != ScriptEvent::Kind::kDrag && e.kind != ScriptEvent::Kind::kRelease) {
                why = "\"last\" belongs to drag events";
                return false;
            }
            e.kind = ScriptEvent::Kind::kRelease;
        } else if (e.kind == ScriptEvent::Kind::kRelease) {
            why = "a release is always the last drag event";
            return false;
        }
    }
    const Json *key = JsonMember(j, "key");
    const Json *code = JsonMember(j, "char_code");
    std::int64_t c = 0;
    if (e.kind == ScriptEvent::Kind::kKey) {
        // A valid one-letter "key" wins when "char_code" is present too; any other "key" falls
        // through to the code. The cast to unsigned char is needed because isalpha is undefined
        // for negative char values, which bytes of non-ASCII text can be.
        if (IsString(key) && Text(*key).size() == 1 && std::isalpha(static_cast<unsigned char>(Text(*key)[0]))) {
            e.char_code = LetterKey(Text(*key)[0]);
        } else if (code && JsonWholeNumber(*code, INT32_MIN, UINT32_MAX, c)) {
            // Signed and unsigned spellings of the same 32 bits are accepted: -1 and 4294967295
            // both become 0xFFFFFFFF and store the same code. Write uses the unsigned form, which
            // this range reads back.
            e.char_code = static_cast<A_long>(static_cast<std::uint32_t>(c));
        } else {
            why = "a key event needs \"key\" (one letter) or \"char_code\" (a number)";
            return false;
        }
    } else if (key || code) {
        why = "\"key\" and \"char_code\" belong to key events";
        return false;
    }
    if (const Json *time = JsonMember(j, "time")) {
        if (!time->is_number()) {
            why = "\"time\" must be a number of seconds";
            return false;
        }
        // The flag marks the time as given, since 0.0 is a valid clock value. Times are not
        // compared between events, so a script may step the clock back.
        e.has_time = true;
        e.time = time->get<double>();
    }
    if (const Json *frame = JsonMember(j, "frame")) {
        std::int64_t f = 0;
        if (!JsonWholeNumber(*frame, INT32_MIN, INT32_MAX, f)) {
            why = "\"frame\" must be an integer";
            return false;
        }
        e.has_frame = true;
        e.frame = static_cast<A_long>(f);
    }
    if (const Json *button = JsonMember(j, "button")) {
        if (IsString(button) && Text(*button) == "down")
            e.button = ScriptEvent::Button::kDown;
        else if (IsString(button) && Text(*button) == "up")
            e.button = ScriptEvent::Button::kUp;
        else {
            why = "\"button\" must be \"down\" or \"up\"";
            return false;
        }
    }
    if (const Json *raw = JsonMember(j, "raw")) {
        if (!raw->is_boolean()) {
            why = "\"raw\" must be true or false";
            return false;
        }
        e.raw = raw->get<bool>();
    }
    // A key read above must be listed here as well, or events using it are refused. This check
    // runs last, so a bad value in a known key is reported ahead of an unknown key.
    static const char *const kKnown[] = {"type", "panel", "point", "modifiers", "last", "key",
                                         "char_code", "time", "frame", "button", "raw"};
    for (const auto &m : j.items()) {
        bool known = false;
        for (const char *k : kKnown)
            known = known || m.key() == k;
        if (!known) {
            why = "unknown key \"" + m.key() + "\"";
            return false;
        }
    }
    return true;
}

const char *KindName(ScriptEvent::Kind kind)
{
    for (const auto &k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

}  // namespace

// Sets has_time, so an event built this way also sets the host's clock when played. Nothing is
// validated here. Through the returned reference the caller can set the remaining fields, such as
// raw or button, but a later Add may reallocate the vector and leave it dangling.
ScriptEvent &EventScript::Add(ScriptEvent::Kind kind, const std::string &panel, A_long h, A_long v,
                              PF_Modifiers modifiers, double time)
{
    ScriptEvent e;
    e.kind = kind;
    e.panel = panel;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    e.has_time = true;
    e.time = time;
    events.push_back(e);
    return events.back();
}

bool EventScript::Parse(const std::string &text, EventScript &out, std::string *error)
{
    // Lets each failing check be a single return; `error` may be null when the caller does not
    // want the text.
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    Json root;
    std::string why;
    if (!ParseJsonDocument(text, root, &why))
        return fail(why);
    if (!root.is_object())
        return fail("an event script is a JSON object");
    const Json *format = JsonMember(root, "format");
    if (!IsString(format) || Text(*format) != kFormat)
        return fail(std::string("\"format\" must be \"") + kFormat + "\"");
    const Json *version = JsonMember(root, "version");
    std::int64_t v = 0;
    // Equal lower and upper limits make this an equality test: 1 passes, 2 does not.
    if (!version || !JsonWholeNumber(*version, kVersion, kVersion, v))
        return fail("unsupported \"version\" (this host reads version 1)");
    EventScript script;
    // "panels" may be absent, for scripts that play on panels the caller opened. "events" is
    // required, though its list may be empty.
    if (const Json *panels = JsonMember(root, "panels")) {
        if (!panels->is_array())
            return fail("\"panels\" must be a list");
        for (std::size_t i = 0; i < panels->size(); ++i) {
            ScriptPanel p;
            if (!ReadPanel((*panels)[i], p, why))
                return fail("panel " + std::to_string(i + 1) + ": " + why);
            // Events find their panel by name, so names have to be unique. Messages count from 1:
            // if the second panel repeats the first one's name, the error says "panel 2".
            for (const ScriptPanel &q : script.panels)
                if (q.name == p.name)
                    return fail("panel " + std::to_string(i + 1) + ": the name \"" + p.name + "\" is taken");
            script.panels.push_back(p);
        }
    }
    const Json *events = JsonMember(root, "events");
    if (!events || !events->is_array())
        return fail("\"events\" must be a list");
    // Panel names in events are not matched against "panels" here, as they may mean panels the
    // caller opened; PlayScript does the lookup.
    for (std::size_t i = 0; i < events->size(); ++i) {
        ScriptEvent e;
        if (!ReadEvent((*events)[i], e, why))
            return fail("event " + std::to_string(i + 1) + ": " + why);
        script.events.push_back(e);
    }
    out = std::move(script);
    return true;
}

bool EventScript::Load(const std::string &path, EventScript &out, std::string *error)
{
    // Binary mode passes the bytes on without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (Parse(text.str(), out, error))
        return true;
    // Parse sets the message on each failing path, so this only puts the file's path in front of
    // it.
    if (error)
        *error = path + ": " + *error;
    return false;
}

// Produces text in the form Parse reads. Optional values are written only when their flag is set
// or they differ from the default, so reading the text back restores the flags too.
std::string EventScript::Write() const
{
    Json root = Json::object();
    root["format"] = kFormat;
    root["version"] = kVersion;
    Json ps = Json::array();
    for (const ScriptPanel &p : panels) {
        Json j = Json::object();
        j["name"] = p.name;
        for (const auto &w : kWindows)
            if (w.window == p.window)
                j["window"] = w.name;
        // The view keys are written together or not at all: writing them for a panel without a
        // view would turn has_view on when read back and so replace the host's default view.
        if (p.has_view) {
            j["zoom"] = p.view.zoom;
            // A braced pair of numbers becomes a two-element JSON array, the shape ReadPoint
            // expects.
            j["scroll"] = {p.view.scroll_h, p.view.scroll_v};
            for (const auto &r : kResolutions)
                if (r.resolution == p.view.resolution)
                    j["resolution"] = r.name;
            j["size"] = {p.view.width, p.view.height};
        }
        ps.push_back(std::move(j));
    }
    root["panels"] = std::move(ps);
    Json es = Json::array();
    for (const ScriptEvent &e : events) {
        Json j = Json::object();
        j["type"] = KindName(e.kind);
        // ReadEvent refuses a panel on undo and redo, so it is left out for them. A panel name,
        // point or modifiers given to such an event through Add are not saved.
        if (NeedsPanel(e.kind)) {
            j["panel"] = e.panel;
            j["point"] = {e.h, e.v};
            if (e.modifiers)
                j["modifiers"] = e.modifiers;
        }
        // Written as a number even if the event was read from a letter. The test is needed because
        // ReadEvent refuses this key on other kinds.
        if (e.kind == ScriptEvent::Kind::kKey)
            j["char_code"] = static_cast<std::uint32_t>(e.char_code);
        if (e.has_time)
            j["time"] = e.time;
        if (e.has_frame)
            j["frame"] = e.frame;
        if (e.button != ScriptEvent::Button::kAsIs)
            j["button"] = e.button == ScriptEvent::Button::kDown ? "down" : "up";
        if (e.raw)
            j["raw"] = true;
        es.push_back(std::move(j));
    }
    root["events"] = std::move(es);
    return WriteJsonDocument(root);
}

namespace {

// Builds the PanelEvent by hand and gives it to Panel::Send, in place of the Click, Drag and
// similar calls that PlayScript makes otherwise.
EventResult PlayRaw(Panel &panel, const ScriptEvent &e)
{
    PanelEvent pe;
    pe.h = e.h;
    pe.v = e.v;
    pe.modifiers = e.modifiers;
    pe.char_code = e.char_code;
    switch (e.kind) {
    case ScriptEvent::Kind::kClick: pe.type = PF_Event_DO_CLICK; break;
    case ScriptEvent::Kind::kDrag: pe.type = PF_Event_DRAG; break;
    // A release has no event type of its own: it is sent as a drag with `last` set.
    case ScriptEvent::Kind::kRelease:
        pe.type = PF_Event_DRAG;
        pe.last = true;
        break;
    case ScriptEvent::Kind::kCursor: pe.type = PF_Event_ADJUST_CURSOR; break;
    case ScriptEvent::Kind::kExit: pe.type = PF_Event_MOUSE_EXITED; break;
    case ScriptEvent::Kind::kKey: pe.type = PF_Event_KEYDOWN; break;
    case ScriptEvent::Kind::kDraw: pe.type = PF_Event_DRAW; break;
    // Only kClose gets here, as PlayScript hands undo and redo to the host before it looks at
    // `raw`.
    default: pe.type = PF_Event_CLOSE_CONTEXT; break;
    }
    return panel.Send(pe);
}

}  // namespace

bool PlayScript(Host &host, const EventScript &script, std::map<std::string, Panel *> &panels,
                std::vector<PlayedEvent> *played, std::string *error)
{
    // A name already in the map stops the run before any event is played, but panels opened by
    // earlier turns of this loop stay in the map. Playing a script that opens panels twice with
    // one map therefore fails at its first panel.
    for (const ScriptPanel &p : script.panels) {
        if (panels.count(p.name)) {
            if (error)
                *error = "panel \"" + p.name + "\" is already open";
            return false;
        }
        panels[p.name] = p.has_view ? &host.OpenPanel(p.window, p.view) : &host.OpenPanel(p.window);
    }
    for (std::size_t i = 0; i < script.events.size(); ++i) {
        const ScriptEvent &e = script.events[i];
        Panel *panel = nullptr;
        if (NeedsPanel(e.kind)) {
            auto it = panels.find(e.panel);
            // A null pointer in the caller's map counts as no panel.
            if (it == panels.end() || !it->second) {
                if (error)
                    *error = "event " + std::to_string(i + 1) + ": no panel \"" + e.panel + "\"";
                return false;
            }
            panel = it->second;
        }
        // These come before the dispatch so that the new clock, time and button are in place while
        // the event is handled. They apply to undo and redo as well, and an event without them
        // leaves the host's values alone.
        if (e.has_time)
            host.SetClock(e.time);
        if (e.has_frame)
            host.SetTime(e.frame);
        if (e.button != ScriptEvent::Button::kAsIs)
            host.SetButtonDown(e.button == ScriptEvent::Button::kDown);
        PlayedEvent out{e.kind, EventResult()};
        // The pointer is null only for undo and redo, since a failed lookup has already returned.
        // `raw` has no effect on them, and the result fields other than `sent` keep their
        // defaults.
        if (!panel) {
            out.result.sent = e.kind == ScriptEvent::Kind::kUndo ? host.Undo() : host.Redo();
        } else if (e.raw) {
            out.result = PlayRaw(*panel, e);
        } else {
            switch (e.kind) {
            case ScriptEvent::Kind::kClick: out.result = panel->Click(e.h, e.v, e.modifiers); break;
            case ScriptEvent::Kind::kDrag: out.result = panel->Drag(e.h, e.v, e.modifiers); break;
            case ScriptEvent::Kind::kRelease: out.result = panel->Release(e.h, e.v, e.modifiers); break;
            case ScriptEvent::Kind::kCursor: out.result = panel->Cursor(e.h, e.v, e.modifiers); break;
            case ScriptEvent::Kind::kExit: out.result = panel->Exit(); break;
            case ScriptEvent::Kind::kKey: out.result = panel->Key(e.char_code, e.modifiers); break;
            case ScriptEvent::Kind::kDraw: out.result = panel->Draw(); break;
            default: out.result = panel->Close(); break;
            }
        }
        // Entries are added after whatever the vector already holds. When a later event fails, the
        // last entry is the last event that was played.
        if (played)
            played->push_back(std::move(out));
    }
    return true;
}

}  // namespace headless
}  // namespace mv
