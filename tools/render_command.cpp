/*
 * Chooses the image or the scene renderer from the arguments alone.
 */
#include "render_command.h"

#include "render_image.h"
#include "render_scene.h"

namespace mvtool {

int RenderCommand(const Args &a)
{
    return a.Has("--image") || a.positional.empty() ? RenderImage(a) : RenderScene(a);
}

}  // namespace mvtool
