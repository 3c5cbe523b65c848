// Every test drives the real module through the headless host and ends by
// checking that no suite is still held and no handle leaked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "field_store.h"
#include "host.h"
#include "mesh_format.h"

namespace mvtest {

using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Module;

inline Module &SharedModule()
{
    static std::unique_ptr<Module> module = [] {
        std::string error;
        auto m = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        if (!m)
            throw std::runtime_error("cannot load the module: " + error);
        return m;
    }();
    return *module;
}

// A serialized field with `tiles` tiles in a row, every node shifted by
// (value, -value / 2).
inline std::vector<std::uint8_t> PaintedMesh(float spacing, int tiles, float value)
{
    mv::FieldStore store;
    store.spacing = spacing;
    for (int t = 0; t < tiles; ++t)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
                store.SetNode(t * 16 + i, j, value, -value / 2);
    return mv::WriteMesh(store);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = "mv_headless_" + std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : leaf)
            if (c == '/')
                c = '_';
        dir_ = (fs::temp_directory_path() / leaf).string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char *old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        old_tmpdir_ = old ? old : "";
        ::setenv("TMPDIR", dir_.c_str(), 1);
        host_ = std::make_unique<Host>(module(), options_);
    }

    void TearDown() override
    {
        host_->Close();
        for (const std::string &leak : host_->Leaks())
            ADD_FAILURE() << "host object leaked: " << leak;
        for (const std::string &fault : host_->Faults())
            ADD_FAILURE() << "host fault: " << fault;
        EXPECT_EQ(host_->handles().LiveCount(), 0u) << "handles leaked";
        EXPECT_EQ(host_->handles().LockedCount(), 0) << "handles left locked";
        EXPECT_TRUE(host_->handles().Faults().empty()) << host_->handles().Faults().front();
        EXPECT_EQ(host_->utility().OpenUndoGroups(), 0) << "undo group left open";
        const auto unbalanced = host_->broker().Unbalanced();
        EXPECT_TRUE(unbalanced.empty()) << unbalanced.front();
        host_.reset();
        if (had_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(dir_);
    }

    virtual Module &module() { return SharedModule(); }

    // A fresh host with other options (the previous one must be clean too).
    void Reopen(const HostOptions &options)
    {
        host_->Close();
        EXPECT_EQ(host_->handles().LiveCount(), 0u);
        EXPECT_TRUE(host_->Leaks().empty());
        EXPECT_TRUE(host_->broker().Unbalanced().empty());
        host_.reset();
        options_ = options;
        host_ = std::make_unique<Host>(module(), options_);
    }

    // Global and parameter setup, as a host applying the effect does.
    void Apply()
    {
        ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    }

    std::vector<std::string> LogLines() const
    {
        std::ifstream in(dir_ + "/Merivane.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The message part of a log line (after the date and time).
    static std::string Message(const std::string &line) { return line.size() > 20 ? line.substr(20) : ""; }

    HostOptions options_;
    std::unique_ptr<Host> host_;
    std::string dir_;

private:
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

}  // namespace mvtest
