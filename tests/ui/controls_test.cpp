// The Effect Controls panel's custom rows: drawing, hot areas, colours, the
// sprite cache and the about text.
#include <string>

#include "draw_fixture.h"
#include "entry_points.h"
#include "header_colors.h"
#include "mesh_param.h"
#include "sprite_cache.h"
#include "sprite_table.h"

namespace mv {
namespace testing {
namespace {

// Checks the custom rows by sending draw, click and cursor events and reading what the fixture's
// drawbot recorded, the event and output flags, and the tool parameter. A test first sets the
// host's side, such as screen scale, pixel layouts or current tool, then sends an event with
// ControlEvent, which clears the earlier drawing so that the recorded one belongs to that event
// alone. The icon, colour, sprite cache and tint key functions are also called directly. The
// sprite cache is shared between tests, so its test starts from the size it finds.
PF_App_Color Grey(double g)
{
    // Expects g from 0 to 1. Adding a half rounds to the nearest step: 0.16 gives 10485.6 and so
    // 10486.
    const auto c = static_cast<A_u_short>(g * 65535.0 + 0.5);
    return {c, c, c};
}

class ControlsTest : public DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        context.w_type = PF_Window_EFFECT;
        event.effect_win.area = PF_EA_CONTROL;
    }

    // Sends an event for control `index` whose frame starts at (left, top).
    PF_EventExtra &ControlEvent(PF_EventType type, A_long index, int x = 0, int y = 0)
    {
        const int width = index == kParamHeader ? 262 : index == kParamPickTool ? 172 : 260;
        const int height = index == kParamHeader ? 46 : index == kParamPickTool ? 57 : 20;
        event.effect_win.index = index;
        event.effect_win.current_frame = {left, top, left + width, top + height};
        event.u.do_click.screen_point = {left + x, top + y};
        // adjust_cursor shares the union u with do_click, so it is written last for this event.
        // set_cursor starts at 0 so that a cursor left unset can be told from a chosen one.
        if (type == PF_Event_ADJUST_CURSOR) {
            event.u.adjust_cursor.screen_point = {left + x, top + y};
            event.u.adjust_cursor.set_cursor = 0;
        }
        // Without these resets, counts of images, clips or strings would run on from the previous
        // event, and a stale message or flag could pass as this event's.
        drawbot.ClearDrawing();
        out_data = PF_OutData{};
        param_defs[kParamTool].uu.change_flags = 0;
        return Send(type);
    }

    // Neither zero nor equal, so code that forgets the frame's corner or swaps the axes gives
    // wrong positions.
    int left = 12, top = 300;
};

TEST_F(ControlsTest, DoubleResolutionFromAScreenScaleOfOneAndAHalf)
{
    // The threshold is pinned from both sides, by 1.49 and 1.5. The last row shows that a screen
    // scale of 2 has no effect when version 2 of the surface suite is not there.
    const struct {
        float screen_scale;
        bool surface_v2;
        int scale;
    } cases[] = {{1.0f, true, 1}, {1.49f, true, 1}, {1.5f, true, 2}, {2.0f, true, 2}, {2.0f, false, 1}};
    for (const auto &c : cases) {
        drawbot.screen_scale = c.screen_scale;
        if (!c.surface_v2)  // a host with only version 1
            broker.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, nullptr);
        ControlEvent(PF_Event_DRAW, kParamHeader);
        EXPECT_TRUE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
        ASSERT_EQ(drawbot.clips.size(), 1u);
        EXPECT_EQ(drawbot.clips[0].left, left);
        EXPECT_EQ(drawbot.clips[0].width, 262);
        EXPECT_EQ(drawbot.pushes, 1);
        EXPECT_EQ(drawbot.pops, 1);
        EXPECT_EQ(drawbot.transforms.size(), c.scale == 2 ? 1u : 0u) << c.screen_scale;
        if (c.scale == 2) {
            // Drawing at scale 2 uses doubled coordinates, which are halved and then moved by the
            // frame's corner: with left 12, x 20 lands at 20 * 0.5 + 12 = 22. The sprite origins
            // below therefore leave the corner out at this scale, or it would be added twice.
            EXPECT_EQ(drawbot.transforms[0].mat[0][0], 0.5f);
            EXPECT_EQ(drawbot.transforms[0].mat[2][0], static_cast<float>(left));
        }
        // One image per sprite of the drawing's scale, at its place.
        ASSERT_EQ(drawbot.images.size(), 4u);
        int k = 0;
        for (const HeaderSprite &s : kHeaderSprites) {
            if (s.scale != c.scale)
                continue;
            const DrawnImage &image = drawbot.images[k++];
            EXPECT_EQ(image.w, s.w);
            EXPECT_EQ(image.h, s.h);
            EXPECT_EQ(image.alpha, 1.0f);
            EXPECT_EQ(image.origin.x, (c.scale == 1 ? left : 0) + s.x) << s.name;
            EXPECT_EQ(image.origin.y, (c.scale == 1 ? top : 0) + s.y) << s.name;
        }
        // Puts the suites back, so that a case following one without version 2 would not inherit
        // the gap.
        drawbot.ProvideTo(broker);
    }
}

TEST_F(ControlsTest, LogoIsReorderedWhenTheHostHasNoBgraAndMasksAreTinted)
{
    for (bool bgra : {true, false}) {
        drawbot.supports_bgra = bgra;
        ControlEvent(PF_Event_DRAW, kParamHeader);
        ASSERT_EQ(drawbot.images.size(), 4u);
        const DrawnImage &logo = drawbot.images[3];
        const std::uint8_t *source = kHeaderSpritePixels[3];
        EXPECT_EQ(logo.layout, bgra ? kDRAWBOT_PixelLayout_32BGRA_Premul : kDRAWBOT_PixelLayout_32ARGB_Premul);
        ASSERT_EQ(logo.pixels.size(), 49u * 28u * 4u);
        // The source bytes are B, G, R, A. ARGB is the same four reversed, so byte b comes from 3
        // - b and alpha moves from the last place to the first.
        for (std::size_t i = 0; i < logo.pixels.size(); i += 4)
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(logo.pixels[i + b], source[i + (bgra ? b : 3 - b)]);
        // The name's mask: coverage becomes alpha; colour premultiplied.
        const DrawnImage &name = drawbot.images[0];
        EXPECT_EQ(name.layout, logo.layout);
        const std::uint8_t *mask = kHeaderSpritePixels[0];
        int full = 0;
        for (int i = 0; i < name.w * name.h; ++i) {
            const std::uint8_t alpha = name.pixels[i * 4 + (bgra ? 3 : 0)];
            EXPECT_EQ(alpha, mask[i]);
            full += mask[i] == 255;
        }
        EXPECT_GT(full, 0);
    }
}

TEST_F(ControlsTest, PickerHotAreasSelectTheirTool)
{
    // Icons are 24 wide at a pitch of 27 from x 36: the first covers 36 to 59, so 60 misses, and
    // the fifth starts at 36 + 4 * 27 = 144. The second row starts at y 30. The before and after
    // columns are popup values, which count from 1; Selection is 11 and sits apart at x 4.
    const struct {
        int x, y;
        A_long before, after;
        bool handled;
    } cases[] = {
        {36, 3, 5, 1, true},      {59, 26, 5, 1, true},   {63, 10, 5, 2, true},   {144, 10, 1, 5, true},
        {40, 30, 1, 6, true},     {150, 53, 1, 10, true}, {4, 3, 1, 11, true},    {27, 26, 1, 11, true},
        {148, 10, 5, 5, true},    // the current tool: no change, still refreshed
        {60, 10, 5, 5, false},    // right edge is outside
        {30, 10, 5, 5, false},    // between Selection and Warp
        {40, 28, 5, 5, false},    // between the rows
        {10, 40, 5, 5, false},    // below Selection
    };
    for (const auto &c : cases) {
        Popup(kParamTool) = c.before;
        ControlEvent(PF_Event_DO_CLICK, kParamPickTool, c.x, c.y);
        EXPECT_EQ(Popup(kParamTool), c.after) << c.x << "," << c.y;
        EXPECT_EQ(bool(event.evt_out_flags & PF_EO_HANDLED_EVENT), c.handled) << c.x << "," << c.y;
        EXPECT_EQ(bool(out_data.out_flags & PF_OutFlag_REFRESH_UI), c.handled) << c.x << "," << c.y;
        // Clicking the current tool is handled but must not flag a change. ControlEvent cleared
        // the flag, so a set one comes from this click.
        EXPECT_EQ(bool(param_defs[kParamTool].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE), c.before != c.after);
    }
}

TEST_F(ControlsTest, HeaderAboutAreaWritesTheAboutTextAndTheGapIsNotHandled)
{
    ControlEvent(PF_Event_DO_CLICK, kParamHeader, 215, 30);
    EXPECT_FALSE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
    EXPECT_STREQ(out_data.return_msg, "");
    ControlEvent(PF_Event_DO_CLICK, kParamHeader, 230, 30);
    EXPECT_TRUE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
    EXPECT_EQ(std::string(out_data.return_msg), AboutText());
    EXPECT_NE(AboutText().find(MV_SUPPORT_URL), std::string::npos);
    // Strictly less, so that the terminating null fits in return_msg too.
    EXPECT_LT(AboutText().size(), sizeof out_data.return_msg);
}

TEST_F(ControlsTest, HandCursorOverHotAreasOnly)
{
    const struct {
        A_long index;
        int x, y;
        bool hot;
    } cases[] = {{kParamHeader, 4, 7, true},     {kParamHeader, 211, 39, true}, {kParamHeader, 215, 30, false},
                 {kParamHeader, 253, 25, true},  {kParamHeader, 254, 25, false}, {kParamPickTool, 90, 30, true},
                 {kParamPickTool, 0, 0, false},  {kParamDistortionMesh, 10, 10, false}};
    for (const auto &c : cases) {
        ControlEvent(PF_Event_ADJUST_CURSOR, c.index, c.x, c.y);
        EXPECT_EQ(event.u.adjust_cursor.set_cursor, c.hot ? 23 : 0) << c.index << " " << c.x << "," << c.y;
        EXPECT_EQ(bool(event.evt_out_flags & PF_EO_HANDLED_EVENT), c.hot);
    }
}

TEST_F(ControlsTest, PickerMarksTheCurrentToolOnTheLinkColour)
{
    // Popup values count from 1, so 3 is the icon at index 2, the one the checks below treat as
    // current.
    Popup(kParamTool) = 3;
    for (float screen_scale : {1.0f, 2.0f}) {
        drawbot.screen_scale = screen_scale;
        const int scale = screen_scale >= 1.5f ? 2 : 1;
        const float ox = scale == 2 ? 0.0f : left, oy = scale == 2 ? 0.0f : top;
        ControlEvent(PF_Event_DRAW, kParamPickTool);
        ASSERT_EQ(drawbot.rects.size(), 1u);
        // Index 2 is at 36 + 2 * 27 = 90. At scale 1 the rect starts at 12 + 90 = 102, at scale 2
        // at 180, before the transform.
        EXPECT_EQ(drawbot.rects[0].rect.left, ox + 90 * scale);
        EXPECT_EQ(drawbot.rects[0].rect.top, oy + 3 * scale);
        EXPECT_EQ(drawbot.rects[0].rect.width, 24.0f * scale);
        EXPECT_FLOAT_EQ(drawbot.rects[0].colour.blue, 1.0f);  // the default link colour
        ASSERT_EQ(drawbot.images.size(), 11u);
        for (int tool = 0; tool < 11; ++tool) {
            const DrawnImage &icon = drawbot.images[tool];
            EXPECT_EQ(icon.w, 24 * scale);
            const std::uint8_t *mask = ToolIcon(tool, 24 * scale);
            // A fully covered pixel shows the icon colour: white on the
            // link colour for the current tool, the text grey elsewhere.
            for (int i = 0; i < icon.w * icon.h; ++i) {
                if (mask[i] != 255)
                    continue;
                const std::uint8_t red = icon.pixels[i * 4 + 2], alpha = icon.pixels[i * 4 + 3];
                // The other icons have an alpha of 0.9, stored as 230, and a premultiplied red of
                // 0.8 * 0.9 * 255 = 183.6, rounded to 184.
                EXPECT_EQ(alpha, tool == 2 ? 255 : 230) << tool;
                EXPECT_EQ(red, tool == 2 ? 255 : static_cast<int>(0.8f * 0.9f * 255.0f + 0.5f)) << tool;
                break;
            }
        }
        EXPECT_EQ(drawbot.images[10].origin.x, ox + 4 * scale);  // Selection last
        EXPECT_EQ(drawbot.images[5].origin.y, oy + 30 * scale);
    }
}

TEST_F(ControlsTest, EveryIconHasInk)
{
    for (int size : {24, 48})
        for (int tool = 0; tool < 11; ++tool) {
            const std::uint8_t *icon = ToolIcon(tool, size);
            int ink = 0;
            for (int i = 0; i < size * size; ++i)
                ink += icon[i] > 128;
            // At size 24 the bounds allow 29 to 287 of the 576 pixels, which catches both an empty
            // icon and a filled square.
            EXPECT_GT(ink, size * size / 20) << tool << " at " << size;
            EXPECT_LT(ink, size * size / 2) << tool << " at " << size;
        }
    EXPECT_EQ(ToolIcon(11, 24), nullptr);
    EXPECT_EQ(ToolIcon(0, 32), nullptr);
}

TEST_F(ControlsTest, HeaderColoursKeepContrast)
{
    // Text too close to the background gives way to 0.1 on a light one and 0.85 on a dark one.
    // Links are checked by their blue: 60000 is about 0.92 beside 0.9 and becomes 0.8, 13000 is
    // about 0.2 beside 0.2 and becomes 1.0.
    const struct {
        const char *what;
        double background, text;
        PF_App_Color link;
        float text_out;
        float link_blue_out;
    } cases[] = {
        {"dark theme keeps its colours", 0.16, 0.75, {20000, 40000, 65535}, 0.75f, 1.0f},
        {"light background, text alike", 0.9, 0.85, {20000, 40000, 65535}, 0.1f, 1.0f},
        {"dark background, text alike", 0.2, 0.3, {20000, 40000, 65535}, 0.85f, 1.0f},
        {"light background, link alike", 0.9, 0.1, {60000, 60000, 60000}, 0.1f, 0.8f},
        {"dark background, link alike", 0.2, 0.9, {13000, 13000, 13000}, 0.9f, 1.0f},
    };
    for (const auto &c : cases) {
        app.colours[kAppColorBackground] = Grey(c.background);
        app.colours[kAppColorText] = Grey(c.text);
        app.colours[kAppColorLink] = c.link;
        const HeaderColors colours = ReadHeaderColors(broker.basic());
        EXPECT_NEAR(colours.text.red, c.text_out, 1e-4) << c.what;
        EXPECT_NEAR(colours.text.blue, c.text_out, 1e-4) << c.what;
        EXPECT_NEAR(colours.link.blue, c.link_blue_out, 1e-4) << c.what;
    }
    // With no colours from the host, the reader falls back to a dark set of its own.
    app.colours.clear();
    const HeaderColors fallback = ReadHeaderColors(broker.basic());
    EXPECT_FLOAT_EQ(fallback.background.red, 0.14f);
    EXPECT_FLOAT_EQ(fallback.text.green, 0.8f);
    EXPECT_FLOAT_EQ(fallback.link.green, 0.6f);
}

TEST_F(ControlsTest, InfoRowDescribesTheStoredMesh)
{
    SetMesh(PaintedMesh(3.0f));
    ControlEvent(PF_Event_DRAW, kParamDistortionMesh);
    ASSERT_EQ(drawbot.strings.size(), 1u);
    const DrawnString &s = drawbot.strings[0];
    const std::string expected = MeshInfoText(PaintedMesh(3.0f));
    EXPECT_EQ(s.text, std::u16string(expected.begin(), expected.end()));
    EXPECT_EQ(s.font_size, drawbot.default_font_size);
    EXPECT_EQ(s.truncation, kDRAWBOT_TextTruncation_EndEllipsis);
    // The row's width of 260 less a margin of 4 on each side.
    EXPECT_EQ(s.truncation_width, 252.0f);
    EXPECT_EQ(s.origin.x, left + 4.0f);
    // The baseline sits below the middle of the 20 high row: a font size of 10 would give 300 + 10
    // + 3.5 = 313.5.
    EXPECT_FLOAT_EQ(s.origin.y, top + 10.0f + 0.35f * drawbot.default_font_size);
    EXPECT_FLOAT_EQ(s.colour.alpha, 0.75f);
    EXPECT_EQ(drawbot.pushes, 0);

    drawbot.supports_text = false;
    ControlEvent(PF_Event_DRAW, kParamDistortionMesh);
    EXPECT_TRUE(drawbot.strings.empty());
}

TEST_F(ControlsTest, OnlyControlAreasOfTheCustomRowsAreDrawn)
{
    event.effect_win.area = PF_EA_PARAM_TITLE;
    ControlEvent(PF_Event_DRAW, kParamHeader);
    EXPECT_TRUE(drawbot.images.empty());
    event.effect_win.area = PF_EA_CONTROL;
    // The control area alone is not enough: a row that is not custom is left undrawn and
    // unhandled.
    ControlEvent(PF_Event_DRAW, kParamBrushSize);
    EXPECT_TRUE(drawbot.images.empty());
    EXPECT_FALSE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
}

TEST_F(ControlsTest, SpriteCacheEmptiesPastItsLimit)
{
    static const std::uint8_t mask[4] = {0, 64, 128, 255};
    const std::size_t before = SpriteCacheSize();
    const std::uint8_t *first = TintMask(mask, 2, 2, {1, 0, 0, 1}, true);
    EXPECT_EQ(TintMask(mask, 2, 2, {1, 0, 0, 1}, true), first);  // cached
    EXPECT_EQ(first[4 * 3 + 2], 255);
    EXPECT_EQ(first[4 * 1 + 3], 64);
    std::size_t size = SpriteCacheSize();
    // Not exactly one more: if earlier tests left the cache past its limit, this tint empties it
    // first.
    EXPECT_LE(size, before + 1);
    // Green runs through 256 values for each step of red, so each i asks for another tint. At i =
    // 1024 that would be red 1, green 0, the tint of first, which is already cached; hence an
    // unchanged size is allowed.
    for (int i = 0; size <= kSpriteCacheLimit; ++i) {
        TintMask(mask, 2, 2, {(i / 256) / 4.0f, (i % 256) / 255.0f, 0, 1}, true);
        const std::size_t now = SpriteCacheSize();
        ASSERT_TRUE(now == size + 1 || now == size) << i;
        size = now;
    }
    // The size may go one past the limit. The next new tint then finds the cache over it, empties
    // it and is left as the single entry.
    EXPECT_EQ(size, kSpriteCacheLimit + 1);
    TintMask(mask, 2, 2, {0.5f, 0.5f, 0.5f, 0.5f}, false);
    EXPECT_EQ(SpriteCacheSize(), 1u);
}

TEST_F(ControlsTest, TintKeyLimitsAndRoundsEachComponent)
{
    // Red is the top byte and alpha the lowest; 0.5 * 255 = 127.5 rounds to 0x80.
    EXPECT_EQ(TintKey({1, 0.5f, 0, 1}), 0xFF8000FFu);
    // Values out of range are limited, 2 to 0xFF and -1 to 0; 0.1 gives 25.5, rounded to 26, which
    // is 0x1A.
    EXPECT_EQ(TintKey({2, -1, 0.1f, 0.8f}), 0xFF001ACCu);
}

TEST_F(ControlsTest, AboutCommandShowsTheAboutText)
{
    PF_OutData out{};
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in_data, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(std::string(out.return_msg), AboutText());
    // Looks into the text itself, since two empty strings would also compare equal.
    EXPECT_NE(AboutText().find("Merivane"), std::string::npos);
}

}  // namespace
}  // namespace testing
}  // namespace mv
