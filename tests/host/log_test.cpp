/*
 * Exercises mv::LogMessage against real files: the line format, the file mode, rotation to a
 * backup, symbolic links and concurrent writers. The fixture points TMPDIR at a directory of its
 * own, which is where the log is expected to appear, and puts the variable back afterwards. Tests
 * plant files or links at log_ and backup_, send messages, then read both paths back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log.h"

namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // temp_directory_path itself reads TMPDIR, so it is asked before the variable is
        // redirected. The test's name keeps the directories of different tests apart.
        dir_ = fs::temp_directory_path() /
               ("mv_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an interrupted run may have left, since an old log would change sizes and
        // line counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char *old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        // Copied at once, because setenv may invalidate the pointer that getenv returned.
        old_ = old ? old : "";
        ::setenv("TMPDIR", dir_.c_str(), 1);
        log_ = (dir_ / "Merivane.log").string();
        backup_ = log_ + ".1";
    }
    void TearDown() override
    {
        // An unset variable and an empty one are different, so had_ decides between restoring and
        // unsetting.
        if (had_)
            ::setenv("TMPDIR", old_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path dir_;
    std::string log_, backup_;
    bool had_ = false;
    std::string old_;
};

// The timestamp takes 19 characters and the space one more, so a message starts at offset 20,
// which the substr(20) calls below rely on. Group 1 is the message.
const std::regex kLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*))");

TEST_F(LogTest, OneTimestampedLinePerMessageInAPrivateFile)
{
    mv::LogMessage("command %d failed: %s", 22, "out of luck");
    const std::string text = Read(log_);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::smatch m;
    // A named string, because m keeps iterators into it; the newline is cut off since the
    // pattern's dot does not match one.
    const std::string line = text.substr(0, text.size() - 1);
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[1], "command 22 failed: out of luck");
    struct stat st {};
    ASSERT_EQ(::stat(log_.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, AMessageWithANewlineIsWrittenAsIs)
{
    mv::LogMessage("%s", "first\nsecond");
    const std::string text = Read(log_);
    EXPECT_EQ(text.substr(20), "first\nsecond\n");
}

// The limit is 1 MiB: a log of exactly that size takes one more line, one
// byte more and the next line starts a fresh log, replacing any backup.
TEST_F(LogTest, RotatesOnlyPastOneMebibyteAndReplacesTheBackup)
{
    const struct {
        std::size_t size;
        bool rotated;
    } kCases[] = {{1048575, false}, {1048576, false}, {1048577, true}, {3000000, true}};
    for (const auto &c : kCases) {
        const std::string old_log(c.size, 'x');
        Write(log_, old_log);
        // Rewritten for each case, so an untouched backup can be told from a replaced one.
        Write(backup_, "previous backup\n");
        mv::LogMessage("after %zu", c.size);
        const std::string log = Read(log_);
        if (c.rotated) {
            EXPECT_EQ(Read(backup_), old_log) << c.size;
            EXPECT_EQ(log.substr(20), "after " + std::to_string(c.size) + "\n") << c.size;
        } else {
            EXPECT_EQ(Read(backup_), "previous backup\n") << c.size;
            // Old size, 20 for the timestamp and space, 6 for "after ", the digits and the
            // newline: 1048575 grows by 20 + 6 + 7 + 1 = 34 to 1048609.
            EXPECT_EQ(log.size(), c.size + 20 + 6 + std::to_string(c.size).size() + 1) << c.size;
            EXPECT_EQ(log.compare(0, c.size, old_log), 0) << c.size;
        }
    }
}

TEST_F(LogTest, APlantedLinkIsNeverFollowed)
{
    const std::string victim = (dir_ / "victim").string();
    Write(victim, "precious\n");
    fs::create_symlink(victim, log_);
    mv::LogMessage("should not land in the victim");
    EXPECT_EQ(Read(victim), "precious\n");

    // A link planted as the backup is replaced, not written through.
    fs::remove(log_);
    // One byte past the limit, so the next message has to rotate onto the planted link.
    Write(log_, std::string(1048577, 'x'));
    fs::create_symlink(victim, backup_);
    mv::LogMessage("rotated");
    EXPECT_EQ(Read(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(backup_));
    // The backup is now a regular file holding the whole old log, which shows that the rotation
    // did happen.
    EXPECT_EQ(fs::file_size(backup_), 1048577u);
}

TEST_F(LogTest, ConcurrentMessagesStayWholeLines)
{
    constexpr int kPerThread = 200;
    auto writer = [](char tag) {
        for (int i = 0; i < kPerThread; ++i)
            mv::LogMessage("%c%c%c%c %d", tag, tag, tag, tag, i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    // Read only after both threads have been joined, so no write is still under way.
    std::ifstream in(log_);
    int lines = 0;
    const std::regex body(R"((aaaa|bbbb) \d+)");
    for (std::string line; std::getline(in, line); ++lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        const std::string message = m[1];
        EXPECT_TRUE(std::regex_match(message, body)) << line;
    }
    // Matching each line catches mixed text; the total of 2 * 200 = 400 catches lost or extra
    // lines.
    EXPECT_EQ(lines, 2 * kPerThread);
}

}  // namespace
