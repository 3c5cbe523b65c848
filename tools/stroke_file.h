// Stroke files: brush strokes written down for `merivane paint`, with the
// effect's own parameter names and choices, layer points and sample times.
// The whole file is read and checked before anything is painted.
//
//   {"format": "merivane-strokes", "version": 1, "layer": [W, H],
//    "offset": [X, Y], "strokes": [{"Tool": "Warp", ..., "samples": [[x, y, dt], ...]}, ...]}
//
// The README describes every key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "freeze_shape.h"
#include "merivane_sdk.h"

namespace mvtool {

constexpr int kStrokeFileVersion = 1;

// One effect parameter a stroke may set, as the effect registered it.
struct StrokeParam {
    A_long index = 0;
    std::string name;
    PF_ParamType type = PF_Param_POPUP;  // popup, float slider or checkbox
    std::vector<std::string> choices;       // a popup's choice names, in order
    double valid_min = 0.0, valid_max = 0.0;
    double dflt = 0.0;                      // popups: 1-based choice; checkboxes: 0 or 1
};

struct StrokeSample {
    double x = 0.0, y = 0.0;  // layer pixels
    double dt = 0.0;          // seconds since the previous sample
};

// A Freeze Area Mask as the host would hand it over.
struct StrokeFreeze {
    std::vector<mv::MaskVertex> vertices;
    bool closed = true;
    double feather[2] = {0.0, 0.0};
    double expansion = 0.0;
    double opacity = 100.0;  // percent
    bool inverted = false;
};

struct Stroke {
    // Every parameter of the catalog: the file's value or the default, in
    // the control's units (popups as 1-based choices, checkboxes 0 or 1).
    std::map<A_long, double> values;
    bool alt = false;
    bool shift = false;
    bool has_clone_source = false;
    double clone_source[2] = {0.0, 0.0};  // layer pixels
    bool has_stroke_number = false;
    std::uint32_t stroke_number = 0;
    bool has_freeze = false;
    StrokeFreeze freeze;
    std::vector<StrokeSample> samples;  // first: mouse down; last: mouse up

    double Value(A_long index) const;
};

struct StrokeFile {
    int version = kStrokeFileVersion;
    int layer_width = 0, layer_height = 0;
    double offset[2] = {0.0, 0.0};  // Distortion Mesh Offset, layer pixels
    std::vector<Stroke> strokes;
};

// Reads `text` against the parameters a stroke may set. On failure `error`
// names the stroke (1-based, "stroke 3: ") and the field at fault.
bool ParseStrokeFile(const std::string &text, const std::vector<StrokeParam> &params, StrokeFile &out,
                     std::string &error);

}  // namespace mvtool
