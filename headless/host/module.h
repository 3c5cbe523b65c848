// A loaded effect module and its two entry points.
#pragma once

#include <memory>
#include <string>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

class Module {
public:
    // Loads the module at `path`. With `private_copy`, a copy under a unique
    // temporary name is loaded instead, so the instance starts with fresh
    // process-wide state (the AEGP id, caches) whatever was loaded before.
    static std::unique_ptr<Module> Load(const std::string &path, bool private_copy, std::string *error);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    PF_EffectMainFunc effect_main() const { return effect_main_; }
    PF_PluginDataEntryFunc2 plugin_data_entry() const { return plugin_data_entry_; }
    const std::string &path() const { return path_; }

private:
    Module() = default;
    void *library_ = nullptr;
    std::string path_;
    std::string copy_path_;
    PF_EffectMainFunc effect_main_ = nullptr;
    PF_PluginDataEntryFunc2 plugin_data_entry_ = nullptr;
};

// The module path the build hands to tests and tools: $MV_MODULE when set,
// else, for an installed program, the module installed beside it
// (../lib/merivane/), else the given default.
std::string ModulePath(const char *build_default);

}  // namespace headless
}  // namespace mv
