// The platform layer's thread: it runs its body, on a stack of the size
// asked for, and is joined exactly once. Also built into the Windows tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform.h"

namespace {

// Writes one byte in every page of a 384 KiB block of this thread's stack
// and returns their sum, so that the writes cannot be left out.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned TouchStack()
{
    volatile unsigned char block[384 * 1024];
    unsigned sum = 0;
    for (std::size_t k = 0; k < sizeof block; k += 4096) {
        block[k] = static_cast<unsigned char>(k >> 12);
        sum += block[k];
    }
    return sum;
}

TEST(PlatformThread, RunsItsBodyAndJoins)
{
    std::atomic<int> ran{0};
    mv::platform::Thread thread;
    EXPECT_FALSE(thread.Joinable());
    ASSERT_TRUE(thread.Start([&ran] { ran.fetch_add(1); }, 64 * 1024));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_EQ(ran.load(), 1);
    thread.Join();  // nothing held: nothing happens
    EXPECT_EQ(ran.load(), 1);
}

// The body may use the stack it asked for: 384 KiB of a 512 KiB stack.
TEST(PlatformThread, TheBodyHasTheStackItAskedFor)
{
    unsigned sum = 0;
    mv::platform::Thread thread;
    ASSERT_TRUE(thread.Start([&sum] { sum = TouchStack() + 1; }, 512 * 1024));
    thread.Join();
    EXPECT_GT(sum, 1u);
}

// A stack below the system's minimum is raised to it rather than refused.
TEST(PlatformThread, ATinyStackIsRaisedToTheSystemsLeast)
{
    bool ran = false;
    mv::platform::Thread thread;
    ASSERT_TRUE(thread.Start([&ran] { ran = true; }, 1));
    thread.Join();
    EXPECT_TRUE(ran);
}

// A stack the system cannot give is a refusal, not a crash: nothing runs
// and nothing is held.
TEST(PlatformThread, AStackTheSystemCannotGiveIsRefused)
{
    bool ran = false;
    mv::platform::Thread thread;
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_FALSE(thread.Start([&ran] { ran = true; }, huge));
    EXPECT_FALSE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(ran);
}

// Threads moved into a list are joined by the list's owner in order, and a
// list that goes out of scope joins what it still holds.
TEST(PlatformThread, MovedThreadsAreJoinedOnceEach)
{
    std::atomic<int> ran{0};
    {
        std::vector<mv::platform::Thread> list;
        for (int k = 0; k < 6; ++k) {
            mv::platform::Thread thread;
            ASSERT_TRUE(thread.Start([&ran] { ran.fetch_add(1); }, 128 * 1024));
            list.push_back(std::move(thread));
            EXPECT_FALSE(thread.Joinable());
        }
        list[0].Join();
        mv::platform::Thread taken(std::move(list[1]));
        EXPECT_TRUE(taken.Joinable());
        list[2] = std::move(list[3]);  // joins the thread list[2] held
        EXPECT_FALSE(list[3].Joinable());
    }
    EXPECT_EQ(ran.load(), 6);
}

}  // namespace
