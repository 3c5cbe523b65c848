/*
 * Finds the space the effect works in and carries points between it and the panel under the mouse.
 * ReadLayerSpace decides between layer and composition space, and MakeViewMapper joins that choice
 * with the event's window. ScreenToLayer and LayerToScreen then run the host's callbacks in
 * opposite orders, in 16.16 fixed point. FitHomography samples LayerToScreen at four corners and
 * solves for one projective map, so that ApplyHomography can place many points without calling the
 * host.
 */
#include "coord_mapping.h"

#include <cmath>
#include <utility>

#include "suite_scope.h"

namespace mv {

LayerSpace ReadLayerSpace(const PF_InData *in_data)
{
    LayerSpace space;
    if (!in_data)
        return space;
    // The starting answer; later steps replace it only when the host gives a size, so each early
    // return leaves something usable.
    space.width = in_data->width;
    space.height = in_data->height;

    SPBasicSuite *basic = in_data->pica_basicP;
    SuiteScope<AEGP_PFInterfaceSuite1> pf_interface(basic, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
    SuiteScope<AEGP_LayerSuite15> layers(basic, kAEGPLayerSuite, kAEGPLayerSuiteVersion15);
    SuiteScope<AEGP_ItemSuite14> items(basic, kAEGPItemSuite, kAEGPItemSuiteVersion14);
    SuiteScope<AEGP_CompSuite25> comps(basic, kAEGPCompSuite, kAEGPCompSuiteVersion25);
    // The composition suite is not required here, because only the composition-space branch uses
    // it and tests it there.
    if (!pf_interface || !layers || !items || !pf_interface->AEGP_GetEffectLayer)
        return space;

    AEGP_LayerH layer = nullptr;
    if (pf_interface->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 || !layer)
        return space;

    // A failed type or flags query counts as 0, so neither can by itself turn on composition
    // space.
    AEGP_ObjectType type = 0;
    if (!layers->AEGP_GetLayerObjectType || layers->AEGP_GetLayerObjectType(layer, &type) != 0)
        type = 0;
    AEGP_LayerFlags flags = 0;
    if (!layers->AEGP_GetLayerFlags || layers->AEGP_GetLayerFlags(layer, &flags) != 0)
        flags = 0;
    space.comp_space =
        type == AEGP_ObjectType_TEXT || type == AEGP_ObjectType_VECTOR || (flags & AEGP_LayerFlag_COLLAPSE) != 0;

    A_long w = 0, h = 0;
    // This branch returns even when a query fails: the layer source's size would be wrong for
    // composition space, so the in_data size stays.
    if (space.comp_space && comps) {
        AEGP_CompH comp = nullptr;
        AEGP_ItemH item = nullptr;
        if (layers->AEGP_GetLayerParentComp && layers->AEGP_GetLayerParentComp(layer, &comp) == 0 &&
            comps->AEGP_GetItemFromComp && comps->AEGP_GetItemFromComp(comp, &item) == 0 &&
            items->AEGP_GetItemDimensions && items->AEGP_GetItemDimensions(item, &w, &h) == 0) {
            space.width = w;
            space.height = h;
        }
        return space;
    }
    AEGP_ItemH source = nullptr;
    // A source without a positive size is passed over, since FitHomography refuses an empty space.
    if (layers->AEGP_GetLayerSourceItem && layers->AEGP_GetLayerSourceItem(layer, &source) == 0 &&
        items->AEGP_GetItemDimensions && items->AEGP_GetItemDimensions(source, &w, &h) == 0 && w > 0 && h > 0) {
        space.width = w;
        space.height = h;
    }
    return space;
}

ViewMapper MakeViewMapper(const PF_InData *in_data, const PF_EventExtra *event, const LayerSpace &space)
{
    // The mapper keeps bare pointers, so it must not outlive the event call it was made for.
    // Without a context it assumes the Composition panel.
    ViewMapper mapper;
    mapper.in_data = in_data;
    mapper.event = event;
    mapper.w_type = (event && event->contextH) ? event->contextH->w_type : PF_Window_COMP;
    mapper.comp_space = space.comp_space;
    return mapper;
}

// Limiting comes before scaling so the product fits 32 bits: 1.5 becomes 98304, and 40000 is cut
// to 32767, which gives 2147418112, just below the largest value.
std::int32_t ToHostFixed(double value)
{
    // NaN fails the comparison and lands on the lower bound, like any value
    // the host could not represent.
    const double limited = value > 32767.0 ? 32767.0 : value;
    if (!(limited > -32767.0))
        return -32767 * 65536;
    return static_cast<std::int32_t>(std::lround(limited * 65536.0));
}

double FromHostFixed(std::int32_t value) { return static_cast<double>(value) * (1.0 / 65536.0); }

namespace {

enum class Step { kNone, kLayerToComp, kCompToLayer };

// The conversion between layer and panel image the mapper's panel needs:
// the Composition panel shows the composition, so a layer-space effect goes
// through the layer transform there; the Layer panel shows the layer, so a
// composition-space effect goes through it the other way.
Step LayerStep(const ViewMapper &mapper, bool to_screen)
{
    if (mapper.w_type == PF_Window_COMP && !mapper.comp_space)
        return to_screen ? Step::kLayerToComp : Step::kCompToLayer;
    if (mapper.w_type == PF_Window_LAYER && mapper.comp_space)
        return to_screen ? Step::kCompToLayer : Step::kLayerToComp;
    // The panel already shows the effect's working space, or is of another kind, so no layer
    // transform applies.
    return Step::kNone;
}

// Converts the point in place. It reads mapper.event unchecked for a real step, so callers test
// the event first.
bool RunLayerStep(const ViewMapper &mapper, Step step, PF_FixedPoint &point)
{
    if (step == Step::kNone)
        return true;
    const PF_EventCallbacks &cbs = mapper.event->cbs;
    auto callback = step == Step::kLayerToComp ? cbs.layer_to_comp : cbs.comp_to_layer;
    if (!callback)
        return false;
    // The layer transform can be animated, so the callback needs the current time. Without in_data
    // it is time 0 at scale 1, which avoids a zero time scale.
    const A_long time = mapper.in_data ? mapper.in_data->current_time : 0;
    const A_long scale = mapper.in_data ? static_cast<A_long>(mapper.in_data->time_scale) : 1;
    return callback(cbs.refcon, mapper.event->contextH, time, scale, &point) == PF_Err_NONE;
}

}  // namespace

bool ScreenToLayer(const ViewMapper &mapper, double h, double v, double &x, double &y)
{
    if (!mapper.event)
        return false;
    const PF_EventCallbacks &cbs = mapper.event->cbs;
    // Frame to source must come first, since the layer step expects image coordinates and not
    // panel ones. The outputs are written only after both steps succeed.
    PF_FixedPoint point{ToHostFixed(h), ToHostFixed(v)};
    if (!cbs.frame_to_source || cbs.frame_to_source(cbs.refcon, mapper.event->contextH, &point) != PF_Err_NONE)
        return false;
    if (!RunLayerStep(mapper, LayerStep(mapper, false), point))
        return false;
    x = FromHostFixed(point.x);
    y = FromHostFixed(point.y);
    return true;
}

bool LayerToScreen(const ViewMapper &mapper, double x, double y, double &h, double &v)
{
    if (!mapper.event)
        return false;
    const PF_EventCallbacks &cbs = mapper.event->cbs;
    PF_FixedPoint point{ToHostFixed(x), ToHostFixed(y)};
    // The reverse order of ScreenToLayer: the layer step first, then panel zoom and scroll through
    // source_to_frame.
    if (!RunLayerStep(mapper, LayerStep(mapper, true), point))
        return false;
    if (!cbs.source_to_frame || cbs.source_to_frame(cbs.refcon, mapper.event->contextH, &point) != PF_Err_NONE)
        return false;
    h = FromHostFixed(point.x);
    v = FromHostFixed(point.y);
    return true;
}

bool FitHomography(const ViewMapper &mapper, const LayerSpace &space, Homography &out)
{
    // An empty space would make corners coincide and leave the system unsolvable; the negated test
    // also stops NaN.
    if (!(space.width > 0.0 && space.height > 0.0))
        return false;
    const double corners[4][2] = {{0.0, 0.0}, {space.width, 0.0}, {space.width, space.height}, {0.0, space.height}};
    // Augmented 8 x 9 system for h11 h12 h13 h21 h22 h23 h31 h32.
    double a[8][9];
    for (int k = 0; k < 4; ++k) {
        const double X = corners[k][0], Y = corners[k][1];
        double px = 0.0, py = 0.0;
        if (!LayerToScreen(mapper, X, Y, px, py))
            return false;
        double *rx = a[2 * k];
        double *ry = a[2 * k + 1];
        // Each corner gives two equations. Multiplying px = (h11 X + h12 Y + h13) / (h31 X + h32 Y
        // + 1) by its denominator and moving the h31 and h32 terms left makes it linear; py works
        // alike.
        const double row_x[9] = {X, Y, 1.0, 0.0, 0.0, 0.0, -px * X, -px * Y, px};
        const double row_y[9] = {0.0, 0.0, 0.0, X, Y, 1.0, -py * X, -py * Y, py};
        for (int c = 0; c < 9; ++c) {
            rx[c] = row_x[c];
            ry[c] = row_y[c];
        }
    }
    // Gaussian elimination with row swaps. The swaps are essential, not just for precision: the
    // first corner is (0, 0), so the very first pivot a[0][0] is 0.
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // No usable pivot means the panel corners do not determine a map; written so that NaN
        // fails too.
        if (!(std::fabs(a[pivot][col]) >= 1e-12))
            return false;
        if (pivot != col)
            for (int c = 0; c < 9; ++c)
                std::swap(a[pivot][c], a[col][c]);
        for (int r = col + 1; r < 8; ++r) {
            const double f = a[r][col] / a[col][col];
            if (f == 0.0)
                continue;
            // Starts at col because the entries to its left are already zero in both rows.
            for (int c = col; c < 9; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    double h[8];
    // Solves from the last row up, so each row needs only unknowns already found.
    for (int r = 7; r >= 0; --r) {
        double s = a[r][8];
        for (int c = r + 1; c < 8; ++c)
            s -= a[r][c] * h[c];
        h[r] = s / a[r][r];
    }
    // Copied only now, so a failed fit leaves the caller's map untouched.
    for (int k = 0; k < 8; ++k)
        out.m[k] = h[k];
    out.m[8] = 1.0;
    return true;
}

bool ApplyHomography(const Homography &hom, double x, double y, double &h, double &v)
{
    const double *m = hom.m;
    // With m[6] = -0.01 and m[7] = 0, x = 50 gives d = 0.5 and doubles the numerators, while x =
    // 100 gives d = 0, a point at infinity with no panel position.
    const double d = m[6] * x + m[7] * y + 1.0;
    if (!(std::fabs(d) > 1e-9))
        return false;
    const double qh = (m[0] * x + m[1] * y + m[2]) / d;
    const double qv = (m[3] * x + m[4] * y + m[5]) / d;
    if (!std::isfinite(qh) || !std::isfinite(qv))
        return false;
    h = qh;
    v = qv;
    return true;
}

}  // namespace mv
