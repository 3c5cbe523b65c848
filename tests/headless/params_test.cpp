#include <cmath>
#include <cstring>

#include "host_fixture.h"

namespace mvtest {
namespace {

struct Row {
    A_long index, id;
    PF_ParamType type;
    const char *name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
    A_short ui_width, ui_height;
};

// The published parameter list; group ends are checked separately.
const Row kRows[] = {
    {1, 1, PF_Param_NO_DATA, "Ardenfold", 0, PF_PUI_CONTROL, 262, 46},
    {2, 2, PF_Param_GROUP_START, "Tools", 0, 0, 0, 0},
    {3, 3, PF_Param_NO_DATA, "Pick Tool", 0, PF_PUI_CONTROL, 172, 57},
    {4, 4, PF_Param_POPUP, "Tool", 66, 0, 0, 0},
    {6, 10, PF_Param_GROUP_START, "Warp Tool Options", 0, 0, 0, 0},
    {7, 11, PF_Param_FLOAT_SLIDER, "Brush Size", 2, 0, 0, 0},
    {8, 12, PF_Param_FLOAT_SLIDER, "Brush Pressure", 2, 0, 0, 0},
    {9, 13, PF_Param_FLOAT_SLIDER, "Brush Hardness", 2, 0, 0, 0},
    {10, 14, PF_Param_PATH, "Freeze Area Mask", 0, 0, 0, 0},
    {11, 15, PF_Param_FLOAT_SLIDER, "Turbulent Jitter", 2, 0, 0, 0},
    {12, 16, PF_Param_CHECKBOX, "Clone Offset", 2, 0, 0, 0},
    {13, 17, PF_Param_POPUP, "Reconstruction Mode", 2, 0, 0, 0},
    {14, 18, PF_Param_POPUP, "Mirror Painting", 2, 0, 0, 0},
    {16, 20, PF_Param_GROUP_START, "View Options", 0, 0, 0, 0},
    {17, 21, PF_Param_CHECKBOX, "", 2, 0, 0, 0},
    {18, 22, PF_Param_POPUP, "Mesh Size", 2, 0, 0, 0},
    {19, 23, PF_Param_POPUP, "Mesh Color", 2, 0, 0, 0},
    {21, 30, PF_Param_ARBITRARY_DATA, "Distortion Mesh", 0, PF_PUI_CONTROL, 260, 20},
    {22, 31, PF_Param_POINT, "Distortion Mesh Offset", 0, 0, 0, 0},
    {23, 32, PF_Param_FLOAT_SLIDER, "Distortion Percentage", 0, 0, 0, 0},
    {24, 33, PF_Param_BUTTON, "Clear Distortion", 66, 0, 0, 0},
    {25, 40, PF_Param_GROUP_START, "Render", 32, 0, 0, 0},
    {26, 41, PF_Param_POPUP, "Edges", 2, 0, 0, 0},
    {27, 42, PF_Param_POPUP, "Antialiasing", 2, 0, 0, 0},
    {28, 43, PF_Param_POPUP, "Sampling", 2, 0, 0, 0},
};

TEST_F(HostTest, ParameterSetupAddsThe29ParametersInOrder)
{
    Apply();
    EXPECT_EQ(host_->out_data().num_params, 30);
    ASSERT_EQ(host_->ParamCount(), 30u);
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        const PF_ParamDef &d = host_->params()[r.index].def;
        EXPECT_EQ(d.uu.id, r.id);
        EXPECT_EQ(d.param_type, r.type);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.flags, r.flags);
        EXPECT_EQ(d.ui_flags, r.ui_flags);
        EXPECT_EQ(d.ui_width, r.ui_width);
        EXPECT_EQ(d.ui_height, r.ui_height);
    }
    const struct {
        A_long index, id;
    } kEnds[] = {{5, 5}, {15, 19}, {20, 24}, {29, 44}};
    for (const auto &e : kEnds) {
        const PF_ParamDef &d = host_->params()[e.index].def;
        EXPECT_EQ(d.param_type, PF_Param_GROUP_END) << e.index;
        EXPECT_EQ(d.uu.id, e.id) << e.index;
        EXPECT_EQ(d.flags & PF_ParamFlag_SUPERVISE, 0) << e.index;
    }
}

TEST_F(HostTest, PopupsCarryTheirChoicesAndStartAtTheirDefaults)
{
    Apply();
    const struct {
        A_long index;
        const char *choices;
        A_long count, dflt;
    } kPopups[] = {
        {4,
         "Warp|Turbulence|Twirl Clockwise|Twirl Counterclockwise|Pucker|Bloat|Shift Pixels|Reflection|Clone|"
         "Reconstruction|Selection",
         11, 1},
        {13, "Revert|Displace|Amplitwist|Affine", 4, 1},
        {14, "Off|Left and Right|Top and Bottom|All Four", 4, 1},
        {18, "Small|Medium|Large", 3, 2},
        {19, "Gray|Yellow|Red|Green|Blue|Cyan|Magenta|White|Black", 9, 1},
        {26, "Transparent (Grow Past Layer)|Repeat Edge Pixels", 2, 1},
        {27, "Off|Normal|High", 3, 2},
        {28, "Bicubic|Bilinear", 2, 1},
    };
    for (const auto &p : kPopups) {
        const PF_PopupDef &pd = host_->params()[p.index].def.u.pd;
        EXPECT_STREQ(pd.namesptr, p.choices) << p.index;
        EXPECT_EQ(pd.num_choices, p.count) << p.index;
        EXPECT_EQ(pd.dephault, p.dflt) << p.index;
        EXPECT_EQ(pd.value, p.dflt) << p.index;
    }
}

TEST_F(HostTest, SlidersCheckboxesButtonAndPointHaveTheirRangesAndDefaults)
{
    Apply();
    const struct {
        A_long index;
        float vmin, vmax, smin, smax;
        double dflt;
        PF_ValueDisplayFlags display;
    } kSliders[] = {
        {7, 1, 4000, 1, 600, 64, 0},   {8, 1, 100, 1, 100, 50, 0},  {9, 0, 100, 0, 100, 0, 1},
        {11, 1, 100, 1, 100, 70, 0},   {23, 0, 200, 0, 200, 100, 1},
    };
    for (const auto &s : kSliders) {
        const PF_FloatSliderDef &fs = host_->params()[s.index].def.u.fs_d;
        EXPECT_EQ(fs.valid_min, s.vmin) << s.index;
        EXPECT_EQ(fs.valid_max, s.vmax) << s.index;
        EXPECT_EQ(fs.slider_min, s.smin) << s.index;
        EXPECT_EQ(fs.slider_max, s.smax) << s.index;
        EXPECT_EQ(fs.dephault, s.dflt) << s.index;
        EXPECT_EQ(fs.value, s.dflt) << s.index;
        EXPECT_EQ(fs.precision, 0) << s.index;
        EXPECT_FLOAT_EQ(fs.curve_tolerance, 0.05f) << s.index;
        EXPECT_EQ(fs.display_flags, s.display) << s.index;
        EXPECT_EQ(fs.fs_flags, 0) << s.index;
        EXPECT_EQ(fs.useExponent, 0) << s.index;
    }
    EXPECT_STREQ(host_->params()[12].def.u.bd.nameptr, "Aligned");
    EXPECT_STREQ(host_->params()[17].def.u.bd.nameptr, "View Mesh");
    EXPECT_EQ(host_->params()[12].def.u.bd.value, 0);
    EXPECT_STREQ(host_->params()[24].def.u.button_d.namesptr, "Clear");
    const PF_PointDef &pt = host_->params()[22].def.u.td;
    EXPECT_EQ(pt.x_value, 0);
    EXPECT_EQ(pt.y_value, 0);
    EXPECT_EQ(pt.x_dephault, 0);
    EXPECT_EQ(pt.y_dephault, 0);
    EXPECT_EQ(pt.restrict_bounds, 0);
    EXPECT_EQ(host_->params()[10].def.u.path_d.path_id, 0u);
    const PF_ArbitraryDef &arb = host_->params()[21].def.u.arb_d;
    EXPECT_EQ(arb.id, 30);
    EXPECT_EQ(arb.refconPV, nullptr);
    EXPECT_EQ(host_->handles().Bytes(arb.dephault), mv::EmptyMesh());
    EXPECT_EQ(host_->ArbBytesAt(21, 0), mv::EmptyMesh());
}

TEST_F(HostTest, AHostWithoutPathParametersGetsADisabledCheckboxAtTheSameIndex)
{
    HostOptions o;
    o.refuse_path_params = true;
    Reopen(o);
    Apply();
    ASSERT_EQ(host_->ParamCount(), 30u);
    const PF_ParamDef &d = host_->params()[10].def;
    EXPECT_EQ(d.param_type, PF_Param_CHECKBOX);
    EXPECT_EQ(d.uu.id, 14);
    EXPECT_STREQ(d.name, "Freeze Area Mask");
    EXPECT_STREQ(d.u.bd.nameptr, "After Effects only");
    EXPECT_EQ(d.u.bd.dephault, 0);
    EXPECT_EQ(d.ui_flags, PF_PUI_DISABLED);
    EXPECT_EQ(d.flags, PF_ParamFlag_CANNOT_TIME_VARY);
    for (const Row &r : kRows)
        if (r.index > 10) {
            EXPECT_EQ(host_->params()[r.index].def.uu.id, r.id) << r.name;
        }
}

TEST_F(HostTest, ARefusedParameterEndsSetupWithItsErrorAndLeaksNothing)
{
    // 21 is the Distortion Mesh, whose default handle the host never took.
    for (A_long at : {4, 10, 21, 28}) {
        HostOptions o;
        o.fail_add_param_at = at;
        o.fail_add_param_err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        Reopen(o);
        ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(host_->ParamsSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED) << at;
        EXPECT_EQ(host_->ParamCount(), static_cast<std::size_t>(at)) << at;
        host_->Close();
        EXPECT_EQ(host_->handles().LiveCount(), 0u) << at;
    }
}

TEST_F(HostTest, NoHandleForTheMeshDefaultMeansOutOfMemory)
{
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    host_->handles().FailNextNew();
    EXPECT_EQ(host_->ParamsSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host_->ParamCount(), 21u);
}

TEST_F(HostTest, CustomUiIsRegisteredForThreePanelsAndItsAbsenceIsSilent)
{
    Apply();
    ASSERT_EQ(host_->ui_registrations().size(), 1u);
    const PF_CustomUIInfo &info = host_->ui_registrations()[0];
    PF_CustomUIInfo expected{};
    expected.events = 7;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);

    HostOptions o;
    o.provide_register_ui = false;
    Reopen(o);
    Apply();
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(HostTest, ARefusedCustomUiIsLoggedAndSetupStillSucceeds)
{
    HostOptions o;
    o.register_ui_result = 7;
    Reopen(o);
    Apply();
    EXPECT_EQ(host_->out_data().num_params, 30);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]), "register_ui failed (7): painting in the Composition panel unavailable");
}

}  // namespace
}  // namespace mvtest
