/*
 * Describes the render and info commands as constant data, with no logic of its own.
 * ParseCommandLine registers each option row with CLI11 and HelpFormatter prints the same row, so
 * one edit changes both what is accepted and what is documented. Initialisers are positional and
 * must follow the field order of CommandSpec and OptionSpec. An option's name is also its key in
 * Args, so renaming one here means renaming it wherever it is looked up. The vectors are built at
 * program start, so static initialisers in other source files must not rely on them.
 */
#include "cli_help.h"

namespace mvtool {

// A row whose middle entry is null is a flag; every other row takes a value. Ranges, defaults and
// lists such as off|normal|high are only help text: the parser stores any string, and an option
// not given is simply absent from Args, so the code reading Args applies defaults and limits.
// Groups only arrange the help, so --frames also parses beside --image. Newlines inside a help
// text are deliberate breaks for the option column. The extra spaces in the usage text come on top
// of the indent HelpFormatter adds.
const CommandSpec kRenderCommand = {
    "render",
    "render an image or a scene through the effect",
    "merivane render --image IN --mesh MESH.mvdm -o OUT [options]\n"
    "merivane render SCENE.json -o OUT_DIR [--frames A-B] [--skip-existing]\n"
    "                [options]\n"
    "merivane render PROJECT.json -o OUT_DIR [scene options]",
    "Renders through the effect module. Images are read and written with straight\n"
    "(unpremultiplied) colour: PNG (8/16 bit), TIFF, OpenEXR (half or float).\n"
    "A scene file (SCENE.json) names the layer's image or numbered sequence, the\n"
    "effect's values and the mesh keyframes; a sequence names its files with one\n"
    "placeholder: #### or %04d. A project (PROJECT.json, saved by merivane-studio)\n"
    "renders its composition's frames with every value and keyframe it holds.",
    {
        {"image options",
         {
             {"--image", "IN", "the layer's image"},
             {"--mesh", "MESH.mvdm", "the Distortion Mesh value"},
             {"-o", "OUT", "output image; the format follows the extension\n"
                           "(a scene: the folder of numbered images\n"
                           "frame_NNNN.<ext>)"},
             {"--percentage", "P", "Distortion Percentage, 0 to 200 (default 100)"},
             {"--offset", "X,Y", "Distortion Mesh Offset in layer pixels, each between\n"
                                 "-32768 and 32768 (default 0,0)"},
             {"--edges", "transparent|repeat", "(default transparent: the output may grow past\n"
                                                  "the layer)"},
             {"--antialiasing", "off|normal|high", "(default normal)"},
             {"--sampling", "bicubic|bilinear", "(default bicubic)"},
             {"--crop", "layer", "write exactly the layer's rectangle"},
             {"--half", nullptr, "OpenEXR channels as half floats"},
         }},
        {"scene options",
         {
             {"--frames", "A-B", "frame range (default: first to last keyframe)"},
             {"--ext", "png|tif|exr", "output format (default png; exr at 32 bits)"},
             {"--contact-sheet", "FILE", "also write a grid of frames"},
             {"--skip-existing", nullptr, "render only the frames whose file is not in OUT_DIR\n"
                                          "yet (a file appears under its name only once\n"
                                          "complete), so a stopped render resumes; frames are\n"
                                          "the same bytes whether rendered in one run or split\n"
                                          "with --frames"},
             {"--encoders", "N", "frames written at once on other threads while the\n"
                                 "next one renders (default: one per processor, 2 to\n"
                                 "8; 0 writes each frame before rendering the next)"},
         }},
        {"both",
         {
             {"--depth", "8|16|32", "bits per channel (default: the input's)"},
             {"--downsample", "N", "render at 1/N resolution (default 1); the layer is\n"
                                   "read a band of rows at a time and reduced as it\n"
                                   "is read, so it is never held whole"},
             {"--compression", "C", "lossless in every case; the defaults are fast, for\n"
                                    "previews:\n"
                                    "PNG: zlib level 0 (stored) to 9 (smallest); default\n"
                                    "  1, 4 times as fast as 6, for files a tenth to a\n"
                                    "  third larger\n"
                                    "OpenEXR: none|rle|zips|zip|piz; default piz, about\n"
                                    "  twice as fast as zip\n"
                                    "TIFF takes no --compression"},
             {"--max-megapixels", "M", "refuse layers of more than M million pixels at\n"
                                       "the render's resolution (default 100)"},
             {"--gpu", "opencl|cuda|none", "render on a GPU device the host creates (default\n"
                                           "none: the CPU); GPU frames are 32 bits per\n"
                                           "channel. cuda runs on the CUDA driver test double,\n"
                                           "for tests only"},
         }},
    },
    "A scene render shows its progress and the time left when stderr is a terminal.\n"
    "Ctrl-C stops a render: finished frames stay, unfinished files are removed.\n"
    "When the result reaches past the layer, its offset from the layer's top-left\n"
    "is printed and stored as the data window origin of TIFF and OpenEXR files.",
};

// With no option groups, any option other than -h or --help is a UsageError. The mesh path is a
// positional word, and the parser neither requires it nor limits how many are given, so that check
// belongs to the command. Empty notes make HelpFormatter leave out the closing paragraph.
const CommandSpec kInfoCommand = {
    "info",
    "describe a distortion mesh file",
    "merivane info MESH.mvdm",
    "Prints the effect's description of a stored distortion mesh and its header:\n"
    "node spacing, tile count, largest shift and tile bounds.",
    {},
    "",
};

}  // namespace mvtool
