/*
 * Loads the real module, makes it log one known line through a host whose UI registration fails,
 * and reads the log file back from disk. One test checks where the line lands and how it is laid
 * out, the other when a large log is moved to the backup. Both measure the file before and after
 * the line is written, so nothing else may write to the same log meanwhile.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "win_test_util.h"

namespace mvtest {
namespace {

using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Module;

// The message as it follows the time stamp. The -7 is the result set in LogOneLine, so the two
// must change together.
const char kLine[] = "register_ui failed (-7): painting in the Composition panel unavailable";

// Splits at line feeds only, so a carriage return stays in the line where a test can find it. A
// tail without a line feed fails the check and is not returned.
std::vector<std::string> Lines(const std::string &path)
{
    const auto bytes = ReadFileBytes(path);
    std::vector<std::string> lines;
    std::string line;
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    EXPECT_TRUE(line.empty()) << "unterminated last line";
    return lines;
}

// A host whose custom-UI registration fails: parameter setup logs one line.
class ModuleLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        module_ = Module::Load(MV_MODULE_PATH, false, &error);
        ASSERT_TRUE(module_) << error;
    }
    // Each call runs a new host on the module loaded in SetUp. Parameter setup must still succeed,
    // since a failed registration is logged and not passed on as an error.
    void LogOneLine()
    {
        HostOptions options;
        options.register_ui_result = -7;
        Host host(*module_, options);
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
        host.Close();
    }
    std::unique_ptr<Module> module_;
};

TEST_F(ModuleLog, LinesLandInTheSystemsTemporaryDirectory)
{
    char dir[MAX_PATH];
    // The path comes back with a trailing backslash and a length without the terminator, so the
    // file name is appended directly.
    const DWORD n = ::GetTempPathA(MAX_PATH, dir);
    ASSERT_GT(n, 0u);
    const std::string path = std::string(dir, n) + "Merivane.log";
    // The log may already hold lines from earlier runs, so only the growth by one is checked.
    const std::size_t before = Lines(path).size();
    LogOneLine();
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), before + 1);
    const std::string &line = lines.back();
    // "YYYY-MM-DD HH:MM:SS message", newline without a carriage return.
    ASSERT_GT(line.size(), 20u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[13], ':');
    EXPECT_EQ(line[19], ' ');
    // The stamp fills indexes 0 to 18 and a space sits at 19, so the message starts at 20.
    EXPECT_EQ(line.substr(20), kLine);
    EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(ModuleLog, ALogPastOneMebibyteIsRotatedIntoTheBackup)
{
    TempFolder folder("mv_logrotate");
    // GetTempPath consults TMP first, which sends the module's log into this folder. Declared
    // after the folder, it is destroyed before it.
    ScopedEnv tmp("TMP", folder.path());
    const std::string log = folder.path() + "Merivane.log";
    const std::string backup = log + ".1";
    struct Case {
        std::size_t size;
        bool rotates;
    };
    // The limit is 1048576 bytes, and a file of exactly that size is still appended to. One byte
    // more rotates it. The size that counts is the one before the new line is added.
    for (const Case c : {Case{1048576, false}, Case{1048577, true}}) {
        SCOPED_TRACE(c.size);
        ::DeleteFileA(log.c_str());
        {
            std::FILE *f = std::fopen(log.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // The filler has no line feed, so an appended message continues the same line. That is
            // why the case without rotation cuts the tail off by byte offset instead of using
            // Lines.
            const std::string filler(c.size, 'x');
            std::fwrite(filler.data(), 1, filler.size(), f);
            std::fclose(f);
        }
        {
            // A stale backup is replaced.
            std::FILE *f = std::fopen(backup.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("stale\n", f);
            std::fclose(f);
        }
        LogOneLine();
        const auto current = ReadFileBytes(log);
        const auto old = ReadFileBytes(backup);
        if (c.rotates) {
            // The whole old log became the backup, and the new log holds just the one line.
            EXPECT_EQ(old.size(), c.size);
            const auto lines = Lines(log);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(20), kLine);
        } else {
            EXPECT_EQ(std::string(old.begin(), old.end()), "stale\n");
            ASSERT_GT(current.size(), c.size);
            const std::string tail(current.begin() + static_cast<std::ptrdiff_t>(c.size), current.end());
            EXPECT_EQ(tail.substr(20), std::string(kLine) + "\n");
        }
    }
}

}  // namespace
}  // namespace mvtest
