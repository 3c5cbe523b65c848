#include "cli_help.h"

namespace mvtool {

const char kMainHelp[] =
    "usage: merivane <command> [options]\n"
    "\n"
    "commands:\n"
    "  render   render an image or a scene through the effect\n"
    "  paint    play a stroke file on a distortion mesh\n"
    "  info     describe a distortion mesh file\n"
    "  controls draw the Effect Controls panel's custom rows\n"
    "  about    print the effect's about text\n"
    "  sheet    lay pictures out side by side in one image\n"
    "  export   write a distortion mesh as an ST map or displacement map (OpenEXR)\n"
    "  import   build a distortion mesh from an ST map or displacement map\n"
    "\n"
    "'merivane <command> --help' describes each command;\n"
    "'merivane --version' prints the version.\n";

const char kRenderHelp[] =
    "usage: merivane render --image IN --mesh MESH.mvdm -o OUT [options]\n"
    "       merivane render SCENE.json -o OUT_DIR [--frames A-B] [--depth D] [--downsample N]\n"
    "\n"
    "Renders through the effect module. Images are read and written with straight\n"
    "(unpremultiplied) colour: PNG (8/16 bit), TIFF, OpenEXR (half or float).\n"
    "\n"
    "image options:\n"
    "  --image IN               the layer's image\n"
    "  --mesh MESH.mvdm         the Distortion Mesh value\n"
    "  -o OUT                   output image; the format follows the extension\n"
    "  --percentage P           Distortion Percentage, 0 to 200 (default 100)\n"
    "  --offset X,Y             Distortion Mesh Offset in layer pixels, each between\n"
    "                           -32768 and 32768 (default 0,0)\n"
    "  --edges transparent|repeat          (default transparent: the output may grow past the layer)\n"
    "  --antialiasing off|normal|high      (default normal)\n"
    "  --sampling bicubic|bilinear         (default bicubic)\n"
    "  --crop layer             write exactly the layer's rectangle\n"
    "  --half                   OpenEXR channels as half floats\n"
    "\n"
    "scene options:\n"
    "  SCENE.json               layer image or numbered sequence, effect values, mesh keyframes\n"
    "                           (a sequence names its files with one placeholder: #### or %04d)\n"
    "  -o OUT_DIR               numbered images frame_NNNN.<ext> go here\n"
    "  --frames A-B             frame range (default: first to last keyframe)\n"
    "  --ext png|tif|exr        output format (default png; exr at 32 bits)\n"
    "  --contact-sheet FILE     also write a grid of frames\n"
    "\n"
    "both:\n"
    "  --depth 8|16|32          bits per channel (default: the input's)\n"
    "  --downsample N           render at 1/N resolution (default 1)\n"
    "  --max-megapixels M       refuse layer images of more than M million pixels\n"
    "                           (default 100)\n"
    "  --gpu opencl|cuda|none   render on a GPU device the host creates (default none:\n"
    "                           the CPU); GPU frames are 32 bits per channel. cuda runs\n"
    "                           on the CUDA driver test double, for tests only\n"
    "\n"
    "Ctrl-C stops a render: finished frames stay, the unfinished file is removed.\n"
    "When the result reaches past the layer, its offset from the layer's top-left\n"
    "is printed and stored as the data window origin of TIFF and OpenEXR files.\n";

const char kInfoHelp[] =
    "usage: merivane info MESH.mvdm\n"
    "\n"
    "Prints the effect's description of a stored distortion mesh and its header:\n"
    "node spacing, tile count, largest shift and tile bounds.\n";

}  // namespace mvtool
