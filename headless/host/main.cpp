// Command-line skeleton over the headless host: loads the effect module and
// drives it like the compositing host does.
//
//   merivane_headless [--module PATH] info
//   merivane_headless [--module PATH] new OUT.json
//   merivane_headless [--module PATH] resave IN.json OUT.json
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

#ifndef MV_MODULE_PATH
// Used when the build defines no path; ModulePath may still choose another module.
#define MV_MODULE_PATH "Merivane.so"
#endif

namespace {

// Exit status 2 marks a wrong command line, while failures to load, set up or save give 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: merivane_headless [--module PATH] info\n"
                 "       merivane_headless [--module PATH] new OUT.json\n"
                 "       merivane_headless [--module PATH] resave IN.json OUT.json\n");
    return 2;
}

// The table is indexed by the numeric type, so its order must follow the enum: 5 gives "color".
// Values outside the range give "?" and never reach the array.
const char *TypeText(PF_ParamType type)
{
    static const char *const kNames[] = {"layer",    "slider",       "fixed slider", "angle",     "checkbox",
                                         "color",    "point",        "popup",        "custom",    "no data",
                                         "float",    "arbitrary",    "path",         "group",     "group end",
                                         "button"};
    return type >= 0 && type <= PF_Param_BUTTON ? kNames[type] : "?";
}

// Needs GlobalSetup and ParamsSetup to have run, since the version, flags and parameter list come
// from them. Only the registration is fetched here.
int Info(mv::headless::Host &host)
{
    mv::headless::Registration reg;
    if (host.Register(reg) != PF_Err_NONE)
        return 1;
    std::printf("%s (%s), category %s, entry %s, API %d.%d, %s\n", reg.name.c_str(), reg.match_name.c_str(),
                reg.category.c_str(), reg.entry_point.c_str(), static_cast<int>(reg.api_major),
                static_cast<int>(reg.api_minor), reg.support_url.c_str());
    std::printf("version 0x%X, flags 0x%X, flags2 0x%X\n", static_cast<unsigned>(host.out_data().my_version),
                static_cast<unsigned>(host.out_data().out_flags), static_cast<unsigned>(host.out_data().out_flags2));
    for (std::size_t i = 0; i < host.ParamCount(); ++i) {
        const PF_ParamDef &d = host.params()[i].def;
        std::printf("%2zu id %3d %-10s %s\n", i, static_cast<int>(d.uu.id), TypeText(d.param_type), d.name);
    }
    return 0;
}

}  // namespace

// The module is loaded and set up before the command word is examined, so even an unknown command
// needs a working module before it gets the usage text.
int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string module_path = mv::headless::ModulePath(MV_MODULE_PATH);
    // Accepted only as the first argument. Both words are removed, so args[0] is the command in
    // either case: `--module X info` leaves just `info`.
    if (args.size() >= 2 && args[0] == "--module") {
        module_path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return Usage();
    std::string error;
    auto module = mv::headless::Module::Load(module_path, false, &error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", module_path.c_str(), error.c_str());
        return 1;
    }
    // The host is declared after the module and so is destroyed first, while the effect's code is
    // still loaded.
    mv::headless::Host host(*module);
    PF_Err err = host.GlobalSetup();
    if (err == PF_Err_NONE)
        err = host.ParamsSetup();
    if (err != PF_Err_NONE) {
        std::fprintf(stderr, "the effect failed to set up (error %d)\n", static_cast<int>(err));
        return 1;
    }
    int status = 0;
    if (args[0] == "info" && args.size() == 1) {
        status = Info(host);
    } else if (args[0] == "new" && args.size() == 2) {
        // Nothing has changed the parameters since ParamsSetup, so the project holds the effect's
        // starting values.
        if (!host.SaveProject(args[1], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
    } else if (args[0] == "resave" && args.size() == 3) {
        // A failed load skips the save, so OUT.json is not touched.
        if (!host.LoadProject(args[1], &error) || !host.SaveProject(args[2], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
    } else {
        status = Usage();
    }
    // Comes after every command, including a failed one, and before the module is unloaded.
    host.Close();
    return status;
}
