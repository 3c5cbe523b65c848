/*
 * Checks what the effect declares to its host: the one registration call, the version and flags
 * set by global setup, and the registration made through the utility suite. Global setup remembers
 * across calls whether that registration succeeded, so RegistrationTest loads a fresh module for
 * each test and the order of calls inside a test matters. The last test uses the plain HostTest
 * fixture and sends command numbers that must leave the effect's state alone.
 */
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host_fixture.h"

namespace mvtest {
namespace {

// Registration state is process-wide in the module, so these tests load a
// private copy each.
class RegistrationTest : public HostTest {
protected:
    void SetUp() override
    {
        std::string error;
        // module() dereferences fresh_, so the module has to be loaded before the base SetUp runs
        // and can ask for it.
        fresh_ = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), true, &error);
        ASSERT_TRUE(fresh_) << error;
        HostTest::SetUp();
    }
    void TearDown() override
    {
        // The base is torn down first, while the module's code is still loaded; dropping fresh_
        // earlier would pull it out from under the host.
        HostTest::TearDown();
        fresh_.reset();
    }
    Module &module() override { return *fresh_; }
    std::unique_ptr<Module> fresh_;
};

TEST_F(RegistrationTest, PluginDataEntryReportsTheRegistrationOnce)
{
    mv::headless::Registration reg;
    ASSERT_EQ(host_->Register(reg), PF_Err_NONE);
    EXPECT_EQ(reg.calls, 1);
    EXPECT_EQ(reg.name, "Merivane");
    EXPECT_EQ(reg.match_name, "MRVN Merivane");
    EXPECT_EQ(reg.category, "Distort");
    EXPECT_EQ(reg.entry_point, "EffectMain");
    EXPECT_EQ(reg.kind, PF_FOUR_CHAR('e', 'F', 'K', 'T'));
    EXPECT_EQ(reg.api_major, 13);
    EXPECT_EQ(reg.api_minor, 28);
    EXPECT_EQ(reg.reserved_info, 8);
    EXPECT_EQ(reg.support_url, MV_SUPPORT_URL);
}

struct NamedFlag {
    std::uint32_t bit;
    const char *name;
};

// Exactly the named flags are set: a failure names each flag missing and
// the bits set beyond them.
void ExpectFlags(const char *field, std::uint32_t flags, std::initializer_list<NamedFlag> expected)
{
    std::uint32_t named = 0;
    for (const NamedFlag &f : expected) {
        EXPECT_NE(flags & f.bit, 0u) << field << " lacks " << f.name;
        // With bits 0x2 and 0x8 expected and flags of 0xB, named ends at 0xA and the check after
        // the loop reports the leftover 0x1.
        named |= f.bit;
    }
    EXPECT_EQ(flags & ~named, 0u) << field << " has other bits set: 0x" << std::hex << (flags & ~named);
}

TEST_F(RegistrationTest, GlobalSetupSetsVersionAndFlagsWithOrWithoutTheUtilitySuite)
{
    for (bool with_suite : {false, true}) {
        host_->broker().SetEnabled(kAEGPUtilitySuite, with_suite);
        // Clears the previous pass's results, so the version and flags checked below come from
        // this call alone.
        host_->out_data() = PF_OutData{};
        EXPECT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(host_->out_data().my_version, 0x90601u);
        ExpectFlags("out_flags", static_cast<std::uint32_t>(host_->out_data().out_flags),
                    {{PF_OutFlag_I_EXPAND_BUFFER, "PF_OutFlag_I_EXPAND_BUFFER"},
                     {PF_OutFlag_CUSTOM_UI, "PF_OutFlag_CUSTOM_UI"},
                     {PF_OutFlag_DEEP_COLOR_AWARE, "PF_OutFlag_DEEP_COLOR_AWARE"},
                     {PF_OutFlag_SEND_UPDATE_PARAMS_UI, "PF_OutFlag_SEND_UPDATE_PARAMS_UI"}});
        ExpectFlags("out_flags2", static_cast<std::uint32_t>(host_->out_data().out_flags2),
                    {{PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG, "PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG"},
                     {PF_OutFlag2_SUPPORTS_SMART_RENDER, "PF_OutFlag2_SUPPORTS_SMART_RENDER"},
                     {PF_OutFlag2_FLOAT_COLOR_AWARE, "PF_OutFlag2_FLOAT_COLOR_AWARE"},
                     {PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, "PF_OutFlag2_SUPPORTS_GPU_RENDER_F32"},
                     {PF_OutFlag2_SUPPORTS_THREADED_RENDERING, "PF_OutFlag2_SUPPORTS_THREADED_RENDERING"}});
    }
}

TEST_F(RegistrationTest, RegistersWithTheAegpLayerOnlyOnceAndOnlyWithTheSuite)
{
    host_->broker().SetEnabled(kAEGPUtilitySuite, false);
    // A missing suite is not an error: setup succeeds and simply registers nothing.
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    EXPECT_TRUE(host_->utility().registrations().empty());

    host_->broker().SetEnabled(kAEGPUtilitySuite, true);
    // The earlier call without the suite must not count as done. The first of these two calls
    // registers and the second finds that already settled, which leaves one entry.
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_->utility().registrations().size(), 1u);
    EXPECT_EQ(host_->utility().registrations()[0], "Merivane");
}

TEST_F(RegistrationTest, AFailedRegistrationIsTriedAgainAtTheNextGlobalSetup)
{
    // A first argument of 1 makes the registration fail, yet global setup still returns
    // PF_Err_NONE.
    host_->utility().SetRegistration(1, 0);
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    host_->utility().SetRegistration(0, 12);
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    // The list counts attempts, failed ones included: one failure, one success, and nothing from
    // the third setup.
    EXPECT_EQ(host_->utility().registrations().size(), 2u);
}

TEST_F(HostTest, CommandsOutsideTheTableReturnNoneAndTouchNothing)
{
    Apply();
    const std::vector<std::uint8_t> mesh_before = host_->ArbBytesAt(21, 0);
    // Taken after the mesh has been read, so a handle leaked by one of the commands shows up as a
    // higher count.
    const std::size_t live = host_->handles().LiveCount();
    for (PF_Cmd cmd : {2, 3, 5, 6, 7, 8, 9, 10, 12, 16, 17, 18, 19, 20, 21, 25, 26, 27, 28, 29, 30, 34, 99, -1}) {
        // Copied afresh for each command, so a change is pinned on the command that made it;
        // memcmp then covers the whole structure rather than chosen fields.
        PF_OutData before = host_->out_data();
        EXPECT_EQ(host_->Send(cmd), PF_Err_NONE) << cmd;
        EXPECT_EQ(std::memcmp(&before, &host_->out_data(), sizeof before), 0) << cmd;
    }
    EXPECT_EQ(host_->handles().LiveCount(), live);
    EXPECT_EQ(host_->ArbBytesAt(21, 0), mesh_before);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace mvtest
