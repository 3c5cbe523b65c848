// What the effect keeps per Composition or Layer panel between custom-UI
// events: the stroke in progress, a brush resize, the clone source and the
// mesh view's cached lines. Held through the slot of the host's context
// record; every event arrives on the host's UI thread, so nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "brush_settings.h"
#include "field_store.h"
#include "freeze_shape.h"
#include "merivane_sdk.h"
#include "mesh_lines.h"
#include "stroke_session.h"

namespace mv {

constexpr std::uint64_t kPaintStateTag = 0x4D564653u;  // 'MVFS'

// One stroke from mouse down to its end: the painting session and what the
// panel adds to it (the host's undo group, the offset the stroke's points
// are taken with, the clock of the previous sample).
struct ActiveStroke {
    ActiveStroke(FieldStore field, const BrushSettings &settings, std::unique_ptr<FreezeShape> freeze,
                 PaintMemory &memory, std::uint32_t stroke_number)
        : session(std::move(field), settings, std::move(freeze), memory, stroke_number)
    {
    }
    std::uint8_t undo_open = 0;
    float offset[2] = {0.0f, 0.0f};
    double last_sample_time = 0.0;
    StrokeSession session;
};

// A brush resize drag; all zero when idle.
struct BrushResize {
    std::uint8_t active = 0;
    std::uint8_t undo_open = 0;
    std::int32_t start_screen[2] = {0, 0};
    double anchor[2] = {0.0, 0.0};
    double start_size = 0.0;
    double size = 0.0;
    double written_size = 0.0;
    double written_time = 0.0;
};

// The clone source and the previous stroke's end are the painting memory
// every front end keeps; the rest is the panel's own.
struct PaintState : PaintMemory {
    std::uint64_t tag = kPaintStateTag;
    std::uint8_t over_view = 0;
    std::int32_t last_screen[2] = {0, 0};
    std::unique_ptr<ActiveStroke> stroke;
    BrushResize resize;
    MeshLines mesh_lines;
};

// The panel's state when its context slot holds one, else null.
PaintState *FindPaintState(PF_ContextH context);
// The panel's state, made (and put in the slot) when there is none.
PaintState &ObtainPaintState(PF_ContextH context);
// Empties the slot and destroys the state; its stroke is dropped without a
// further commit. Undo groups are the caller's to close first.
void ReleasePaintState(PF_ContextH context, PaintState *state);

// Stroke numbers of this process: 1, 2, ... (the brush derives its noise
// seed from them).
std::uint32_t NextStrokeNumber();

// "Distortion Mesh Offset" in full-resolution pixels.
void MeshOffset(const PF_InData *in_data, PF_ParamDef *params[], float &x, float &y);

}  // namespace mv
