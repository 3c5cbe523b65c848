/*
 * Checks parameter setup by running it against the headless host and comparing what the host
 * recorded with the module's own table. The first tests cover the normal registration and the
 * starting values; the later ones reopen the host with HostOptions that refuse or withhold
 * something, then run setup again. Host indices start with a parameter 0 that has no table row, so
 * counts on the host side are one higher than the table's. Options are passed to Reopen before
 * setup runs, because setup is where they take effect.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "host_fixture.h"
#include "params.h"

namespace mvtest {
namespace {

// The module's parameter table (host/params): what ParamsSetup registers
// must be exactly its rows, in order.
const mv::ParamSpec &RowAt(A_long index)
{
    // Index 1 is the first row. Index 0 must not be passed, as it would read before the start of
    // the table.
    return mv::ParamTable()[index - 1];
}

TEST_F(HostTest, ParameterSetupRegistersTheModulesTableInOrder)
{
    Apply();
    EXPECT_EQ(host_->out_data().num_params, mv::kParamCount);
    ASSERT_EQ(host_->ParamCount(), static_cast<std::size_t>(mv::kParamCount));
    // A literal, so adding or removing a row also means changing this number. The 29 rows and
    // parameter 0 make the 30 that other tests expect.
    ASSERT_EQ(mv::kParamTableSize, 29);
    for (A_long index = 1; index < mv::kParamCount; ++index) {
        const mv::ParamSpec &row = RowAt(index);
        SCOPED_TRACE(std::to_string(index) + " " + row.name);
        // The row's own index must match its position, since the kParam constants are used both
        // for the table and for the host's list.
        ASSERT_EQ(row.index, index);
        const PF_ParamDef &d = host_->params()[index].def;
        EXPECT_EQ(d.uu.id, row.id);
        EXPECT_EQ(d.param_type, row.type);
        if (row.type == PF_Param_GROUP_END) {
            // A group end repeats the row before it, never supervised.
            EXPECT_EQ(d.flags, host_->params()[index - 1].def.flags & ~PF_ParamFlag_SUPERVISE);
            // A group end is compared by ID, type and flags only; the name and the interface
            // fields below are not checked for it.
            continue;
        }
        EXPECT_STREQ(d.name, row.name);
        EXPECT_EQ(d.flags, row.flags);
        EXPECT_EQ(d.ui_flags, row.ui_flags);
        EXPECT_EQ(d.ui_width, row.ui_width);
        EXPECT_EQ(d.ui_height, row.ui_height);
        switch (row.type) {
        case PF_Param_POPUP:
            EXPECT_STREQ(d.u.pd.namesptr, row.text);
            EXPECT_EQ(d.u.pd.num_choices, row.num_choices);
            // Popups and sliders share the row's dflt field, so a popup's default is cast to the
            // integer type the host stores.
            EXPECT_EQ(d.u.pd.dephault, static_cast<A_long>(row.dflt));
            EXPECT_EQ(d.u.pd.value, static_cast<A_long>(row.dflt));
            break;
        case PF_Param_FLOAT_SLIDER:
            EXPECT_EQ(d.u.fs_d.valid_min, row.valid_min);
            EXPECT_EQ(d.u.fs_d.valid_max, row.valid_max);
            EXPECT_EQ(d.u.fs_d.slider_min, row.slider_min);
            EXPECT_EQ(d.u.fs_d.slider_max, row.slider_max);
            EXPECT_EQ(d.u.fs_d.dephault, row.dflt);
            EXPECT_EQ(d.u.fs_d.value, row.dflt);
            EXPECT_EQ(d.u.fs_d.display_flags, row.display_flags);
            EXPECT_EQ(d.u.fs_d.precision, 0);
            // Compared with a tolerance because 0.05 has no exact binary form; the other slider
            // fields have to match exactly.
            EXPECT_FLOAT_EQ(d.u.fs_d.curve_tolerance, 0.05f);
            EXPECT_EQ(d.u.fs_d.fs_flags, 0);
            EXPECT_EQ(d.u.fs_d.useExponent, 0);
            break;
        case PF_Param_CHECKBOX:
            EXPECT_STREQ(d.u.bd.nameptr, row.text);
            EXPECT_EQ(d.u.bd.value, 0);
            break;
        case PF_Param_BUTTON:
            EXPECT_STREQ(d.u.button_d.namesptr, row.text);
            break;
        case PF_Param_ARBITRARY_DATA:
            EXPECT_EQ(d.u.arb_d.id, row.id);
            break;
        default:
            break;
        }
    }
    // The named indices are the table's.
    EXPECT_STREQ(RowAt(mv::kParamTool).name, "Tool");
    EXPECT_STREQ(RowAt(mv::kParamDistortionMesh).name, "Distortion Mesh");
    EXPECT_STREQ(RowAt(mv::kParamSampling).name, "Sampling");
}

TEST_F(HostTest, PointPathAndMeshStartEmpty)
{
    Apply();
    const PF_PointDef &pt = host_->params()[mv::kParamMeshOffset].def.u.td;
    EXPECT_EQ(pt.x_value, 0);
    EXPECT_EQ(pt.y_value, 0);
    EXPECT_EQ(pt.x_dephault, 0);
    EXPECT_EQ(pt.y_dephault, 0);
    EXPECT_EQ(pt.restrict_bounds, 0);
    EXPECT_EQ(host_->params()[mv::kParamFreezeMask].def.u.path_d.path_id, 0u);
    const PF_ArbitraryDef &arb = host_->params()[mv::kParamDistortionMesh].def.u.arb_d;
    EXPECT_EQ(arb.refconPV, nullptr);
    // The default's bytes are read through its handle, and the value through the host at time 0;
    // both must be the empty mesh.
    EXPECT_EQ(host_->handles().Bytes(arb.dephault), mv::EmptyMesh());
    EXPECT_EQ(host_->ArbBytesAt(mv::kParamDistortionMesh, 0), mv::EmptyMesh());
}

TEST_F(HostTest, AHostWithoutPathParametersGetsADisabledCheckboxAtTheSameIndex)
{
    HostOptions o;
    o.refuse_path_params = true;
    Reopen(o);
    Apply();
    // The count is the usual one, so the checkbox replaces the path parameter instead of dropping
    // it.
    ASSERT_EQ(host_->ParamCount(), 30u);
    const PF_ParamDef &d = host_->params()[10].def;
    EXPECT_EQ(d.param_type, PF_Param_CHECKBOX);
    EXPECT_EQ(d.uu.id, 14);
    EXPECT_STREQ(d.name, "Freeze Area Mask");
    EXPECT_STREQ(d.u.bd.nameptr, "After Effects only");
    EXPECT_EQ(d.u.bd.dephault, 0);
    EXPECT_EQ(d.ui_flags, PF_PUI_DISABLED);
    EXPECT_EQ(d.flags, PF_ParamFlag_CANNOT_TIME_VARY);
    // Had the refused parameter been skipped, each later one would sit one index too low and its
    // ID would not match its row.
    for (A_long index = mv::kParamFreezeMask + 1; index < mv::kParamCount; ++index)
        EXPECT_EQ(host_->params()[index].def.uu.id, RowAt(index).id) << RowAt(index).name;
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
        // Parameter 0 counts too: a refusal at 4 leaves 0 to 3 in place, which is four.
        EXPECT_EQ(host_->ParamCount(), static_cast<std::size_t>(at)) << at;
        // Closing comes before the count, so handles the host still held for accepted parameters
        // are not taken for leaks. At 28 the mesh default had already been accepted.
        host_->Close();
        EXPECT_EQ(host_->handles().LiveCount(), 0u) << at;
    }
}

TEST_F(HostTest, NoHandleForTheMeshDefaultMeansOutOfMemory)
{
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    // Armed after GlobalSetup, so the failure falls on the first handle that ParamsSetup asks for.
    host_->handles().FailNextNew();
    EXPECT_EQ(host_->ParamsSetup(), PF_Err_OUT_OF_MEMORY);
    // Setup stopped at the mesh, index 21, with parameters 0 to 20 registered.
    EXPECT_EQ(host_->ParamCount(), 21u);
}

TEST_F(HostTest, CustomUiIsRegisteredForThreePanelsAndItsAbsenceIsSilent)
{
    Apply();
    ASSERT_EQ(host_->ui_registrations().size(), 1u);
    const PF_CustomUIInfo &info = host_->ui_registrations()[0];
    PF_CustomUIInfo expected{};
    expected.events = 7;
    // The whole struct is compared, so any field set besides events makes this fail.
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);

    HostOptions o;
    // A host that offers no registration function is a normal case and logs nothing, unlike one
    // whose function returns an error.
    o.provide_register_ui = false;
    Reopen(o);
    Apply();
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(HostTest, ARefusedCustomUiIsLoggedAndSetupStillSucceeds)
{
    HostOptions o;
    // The code turns up in brackets in the log line checked below, and the parameter count stays
    // at its full 30.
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
