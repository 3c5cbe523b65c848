/*
 * Reads panel event scripts from JSON, writes them back and plays them on a host. Parsing fills a
 * fresh script and hands it over only once every panel and event has been accepted, so a failed
 * parse leaves the caller's object as it was. The kind, window and resolution tables serve both
 * reading and writing, which keeps the two in step. Playing opens the script's panels first, then
 * runs the events in order and stops at the first one that names an unknown panel.
 */
#include "event_script.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "host.h"
#include "json.h"

namespace mv {
namespace headless {
namespace {

constexpr const char *kFormat = "merivane-panel-events";
// Reading accepts this version only. The message for a wrong version spells out the 1, so the two
// change together.
constexpr int kVersion = 1;

// ReadEvent accepts just these names, and KindName looks them up for writing, so a kind that
// scripts may hold needs a row here.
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

// Used for reading only; modifiers are written as a number, which also keeps bits that have no
// name here.
const struct {
    PF_Modifiers bit;
    const char *name;
} kModifiers[] = {
    {PF_Mod_CMD_CTRL_KEY, "cmd"},
    {PF_Mod_SHIFT_KEY, "shift"},
    {PF_Mod_OPT_ALT_KEY, "alt"},
    {PF_Mod_MAC_CONTROL_KEY, "ctrl"},
};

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

// Undo and redo act on the host, not on a panel. The answer decides whether "panel" is required or
// refused, whether panel and point are written, and whether PlayScript looks a panel up.
bool NeedsPanel(ScriptEvent::Kind k) { return k != ScriptEvent::Kind::kUndo && k != ScriptEvent::Kind::kRedo; }

// JSON numbers arrive as doubles, so 3.0 passes and 3.5 does not. NaN fails because it is unequal
// to itself, and the infinities fail the range test, so a value that passes can be cast to a type
// that holds lo to hi.
bool IsInteger(const Json &v, double lo, double hi)
{
    return v.IsNumber() && std::floor(v.number()) == v.number() && v.number() >= lo && v.number() <= hi;
}

// Both numbers are checked before either output is written, so on false x and y keep their values.
// The bounds are inclusive. Fractions pass; callers that need whole numbers test for them.
bool ReadPoint(const Json &v, double lo, double hi, double &x, double &y)
{
    if (!v.IsArray() || v.items().size() != 2)
        return false;
    for (const Json &c : v.items())
        if (!c.IsNumber() || !std::isfinite(c.number()) || c.number() < lo || c.number() > hi)
            return false;
    x = v.items()[0].number();
    y = v.items()[1].number();
    return true;
}

// Reads one panel; false with `why` naming the field.
bool ReadPanel(const Json &j, ScriptPanel &p, std::string &why)
{
    if (!j.IsObject()) {
        why = "is not an object";
        return false;
    }
    const Json *name = j.Find("name");
    // Events address the panel by this name, and ReadEvent refuses an empty reference, so a panel
    // with an empty name could not be reached.
    if (!name || !name->IsString() || name->string().empty()) {
        why = "\"name\" must be a non-empty string";
        return false;
    }
    p.name = name->string();
    const Json *window = j.Find("window");
    bool found = false;
    // The names in the table differ, so at most one row matches. A missing or non-string "window"
    // matches none and gets the same message as an unknown name.
    for (const auto &w : kWindows)
        if (window && window->IsString() && window->string() == w.name) {
            p.window = w.window;
            found = true;
        }
    if (!found) {
        why = "\"window\" must be \"composition\", \"layer\" or \"effect controls\"";
        return false;
    }
    // The view keys are optional. Any one of them sets has_view, and those left out keep the
    // defaults of ScriptPanel; with none, PlayScript opens the panel without passing a view.
    if (const Json *zoom = j.Find("zoom")) {
        if (!zoom->IsNumber() || !(zoom->number() > 0.0) || !std::isfinite(zoom->number())) {
            why = "\"zoom\" must be a positive number";
            return false;
        }
        p.has_view = true;
        p.view.zoom = zoom->number();
    }
    if (const Json *scroll = j.Find("scroll")) {
        if (!ReadPoint(*scroll, -1e6, 1e6, p.view.scroll_h, p.view.scroll_v)) {
            why = "\"scroll\" must be two numbers";
            return false;
        }
        p.has_view = true;
    }
    if (const Json *res = j.Find("resolution")) {
        found = false;
        for (const auto &r : kResolutions)
            if (res->IsString() && res->string() == r.name) {
                p.view.resolution = r.resolution;
                found = true;
            }
        if (!found) {
            why = "\"resolution\" must be \"full\", \"half\", \"third\" or \"quarter\"";
            return false;
        }
        p.has_view = true;
    }
    if (const Json *size = j.Find("size")) {
        double w = 0, h = 0;
        // The upper bound keeps the casts to A_long in range and the floor tests keep them exact.
        // Zero is accepted.
        if (!ReadPoint(*size, 0, 1e6, w, h) || std::floor(w) != w || std::floor(h) != h) {
            why = "\"size\" must be two whole numbers";
            return false;
        }
        p.view.width = static_cast<A_long>(w);
        p.view.height = static_cast<A_long>(h);
        p.has_view = true;
    }
    return true;
}

// Fills `e` from one JSON object. The caller passes a fresh event, because modifiers are OR-ed in
// and absent keys leave the fields as they are. Most keys that do not fit the event's kind are
// refused rather than ignored. On false `e` may be partly filled, and `why` holds the reason, to
// which Parse adds the event's number.
bool ReadEvent(const Json &j, ScriptEvent &e, std::string &why)
{
    if (!j.IsObject()) {
        why = "is not an object";
        return false;
    }
    const Json *type = j.Find("type");
    bool found = false;
    for (const auto &k : kKinds)
        if (type && type->IsString() && type->string() == k.name) {
            e.kind = k.kind;
            found = true;
        }
    if (!found) {
        why = type && type->IsString() ? "unknown \"type\" \"" + type->string() + "\"" : "\"type\" is missing";
        return false;
    }
    const Json *panel = j.Find("panel");
    if (NeedsPanel(e.kind)) {
        if (!panel || !panel->IsString() || panel->string().empty()) {
            why = "\"panel\" must name a panel";
            return false;
        }
        e.panel = panel->string();
    } else if (panel) {
        why = "\"panel\" is not taken by undo and redo";
        return false;
    }
    if (const Json *point = j.Find("point")) {
        double h = 0, v = 0;
        // The range is that of a signed 32-bit integer, both ends included, so the casts below
        // cannot overflow. ReadPoint alone would let 10.5 through, hence the floor tests.
        if (!ReadPoint(*point, -2147483648.0, 2147483647.0, h, v) || std::floor(h) != h || std::floor(v) != v) {
            why = "\"point\" must be two integers";
            return false;
        }
        e.h = static_cast<A_long>(h);
        e.v = static_cast<A_long>(v);
    } else if (e.kind == ScriptEvent::Kind::kClick || e.kind == ScriptEvent::Kind::kDrag ||
               e.kind == ScriptEvent::Kind::kRelease || e.kind == ScriptEvent::Kind::kCursor) {
        // The four pointer kinds need a place; the others may leave the point out and keep the
        // event's initial h and v.
        why = "\"point\" is missing";
        return false;
    }
    if (const Json *mods = j.Find("modifiers")) {
        // A number is the bit mask itself, the form that Write puts out. A list of names is the
        // readable form, and an empty list adds no modifiers.
        if (IsInteger(*mods, 0, 2147483647.0)) {
            e.modifiers = static_cast<PF_Modifiers>(mods->number());
        } else if (mods->IsArray()) {
            for (const Json &m : mods->items()) {
                found = false;
                for (const auto &k : kModifiers)
                    if (m.IsString() && m.string() == k.name) {
                        // OR-ing makes a repeated name harmless: shift given twice equals shift
                        // given once.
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
    if (const Json *last = j.Find("last")) {
        if (last->type() != Json::Type::kBool) {
            why = "\"last\" must be true or false";
            return false;
        }
        // A drag with "last" true becomes a release, so both spellings give the same event. False
        // is accepted for each kind but a release, which it would contradict.
        if (last->boolean()) {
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
    const Json *key = j.Find("key");
    const Json *code = j.Find("char_code");
    if (e.kind == ScriptEvent::Kind::kKey) {
        // The cast matters because isalpha is undefined for negative values, which bytes above 127
        // give where char is signed. The size counts bytes, so a multi-byte UTF-8 letter is
        // refused. A valid "key" wins over "char_code"; an invalid one falls through to it.
        if (key && key->IsString() && key->string().size() == 1 && std::isalpha(static_cast<unsigned char>(key->string()[0]))) {
            e.char_code = LetterKey(key->string()[0]);
        } else if (code && IsInteger(*code, -2147483648.0, 4294967295.0)) {
            const double c = code->number();
            // Takes the code in signed or unsigned 32-bit form and maps both to the same bits:
            // 4294967295 and -1 both end as -1. The step through int64 is needed because
            // converting a negative double straight to an unsigned type is undefined.
            e.char_code = static_cast<A_long>(static_cast<std::uint32_t>(static_cast<std::int64_t>(c)));
        } else {
            why = "a key event needs \"key\" (one letter) or \"char_code\" (a number)";
            return false;
        }
    } else if (key || code) {
        why = "\"key\" and \"char_code\" belong to key events";
        return false;
    }
    if (const Json *time = j.Find("time")) {
        if (!time->IsNumber() || !std::isfinite(time->number())) {
            why = "\"time\" must be a number of seconds";
            return false;
        }
        // Presence has its own flag because 0 is a valid time, and negative times pass too;
        // has_frame below does the same for frames.
        e.has_time = true;
        e.time = time->number();
    }
    if (const Json *frame = j.Find("frame")) {
        if (!IsInteger(*frame, -2147483648.0, 2147483647.0)) {
            why = "\"frame\" must be an integer";
            return false;
        }
        e.has_frame = true;
        e.frame = static_cast<A_long>(frame->number());
    }
    if (const Json *button = j.Find("button")) {
        if (button->IsString() && button->string() == "down")
            e.button = ScriptEvent::Button::kDown;
        else if (button->IsString() && button->string() == "up")
            e.button = ScriptEvent::Button::kUp;
        else {
            why = "\"button\" must be \"down\" or \"up\"";
            return false;
        }
    }
    if (const Json *raw = j.Find("raw")) {
        if (raw->type() != Json::Type::kBool) {
            why = "\"raw\" must be true or false";
            return false;
        }
        e.raw = raw->boolean();
    }
    // Catches misspelt keys, which would otherwise go unnoticed since many keys are optional. A
    // key added to the checks above must be listed here as well, or each event that uses it is
    // refused.
    static const char *const kKnown[] = {"type", "panel", "point", "modifiers", "last", "key",
                                         "char_code", "time", "frame", "button", "raw"};
    for (const auto &m : j.members()) {
        bool known = false;
        for (const char *k : kKnown)
            known = known || m.first == k;
        if (!known) {
            why = "unknown key \"" + m.first + "\"";
            return false;
        }
    }
    return true;
}

// The name points into the static table. A kind without a row gives "?", which ReadEvent does not
// accept as a type.
const char *KindName(ScriptEvent::Kind kind)
{
    for (const auto &k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

}  // namespace

// Appends an event for scripts built in code and returns it, so the caller can set further fields
// such as char_code, frame, button or raw. The reference points into the events vector, and the
// next Add may invalidate it. has_time is set whatever the time, so even 0 reaches the host's
// clock on playing.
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

// Checks the format and version before any content, so a file of another kind is refused for what
// it is and not for some stray field. The first problem ends the parse. `error` may be null, and
// panels and events are counted from 1 in the messages.
bool EventScript::Parse(const std::string &text, EventScript &out, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    Json root;
    std::string why;
    if (!Json::Parse(text, root, &why))
        return fail(why);
    if (!root.IsObject())
        return fail("an event script is a JSON object");
    const Json *format = root.Find("format");
    if (!format || !format->IsString() || format->string() != kFormat)
        return fail(std::string("\"format\" must be \"") + kFormat + "\"");
    const Json *version = root.Find("version");
    if (!version || !version->IsNumber() || version->number() != kVersion)
        return fail("unsupported \"version\" (this host reads version 1)");
    EventScript script;
    // Panels may be left out, because PlayScript can also address panels its caller has already
    // opened. The events list is required but may be empty.
    if (const Json *panels = root.Find("panels")) {
        if (!panels->IsArray())
            return fail("\"panels\" must be a list");
        for (std::size_t i = 0; i < panels->items().size(); ++i) {
            ScriptPanel p;
            if (!ReadPanel(panels->items()[i], p, why))
                return fail("panel " + std::to_string(i + 1) + ": " + why);
            // PlayScript keys its map by name, so two panels of one name could not be told apart.
            for (const ScriptPanel &q : script.panels)
                if (q.name == p.name)
                    return fail("panel " + std::to_string(i + 1) + ": the name \"" + p.name + "\" is taken");
            script.panels.push_back(p);
        }
    }
    const Json *events = root.Find("events");
    if (!events || !events->IsArray())
        return fail("\"events\" must be a list");
    for (std::size_t i = 0; i < events->items().size(); ++i) {
        ScriptEvent e;
        if (!ReadEvent(events->items()[i], e, why))
            return fail("event " + std::to_string(i + 1) + ": " + why);
        script.events.push_back(e);
    }
    out = std::move(script);
    return true;
}

// Binary mode hands the bytes to the parser without newline translation.
bool EventScript::Load(const std::string &path, EventScript &out, std::string *error)
{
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
    // Parse has just set the message through this same pointer, so only the path is put in front
    // of it.
    if (error)
        *error = path + ": " + *error;
    return false;
}

// Puts out one normal form whatever spelling was read: modifiers as a number, a letter key as its
// char_code, a drag marked last as a release. Time, frame, button and raw appear only when set.
std::string EventScript::Write() const
{
    Json root = Json::Object();
    root.Set("format", Json::String(kFormat));
    root.Set("version", Json::Number(kVersion));
    Json ps = Json::Array();
    for (const ScriptPanel &p : panels) {
        Json j = Json::Object();
        j.Set("name", Json::String(p.name));
        for (const auto &w : kWindows)
            if (w.window == p.window)
                j.Set("window", Json::String(w.name));
        // Once a panel has a view all four keys are written, including those that were defaults,
        // so the text states the whole view.
        if (p.has_view) {
            j.Set("zoom", Json::Number(p.view.zoom));
            Json scroll = Json::Array();
            scroll.Push(Json::Number(p.view.scroll_h));
            scroll.Push(Json::Number(p.view.scroll_v));
            j.Set("scroll", std::move(scroll));
            for (const auto &r : kResolutions)
                if (r.resolution == p.view.resolution)
                    j.Set("resolution", Json::String(r.name));
            Json size = Json::Array();
            size.Push(Json::Number(p.view.width));
            size.Push(Json::Number(p.view.height));
            j.Set("size", std::move(size));
        }
        ps.Push(std::move(j));
    }
    root.Set("panels", std::move(ps));
    Json es = Json::Array();
    for (const ScriptEvent &e : events) {
        Json j = Json::Object();
        j.Set("type", Json::String(KindName(e.kind)));
        if (NeedsPanel(e.kind)) {
            j.Set("panel", Json::String(e.panel));
            // Written for exit, key, draw and close too, because PlayRaw sends h and v with every
            // kind.
            Json point = Json::Array();
            point.Push(Json::Number(e.h));
            point.Push(Json::Number(e.v));
            j.Set("point", std::move(point));
            if (e.modifiers)
                j.Set("modifiers", Json::Number(e.modifiers));
        }
        // Written as unsigned: a char_code of -1 becomes 4294967295, which ReadEvent folds back to
        // -1.
        if (e.kind == ScriptEvent::Kind::kKey)
            j.Set("char_code", Json::Number(static_cast<double>(static_cast<std::uint32_t>(e.char_code))));
        if (e.has_time)
            j.Set("time", Json::Number(e.time));
        if (e.has_frame)
            j.Set("frame", Json::Number(e.frame));
        if (e.button != ScriptEvent::Button::kAsIs)
            j.Set("button", Json::String(e.button == ScriptEvent::Button::kDown ? "down" : "up"));
        if (e.raw)
            j.Set("raw", Json::Bool(true));
        es.Push(std::move(j));
    }
    root.Set("events", std::move(es));
    return root.Write();
}

namespace {

// Sends the event through Panel::Send, bypassing the panel methods that PlayScript otherwise
// calls. All fields go along, even those the matching method does not take, such as the point of a
// key event.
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
    case ScriptEvent::Kind::kRelease:
        // A release has no event type of its own here: it is a drag with `last` set.
        pe.type = PF_Event_DRAG;
        pe.last = true;
        break;
    case ScriptEvent::Kind::kCursor: pe.type = PF_Event_ADJUST_CURSOR; break;
    case ScriptEvent::Kind::kExit: pe.type = PF_Event_MOUSE_EXITED; break;
    case ScriptEvent::Kind::kKey: pe.type = PF_Event_KEYDOWN; break;
    case ScriptEvent::Kind::kDraw: pe.type = PF_Event_DRAW; break;
    // Only close gets here, since undo and redo have no panel and are handled before PlayRaw is
    // called.
    default: pe.type = PF_Event_CLOSE_CONTEXT; break;
    }
    return panel.Send(pe);
}

}  // namespace

// `panels` goes in and out: it may already hold panels the caller opened, and the script's own are
// added and stay there afterwards. On false, the events played so far have taken effect and are in
// `played`. An error the effect returns for an event does not stop the script; it shows only in
// that event's result.
bool PlayScript(Host &host, const EventScript &script, std::map<std::string, Panel *> &panels,
                std::vector<PlayedEvent> *played, std::string *error)
{
    for (const ScriptPanel &p : script.panels) {
        // Parse compares names within one script; a clash with the caller's panels shows up only
        // here. Panels opened before the clash stay open and in the map.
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
            if (it == panels.end() || !it->second) {
                if (error)
                    *error = "event " + std::to_string(i + 1) + ": no panel \"" + e.panel + "\"";
                return false;
            }
            panel = it->second;
        }
        // Clock, frame and button are set before the event goes out, so the effect sees them while
        // handling it. They apply to undo and redo as well, and nothing here resets them, so they
        // carry over to later events without values of their own.
        if (e.has_time)
            host.SetClock(e.time);
        if (e.has_frame)
            host.SetTime(e.frame);
        if (e.button != ScriptEvent::Button::kAsIs)
            host.SetButtonDown(e.button == ScriptEvent::Button::kDown);
        PlayedEvent out{e.kind, EventResult()};
        // Only undo and redo arrive without a panel; the host's answer goes into `sent`, and the
        // rest of the result keeps its defaults.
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
            // The default is close. The entry stays in `panels`, so the name still resolves for
            // later events.
            default: out.result = panel->Close(); break;
            }
        }
        if (played)
            played->push_back(std::move(out));
    }
    return true;
}

}  // namespace headless
}  // namespace mv
