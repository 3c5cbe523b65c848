// Plays the strokes of a stroke file on the brush engine with the rules a
// Composition or Layer panel applies between mouse down and mouse up: the
// brush settings from the parameter values, Alt reversing the tool, Alt with
// Clone picking the clone source, Shift drawing a line from the previous
// stroke's end, the mirror axes, the freeze shape from the mask's vertices,
// and the stored mesh written where the panel writes it (live commits spaced
// by the sample times, and at the end). Points are played as given, in layer
// pixels, without rounding to panel pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brush_settings.h"
#include "clone_source.h"
#include "freeze_shape.h"
#include "stroke_file.h"
#include "stroke_session.h"

namespace mvtool {

// The tool a stroke paints with: 0-based, as the brush numbers tools.
int StrokeTool(const Stroke &stroke);

// A stroke's panel rules that the file format alone cannot check; false with
// `error` naming the field at fault.
bool CheckStrokeRules(const Stroke &stroke, std::string &error);

// "Distortion Mesh Offset" as the effect reads it: the point parameter's
// 16.16 fixed-point value in single precision.
void MeshOffsetOf(const StrokeFile &file, float &x, float &y);

// The brush settings of a stroke from its parameter values on a layer of
// the file's size with the file's offset.
mv::BrushSettings StrokeSettings(const Stroke &stroke, const StrokeFile &file);

// The freeze area of a stroke in field points; `reason` says why a mask
// gives none (as the panel's log would).
std::unique_ptr<mv::FreezeShape> StrokeFreezeShape(const Stroke &stroke, const StrokeFile &file,
                                                   std::string &reason);

class StrokePlayer {
public:
    // `stored`: the "Distortion Mesh" value before the first stroke.
    StrokePlayer(const StrokeFile &file, std::vector<std::uint8_t> stored);

    // Plays one stroke from mouse down to mouse up. `note` receives what the
    // panel would have logged (a freeze mask it could not use), else empty.
    void Play(const Stroke &stroke, std::string &note);

    // The "Distortion Mesh" value now.
    const std::vector<std::uint8_t> &stored() const { return stored_; }
    // Mesh writes so far (live commits and final ones).
    std::size_t commits() const { return commits_; }
    const mv::CloneSource &clone() const { return memory_.clone; }

private:
    const StrokeFile &file_;
    std::vector<std::uint8_t> stored_;
    std::size_t commits_ = 0;
    float offset_x_ = 0.0f, offset_y_ = 0.0f;
    mv::PaintMemory memory_;
    std::uint32_t next_number_ = 1;
};

}  // namespace mvtool
