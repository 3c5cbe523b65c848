/*
 * Loads an effect library with dlopen, finds its two entry points and closes it again on
 * destruction. Load stores each resource in the Module as soon as it has it, so returning null at
 * a later step lets the destructor release what was gathered. The entry points must not be called
 * once the Module is gone.
 */
#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform.h"

namespace mv {
namespace headless {
namespace {

bool CopyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    // An empty source sets the fail bit and so counts as a failed copy.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string &path, bool private_copy, std::string *error)
{
    std::unique_ptr<Module> module(new Module());
    module->path_ = path;
    std::string load_path = path;
    if (private_copy) {
        // Shared by every load in the process, so each private copy gets its own file name.
        static std::atomic<int> counter{0};
        load_path = platform::TempDirectory() + "mv_module_" + std::to_string(::getpid()) + "_" +
                    std::to_string(counter++) + ".so";
        if (!CopyFile(path, load_path)) {
            if (error)
                *error = "cannot copy " + path + " to " + load_path;
            // Removed by hand, because the destructor knows only the path stored in copy_path_.
            std::remove(load_path.c_str());
            return nullptr;
        }
        module->copy_path_ = load_path;
    }
    // Unresolved symbols fail at this call, and the module's own symbols stay hidden from
    // libraries loaded later.
    module->library_ = ::dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->library_) {
        if (error) {
            const char *why = ::dlerror();
            *error = why ? why : "dlopen failed";
        }
        return nullptr;
    }
    module->effect_main_ = reinterpret_cast<PF_EffectMainFunc>(::dlsym(module->library_, "EffectMain"));
    module->plugin_data_entry_ =
        reinterpret_cast<PF_PluginDataEntryFunc2>(::dlsym(module->library_, "PluginDataEntryFunction2"));
    if (!module->effect_main_ || !module->plugin_data_entry_) {
        if (error)
            *error = "the module lacks EffectMain or PluginDataEntryFunction2";
        return nullptr;
    }
    return module;
}

Module::~Module()
{
    if (library_)
        ::dlclose(library_);
    if (!copy_path_.empty())
        std::remove(copy_path_.c_str());
}

std::string ModulePath(const char *build_default)
{
    const char *env = std::getenv("MV_MODULE");
    // An empty variable counts as unset.
    if (env && *env)
        return env;
    return build_default ? build_default : "";
}

}  // namespace headless
}  // namespace mv
