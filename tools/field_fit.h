// Node values for a field whose Catmull-Rom evaluation reproduces a shift
// map: the least-squares fit at the pixel centres.
#pragma once

#include <cstdint>
#include <string>

#include "field_store.h"
#include "map_file.h"

namespace mvtool {

// Most nodes a fit solves for (the solve keeps two doubles per node).
constexpr std::int64_t kMaxFitNodes = std::int64_t(1) << 24;

// Tiles whose nodes all shift by at most this many pixels are left out. An
// ST map of an unmoved region is not exactly zero: its single-precision
// positions carry rounding of about the layer's size times 2^-24 pixels,
// which the nodes just outside the layer's edge pick up several times over.
constexpr float kFitPruneThreshold = 1e-3f;

// Replaces `field` by the field of the given spacing whose evaluation at every
// pixel centre of the map (pixel (x, y) at field point (x + 0.5, y + 0.5),
// no offset, full strength) is closest to the map's shift in the
// least-squares sense. Node values start from the map sampled at the nodes:
// a node the map hardly constrains (one whose support only grazes the
// layer's edge) stays close to that sample. Tiles whose shifts are all
// (nearly) zero are left out.
bool FitField(const ShiftMap &map, float spacing, mv::FieldStore &field, const Progress &progress,
              std::string &error);

struct FitResidual {
    double largest = 0.0;  // pixels
    double mean = 0.0;
};

// Distance between the field's evaluation and the map's shift at every pixel
// centre, as the fit measures it.
bool MeasureFit(const mv::FieldStore &field, const ShiftMap &map, FitResidual &residual, const Progress &progress);

}  // namespace mvtool
