// The tool names the cursor info shows are the "Tool" popup's choices.
#include <gtest/gtest.h>

#include <string>

#include "params.h"

namespace {

TEST(ToolName, NamesEveryToolAndNothingElse)
{
    const struct {
        int tool;
        const char *name;
    } kCases[] = {{mv::kToolWarp, "Warp"},
                  {mv::kToolTwirlClockwise, "Twirl Clockwise"},
                  {mv::kToolTwirlCounterclockwise, "Twirl Counterclockwise"},
                  {mv::kToolShiftPixels, "Shift Pixels"},
                  {mv::kToolReconstruction, "Reconstruction"},
                  {mv::kToolSelection, "Selection"}};
    for (const auto &c : kCases) {
        ASSERT_NE(mv::ToolName(c.tool), nullptr) << c.tool;
        EXPECT_STREQ(mv::ToolName(c.tool), c.name);
    }
    EXPECT_EQ(mv::ToolName(-1), nullptr);
    EXPECT_EQ(mv::ToolName(mv::kToolSelection + 1), nullptr);
    // Choice k of the popup is tool k.
    std::string joined;
    for (int tool = mv::kToolWarp; tool <= mv::kToolSelection; ++tool)
        joined += (joined.empty() ? "" : "|") + std::string(mv::ToolName(tool));
    EXPECT_EQ(joined, mv::ParamTable()[mv::kParamTool - 1].text);
}

}  // namespace
