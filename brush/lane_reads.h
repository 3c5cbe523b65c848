// The field reads of many nodes at once: U at a batch of field points from a
// copy of a dab's window of tiles, in the lanes of the kernel's field
// evaluation (field_lanes.h). A point whose 4 x 4 support reaches past the
// copied tiles is read through the window instead, so every point gets
// exactly the bits the window's own EvaluateU gives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "field_lanes.h"
#include "field_store.h"
#include "field_table.h"
#include "mv_frame.h"

namespace mv {

class LaneReads {
public:
    // The form of the field evaluation the CPU kernel choice runs now.
    LaneReads();

    // Copies the tiles `window` holds; false (and no lane reads) when it
    // holds no cells or more than max_tiles stored tiles. Storage is kept
    // between calls.
    bool Prepare(const FieldWindow &window, std::size_t max_tiles);
    // Forgets the copy: Ready() is false until the next Prepare.
    void Clear() { frame_.tab_w = frame_.tab_h = 0; }
    bool Ready() const { return frame_.tab_w > 0; }

    // window.EvaluateU(x[k], y[k], ux[k], uy[k]) for k < count, where
    // `window` is the one last prepared from (and its store unchanged).
    // Safe to call from several threads at once.
    void Read(const FieldWindow &window, int count, const float *x, const float *y, float *ux, float *uy) const;

private:
    FieldUFn evaluate_;
    FieldTable table_;
    MV_Frame frame_{};
    // Grid points g (field point / spacing) whose support lies wholly in
    // the copied tiles: lo <= g < hi on each axis.
    double lo_x_ = 0.0, hi_x_ = 0.0, lo_y_ = 0.0, hi_y_ = 0.0;
};

}  // namespace mv
