// Scene files, the command line's description of an animation: a layer
// image or numbered sequence, the frame rate, effect values and Distortion
// Mesh keyframes stored as .mvdm files, all named relative to the scene.
//
// {"layer": "astronaut.png", "fps": 24,
//  "effect": {"percentage": 100, "offset": [0, 0], "edges": "transparent",
//             "antialiasing": "normal", "sampling": "bicubic"},
//  "mesh_keyframes": [{"time": 0.0, "mesh": "still.mvdm"}, ...]}
//
// A sequence layer is {"sequence": "frames/f_####.png", "first": 1}.
#pragma once

#include <string>
#include <vector>

#include "cli_session.h"

namespace mvtool {

// A numbered file name: the text around its one placeholder, which is a run
// of '#' or printf's %d / %0Nd, standing for the number padded with zeros to
// the placeholder's width.
struct SequencePattern {
    std::string before, after;
    int width = 1;

    std::string Name(int number) const;
};

// Empty when `text` has exactly one placeholder, else what is wrong with it.
std::string ParseSequencePattern(const std::string &text, SequencePattern &out);

struct Scene {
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
    std::vector<Key> keys;     // in time order
};

// `path` as written in a file at `scene_path`: relative paths are beside it.
std::string ResolveBeside(const std::string &scene_path, const std::string &path);
std::string SequencePath(const Scene &s, int frame);
// Reads and checks a scene; UserError names the file and what is wrong.
Scene ReadScene(const std::string &path);

}  // namespace mvtool
