// merivane: renders images and scenes through the effect module, loaded by
// the headless host exactly as a compositing host would drive it, and plays
// stroke files on it. Each command lives in its own file; this one reads the
// command name, parses its options and maps failures to exit codes.
#include <cstdio>
#include <new>
#include <string>

#include "about_command.h"
#include "cli_args.h"
#include "cli_help.h"
#include "controls_command.h"
#include "info_command.h"
#include "interrupt.h"
#include "map_commands.h"
#include "mv_version.h"
#include "paint_command.h"
#include "render.h"
#include "render_command.h"
#include "sheet_command.h"

using namespace mvtool;

int main(int argc, char **argv)
{
    mv::headless::KeepFreedMemory();
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command.empty() || command == "--help" || command == "-h" || command == "help") {
            std::fputs(kMainHelp, command.empty() ? stderr : stdout);
            return command.empty() ? 2 : 0;
        }
        if (command == "--version") {
            std::printf("merivane %s\n", MV_VERSION_STRING);
            return 0;
        }
        if (command == "render") {
            const Args a = ParseArgs(argc, argv, 2,
                                     {"--image", "--mesh", "-o", "--percentage", "--offset", "--edges",
                                      "--antialiasing", "--sampling", "--depth", "--downsample", "--crop", "--frames",
                                      "--ext", "--contact-sheet", "--gpu", "--max-megapixels"},
                                     {"--help", "-h", "--half"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kRenderHelp, stdout);
                return 0;
            }
            return RenderCommand(a);
        }
        if (command == "paint") {
            const Args a = ParseArgs(argc, argv, 2,
                                     {"--mesh", "-o", "--each", "--image", "--render", "--overlay", "--zoom",
                                      "--mesh-size", "--mesh-color"},
                                     {"--help", "-h", "--view-mesh"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kPaintHelp, stdout);
                return 0;
            }
            return Paint(a);
        }
        if (command == "controls") {
            const Args a = ParseArgs(argc, argv, 2, {"-o", "--mesh", "--tool", "--theme", "--scale"}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kControlsHelp, stdout);
                return 0;
            }
            return Controls(a);
        }
        if (command == "sheet") {
            const Args a = ParseArgs(argc, argv, 2, {"-o", "--cell-width"}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kSheetHelp, stdout);
                return 0;
            }
            return Sheet(a);
        }
        if (command == "about") {
            const Args a = ParseArgs(argc, argv, 2, {}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kAboutHelp, stdout);
                return 0;
            }
            return About(a);
        }
        if (mvtool::IsMapCommand(command))
            return mvtool::RunMapCommand(argc, argv);
        if (command == "info") {
            const Args a = ParseArgs(argc, argv, 2, {}, {"--help", "-h"});
            if (a.flags.count("--help") || a.flags.count("-h")) {
                std::fputs(kInfoHelp, stdout);
                return 0;
            }
            return Info(a);
        }
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError &e) {
        std::fprintf(stderr, "merivane: %s\n(see 'merivane %s--help')\n", e.what(),
                     command == "render" || command == "paint" || command == "info" || command == "controls" ||
                             command == "about" || command == "sheet"
                         ? (command + " ").c_str()
                         : "");
        return 2;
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
