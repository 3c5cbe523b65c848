// The button and clock the effect's platform layer finds in the executable.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

#include "host_fixture.h"
#include "input_state.h"

namespace mvtest {
namespace {

using mv::headless::Panel;

// A function the executable exports, found as the effect's platform layer
// finds it.
template <class Function>
Function ExportedByTheExecutable(const char *name)
{
#if defined(_WIN32)
    // A null module name means the running executable itself.
    FARPROC proc = ::GetProcAddress(::GetModuleHandleW(nullptr), name);
#else
    // dlsym sees only dynamic symbols, so the executable has to be linked with these functions
    // exported; otherwise the lookup gives null.
    void *proc = ::dlsym(RTLD_DEFAULT, name);
#endif
    Function function = nullptr;
    static_assert(sizeof function == sizeof proc, "function pointers differ in size");
    // Copying the bytes avoids a cast between an object pointer and a function pointer, which C++
    // does not guarantee. A null result stays null, and the caller checks for it.
    std::memcpy(&function, &proc, sizeof function);
    return function;
}

TEST_F(HostTest, TheExecutableExportsTheButtonAndTheClock)
{
    // The lookup goes by name alone, so these signatures must match the exported functions
    // exactly.
    auto button = ExportedByTheExecutable<int (*)(void)>("MerivaneHostPrimaryButtonDown");
    auto clock = ExportedByTheExecutable<double (*)(void)>("MerivaneHostNowSeconds");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(clock, nullptr);

    EXPECT_EQ(button(), 0) << "a fresh host starts with the button up";
    host_->SetButtonDown(true);
    EXPECT_EQ(button(), 1);
    host_->SetButtonDown(false);
    EXPECT_EQ(button(), 0);

    host_->SetClock(12.5);
    EXPECT_EQ(clock(), 12.5);
    host_->AdvanceClock(0.25);
    EXPECT_EQ(clock(), 12.75);
    EXPECT_EQ(clock(), 12.75) << "a set clock stands still";
    // From here on the clock runs by itself. Two reads may fall on the same tick, hence "not less"
    // and not "greater".
    host_->ClearClock();
    const double a = clock();
    const double b = clock();
    EXPECT_GE(b, a) << "the real clock is monotonic";
    EXPECT_FALSE(mv::headless::ClockIsSet());
}

TEST_F(HostTest, MouseDownAndTheLastDragEventMoveTheButton)
{
    Apply();
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(10, 10);
    EXPECT_TRUE(host_->ButtonDown());
    // The release is sent as the last drag event, and the host's button goes up with it.
    comp.Release(12, 10);
    EXPECT_FALSE(host_->ButtonDown());
}

TEST_F(HostTest, DragEventsGoOnlyWhereTheEffectAskedForThem)
{
    Apply();
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    // With the Selection tool a click starts nothing, so no drag follows.
    PF_ParamDef tool = host_->params()[4].def;
    tool.u.pd.value = 11;
    host_->SetValue(4, tool);
    const auto click = comp.Click(10, 10);
    ASSERT_TRUE(click.sent);
    // The click itself is delivered, but the effect does not ask for drags in reply. The panel
    // therefore never enters its dragging state, and both Drag and Release hold their events back.
    EXPECT_FALSE(click.send_drag);
    EXPECT_FALSE(comp.dragging());
    EXPECT_FALSE(comp.Drag(20, 10).sent);
    EXPECT_FALSE(comp.Release(20, 10).sent);
    // The raw path sends whatever it is given.
    mv::headless::PanelEvent drag;
    drag.type = PF_Event_DRAG;
    drag.h = 30;
    drag.v = 10;
    // Send does not look at the dragging state, so this drag goes out although the two before it
    // did not.
    EXPECT_TRUE(comp.Send(drag).sent);
}

}  // namespace
}  // namespace mvtest
