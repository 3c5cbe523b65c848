// merivane: renders images and scenes through the effect module, loaded by
// the headless host exactly as a compositing host would drive it, and plays
// stroke files on it. Each command lives in its own file; this one reads the
// command name, parses its options and maps failures to exit codes.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "about_command.h"
#include "cli_args.h"
#include "cli_help.h"
#include "controls_command.h"
#include "info_command.h"
#include "interrupt.h"
#include "map_commands.h"
#include "mv_version.h"
#include "paint_command.h"
#include "process_memory.h"
#include "session_error.h"
#include "render.h"
#include "render_command.h"
#include "sheet_command.h"

using namespace mvtool;

namespace {

// In the order `merivane --help` lists them.
const std::vector<const CommandSpec *> kCommands = {&kRenderCommand,   &kPaintCommand, &kInfoCommand,
                                                    &kControlsCommand, &kAboutCommand, &kSheetCommand,
                                                    &kExportCommand,   &kImportCommand};

// The commands main runs itself; export and import run with their own
// failure messages.
struct Command {
    const CommandSpec *spec;
    int (*run)(const Args &);
};
const Command kRunners[] = {{&kRenderCommand, RenderCommand}, {&kPaintCommand, Paint}, {&kInfoCommand, Info},
                            {&kControlsCommand, Controls},    {&kAboutCommand, About}, {&kSheetCommand, Sheet}};

const Command *Find(const std::string &name)
{
    for (const Command &c : kRunners)
        if (name == c.spec->name)
            return &c;
    return nullptr;
}

// A malformed command line: the message with a hint, exit 2.
int Usage(const std::exception &e, const std::string &command)
{
    std::fprintf(stderr, "merivane: %s\n(see 'merivane %s--help')\n", e.what(), command.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    mv::headless::KeepFreedMemory();
    const std::string command = argc > 1 ? argv[1] : "";
    const Command *run = Find(command);
    try {
        if (command.empty() || command == "--help" || command == "-h" || command == "help") {
            std::fputs(MainHelp(kCommands).c_str(), command.empty() ? stderr : stdout);
            return command.empty() ? 2 : 0;
        }
        if (command == "--version") {
            std::printf("merivane %s\n", MV_VERSION_STRING);
            return 0;
        }
        if (mvtool::IsMapCommand(command))
            return mvtool::RunMapCommand(argc, argv);
        if (!run)
            throw UsageError("unknown command '" + command + "'");
        Args a;
        return ParseCommandLine(*run->spec, argc, argv, 2, a) ? run->run(a) : 0;
    } catch (const UsageError &e) {
        return Usage(e, run ? command + " " : std::string());
    } catch (const mv::headless::ChoiceError &e) {
        // A value in a scene that is none of its choices, as on the command line.
        return Usage(e, run ? command + " " : std::string());
    } catch (const UserError &e) {
        std::fprintf(stderr, "merivane: %s\n", e.what());
        return 1;
    } catch (const CancelledError &e) {
        std::fprintf(stderr, "merivane: cancelled; %s\n", e.what());
        return kInterruptedExit;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "merivane: out of memory\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "merivane: %s\n", e.what());
        return 1;
    }
}
