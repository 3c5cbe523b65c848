// Event scripts: read whole or refused with the event and field at fault,
// written back the same, and played in order through the module.
#include <fstream>

#include "event_script.h"
#include "host_fixture.h"

namespace mvtest {
namespace {

using mv::headless::EventScript;
using mv::headless::Panel;
using mv::headless::PlayedEvent;
using mv::headless::ScriptEvent;

// Wraps bare event and panel objects in the envelope Parse expects, so a case spells out only the
// part it is about. Script("E") gives the format, the version and "events": [E].
std::string Script(const std::string &events, const std::string &panels = "")
{
    // An empty panels argument leaves the "panels" key out altogether, where empty events still
    // give "events": []. The comma after the panel list belongs to the optional part, so no stray
    // comma is left when it is dropped.
    return R"({"format": "merivane-panel-events", "version": 1, )" +
           (panels.empty() ? std::string() : "\"panels\": [" + panels + "], ") + "\"events\": [" + events + "]}";
}

TEST(EventScript, ReadsEveryEventKindAndItsFields)
{
    EventScript s;
    std::string error;
    // The events cover both spellings of a field where there are two: modifiers as names and as a
    // number, and a key as a letter and as a raw code.
    ASSERT_TRUE(EventScript::Parse(
        Script(R"({"panel": "c", "type": "click", "point": [10, -4], "modifiers": ["alt", "shift"], "time": 0.5},
                  {"panel": "c", "type": "drag", "point": [11, 5], "modifiers": 256, "frame": 12},
                  {"panel": "c", "type": "drag", "point": [12, 5], "last": true, "button": "up"},
                  {"panel": "c", "type": "key", "key": "v"},
                  {"panel": "c", "type": "key", "char_code": 2147483734, "raw": true},
                  {"type": "undo"}, {"type": "redo"})",
               R"({"name": "c", "window": "composition", "zoom": 0.25, "scroll": [3, 4], "resolution": "third"},
                  {"name": "l", "window": "layer"})"),
        s, &error))
        << error;
    ASSERT_EQ(s.panels.size(), 2u);
    EXPECT_EQ(s.panels[0].window, PF_Window_COMP);
    // A panel has a view once its entry carries zoom, scroll or resolution as "c" does; "l" gives
    // only a name and a window, so has_view stays false for it.
    EXPECT_TRUE(s.panels[0].has_view);
    EXPECT_EQ(s.panels[0].view.zoom, 0.25);
    EXPECT_EQ(s.panels[0].view.scroll_v, 4.0);
    EXPECT_EQ(s.panels[0].view.resolution, mv::headless::Resolution::kThird);
    EXPECT_FALSE(s.panels[1].has_view);
    ASSERT_EQ(s.events.size(), 7u);
    EXPECT_EQ(s.events[0].kind, ScriptEvent::Kind::kClick);
    EXPECT_EQ(s.events[0].v, -4);
    // Names are combined into one bit set, so their order in the list does not matter.
    EXPECT_EQ(s.events[0].modifiers, PF_Mod_OPT_ALT_KEY | PF_Mod_SHIFT_KEY);
    EXPECT_TRUE(s.events[0].has_time);
    EXPECT_EQ(s.events[0].time, 0.5);
    // A number is taken as the bit set itself: 256 is the same value as PF_Mod_CMD_CTRL_KEY.
    EXPECT_EQ(s.events[1].modifiers, PF_Mod_CMD_CTRL_KEY);
    EXPECT_EQ(s.events[1].frame, 12);
    // A drag marked "last" is read as a release; there is no separate flag to test on the event.
    EXPECT_EQ(s.events[2].kind, ScriptEvent::Kind::kRelease);
    EXPECT_EQ(s.events[2].button, ScriptEvent::Button::kUp);
    EXPECT_EQ(s.events[3].char_code, mv::headless::LetterKey('V'));
    // The script's 2147483734 is 0x80000056, the top bit plus 0x56, the code of a capital V. The
    // lower-case "v" of event 4 must reach the same value, so letters are matched without regard
    // to case. The cast compares the bit pattern, because the top bit is set.
    EXPECT_EQ(static_cast<std::uint32_t>(s.events[3].char_code), 0x80000056u);
    EXPECT_EQ(s.events[4].char_code, s.events[3].char_code);
    EXPECT_TRUE(s.events[4].raw);
    EXPECT_EQ(s.events[5].kind, ScriptEvent::Kind::kUndo);

    // Written and read again, the script is the same.
    EventScript again;
    // Comparing the two written texts checks every field Write puts out without listing them, and
    // shows that Parse accepts Write's own output.
    ASSERT_TRUE(EventScript::Parse(s.Write(), again, &error)) << error;
    EXPECT_EQ(again.Write(), s.Write());
}

TEST(EventScript, BadScriptsNameTheEventAndTheField)
{
    // Positions in the messages count from one: the click without a point follows an undo and is
    // reported as event 2. None of the event cases declares panel "c", yet the field at fault is
    // what gets reported. A frame of 4294967296 is a whole number but too large, and gets the same
    // message as 2.5. A doubled key is refused for the object as a whole, so that message names no
    // event.
    const struct {
        std::string text, error;
    } kCases[] = {
        {R"({"format": "x", "version": 1, "events": []})", "\"format\" must be \"merivane-panel-events\""},
        {R"({"format": "merivane-panel-events", "version": 2, "events": []})", "unsupported \"version\""},
        {Script(R"({"panel": "c", "type": "dragg", "point": [1, 2]})"), "event 1: unknown \"type\" \"dragg\""},
        {Script(R"({"type": "undo"}, {"panel": "c", "type": "click"})"), "event 2: \"point\" is missing"},
        {Script(R"({"panel": "c", "type": "click", "point": [1.5, 2]})"), "event 1: \"point\" must be two integers"},
        {Script(R"({"type": "click", "point": [1, 2]})"), "event 1: \"panel\" must name a panel"},
        {Script(R"({"panel": "c", "type": "cursor", "point": [1, 2], "modifiers": ["meta"]})"),
         "event 1: \"modifiers\" names cmd, shift, alt and ctrl only"},
        {Script(R"({"panel": "c", "type": "cursor", "point": [1, 2], "last": true})"),
         "event 1: \"last\" belongs to drag events"},
        {Script(R"({"panel": "c", "type": "key", "key": "VV"})"),
         "event 1: a key event needs \"key\" (one letter) or \"char_code\" (a number)"},
        {Script(R"({"panel": "c", "type": "exit", "wobble": 1})"), "event 1: unknown key \"wobble\""},
        {Script(R"({"panel": "c", "type": "exit", "button": "left"})"),
         "event 1: \"button\" must be \"down\" or \"up\""},
        {Script("", R"({"name": "c", "window": "timeline"})"),
         "panel 1: \"window\" must be \"composition\", \"layer\" or \"effect controls\""},
        {Script("", R"({"name": "c", "window": "layer", "zoom": 0})"), "panel 1: \"zoom\" must be a positive number"},
        {Script("", R"({"name": "c", "window": "layer"}, {"name": "c", "window": "composition"})"),
         "panel 2: the name \"c\" is taken"},
        {Script(R"({"panel": "c", "type": "exit", "frame": 2.5})"), "event 1: \"frame\" must be an integer"},
        {Script(R"({"panel": "c", "type": "exit", "frame": 4294967296})"), "event 1: \"frame\" must be an integer"},
        {Script(R"({"panel": "c", "type": "key", "char_code": 65.5})"), "event 1: a key event needs"},
        {Script(R"({"panel": "c", "type": "exit", "time": "soon"})"), "event 1: \"time\" must be a number"},
        {Script(R"({"panel": "c", "type": "click", "type": "exit"})"),
         "the key \"type\" appears twice in one object"},
        {R"({"format": "merivane-panel-events", "version": 1.5, "events": []})", "unsupported \"version\""},
        {R"({"format": "merivane-panel-events", "version": "1", "events": []})", "unsupported \"version\""},
    };
    for (const auto &c : kCases) {
        EventScript s;
        // Three default events serve as a marker: a reader that cleared or partly filled the
        // script before finding the fault would change the count.
        s.events.resize(3);  // what was there stays when reading fails
        std::string error;
        EXPECT_FALSE(EventScript::Parse(c.text, s, &error)) << c.text;
        // Only the start of the message has to match, so a case may give just its opening words,
        // as the one for char_code 65.5 does. If the message is shorter than expected, substr
        // returns all of it and the comparison fails without throwing.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(s.events.size(), 3u);
    }
}

TEST_F(HostTest, ScriptsPlayInOrderWithTheirClockAndPanels)
{
    Apply();
    // The script mixes events that go through with ones that cannot, and leaves time and frame out
    // of some, to show what carries over from one event to the next.
    const std::string text = Script(R"({"panel": "c", "type": "cursor", "point": [5, 5], "time": 2.0, "frame": 3},
           {"panel": "c", "type": "drag", "point": [6, 5], "time": 2.5},
           {"panel": "l", "type": "close"},
           {"type": "undo"},
           {"panel": "l", "type": "cursor", "point": [1, 1], "time": 3.25, "button": "down"})",
                                    R"({"name": "c", "window": "composition", "zoom": 2}, {"name": "l", "window": "layer"})");
    EventScript s;
    std::string error;
    ASSERT_TRUE(EventScript::Parse(text, s, &error)) << error;
    // PlayScript fills this map with the panels the script declares, under their script names. The
    // map is kept for the second script below, which declares none and still finds "c" in it.
    std::map<std::string, Panel *> panels;
    std::vector<PlayedEvent> played;
    ASSERT_TRUE(mv::headless::PlayScript(*host_, s, panels, &played, &error)) << error;
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels["c"]->view().zoom, 2.0);
    EXPECT_TRUE(panels["c"]->is_open());
    // A closed panel keeps its entry in the map, and its pointer can still be asked about its
    // state.
    EXPECT_FALSE(panels["l"]->is_open());
    // Every event leaves one record, whether or not it was sent. An event that was not sent is no
    // error: PlayScript still returns true and goes on to the next.
    ASSERT_EQ(played.size(), 5u);
    EXPECT_TRUE(played[0].result.sent);
    EXPECT_FALSE(played[1].result.sent) << "no drag without a mouse down asking for it";
    EXPECT_TRUE(played[2].result.sent);
    EXPECT_FALSE(played[3].result.sent) << "nothing to undo";
    EXPECT_FALSE(played[4].result.sent) << "the panel is closed";
    // The last event was not sent, yet its time and its button were applied to the host: the clock
    // went from 2.5 to 3.25 and the button is down. The frame was given only by the first event
    // and stays at 3 to the end.
    EXPECT_EQ(host_->Clock(), 3.25);
    EXPECT_EQ(host_->time(), 3);
    EXPECT_TRUE(host_->ButtonDown());

    // A script naming a panel nobody opened stops there.
    EventScript bad;
    bad.Add(ScriptEvent::Kind::kCursor, "c", 1, 1, PF_Mod_NONE, 4.0);
    bad.Add(ScriptEvent::Kind::kCursor, "nowhere", 1, 1, PF_Mod_NONE, 5.0);
    // Cleared so that the count below covers this run alone.
    played.clear();
    EXPECT_FALSE(mv::headless::PlayScript(*host_, bad, panels, &played, &error));
    EXPECT_EQ(error, "event 2: no panel \"nowhere\"");
    EXPECT_EQ(played.size(), 1u);
    // The panel name is looked up before the event's time is applied: the clock stays at the 4.0
    // of the first event and never reaches 5.0. What was played before the stop is kept.
    EXPECT_EQ(host_->Clock(), 4.0);
}

// The same stroke from a file and from code paints the same mesh: the
// script's clock times make the effect's commits land alike.
TEST_F(HostTest, AStrokeScriptReplaysTheSameFromAFileAndFromCode)
{
    Apply();
    const std::string path = dir_ + "/stroke.json";
    {
        // The stream lives in its own block so that it is closed, and the text written out, before
        // Load opens the file.
        std::ofstream out(path);
        out << Script(R"({"panel": "c", "type": "cursor", "point": [600, 300], "time": 10.0},
                         {"panel": "c", "type": "click", "point": [600, 300], "time": 10.0},
                         {"panel": "c", "type": "drag", "point": [640, 310], "time": 10.03},
                         {"panel": "c", "type": "drag", "point": [680, 330], "time": 10.06},
                         {"panel": "c", "type": "release", "point": [700, 340], "time": 10.09})",
                      R"({"name": "c", "window": "composition", "zoom": 0.5})");
    }
    EventScript from_file;
    std::string error;
    ASSERT_TRUE(EventScript::Load(path, from_file, &error)) << error;
    std::map<std::string, Panel *> panels;
    // The list of played events is optional; null means no record is wanted.
    ASSERT_TRUE(mv::headless::PlayScript(*host_, from_file, panels, nullptr, &error)) << error;
    const auto painted = host_->ArbBytesAt(21, 0);
    // The whole stroke, from click to release, has to be one undo step; otherwise the single Undo
    // below would not bring back the mesh from before it.
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    ASSERT_TRUE(host_->Undo());
    const auto before = host_->ArbBytesAt(21, 0);
    // Without this check a stroke that painted nothing would pass the final comparison too.
    ASSERT_NE(painted, before);

    // This script declares no panel, so it plays in the "c" that the file opened, with the same
    // zoom of 0.5; at another zoom the same points could fall elsewhere on the layer. Its first
    // time, 10.0, sets the clock back from 10.09, so both strokes run over the same times.
    EventScript in_code;
    using K = ScriptEvent::Kind;
    in_code.Add(K::kCursor, "c", 600, 300, PF_Mod_NONE, 10.0);
    in_code.Add(K::kClick, "c", 600, 300, PF_Mod_NONE, 10.0);
    in_code.Add(K::kDrag, "c", 640, 310, PF_Mod_NONE, 10.03);
    in_code.Add(K::kDrag, "c", 680, 330, PF_Mod_NONE, 10.06);
    in_code.Add(K::kRelease, "c", 700, 340, PF_Mod_NONE, 10.09);
    ASSERT_TRUE(mv::headless::PlayScript(*host_, in_code, panels, nullptr, &error)) << error;
    EXPECT_EQ(host_->ArbBytesAt(21, 0), painted);
    // Still one step: the new stroke takes the place of the undone one and is not added after it.
    EXPECT_EQ(host_->undo().steps().size(), 1u);

    EventScript missing;
    // The path in the message is the one passed to Load, so the user can see which file was meant.
    EXPECT_FALSE(EventScript::Load(dir_ + "/none.json", missing, &error));
    EXPECT_EQ(error, "cannot open " + dir_ + "/none.json");
}

}  // namespace
}  // namespace mvtest
