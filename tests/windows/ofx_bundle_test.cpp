// The OpenFX bundle's Win64 binary, loaded the way a compositor loads it:
// the two entry points, the plug-in they list, the bundle's icon, and a
// host that lacks the suites the plug-in needs getting an error, not a
// crash. (The standard's host support library needs expat, which has no
// MinGW build here, so describing and rendering run in the Linux test host.)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "win_test_util.h"

namespace {

using CountFn = int (*)(void);
using PluginFn = OfxPlugin *(*)(int);

class OfxBundle : public testing::Test {
protected:
    void SetUp() override
    {
        module_ = ::LoadLibraryA(MV_OFX_BINARY);
        ASSERT_NE(module_, nullptr) << MV_OFX_BINARY << ": error " << ::GetLastError();
        count_ = reinterpret_cast<CountFn>(reinterpret_cast<void *>(::GetProcAddress(module_, "OfxGetNumberOfPlugins")));
        plugin_ = reinterpret_cast<PluginFn>(reinterpret_cast<void *>(::GetProcAddress(module_, "OfxGetPlugin")));
        ASSERT_NE(count_, nullptr);
        ASSERT_NE(plugin_, nullptr);
    }
    void TearDown() override
    {
        if (module_)
            ::FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    CountFn count_ = nullptr;
    PluginFn plugin_ = nullptr;
};

TEST_F(OfxBundle, ListsTheEffectAndNothingElse)
{
    ASSERT_EQ(count_(), 1);
    const OfxPlugin *p = plugin_(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->pluginApi, kOfxImageEffectPluginApi);
    EXPECT_EQ(p->apiVersion, 1);
    EXPECT_STREQ(p->pluginIdentifier, MV_OFX_PLUGIN_ID);
    EXPECT_EQ(p->pluginVersionMajor, static_cast<unsigned>(MV_OFX_VERSION_MAJOR));
    EXPECT_EQ(p->pluginVersionMinor, static_cast<unsigned>(MV_OFX_VERSION_MINOR));
    EXPECT_NE(p->setHost, nullptr);
    EXPECT_NE(p->mainEntry, nullptr);
    for (const int nth : {-1, 1, 1000})
        EXPECT_EQ(plugin_(nth), nullptr) << nth;
    // The support library's own entry points stay inside.
    EXPECT_EQ(::GetProcAddress(module_, "MvOfxSupportGetPlugin"), nullptr);
    EXPECT_EQ(::GetProcAddress(module_, "MvOfxSupportGetNumberOfPlugins"), nullptr);
}

// Beside the binary: Contents/Win64/Merivane.ofx, Contents/Resources/<id>.png.
TEST_F(OfxBundle, CarriesItsIconInTheBundle)
{
    const std::string binary = MV_OFX_BINARY;
    const std::string suffix = "/Contents/Win64/Merivane.ofx";
    ASSERT_GE(binary.size(), suffix.size());
    ASSERT_EQ(binary.substr(binary.size() - suffix.size()), suffix);
    const std::string root = binary.substr(0, binary.size() - suffix.size());
    ASSERT_EQ(root.substr(root.size() - std::strlen("Merivane.ofx.bundle")), "Merivane.ofx.bundle");
    const std::vector<std::uint8_t> icon =
        mvtest::ReadFileBytes(root + "/Contents/Resources/" + MV_OFX_PLUGIN_ID + ".png");
    ASSERT_GT(icon.size(), 8u);
    EXPECT_EQ(std::memcmp(icon.data(), "\x89PNG\r\n\x1a\n", 8), 0);
}

TEST_F(OfxBundle, HostWithoutSuitesIsRefusedNotCrashed)
{
    OfxPlugin *p = plugin_(0);
    ASSERT_NE(p, nullptr);
    static OfxHost host;
    host.host = nullptr;
    host.fetchSuite = [](OfxPropertySetHandle, const char *, int) -> const void * { return nullptr; };
    p->setHost(&host);
    const OfxStatus st = p->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
    EXPECT_EQ(st, kOfxStatErrMissingHostFeature);
}

}  // namespace
