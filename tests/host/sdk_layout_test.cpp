// Suites are tables the host fills: a function at the wrong position calls
// the wrong host function. Positions are 1-based as the host documents them.
#include <gtest/gtest.h>

#include <cstddef>

#include "merivane_sdk.h"

namespace {

// Pins the binary layout of the host interface declared in merivane_sdk.h, so that a declaration
// added, dropped or moved there fails a test rather than a call in the host. POSITION turns a
// member's byte offset into its place in the suite, and the first test compares a table of such
// places with numbers written out by hand. The other two tests pin a context field by offset and
// size, and flag constants by their combined values. No host runs here: offsets, sizes and
// constants are the only inputs.
#define POSITION(Suite, member) static_cast<int>(offsetof(Suite, member) / sizeof(void *) + 1)

// One row of the table: actual is worked out from the header when the test is built, expected is
// the number typed in by hand. Keeping them apart matters, since an expected value derived from
// the header would agree with any order the header had.
struct Slot {
    const char *name;
    int actual, expected;
};

TEST(SdkLayout, SuiteFunctionsSitAtTheHostsPositions)
{
    // POSITION divides by the size of a pointer, so it counts correctly only while each member
    // before the one asked for is pointer-sized. With 8-byte pointers a function at byte 56 gives
    // 56 / 8 + 1 = 8, the first one gives 0 / 8 + 1 = 1. The names serve the failure message
    // alone; "v1" and "v2" tell apart members that two surface suites share. A suite function
    // newly put to use needs its own row, since nothing here walks the suites by itself.
    const Slot kSlots[] = {
        {"AEGP_StartUndoGroup", POSITION(AEGP_UtilitySuite13, AEGP_StartUndoGroup), 8},
        {"AEGP_EndUndoGroup", POSITION(AEGP_UtilitySuite13, AEGP_EndUndoGroup), 9},
        {"AEGP_GetLayerSourceItem", POSITION(AEGP_LayerSuite15, AEGP_GetLayerSourceItem), 5},
        {"AEGP_GetLayerParentComp", POSITION(AEGP_LayerSuite15, AEGP_GetLayerParentComp), 7},
        {"AEGP_GetLayerFlags", POSITION(AEGP_LayerSuite15, AEGP_GetLayerFlags), 11},
        {"AEGP_GetLayerObjectType", POSITION(AEGP_LayerSuite15, AEGP_GetLayerObjectType), 29},
        {"AEGP_GetItemFromComp", POSITION(AEGP_CompSuite25, AEGP_GetItemFromComp), 2},
        {"AEGP_GetItemDimensions", POSITION(AEGP_ItemSuite14, AEGP_GetItemDimensions), 17},
        {"AEGP_GetLayerNumMasks", POSITION(AEGP_LayerMaskSuite7, AEGP_GetLayerNumMasks), 1},
        {"AEGP_GetLayerMaskByIndex", POSITION(AEGP_LayerMaskSuite7, AEGP_GetLayerMaskByIndex), 2},
        {"AEGP_DisposeMask", POSITION(AEGP_LayerMaskSuite7, AEGP_DisposeMask), 3},
        {"AEGP_GetMaskInvert", POSITION(AEGP_LayerMaskSuite7, AEGP_GetMaskInvert), 4},
        {"AEGP_GetMaskID", POSITION(AEGP_LayerMaskSuite7, AEGP_GetMaskID), 12},
        {"AEGP_IsMaskOutlineOpen", POSITION(AEGP_MaskOutlineSuite5, AEGP_IsMaskOutlineOpen), 1},
        {"AEGP_GetMaskOutlineNumSegments", POSITION(AEGP_MaskOutlineSuite5, AEGP_GetMaskOutlineNumSegments), 3},
        {"AEGP_GetMaskOutlineVertexInfo", POSITION(AEGP_MaskOutlineSuite5, AEGP_GetMaskOutlineVertexInfo), 4},
        {"AEGP_GetNewMaskStream", POSITION(AEGP_StreamSuite11, AEGP_GetNewMaskStream), 7},
        {"AEGP_DisposeStream", POSITION(AEGP_StreamSuite11, AEGP_DisposeStream), 8},
        {"AEGP_GetNewStreamValue", POSITION(AEGP_StreamSuite11, AEGP_GetNewStreamValue), 14},
        {"AEGP_DisposeStreamValue", POSITION(AEGP_StreamSuite11, AEGP_DisposeStreamValue), 15},
        {"host_new_handle", POSITION(PF_HandleSuite2, host_new_handle), 1},
        {"host_lock_handle", POSITION(PF_HandleSuite2, host_lock_handle), 2},
        {"host_unlock_handle", POSITION(PF_HandleSuite2, host_unlock_handle), 3},
        {"host_dispose_handle", POSITION(PF_HandleSuite2, host_dispose_handle), 4},
        {"host_get_handle_size", POSITION(PF_HandleSuite2, host_get_handle_size), 5},
        {"host_resize_handle", POSITION(PF_HandleSuite2, host_resize_handle), 6},
        {"PF_UpdateParamUI", POSITION(PF_ParamUtilsSuite3, PF_UpdateParamUI), 1},
        {"PF_AppGetColor", POSITION(PFAppSuite1, PF_AppGetColor), 2},
        {"PF_InvalidateRect", POSITION(PFAppSuite1, PF_InvalidateRect), 10},
        {"PF_GetDrawingReference", POSITION(PFEffectCustomUISuite1, PF_GetDrawingReference), 1},
        {"PF_GetPreferredForegroundColor",
         POSITION(PFEffectCustomUIOverlayThemeSuite1, PF_GetPreferredForegroundColor), 1},
        {"PF_GetPreferredShadowColor", POSITION(PFEffectCustomUIOverlayThemeSuite1, PF_GetPreferredShadowColor), 2},
        {"PF_StrokePath", POSITION(PFEffectCustomUIOverlayThemeSuite1, PF_StrokePath), 6},
        {"GetSupplier", POSITION(DRAWBOT_DrawbotSuite1, GetSupplier), 1},
        {"GetSurface", POSITION(DRAWBOT_DrawbotSuite1, GetSurface), 2},
        {"NewPen", POSITION(DRAWBOT_SupplierSuite1, NewPen), 1},
        {"NewBrush", POSITION(DRAWBOT_SupplierSuite1, NewBrush), 2},
        {"SupportsText", POSITION(DRAWBOT_SupplierSuite1, SupportsText), 3},
        {"GetDefaultFontSize", POSITION(DRAWBOT_SupplierSuite1, GetDefaultFontSize), 4},
        {"NewDefaultFont", POSITION(DRAWBOT_SupplierSuite1, NewDefaultFont), 5},
        {"NewImageFromBuffer", POSITION(DRAWBOT_SupplierSuite1, NewImageFromBuffer), 6},
        {"NewPath", POSITION(DRAWBOT_SupplierSuite1, NewPath), 7},
        {"SupportsPixelLayoutBGRA", POSITION(DRAWBOT_SupplierSuite1, SupportsPixelLayoutBGRA), 8},
        {"ReleaseObject", POSITION(DRAWBOT_SupplierSuite1, ReleaseObject), 13},
        {"PushStateStack v1", POSITION(DRAWBOT_SurfaceSuite1, PushStateStack), 1},
        {"PopStateStack v1", POSITION(DRAWBOT_SurfaceSuite1, PopStateStack), 2},
        {"PaintRect v1", POSITION(DRAWBOT_SurfaceSuite1, PaintRect), 3},
        {"StrokePath v1", POSITION(DRAWBOT_SurfaceSuite1, StrokePath), 5},
        {"Clip v1", POSITION(DRAWBOT_SurfaceSuite1, Clip), 6},
        {"Transform v1", POSITION(DRAWBOT_SurfaceSuite1, Transform), 9},
        {"DrawString v1", POSITION(DRAWBOT_SurfaceSuite1, DrawString), 10},
        {"DrawImage v1", POSITION(DRAWBOT_SurfaceSuite1, DrawImage), 11},
        {"StrokePath v2", POSITION(DRAWBOT_SurfaceSuite2, StrokePath), 5},
        {"DrawImage v2", POSITION(DRAWBOT_SurfaceSuite2, DrawImage), 11},
        {"GetTransformToScreenScale", POSITION(DRAWBOT_SurfaceSuite2, GetTransformToScreenScale), 17},
        {"MoveTo", POSITION(DRAWBOT_PathSuite1, MoveTo), 1},
        {"LineTo", POSITION(DRAWBOT_PathSuite1, LineTo), 2},
        {"AddArc", POSITION(DRAWBOT_PathSuite1, AddArc), 5},
        {"AcquireSuite", POSITION(SPBasicSuite, AcquireSuite), 1},
        {"ReleaseSuite", POSITION(SPBasicSuite, ReleaseSuite), 2},
    };
    // EXPECT rather than ASSERT, so one run lists each misplaced function; a single missing
    // declaration shifts all that follow it in the same suite.
    for (const Slot &s : kSlots)
        EXPECT_EQ(s.actual, s.expected) << s.name;
}

TEST(SdkLayout, ThePanelStateSlotIsAtByteSixteenOfTheContext)
{
    // The offset is absolute, so a member added, removed or resized ahead of this one breaks the
    // check, as would a change of alignment or padding.
    EXPECT_EQ(offsetof(PF_Context, reserved_paneP), 16u);
    // The operand of sizeof is not evaluated, so the null pointer is never dereferenced; it only
    // gives the expression the member's type. The size is checked apart from the offset because a
    // narrower type could begin at the same byte.
    EXPECT_EQ(sizeof(static_cast<PF_Context *>(nullptr)->reserved_paneP), sizeof(void *));
}

TEST(SdkLayout, FlagSetsAddUpToTheRegisteredValues)
{
    // The flags are joined with OR and compared as one word: four flags, and four bits set in
    // 0x6008200. A flag that lost its bit or gained a foreign one changes the word, and so does a
    // flag added to the set without its value.
    EXPECT_EQ(PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE |
                  PF_OutFlag_SEND_UPDATE_PARAMS_UI,
              0x6008200);
    // The second word is separate from the first and has its own bit numbering; five flags make up
    // the five bits of 0xA001408.
    EXPECT_EQ(PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
                  PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 |
                  PF_OutFlag2_SUPPORTS_THREADED_RENDERING,
              0xA001408);
    // 66 is 64 + 2, one bit for each of the two flags, and 7 below is 4 + 2 + 1 for three.
    EXPECT_EQ(PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY, 66);
    EXPECT_EQ(PF_CustomEFlag_COMP | PF_CustomEFlag_LAYER | PF_CustomEFlag_EFFECT, 7);
}

}  // namespace
