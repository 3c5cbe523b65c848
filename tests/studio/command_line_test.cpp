// merivane-studio's command line where there is no display: the help text
// needs no window system, so it is printed rather than the program stopped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(StudioCommandLine, HelpIsPrintedWithoutADisplay)
{
    const std::string out = std::string(MV_TEST_OUTPUT_DIR) + "/studio_help.txt";
    for (const char *option : {"--help", "-h", "--help-all"}) {
        const std::string command = "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '" +
                                    std::string(MV_STUDIO_PATH) + "' " + option + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("--screenshot <PNG>"), std::string::npos) << option << ": " << text.str();
        EXPECT_NE(text.str().find("--frame <N>"), std::string::npos) << option << ": " << text.str();
    }
}

}  // namespace
