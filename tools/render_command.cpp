#include "render_command.h"

#include "project_render.h"
#include "render_image.h"
#include "render_scene.h"

namespace mvtool {

int RenderCommand(const Args &a)
{
    if (a.Has("--image") || a.positional.empty())
        return RenderImage(a);
    return IsProjectFile(a.positional[0]) ? RenderProject(a) : RenderScene(a);
}

}  // namespace mvtool
