// Frames, painted fields, images and CPU references for the GPU tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field_table.h"
#include "mv_frame.h"

namespace mvgputest {

// Output and input rectangles as given, downsample 1, no field, bilinear,
// no antialiasing, transparent edges, GPU layout (alpha last, pitches equal
// to the widths).
MV_Frame GpuFrame(int out_x0, int out_y0, int out_w, int out_h, int src_x0, int src_y0, int src_w, int src_h);

// Paints a twirl and a bulge centred on (cx, cy) in full-res layer pixels,
// radius r, into a field of the given spacing, stores it as mesh bytes and
// flattens the part the frame's output can reach; sets the frame's table
// geometry. An empty store gives the empty table.
mv::FieldTable PaintedTable(MV_Frame &frame, float spacing, float cx, float cy, float r, float strength);

// w x h straight B, G, R, A float pixels with varied colour and alpha (some
// fully transparent, some opaque), rows `pitch_pixels` apart.
std::vector<float> NoiseImage(int w, int h, int pitch_pixels, std::uint32_t seed);
// Every channel v of an image becomes 3 v - 0.5: alpha from -0.5 to 2.5 and
// colour up to 2.5, as graded or additively comped float layers hold.
void StretchChannels(std::vector<float> &image);

// The CPU renderer's result for a GPU-layout frame and B, G, R, A input,
// returned in B, G, R, A with rows out_w apart.
std::vector<float> CpuReference(const MV_Frame &gpu_frame, const mv::FieldTable &table,
                                const std::vector<float> &src_bgra, int src_w, int src_h, int src_pitch_pixels);

}  // namespace mvgputest
