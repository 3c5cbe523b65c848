// The OpenFX overlay's OpenGL on Windows: looked up in the opengl32.dll the
// host has loaded, never loaded by the plug-in, and nothing to draw with
// while no context is current (Wine without a display has none to make).
#include <gtest/gtest.h>

#include <windows.h>

#include "overlay_gl.h"

namespace {

TEST(OfxOverlayOpenGl, FoundInTheHostsOpenglDllAndUnusedWithoutAContext)
{
    // A host that draws no OpenGL: nothing found, nothing loaded.
    ASSERT_EQ(::GetModuleHandleA("opengl32.dll"), nullptr) << "this program loaded OpenGL before the test";
    EXPECT_EQ(mv::LoadedGl(), nullptr);
    EXPECT_EQ(mv::CurrentGl(), nullptr);
    EXPECT_EQ(::GetModuleHandleA("opengl32.dll"), nullptr) << "the lookup loaded OpenGL";

    // Once the host has loaded it, every function is found there ...
    HMODULE gl = ::LoadLibraryA("opengl32.dll");
    ASSERT_NE(gl, nullptr);
    const mv::GlFunctions *found = mv::LoadedGl();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(found->begin), reinterpret_cast<void *>(::GetProcAddress(gl, "glBegin")));
    EXPECT_EQ(reinterpret_cast<void *>(found->pop_attrib),
              reinterpret_cast<void *>(::GetProcAddress(gl, "glPopAttrib")));
    // ... but without a current context the overlay draws nothing with it.
    EXPECT_EQ(mv::CurrentGl(), nullptr);
}

}  // namespace
