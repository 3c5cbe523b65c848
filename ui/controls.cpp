/*
 * Draws three custom rows of the effect's panel and answers the mouse over them. One table of
 * rectangles, kHotAreas, serves both sides: clicks and the hand cursor look points up in it, and
 * the tool picker places its icons from it. Each draw event opens a drawing scope and picks the
 * row by parameter index; the header and picker then work between BeginControlDrawing and
 * EndControlDrawing at the scale the first returns. A click on a tool writes the Tool parameter,
 * which the picker reads back when it draws.
 */
#include "controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events.h"
#include "header_colors.h"
#include "log.h"
#include "mesh_param.h"
#include "params.h"
#include "platform.h"
#include "sprite_cache.h"
#include "sprite_table.h"

namespace mv {
namespace {

constexpr PF_CursorType kHandCursor = 23;
constexpr float kInfoFontSize = 11.0f;

// Moving a tool's rectangle moves its icon as well, because DrawPicker uses x0 and y0. Tool values
// count from 1, as the popup does. The 3 pixel gaps between tools belong to no area, so a click at
// x = 61 does nothing.
constexpr HotArea kHotAreas[] = {
    {kParamHeader, 4, 57, 7, 39, HotAction::kOpenWebAddress, 0},
    {kParamHeader, 138, 212, 25, 40, HotAction::kOpenWebAddress, 0},
    {kParamHeader, 220, 254, 25, 40, HotAction::kAbout, 0},
    {kParamPickTool, 36, 60, 3, 27, HotAction::kSelectTool, 1},
    {kParamPickTool, 63, 87, 3, 27, HotAction::kSelectTool, 2},
    {kParamPickTool, 90, 114, 3, 27, HotAction::kSelectTool, 3},
    {kParamPickTool, 117, 141, 3, 27, HotAction::kSelectTool, 4},
    {kParamPickTool, 144, 168, 3, 27, HotAction::kSelectTool, 5},
    {kParamPickTool, 36, 60, 30, 54, HotAction::kSelectTool, 6},
    {kParamPickTool, 63, 87, 30, 54, HotAction::kSelectTool, 7},
    {kParamPickTool, 90, 114, 30, 54, HotAction::kSelectTool, 8},
    {kParamPickTool, 117, 141, 30, 54, HotAction::kSelectTool, 9},
    {kParamPickTool, 144, 168, 30, 54, HotAction::kSelectTool, 10},
    {kParamPickTool, 4, 28, 3, 27, HotAction::kSelectTool, 11},
};

// The event's point in control pixels.
void ControlPoint(const PF_EventExtra *event, const PF_Point &screen, int &x, int &y)
{
    // A screen point at h = 140 in a frame whose left edge is 100 gives x = 40.
    x = screen.h - event->effect_win.current_frame.left;
    y = screen.v - event->effect_win.current_frame.top;
}

bool SupportsBgra(const DrawbotScope &scope)
{
    // Starts at 0 so that a missing or failing query means ARGB, the layout DrawPixels then names.
    DRAWBOT_Boolean yes = 0;
    const DRAWBOT_SupplierSuite1 *s = scope.supplier_suite();
    return s->SupportsPixelLayoutBGRA && s->SupportsPixelLayoutBGRA(scope.supplier(), &yes) == 0 && yes;
}

void DrawPixels(const DrawbotScope &scope, const std::uint8_t *pixels, int w, int h, bool bgra, float x, float y)
{
    const DRAWBOT_SupplierSuite1 *s = scope.supplier_suite();
    if (!pixels || !s->NewImageFromBuffer || !scope.surface_fns().DrawImage)
        return;
    DrawbotObject image(scope);
    const DRAWBOT_PixelLayout layout = bgra ? kDRAWBOT_PixelLayout_32BGRA_Premul : kDRAWBOT_PixelLayout_32ARGB_Premul;
    // Rows are passed as tightly packed, 4 bytes a pixel, so the buffer must hold w * h * 4 bytes.
    if (s->NewImageFromBuffer(scope.supplier(), w, h, w * 4, layout, pixels, image.out()) != 0 || !image)
        return;
    const DRAWBOT_PointF32 origin{x, y};
    scope.surface_fns().DrawImage(scope.surface(), image.get(), &origin, 1.0f);
}

void EndControlDrawing(const DrawbotScope &scope)
{
    // Undoes the clip and transform of BeginControlDrawing. Every path after that call must come
    // through here, or they would stay on the surface for later drawing.
    if (scope.surface_fns().PopStateStack)
        scope.surface_fns().PopStateStack(scope.surface());
}

// Where control pixel (0, 0) is drawn: the transform adds the origin at scale 2.
void DrawOrigin(const PF_Rect &frame, int scale, float &x, float &y)
{
    x = scale == 2 ? 0.0f : static_cast<float>(frame.left);
    y = scale == 2 ? 0.0f : static_cast<float>(frame.top);
}

void DrawHeader(const DrawbotScope &scope, SPBasicSuite *basic, const PF_Rect &frame)
{
    const HeaderColors colours = ReadHeaderColors(basic);
    const bool bgra = SupportsBgra(scope);
    const int scale = BeginControlDrawing(scope, frame);
    float ox, oy;
    DrawOrigin(frame, scale, ox, oy);
    for (int i = 0; i < kHeaderSpriteCount; ++i) {
        const HeaderSprite &sprite = kHeaderSprites[i];
        // The table holds sprites for each scale together. Index i also selects the pixels, so
        // kHeaderSprites and kHeaderSpritePixels must keep the same order.
        if (sprite.scale != scale)
            continue;
        const std::uint8_t *source = kHeaderSpritePixels[i];
        const std::uint8_t *pixels;
        // Coloured sprites are stored as BGRA and only need reordering for an ARGB surface; the
        // others are masks that take their colour from the panel's current theme.
        if (sprite.bgra)
            pixels = bgra ? source : ReorderedBgra(source, sprite.w, sprite.h);
        else
            pixels = TintMask(source, sprite.w, sprite.h,
                              std::strcmp(sprite.name, "link") == 0 ? colours.link : colours.text, bgra);
        // Sprite positions are not multiplied by the scale, so those of a scale 2 sprite count
        // half control pixels.
        DrawPixels(scope, pixels, sprite.w, sprite.h, bgra, ox + sprite.x, oy + sprite.y);
    }
    EndControlDrawing(scope);
}

void DrawPicker(const DrawbotScope &scope, SPBasicSuite *basic, PF_ParamDef *params[], const PF_Rect &frame)
{
    const HeaderColors colours = ReadHeaderColors(basic);
    const bool bgra = SupportsBgra(scope);
    // Without the parameter the picker shows the tool of popup value 1 as selected.
    const int current = ToolFromPopup(params && params[kParamTool] ? params[kParamTool]->u.pd.value : 1);
    const int scale = BeginControlDrawing(scope, frame);
    const int size = kToolIconSmall * scale;
    float ox, oy;
    DrawOrigin(frame, scale, ox, oy);
    const DRAWBOT_ColorRGBA normal{colours.text.red, colours.text.green, colours.text.blue, 0.9f};
    // The selected icon lies on a square of the link colour, so it turns nearly black on a light
    // one and white otherwise.
    const float k = Luminance(colours.link) > 0.6f ? 0.05f : 1.0f;
    const DRAWBOT_ColorRGBA selected{k, k, k, 1.0f};
    for (const HotArea &area : kHotAreas) {
        if (area.action != HotAction::kSelectTool)
            continue;
        const int tool = static_cast<int>(area.tool_value) - 1;
        // At scale 2 an area starting at 63 is drawn at 126, which the halving transform brings
        // back to 63 from the frame's left edge.
        const float x = ox + static_cast<float>(area.x0 * scale);
        const float y = oy + static_cast<float>(area.y0 * scale);
        // The square goes down before the icon, which would otherwise be covered.
        if (tool == current && scope.surface_fns().PaintRect) {
            const DRAWBOT_RectF32 square{x, y, static_cast<float>(size), static_cast<float>(size)};
            scope.surface_fns().PaintRect(scope.surface(), &colours.link, &square);
        }
        const std::uint8_t *pixels = TintMask(ToolIcon(tool, size), size, size, tool == current ? selected : normal, bgra);
        DrawPixels(scope, pixels, size, size, bgra, x, y);
    }
    EndControlDrawing(scope);
}

// Draws straight in frame coordinates without BeginControlDrawing, so the early returns below
// leave no surface state to pop.
void DrawInfoRow(const DrawbotScope &scope, SPBasicSuite *basic, PF_ParamDef *params[], const PF_Rect &frame)
{
    // Stays empty when the parameter is absent, and MeshInfoText then describes an empty mesh
    // value.
    std::vector<std::uint8_t> bytes;
    if (params && params[kParamDistortionMesh])
        ReadHandleBytes(basic, params[kParamDistortionMesh]->u.arb_d.value, bytes);
    const std::string text = MeshInfoText(bytes);

    const DRAWBOT_SupplierSuite1 *s = scope.supplier_suite();
    DRAWBOT_Boolean supports_text = 0;
    if (!s->SupportsText || s->SupportsText(scope.supplier(), &supports_text) != 0 || !supports_text)
        return;
    if (!s->NewDefaultFont || !s->NewBrush || !scope.surface_fns().DrawString)
        return;
    float font_size = kInfoFontSize;
    // Kept apart from font_size so that a failed query cannot disturb the fallback size.
    float answered = 0.0f;
    if (s->GetDefaultFontSize && s->GetDefaultFontSize(scope.supplier(), &answered) == 0)
        font_size = answered;
    DrawbotObject font(scope), brush(scope);
    if (s->NewDefaultFont(scope.supplier(), font_size, font.out()) != 0 || !font)
        return;
    const HeaderColors colours = ReadHeaderColors(basic);
    const DRAWBOT_ColorRGBA ink{colours.text.red, colours.text.green, colours.text.blue, 0.75f};
    if (s->NewBrush(scope.supplier(), &ink, brush.out()) != 0 || !brush)
        return;

    // The extra element is the terminating zero. Each byte becomes one UTF-16 unit, which is right
    // for ASCII text only; the unsigned cast keeps bytes above 127 from being sign-extended.
    std::vector<DRAWBOT_UTF16Char> wide(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    // The origin is the text's baseline, so about a third of the font size below the middle
    // centres the letters: top 100, bottom 120 and size 11 give 100 + 10 + 3.85 = 113.85.
    const DRAWBOT_PointF32 origin{static_cast<float>(frame.left + 4),
                                  static_cast<float>(frame.top) +
                                      static_cast<float>(frame.bottom - frame.top) / 2.0f + 0.35f * font_size};
    // The width leaves 4 pixels free on both sides; longer text ends in an ellipsis.
    scope.surface_fns().DrawString(scope.surface(), brush.get(), font.get(), wide.data(), &origin,
                                   kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_EndEllipsis,
                                   static_cast<float>(frame.right - frame.left - 8));
}

}  // namespace

const HotArea *FindHotArea(A_long index, int x, int y)
{
    // The first match wins, so areas of one control should not overlap. In the picker (63, 3)
    // finds tool 2 and (60, 3) finds nothing. The result points into the constant table and stays
    // valid.
    for (const HotArea &area : kHotAreas) {
        if (area.index == index && x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1)
            return &area;
    }
    return nullptr;
}

int BeginControlDrawing(const DrawbotScope &scope, const PF_Rect &frame)
{
    const DrawbotSurfaceFns &fns = scope.surface_fns();
    // The push comes before the clip and the transform so that one pop removes both.
    if (fns.PushStateStack)
        fns.PushStateStack(scope.surface());
    if (fns.Clip) {
        // This rectangle takes width and height, not the right and bottom edges.
        const DRAWBOT_Rect32 clip{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
        fns.Clip(scope.surface(), scope.supplier(), &clip);
    }
    // At scale 1 no transform is set, and callers must add the frame's corner themselves, as
    // DrawOrigin does.
    if (!scope.surface_v2() || !fns.GetTransformToScreenScale || !fns.Transform)
        return 1;
    float screen_scale = 1.0f;
    if (fns.GetTransformToScreenScale(scope.surface(), &screen_scale) != 0 || !std::isfinite(screen_scale) ||
        screen_scale < 1.5f)
        return 1;
    // Maps drawing pixels to half control pixels from the frame's corner: with the frame at (100,
    // 50), the point (80, 40) lands at (0.5 * 80 + 100, 0.5 * 40 + 50) = (140, 70).
    DRAWBOT_MatrixF32 halve{};
    halve.mat[0][0] = 0.5f;
    halve.mat[1][1] = 0.5f;
    halve.mat[2][0] = static_cast<float>(frame.left);
    halve.mat[2][1] = static_cast<float>(frame.top);
    halve.mat[2][2] = 1.0f;
    // Scale 2 is reported only once the transform is in place; otherwise double-size pixels would
    // be drawn at full size.
    return fns.Transform(scope.surface(), &halve) == 0 ? 2 : 1;
}

void ControlClick(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *event)
{
    if (!event)
        return;
    int x, y;
    ControlPoint(event, event->u.do_click.screen_point, x, y);
    const HotArea *area = FindHotArea(event->effect_win.index, x, y);
    if (!area)
        return;
    switch (area->action) {
    case HotAction::kOpenWebAddress:
        // A failure is only logged, and the click still counts as handled.
        if (!platform::OpenWebAddress(MV_SUPPORT_URL))
            LogMessage("could not open %s", MV_SUPPORT_URL);
        break;
    case HotAction::kAbout:
        if (!out_data)
            return;
        // The text goes through "%s" so that a percent sign in it is not read as a format, and it
        // is cut to fit the message buffer.
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", AboutText().c_str());
        break;
    case HotAction::kSelectTool: {
        PF_ParamDef *tool = params ? params[kParamTool] : nullptr;
        if (!tool || !out_data)
            return;
        // Clicking the tool already selected does not flag a change, so the host is not told of an
        // edit that did not happen.
        if (tool->u.pd.value != area->tool_value) {
            tool->u.pd.value = area->tool_value;
            tool->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        }
        out_data->out_flags |= PF_OutFlag_REFRESH_UI;
        break;
    }
    }
    (void)in_data;
    // Clicks outside the areas, or lacking the records their action needs, return earlier and stay
    // unhandled for the host.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

void ControlCursor(PF_InData *, PF_ParamDef *[], PF_EventExtra *event)
{
    if (!event)
        return;
    int x, y;
    ControlPoint(event, event->u.adjust_cursor.screen_point, x, y);
    // Uses the same lookup as ControlClick, so the hand appears just where a click finds an area.
    if (!FindHotArea(event->effect_win.index, x, y))
        return;
    event->u.adjust_cursor.set_cursor = kHandCursor;
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

void ControlDraw(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *event)
{
    if (!in_data || !event)
        return;
    // Other parameters' draw events are left unhandled before any drawing suite is acquired.
    const A_long index = event->effect_win.index;
    if (index != kParamHeader && index != kParamPickTool && index != kParamDistortionMesh)
        return;
    DrawbotScope scope = OpenDrawbot(in_data, event);
    if (!scope)
        return;
    const PF_Rect frame = event->effect_win.current_frame;
    if (index == kParamHeader)
        DrawHeader(scope, in_data->pica_basicP, frame);
    else if (index == kParamPickTool)
        DrawPicker(scope, in_data->pica_basicP, params, frame);
    else
        DrawInfoRow(scope, in_data->pica_basicP, params, frame);
    // Set once a scope was open, even if the row itself found nothing it could draw.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

}  // namespace mv
