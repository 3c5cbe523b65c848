/*
 * Loads an effect library, finds its two entry points and unloads it again, on Windows or through
 * dlopen. Both platform branches define helpers with the same names and signatures, so Load and
 * the destructor are written once. The Module owns the library handle and any temporary copy from
 * the moment each is stored, and its destructor cleans up after a Load that fails halfway. Entry
 * points taken from a Module are valid only while it lives.
 */
#include "module.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <process.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform.h"

namespace mv {
namespace headless {
namespace {

#if defined(_WIN32)
constexpr const char *kModuleSuffix = ".aex";

int ProcessId() { return ::_getpid(); }

void *OpenLibrary(const std::string &path, std::string *error)
{
    HMODULE lib = ::LoadLibraryA(path.c_str());
    if (!lib && error)
        *error = "LoadLibrary failed with error " + std::to_string(::GetLastError());
    return reinterpret_cast<void *>(lib);
}

template <class Fn>
Fn Symbol(void *library, const char *name)
{
    // The step through a plain `void (*)()` avoids compiler warnings about casting between unlike
    // function types.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(static_cast<HMODULE>(library), name)));
}

void CloseLibrary(void *library) { ::FreeLibrary(static_cast<HMODULE>(library)); }
#else
constexpr const char *kModuleSuffix = ".so";

int ProcessId() { return static_cast<int>(::getpid()); }

void *OpenLibrary(const std::string &path, std::string *error)
{
    // RTLD_NOW makes missing symbols fail here instead of in the middle of an effect call.
    // RTLD_LOCAL keeps one module's symbols from serving libraries loaded later.
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && error) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char *why = ::dlerror();
        *error = why ? why : "dlopen failed";
    }
    return lib;
}

template <class Fn>
Fn Symbol(void *library, const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(library, name));
}

void CloseLibrary(void *library) { ::dlclose(library); }
#endif

// Replaces an existing target. An empty source counts as a failure, because streaming no
// characters sets the stream's fail bit.
bool CopyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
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
        // The process id separates processes and the counter separates loads within one: process
        // 4321 gets mv_module_4321_0, then mv_module_4321_1.
        static std::atomic<int> counter{0};
        load_path = platform::TempDirectory() + "mv_module_" + std::to_string(ProcessId()) + "_" +
                    std::to_string(counter++) + kModuleSuffix;
        if (!CopyFile(path, load_path)) {
            if (error)
                *error = "cannot copy " + path + " to " + load_path;
            // copy_path_ is not set yet, so the destructor would leave a partial copy behind.
            std::remove(load_path.c_str());
            return nullptr;
        }
        module->copy_path_ = load_path;
    }
    module->library_ = OpenLibrary(load_path, error);
    if (!module->library_)
        return nullptr;
    module->effect_main_ = Symbol<PF_EffectMainFunc>(module->library_, "EffectMain");
    module->plugin_data_entry_ = Symbol<PF_PluginDataEntryFunc2>(module->library_, "PluginDataEntryFunction2");
    // Returning null destroys the Module, which closes the library and removes the copy.
    if (!module->effect_main_ || !module->plugin_data_entry_) {
        if (error)
            *error = "the module lacks EffectMain or PluginDataEntryFunction2";
        return nullptr;
    }
    return module;
}

Module::~Module()
{
    // The library is closed before its file is removed, since Windows refuses to delete a loaded
    // one.
    if (library_)
        CloseLibrary(library_);
    if (!copy_path_.empty())
        std::remove(copy_path_.c_str());
}

std::string ModulePath(const char *build_default)
{
    const char *env = std::getenv("MV_MODULE");
    if (env && *env)
        return env;
#if defined(__linux__)
    // An installed program uses the module installed beside it:
    // <prefix>/bin/<program> and <prefix>/lib/merivane/Merivane.so.
    std::error_code ec;
    // For /opt/mv/bin/tool, going up two levels gives /opt/mv, then lib/merivane/Merivane.so below
    // it. Errors land in `ec` and lead to the default instead of throwing.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = exe.parent_path().parent_path() / "lib" / "merivane" / "Merivane.so";
        if (std::filesystem::is_regular_file(installed, ec))
            return installed.string();
    }
#endif
    return build_default ? build_default : "";
}

}  // namespace headless
}  // namespace mv
