/*
 * Tells a project file from a scene file and turns a project's composition into a SceneFile, so
 * that the scene renderer can take both. The project's text and frame range travel beside it in
 * SceneProject, since the scene itself gets no keyframes or effect values here.
 */
#include "project_render.h"

#include <filesystem>
#include <vector>

#include "cli_args.h"
#include "cli_session.h"
#include "project_composition.h"

namespace mvtool {

bool IsProjectFile(const std::string &path)
{
    // With an error code the test does not throw; a missing path or a folder simply counts as no
    // project.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return mv::headless::IsProjectText(std::string(bytes.begin(), bytes.end()));
}

SceneFile ReadProjectScene(const std::string &path, SceneProject &project)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    project.text.assign(bytes.begin(), bytes.end());
    mv::headless::ProjectComposition comp;
    std::string why;
    if (!mv::headless::ReadComposition(project.text, path, comp, &why))
        throw UserError(why);
    SceneFile scene;
    scene.fps = static_cast<int>(comp.fps);
    if (comp.sequence) {
        scene.sequence = true;
        scene.first = comp.first;
        // An empty answer means the pattern was understood; otherwise it is the tail of the error
        // message.
        why = ParseSequencePattern(comp.layer, scene.pattern);
        if (!why.empty())
            throw UserError(path + ": the layer's sequence " + why);
    } else {
        scene.layer = comp.layer;
    }
    project.first = comp.start;
    project.last = comp.end;
    return scene;
}

}  // namespace mvtool
