/*
 * Describes the sheet command and runs it: Sheet checks the options, the images and the output
 * path, then leaves the drawing to WriteContactSheet. The checks come first, so a refused command
 * has not touched the output.
 */
#include "sheet_command.h"

#include <cstdio>
#include <filesystem>

#include "cli_session.h"
#include "contact_sheet.h"
#include "require_not_input.h"

namespace mvtool {

const CommandSpec kSheetCommand = {
    "sheet",
    "lay pictures out side by side in one image",
    "merivane sheet -o OUT.png [--cell-width W] IMAGE...",
    "Lays the images out in a grid over dark grey, in the order given, each shrunk\n"
    "by a whole factor to at most W pixels wide (default 640).",
    {
        {"options",
         {
             {"-o", "OUT.png", "the sheet"},
             {"--cell-width", "W", "the widest a cell may be, 16 to 8192 (default 640)"},
         }},
    },
    "",
};

int Sheet(const Args &a)
{
    if (!a.Has("-o"))
        throw UsageError("sheet needs -o OUT.png");
    if (a.positional.empty())
        throw UsageError("sheet needs at least one image");
    // The range test below also sees the default, so a new default must lie within 16 to 8192.
    const int cell_width = a.Has("--cell-width") ? ParseInt(a.Get("--cell-width"), "--cell-width") : 640;
    if (cell_width < 16 || cell_width > 8192)
        throw UsageError("--cell-width must be between 16 and 8192");
    for (const std::string &image : a.positional)
        if (!std::filesystem::exists(image))
            throw UserError(image + ": no such file");
    RequireOutputImage(a.Get("-o"));
    InputSet inputs;
    for (const std::string &image : a.positional)
        inputs.Add(image);
    // Needs the filled set: "sheet -o a.png a.png b.png" is refused here, before a.png could be
    // replaced by the sheet made from it.
    RequireNotInput(inputs, a.Get("-o"));
    std::string error;
    if (!WriteContactSheet(a.positional, a.Get("-o"), static_cast<int>(a.positional.size()), cell_width, error))
        throw UserError(a.Get("-o") + ": " + error);
    std::printf("wrote %s\n", a.Get("-o").c_str());
    return 0;
}

}  // namespace mvtool
