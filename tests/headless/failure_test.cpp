#include "host_fixture.h"

namespace mvtest {
namespace {

// A host callback that throws stands in for any failure deep inside a
// command: the entry point must turn it into an error code and a log line.
TEST_F(HostTest, ExceptionsInsideACommandBecomeErrorCodes)
{
    Apply();
    using mv::headless::Throw;
    const struct {
        Throw kind;
        PF_Err expected;
        const char *line;  // null: nothing logged
    } kCases[] = {
        {Throw::kBadAlloc, PF_Err_OUT_OF_MEMORY, nullptr},
        {Throw::kStandard, PF_Err_INTERNAL_STRUCT_DAMAGED, "command 22 failed: injected host failure"},
        {Throw::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED, "command 22 failed"},
    };
    std::size_t lines = 0;
    for (const auto &c : kCases) {
        host_->handles().ThrowOnNextNew(c.kind);
        PF_ArbitraryH h = nullptr;
        EXPECT_EQ(host_->ArbNew(h), c.expected);
        EXPECT_EQ(h, nullptr);
        const auto log = LogLines();
        if (c.line) {
            ASSERT_EQ(log.size(), ++lines);
            EXPECT_EQ(Message(log.back()), c.line);
        } else {
            EXPECT_EQ(log.size(), lines);
        }
    }
}

TEST_F(HostTest, AnExceptionDuringParameterSetupReleasesEverything)
{
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    host_->handles().ThrowOnNextNew(mv::headless::Throw::kStandard);
    EXPECT_EQ(host_->ParamsSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    const auto log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Message(log[0]), "command 4 failed: injected host failure");
}

}  // namespace
}  // namespace mvtest
