/*
 * Sends commands to the effect through the headless host and checks the results: stored mesh
 * bytes, changed parameters, out flags and the enabled state of controls. Each test starts with
 * Apply(), sets parameter values on the host, sends a command and reads the host back. Parameter 4
 * selects the tool, 21 holds the mesh, 24 clears it, and 11 to 13 are enabled according to the
 * tool. State carries over between commands within a test, so several checks depend on the order
 * of the calls.
 */
#include "host_fixture.h"

namespace mvtest {
namespace {

TEST_F(HostTest, ClearDistortionStoresTheEmptyMeshAndRefreshes)
{
    Apply();
    // A painted layer and one without strokes end the same way.
    for (bool painted : {true, false}) {
        // The second pass starts from the empty mesh the first one stored, and clearing it again
        // must still report parameter 21 as changed.
        if (painted)
            host_->SetArbBytes(21, PaintedMesh(4.0f, 2, 3.0f));
        EXPECT_EQ(host_->UserChangedParam(24), PF_Err_NONE);
        EXPECT_EQ(host_->last_changed(), std::vector<A_long>{21}) << painted;
        EXPECT_EQ(host_->ArbBytesAt(21, 0), mv::EmptyMesh()) << painted;
        EXPECT_EQ(host_->out_data().out_flags, PF_OutFlag_REFRESH_UI) << painted;
    }
}

TEST_F(HostTest, ClearDistortionReplacesTheKeyframeAtTheCurrentTime)
{
    Apply();
    // The two keys differ in the last argument, so their bytes show which one was replaced.
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 2.0f), true, 0);
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 6.0f), true, 30);
    host_->SetTime(30);
    ASSERT_EQ(host_->UserChangedParam(24), PF_Err_NONE);
    EXPECT_EQ(host_->ArbBytesAt(21, 30), mv::EmptyMesh());
    // The key at time 0 must survive, as the clear acts at time 30 alone.
    EXPECT_EQ(host_->ArbBytesAt(21, 0), PaintedMesh(4.0f, 1, 2.0f));
}

TEST_F(HostTest, OnlyToolAndClearReactToAChange)
{
    Apply();
    const auto painted = PaintedMesh(4.0f, 1, 2.0f);
    host_->SetArbBytes(21, painted);
    for (A_long index = 0; index < 30; ++index) {
        EXPECT_EQ(host_->UserChangedParam(index), PF_Err_NONE);
        // The flags are compared whole, so an extra flag fails as well as a missing one.
        const A_long expected = (index == 4 || index == 24) ? PF_OutFlag_REFRESH_UI : 0;
        EXPECT_EQ(host_->out_data().out_flags, expected) << index;
        if (index != 24) {
            EXPECT_TRUE(host_->last_changed().empty()) << index;
        }
        // Index 24 empties the mesh halfway through the loop, so the painted bytes can be expected
        // just for 0 to 23.
        if (index < 24) {
            EXPECT_EQ(host_->ArbBytesAt(21, 0), painted) << index;
        }
    }
    // A null extra pointer must be accepted, not read.
    EXPECT_EQ(host_->Send(PF_Cmd_USER_CHANGED_PARAM, nullptr), PF_Err_NONE);
}

// Enabled state of Turbulent Jitter, Clone Offset, Reconstruction Mode.
struct ToolCase {
    A_long tool_value;
    bool jitter, clone, recon;
};

class ToolEnablingTest : public HostTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolEnablingTest, ToolSpecificControlsFollowTheToolAndASecondUpdateDoesNothing)
{
    const ToolCase c = GetParam();
    Apply();
    // Change a copy of the current definition, so the other fields go back to the host as they
    // were.
    PF_ParamDef tool = host_->params()[4].def;
    tool.u.pd.value = c.tool_value;
    host_->SetValue(4, tool);
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    const bool expected[3] = {c.jitter, c.clone, c.recon};
    const A_long indices[3] = {11, 12, 13};
    for (int k = 0; k < 3; ++k) {
        const bool enabled = (host_->params()[indices[k]].def.ui_flags & PF_PUI_DISABLED) == 0;
        EXPECT_EQ(enabled, expected[k]) << indices[k];
    }
    for (const auto &u : host_->param_utils().updates()) {
        // A copy of the whole definition with only the disabled bit changed.
        const PF_ParamDef &before = host_->params()[u.index].def;
        EXPECT_EQ(u.def.param_type, before.param_type);
        EXPECT_STREQ(u.def.name, before.name);
        EXPECT_EQ(u.def.flags, before.flags);
    }
    // The first update left the flags right, so the second has nothing to send.
    host_->param_utils().ClearUpdates();
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_TRUE(host_->param_utils().updates().empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolEnablingTest,
                         ::testing::Values(ToolCase{1, false, false, false}, ToolCase{2, true, false, false},
                                           ToolCase{9, false, true, false}, ToolCase{10, false, false, true},
                                           ToolCase{11, false, false, false},
                                           // Outside 1..11 reads as the nearest end.
                                           ToolCase{-5, false, false, false}, ToolCase{99, false, false, false}));

TEST_F(HostTest, SwitchingToolsUpdatesExactlyTheControlsThatChange)
{
    Apply();
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);  // Warp: all three disabled
    EXPECT_EQ(host_->param_utils().updates().size(), 3u);
    host_->param_utils().ClearUpdates();
    PF_ParamDef tool = host_->params()[4].def;
    tool.u.pd.value = 9;  // Clone
    host_->SetValue(4, tool);
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    // Warp left 11, 12 and 13 disabled. Clone enables 12, and the other two keep their state, so
    // one update is enough.
    ASSERT_EQ(host_->param_utils().updates().size(), 1u);
    EXPECT_EQ(host_->param_utils().updates()[0].index, 12);
    EXPECT_EQ(host_->param_utils().updates()[0].def.ui_flags & PF_PUI_DISABLED, 0);
}

TEST_F(HostTest, UpdateParamsUiWithoutTheParamUtilsSuiteDoesNothing)
{
    Apply();
    host_->broker().SetEnabled(kPFParamUtilsSuite, false);
    EXPECT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_TRUE(host_->param_utils().updates().empty());
}

// Commands whose owners are other subsystems answer success until they land.
TEST_F(HostTest, CommandsRoutedToOtherSubsystemsSucceed)
{
    Apply();
    for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_RENDER, PF_Cmd_EVENT, PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER,
                       PF_Cmd_SMART_RENDER_GPU, PF_Cmd_GPU_DEVICE_SETUP, PF_Cmd_GPU_DEVICE_SETDOWN})
        EXPECT_EQ(host_->Send(cmd), PF_Err_NONE) << cmd;
}

}  // namespace
}  // namespace mvtest
