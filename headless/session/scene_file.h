// The scene file (`merivane render SCENE.json`, the studio's Open Scene): the
// layer (one image or a numbered sequence), the effect's values and the mesh
// keyframes.
#pragma once

#include <string>
#include <vector>

#include "effect_values.h"
#include "merivane_sdk.h"

namespace mv {
namespace headless {

// Frame and sequence numbers stay below this, so that a sequence number
// (first + frame) still fits the host's time.
constexpr double kMaxFrameNumber = 1e9;

// A numbered file name: the text around its one placeholder, which is a run
// of '#' or printf's %d / %0Nd, standing for the number padded with zeros to
// the placeholder's width.
struct SequencePattern {
    std::string before, after;
    int width = 1;

    std::string Name(int number) const
    {
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        return before + digits + after;
    }
};

// Empty when `text` has exactly one placeholder, else what is wrong with it.
std::string ParseSequencePattern(const std::string &text, SequencePattern &out);

struct SceneFile {
    std::string layer;         // one image (no sequence)
    bool sequence = false;
    SequencePattern pattern;   // a sequence's file names, resolved beside the scene
    int first = 0;             // sequence number of frame 0
    int fps = 30;
    EffectValues values;
    struct Key {
        double seconds;
        A_long frame;
        std::string mesh;
    };
    std::vector<Key> keys;
};

// The file of frame `frame` of a sequence scene.
std::string SequencePath(const SceneFile &s, int frame);

// Reads and checks a scene; paths in it are resolved beside the scene file.
// Throws SessionError naming the file and the field at fault (ChoiceError
// for a value that is none of its choices).
SceneFile ReadScene(const std::string &path);

}  // namespace headless
}  // namespace mv
