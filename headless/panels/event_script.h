// Event scripts: a sequence of panel events played through the module
// deterministically, built in code or read from a JSON file.
//
// {
//   "format": "merivane-panel-events",
//   "version": 1,
//   "panels": [
//     {"name": "comp", "window": "composition", "zoom": 0.5, "scroll": [10, 20],
//      "resolution": "half"},
//     {"name": "layer", "window": "layer"}
//   ],
//   "events": [
//     {"panel": "comp", "type": "click", "point": [100, 80], "modifiers": ["alt"], "time": 0.0},
//     {"panel": "comp", "type": "drag", "point": [120, 80], "time": 0.02},
//     {"panel": "comp", "type": "drag", "point": [130, 80], "time": 0.04, "last": true},
//     {"panel": "comp", "type": "key", "key": "V"},
//     {"type": "undo"}
//   ]
// }
//
// Panels are opened in order before the first event ("window": composition,
// layer or effect controls; the view keys are optional). Event types:
// click, drag (with "last": true it is the last drag event), release (the
// same as a last drag), cursor, exit, key ("key": one letter, or
// "char_code"), draw, close, and the host's undo and redo, which name no
// panel. "modifiers" is a number or a list of cmd, shift, alt and ctrl (the
// Mac Control key). "time" sets the host's clock in seconds before the
// event, "frame" the composition time in the host's time units, "button"
// the mouse button ("down" or "up"). Panel events follow the host's rules
// (drags only while the effect asks for them, the button down from a click
// to the last drag); "raw": true sends the event exactly as given instead.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "panels.h"
#include "view.h"

namespace mv {
namespace headless {

class Host;

struct ScriptPanel {
    std::string name;
    PF_WindowType window = PF_Window_COMP;
    bool has_view = false;  // false: the host's default view
    View view;
};

struct ScriptEvent {
    enum class Kind { kClick, kDrag, kRelease, kCursor, kExit, kKey, kDraw, kClose, kUndo, kRedo };
    Kind kind = Kind::kCursor;
    std::string panel;
    A_long h = 0, v = 0;
    PF_Modifiers modifiers = PF_Mod_NONE;
    A_long char_code = 0;
    bool raw = false;
    bool has_time = false;
    double time = 0.0;  // host clock, seconds
    bool has_frame = false;
    A_long frame = 0;  // composition time, host units
    enum class Button { kAsIs, kDown, kUp };
    Button button = Button::kAsIs;
};

struct EventScript {
    std::vector<ScriptPanel> panels;
    std::vector<ScriptEvent> events;

    // Appends an event at a clock time (seconds).
    ScriptEvent &Add(ScriptEvent::Kind kind, const std::string &panel, A_long h, A_long v,
                     PF_Modifiers modifiers, double time);

    // The whole text is checked before anything is kept; `error` names the
    // event and the field at fault.
    static bool Parse(const std::string &text, EventScript &out, std::string *error);
    static bool Load(const std::string &path, EventScript &out, std::string *error);
    std::string Write() const;
};

// What one played event did; undo and redo report `sent` as their answer.
struct PlayedEvent {
    ScriptEvent::Kind kind;
    EventResult result;
};

// Opens the script's panels, then plays its events in order. `panels` maps
// names to panels the caller opened and receives the ones the script opens.
// Fails (with `error`) on an event naming a panel that does not exist;
// events before it have been played.
bool PlayScript(Host &host, const EventScript &script, std::map<std::string, Panel *> &panels,
                std::vector<PlayedEvent> *played, std::string *error);

}  // namespace headless
}  // namespace mv
