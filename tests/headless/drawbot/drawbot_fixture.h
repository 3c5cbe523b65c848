// Tests that draw: the headless host with its DRAWBOT host. Besides the
// host's own end-of-test checks (suites, handles, undo groups), every
// DRAWBOT object the effect made must have been released, and no DRAWBOT
// call may have been misused.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drawbot_host.h"
#include "host_fixture.h"

namespace mvtest {

using mv::headless::DrawbotHost;
using mv::headless::Drawing;
using mv::headless::DrawOp;
using mv::headless::ThemeKind;

// Every suite the effect draws with, acquired from the host's broker for one
// scope and released at its end.
struct DrawbotSuites {
    explicit DrawbotSuites(SPBasicSuite *basic, A_long surface_version = kDRAWBOT_SurfaceSuite_Version2)
        : basic(basic), surface_version(surface_version)
    {
        Get(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, draw);
        Get(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, supplier);
        Get(kDRAWBOT_SurfaceSuite, surface_version, surface);
        Get(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, path);
        Get(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, custom_ui);
        Get(kPFEffectCustomUIOverlayThemeSuite, kPFEffectCustomUIOverlayThemeSuiteVersion1, theme);
        Get(kPFAppSuite, kPFAppSuiteVersion1, app);
    }
    ~DrawbotSuites()
    {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            basic->ReleaseSuite(it->first.c_str(), it->second);
    }
    DrawbotSuites(const DrawbotSuites &) = delete;
    DrawbotSuites &operator=(const DrawbotSuites &) = delete;

    template <typename T>
    void Get(const char *name, A_long version, const T *&table)
    {
        const void *p = nullptr;
        if (basic->AcquireSuite(name, version, &p) == kSPNoError && p) {
            table = static_cast<const T *>(p);
            held.emplace_back(name, version);
        }
    }

    SPBasicSuite *basic;
    A_long surface_version;
    std::vector<std::pair<std::string, A_long>> held;
    const DRAWBOT_DrawbotSuite1 *draw = nullptr;
    const DRAWBOT_SupplierSuite1 *supplier = nullptr;
    // Version 1 is a prefix of version 2.
    const DRAWBOT_SurfaceSuite2 *surface = nullptr;
    const DRAWBOT_PathSuite1 *path = nullptr;
    const PFEffectCustomUISuite1 *custom_ui = nullptr;
    const PFEffectCustomUIOverlayThemeSuite1 *theme = nullptr;
    const PFAppSuite1 *app = nullptr;
};

class DrawbotTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        drawbot_ = std::make_unique<DrawbotHost>(*host_);
    }

    void TearDown() override
    {
        const auto problems = DrawbotProblems();
        EXPECT_TRUE(problems.empty()) << problems.front();
        drawbot_.reset();
        HostTest::TearDown();
    }

    // Leaked objects and misused calls, one line each.
    std::vector<std::string> DrawbotProblems() const
    {
        std::vector<std::string> out = drawbot_->Leaks();
        for (const std::string &f : drawbot_->Faults())
            out.push_back("fault: " + f);
        return out;
    }

    std::unique_ptr<DrawbotHost> drawbot_;
};

}  // namespace mvtest
