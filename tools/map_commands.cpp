/*
 * Runs the export and import commands, from the command line to the exit status. Each command
 * checks its options and refuses to write over its input before the conversion begins, then hands
 * the work to ExportMapFile or ImportMapFile with a callback that both shows progress and passes
 * on Ctrl-C. Problems travel as exceptions, and RunMapCommand alone turns them into a message and
 * a status. Results go to stdout, progress and errors to stderr.
 */
#include "map_commands.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli_args.h"
#include "require_not_input.h"
#include "interrupt.h"
#include "map_export.h"
#include "map_import.h"

namespace mvtool {

// The limits and defaults in this text are enforced separately in Export, so a change to one needs
// the other. As an example of the stmap formulas, the unmoved top left pixel of a 4 x 2 layer has
// red 0.5 / 4 = 0.125 and green 1 - 0.5 / 2 = 0.75.
const CommandSpec kExportCommand = {
    "export",
    "write a distortion mesh as an ST map or displacement map (OpenEXR)",
    "merivane export MESH.mvdm --size W,H -o MAP.exr [options]",
    "Evaluates a distortion mesh at every pixel centre of a W x H layer, exactly as\n"
    "the effect renders it, and writes the result as a 32-bit float OpenEXR map.",
    {
        {"options",
         {
             {"--size", "W,H", "the layer's size in full-resolution pixels"},
             {"-o", "MAP.exr", "the map to write"},
             {"--as", "stmap|displacement", "(default stmap)\n"
                                            "stmap: red = (x + 0.5 + dx) / W,\n"
                                            "  green = 1 - (y + 0.5 + dy) / H, blue 0,\n"
                                            "  alpha 1; the normalized source position,\n"
                                            "  origin at the bottom left\n"
                                            "displacement: channels dx, dy, the shift in\n"
                                            "  pixels, y down"},
             {"--offset", "X,Y", "Distortion Mesh Offset in layer pixels (default 0,0)"},
             {"--percentage", "P", "Distortion Percentage (default 100)"},
             {"--downsample", "N", "the layer at 1/N resolution, as a render at 1/N\n"
                                   "sees it (default 1); shifts are then in those\n"
                                   "pixels"},
         }},
    },
    "The map's metadata records the layer size, the values above and the convention.",
};

const CommandSpec kImportCommand = {
    "import",
    "build a distortion mesh from an ST map or displacement map",
    "merivane import MAP.exr -o MESH.mvdm [options]",
    "Builds a distortion mesh whose rendering reproduces a map: node values are\n"
    "fitted so that the field matches the map at every pixel centre (least squares).\n"
    "The map's pixels are the layer's pixels; the mesh has no offset and is meant\n"
    "for a Distortion Percentage of 100.",
    {
        {"options",
         {
             {"-o", "MESH.mvdm", "the mesh to write"},
             {"--as", "stmap|displacement", "how to read the map (default: its metadata, then\n"
                                            "channels dx and dy mean displacement, else stmap)"},
             {"--spacing", "S", "node spacing in pixels, 1 to 256 (default: what the\n"
                                "effect chooses for a layer of the map's size)"},
         }},
    },
    "Prints the fit's largest and mean distance from the map, in pixels.",
};

namespace {



// Thrown instead of UserError when a signal stopped the work, so that the exit status tells a
// cancelled run from a failed one.
struct Cancelled {};

// Splits at the first comma: "1920,1080" gives "1920" and "1080". Any further comma stays in the
// second part, and the halves are still unchecked text that the caller has to parse.
void Pair(const std::string &text, const std::string &what, std::string &a, std::string &b)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw UsageError(what + " must be two numbers separated by a comma, not '" + text + "'");
    a = text.substr(0, comma);
    b = text.substr(comma + 1);
}

MapKind KindOf(const std::string &text)
{
    MapKind kind;
    if (!MapKindFromName(text, kind))
        throw UsageError("--as must be stmap or displacement, not '" + text + "'");
    return kind;
}

// Percent done on the terminal, redrawn only when it changes.
class ProgressLine {
public:
    // With stderr redirected nothing is drawn, which keeps carriage returns out of logs; the
    // callback still polls for signals.
    explicit ProgressLine(const char *what) : what_(what), tty_(isatty(fileno(stderr)) != 0) {}
    ~ProgressLine() { Done(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // The returned function holds a pointer to this object, so the ProgressLine must outlive the
    // work it is passed to. Returning false asks that work to stop.
    Progress Callback()
    {
        return [this](double fraction) {
            if (Interrupted())
                return false;
            // Truncation limits redraws to one per whole percent: 0.426 and 0.429 both show 42.
            const int percent = static_cast<int>(fraction * 100.0);
            if (tty_ && percent != shown_) {
                shown_ = percent;
                std::fprintf(stderr, "\r%s: %d%%", what_, percent);
                std::fflush(stderr);
            }
            return true;
        };
    }
    // Blanks the line with 40 spaces and returns the cursor to its start. Since shown_ goes back
    // to -1, a second call does nothing. The destructor's call matters when a command throws: the
    // line is erased during unwinding, before RunMapCommand prints its message.
    void Done()
    {
        if (tty_ && shown_ >= 0)
            std::fprintf(stderr, "\r%*s\r", 40, "");
        shown_ = -1;
    }

private:
    const char *what_;
    bool tty_;
    int shown_ = -1;
};

// Only the all-lower and all-upper spellings pass; a mixed one such as ".Exr" is refused.
void RequireExr(const std::string &path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext != ".exr" && ext != ".EXR")
        throw UsageError("the map is written as OpenEXR: give -o a name ending in .exr, not '" + path + "'");
}

int Export(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("export takes one mesh file");
    if (!a.Has("--size"))
        throw UsageError("export needs --size W,H");
    if (!a.Has("-o"))
        throw UsageError("export needs -o MAP.exr");
    // Settings whose options are absent keep the defaults of ExportSettings.
    ExportSettings s;
    std::string first, second;
    Pair(a.Get("--size"), "--size", first, second);
    s.layer_width = ParseInt(first, "--size");
    s.layer_height = ParseInt(second, "--size");
    if (s.layer_width < 1 || s.layer_height < 1 || s.layer_width > kMaxMapSide || s.layer_height > kMaxMapSide)
        throw UsageError("--size must be 1 to " + std::to_string(kMaxMapSide) + " on each side");
    if (a.Has("--offset")) {
        Pair(a.Get("--offset"), "--offset", first, second);
        s.offset_x = ParseNumber(first, "--offset");
        s.offset_y = ParseNumber(second, "--offset");
        // What the effect's point parameter holds (16.16 fixed point).
        if (std::fabs(s.offset_x) >= 32768.0 || std::fabs(s.offset_y) >= 32768.0)
            throw UsageError("--offset must lie between -32768 and 32768 pixels");
    }
    if (a.Has("--percentage")) {
        s.percentage = ParseNumber(a.Get("--percentage"), "--percentage");
        if (s.percentage < 0.0 || s.percentage > 200.0)
            throw UsageError("--percentage must be 0 to 200, the range of Distortion Percentage");
    }
    if (a.Has("--downsample")) {
        s.downsample = ParseInt(a.Get("--downsample"), "--downsample");
        if (s.downsample < 1 || s.downsample > 64)
            throw UsageError("--downsample must be 1 to 64");
    }
    const MapKind kind = a.Has("--as") ? KindOf(a.Get("--as")) : MapKind::kStMap;
    const std::string mesh = a.positional[0], out = a.Get("-o");
    RequireExr(out);
    InputSet inputs;
    inputs.Add(mesh);
    RequireNotInput(inputs, out);

    // Declared before the progress line and kept to the end of the function, because Interrupted()
    // below refers to the current scope.
    InterruptScope interrupts;
    ProgressLine line("exporting");
    std::string error;
    if (!ExportMapFile(mesh, s, kind, out, line.Callback(), error)) {
        // A false result means either failure or cancellation, and the flag decides which. An
        // error that coincides with Ctrl-C is therefore reported as a cancellation.
        if (Interrupted())
            throw Cancelled();
        throw UserError(error);
    }
    // Erased first so that the result does not land on the progress text when both streams share a
    // terminal.
    line.Done();
    // The size is rounded up, so a partly covered last pixel counts: 1921 at 1/2 gives (1921 + 1)
    // / 2 = 961.
    const int n = s.downsample;
    std::printf("wrote %s (%d x %d %s)\n", out.c_str(), (s.layer_width + n - 1) / n, (s.layer_height + n - 1) / n,
                kind == MapKind::kStMap ? "ST map" : "displacement map");
    return 0;
}

int Import(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("import takes one map file");
    if (!a.Has("-o"))
        throw UsageError("import needs -o MESH.mvdm");
    ImportSettings s;
    if (a.Has("--as")) {
        // Marks the kind as the user's choice; without it the import works the kind out from the
        // map.
        s.how.kind_given = true;
        s.how.kind = KindOf(a.Get("--as"));
    }
    if (a.Has("--spacing")) {
        const double spacing = ParseNumber(a.Get("--spacing"), "--spacing");
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // The test is made on the double, before narrowing to float.
        if (!(spacing >= 1.0 && spacing <= 256.0))
            throw UsageError("--spacing must be 1 to 256");
        s.spacing = static_cast<float>(spacing);
    }
    const std::string map = a.positional[0], out = a.Get("-o");
    if (!std::filesystem::exists(map))
        throw UserError(map + ": no such file");
    InputSet inputs;
    inputs.Add(map);
    RequireNotInput(inputs, out);

    InterruptScope interrupts;
    ProgressLine line("importing");
    ImportReport report;
    std::string error;
    if (!ImportMapFile(map, s, out, line.Callback(), report, error)) {
        if (Interrupted())
            throw Cancelled();
        throw UserError(error);
    }
    line.Done();
    std::printf("wrote %s from the %d x %d %s: spacing %g, %zu tiles\n", out.c_str(), report.width, report.height,
                report.kind == MapKind::kStMap ? "ST map" : "displacement map",
                static_cast<double>(report.spacing), report.tiles);
    std::printf("fit: largest distance %.4g px, mean %.4g px\n", report.residual.largest, report.residual.mean);
    return 0;
}

}  // namespace

// Callers need this test first, since RunMapCommand treats every name other than "export" as
// import.
bool IsMapCommand(const std::string &command)
{
    return command == "export" || command == "import";
}

// Returns 0 on success, 2 for a usage error, 1 for a failed run or exhausted memory, and
// kInterruptedExit after a signal. Option parsing starts at argument 2, past the program and
// command names.
int RunMapCommand(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        const bool is_export = command == "export";
        Args a;
        // A false result without an exception means there is nothing left to run, and counts as
        // success.
        if (!ParseCommandLine(is_export ? kExportCommand : kImportCommand, argc, argv, 2, a))
            return 0;
        return is_export ? Export(a) : Import(a);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "merivane: %s\n(see 'merivane %s --help')\n", e.what(), command.c_str());
        return 2;
    } catch (const UserError &e) {
        std::fprintf(stderr, "merivane: %s\nnothing was written\n", e.what());
        return 1;
    } catch (const Cancelled &) {
        std::fprintf(stderr, "merivane: cancelled; nothing was written\n");
        return kInterruptedExit;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "merivane: out of memory; nothing was written\n");
        return 1;
    }
}

}  // namespace mvtool
