/*
 * Holds the mv::platform functions to what Windows itself reports: temporary directory, processor
 * count, clocks, web addresses, library loading, log files and mouse buttons. Most tests call the
 * platform function and the matching Win32 call, then compare the two. Several change state that
 * outlives a single call, such as environment variables, the current directory or the mouse button
 * swap, so the order of change, query and restore matters inside each test. ScopedEnv and
 * TempFolder undo their share when their scope ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "cpu_renderer.h"
#include "field_table.h"
#include "mv_frame.h"
#include "platform.h"
#include "win_test_util.h"

namespace mvtest {
namespace {

std::string SystemTempPath()
{
    char buffer[MAX_PATH];
    // On success the return value is the length without the terminator, so it can serve directly
    // as the string length. A failure returns 0 and yields an empty string.
    const DWORD n = ::GetTempPathA(MAX_PATH, buffer);
    return std::string(buffer, n);
}

TEST(WindowsPlatform, TempDirectoryIsTheSystemsEndingInABackslash)
{
    const std::string dir = mv::platform::TempDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_EQ(dir, SystemTempPath());
    EXPECT_NE(::GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES) << dir;
}

TEST(WindowsPlatform, TempDirectoryFollowsTmpAndFallsBackWhenItDoesNotFit)
{
    {
        ScopedEnv tmp("TMP", "C:\\mv_elsewhere");
        // GetTempPathA does not check that the folder exists, so an invented path is enough here.
        EXPECT_EQ(mv::platform::TempDirectory(), "C:\\mv_elsewhere\\");
    }
    // 259 characters plus the backslash the query appends: no longer fits
    // the 260-byte buffer with its terminator.
    for (std::size_t length : {259u, 300u}) {
        // "C:\" takes three characters, so length - 3 letters make the path exactly as long as
        // stated: 259 is 3 + 256.
        ScopedEnv tmp("TMP", "C:\\" + std::string(length - 3, 'd'));
        EXPECT_EQ(mv::platform::TempDirectory(), ".\\") << length;
    }
}

TEST(WindowsPlatform, ProcessorCountCoversEveryActiveProcessor)
{
    const unsigned count = mv::platform::ProcessorCount();
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count, std::thread::hardware_concurrency());
    // The build machine's own count, handed in by the test script.
    if (const char *expected = std::getenv("MV_EXPECTED_PROCESSORS")) {
        // Without the variable this check is skipped, so the test also runs outside the script.
        EXPECT_EQ(count, static_cast<unsigned>(std::atoi(expected)));
    }
}

TEST(WindowsPlatform, AnAutomaticCpuRenderIsEntitledToTheProcessorCount)
{
    MV_Frame frame{};
    frame.out_w = 64;
    frame.out_h = 64;
    // Each scale and its inverse are set as a matching pair; the zeros left by the initialiser
    // would not be inverses of each other.
    frame.ds_x = frame.ds_y = frame.inv_ds_x = frame.inv_ds_y = 1.0f;
    frame.spacing = frame.inv_spacing = 1.0f;
    frame.amount = 1.0f;
    frame.aa_max = 1;
    std::vector<std::uint8_t> out(64 * 64 * 4);
    mv::CpuWorld dst{out.data(), 64 * 4, 64, 64, mv::Depth8};
    mv::CpuRenderStats stats;
    ASSERT_TRUE(mv::RenderCpu(frame, mv::FieldTable(), mv::CpuWorld(), dst, {}, 0, &stats));
    // The expected count stops at 64: a machine with 16 processors expects 16, one with 128
    // expects 64.
    EXPECT_EQ(stats.threads, static_cast<int>(std::min(mv::platform::ProcessorCount(), 64u)));
}

TEST(WindowsPlatform, ClockIsMonotonicAndAdvancesWithRealTime)
{
    const double s0 = mv::platform::NowSeconds();
    const std::int64_t m0 = mv::platform::MonotonicMilliseconds();
    ::Sleep(30);
    const double s1 = mv::platform::NowSeconds();
    const std::int64_t m1 = mv::platform::MonotonicMilliseconds();
    // Sleep works in timer ticks and can wake slightly early, so 25 ms is asked for instead of 30.
    // The wide upper limit leaves room for a busy machine.
    EXPECT_GE(s1 - s0, 0.025);
    EXPECT_LT(s1 - s0, 5.0);
    EXPECT_GE(m1 - m0, 25);
    EXPECT_LT(m1 - m0, 5000);
    // Both read the same counter.
    EXPECT_NEAR(static_cast<double>(m1) / 1000.0, s1, 0.05);
}

TEST(WindowsPlatform, OnlyValidHttpsAddressesAreOpened)
{
    // None of these may reach the shell; a valid https address would open
    // a browser and is left to manual checks.
    for (const char *address : {"", "http://ardenfold.example/", "HTTPS://ardenfold.example/", "file:///C:/x",
                                "cmd.exe", "https:/x", " https://ardenfold.example/",
                                "https://ardenfold.example/\xff\xfe"}) {
        // Each address breaks one rule: no text, another scheme, an upper-case scheme, a single
        // slash, a leading space, or bytes that can never occur in UTF-8.
        EXPECT_FALSE(mv::platform::OpenWebAddress(address)) << address;
    }
}

TEST(WindowsPlatform, LibrariesComeFromTheProcessOrTheSystemDirectoryOnly)
{
    std::string reason;
    void *kernel = mv::platform::LoadSharedLibrary("kernel32.dll", &reason);
    ASSERT_NE(kernel, nullptr) << reason;
    // Equal handles show that the module already in the process was returned, not a second copy.
    EXPECT_EQ(kernel, reinterpret_cast<void *>(::GetModuleHandleA("kernel32.dll")));
    EXPECT_NE(mv::platform::FindSymbol(kernel, "GetTickCount"), nullptr);
    EXPECT_EQ(mv::platform::FindSymbol(kernel, "mv_no_such_function"), nullptr);
    EXPECT_EQ(mv::platform::FindSymbol(nullptr, "GetTickCount"), nullptr);

    // A library in the current directory is not found by its bare name.
    TempFolder folder("mv_libsearch");
    const std::string planted = folder.path() + "mv_planted.dll";
    // The copy gets a name that no loaded module has, so the first bare-name lookup cannot succeed
    // through a module already in the process.
    ASSERT_TRUE(::CopyFileA(MV_MODULE_PATH, planted.c_str(), FALSE));
    char old_dir[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, old_dir);
    ASSERT_TRUE(::SetCurrentDirectoryA(folder.path().c_str()));
    // Emptied first, so that text found after the next call must come from that call.
    reason.clear();
    void *bare = mv::platform::LoadSharedLibrary("mv_planted.dll", &reason);
    ::SetCurrentDirectoryA(old_dir);
    EXPECT_EQ(bare, nullptr);
    EXPECT_FALSE(reason.empty());

    // Named with its folder, it loads; once in the process, as a host may
    // have loaded it, the bare name finds it wherever it lies.
    void *full = mv::platform::LoadSharedLibrary(planted.c_str(), &reason);
    ASSERT_NE(full, nullptr) << reason;
    EXPECT_NE(mv::platform::FindSymbol(full, "EffectMain"), nullptr);
    // Only the full-path load above makes this succeed; the same bare name failed before it.
    EXPECT_EQ(mv::platform::LoadSharedLibrary("mv_planted.dll", &reason), full);
    ::FreeLibrary(static_cast<HMODULE>(full));

    // A relative path with a folder is taken from that folder.
    ::SetCurrentDirectoryA(folder.path().c_str());
    void *relative = mv::platform::LoadSharedLibrary(".\\mv_planted.dll", &reason);
    ::SetCurrentDirectoryA(old_dir);
    EXPECT_NE(relative, nullptr) << reason;
    // Windows does not delete a DLL file while it is mapped, so the handle has to be given back
    // before the TempFolder destructor runs.
    if (relative)
        ::FreeLibrary(static_cast<HMODULE>(relative));
}

TEST(WindowsPlatform, LogFilesAreOpenedForAppendingAndNeverAsAFolder)
{
    TempFolder folder("mv_logopen");
    const std::string path = folder.path() + "a.log";
    for (const char *text : {"one\n", "two\n"}) {
        std::FILE *f = mv::platform::OpenLogFile(path);
        ASSERT_NE(f, nullptr);
        // Even after a seek to the start, writes go to the end.
        std::fseek(f, 0, SEEK_SET);
        std::fputs(text, f);
        std::fclose(f);
    }
    const auto bytes = ReadFileBytes(path);
    // The bytes are read back untranslated, so this also shows that the log is not written in text
    // mode, which would turn each "\n" into "\r\n".
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one\ntwo\n");
    EXPECT_EQ(mv::platform::OpenLogFile(folder.path()), nullptr);

    const std::string moved = folder.path() + "a.log.1";
    ASSERT_TRUE(mv::platform::RenameFile(path, moved));
    // The rename has moved the file away, so removing the old name has to report failure.
    EXPECT_FALSE(mv::platform::RemoveFile(path));
    EXPECT_TRUE(mv::platform::RemoveFile(moved));
}

// Presses or releases a physical mouse button through the input queue.
bool Press(DWORD flag)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    // SendInput returns the number of events it inserted, so 0 means that the input was blocked.
    return ::SendInput(1, &input, sizeof input) == 1;
}

TEST(WindowsPlatform, PrimaryButtonIsTheRightOneWhenButtonsAreSwapped)
{
    const bool was_swapped = ::GetSystemMetrics(SM_SWAPBUTTON) != 0;
    ::SwapMouseButton(FALSE);
    // The test needs a released primary button to start from; one held by a user would spoil the
    // later checks.
    ASSERT_FALSE(mv::platform::PrimaryButtonDown());
    if (!Press(MOUSEEVENTF_LEFTDOWN))
        GTEST_SKIP() << "no input queue to press a button on";
    // The high bit tells whether the button is down at this moment. Asking Windows directly
    // separates a system that ignores synthetic input from a fault in PrimaryButtonDown.
    const bool left_down = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    if (!left_down) {
        // The press was accepted, so it is released before skipping; otherwise the button could
        // stay held for the session.
        Press(MOUSEEVENTF_LEFTUP);
        GTEST_SKIP() << "the system does not report synthetic button state";
    }
    EXPECT_TRUE(mv::platform::PrimaryButtonDown());
    ::SwapMouseButton(TRUE);
    // The left button is still held here, but the right one is now primary and is up.
    EXPECT_FALSE(mv::platform::PrimaryButtonDown());
    Press(MOUSEEVENTF_LEFTUP);
    Press(MOUSEEVENTF_RIGHTDOWN);
    EXPECT_TRUE(mv::platform::PrimaryButtonDown());
    Press(MOUSEEVENTF_RIGHTUP);
    EXPECT_FALSE(mv::platform::PrimaryButtonDown());
    ::SwapMouseButton(was_swapped);
}

}  // namespace
}  // namespace mvtest
