// The field reads of many nodes at once: U at a batch of field points from a
// copy of a dab's window of tiles, in the lanes of the kernel's field
// evaluation (field_lanes.h). A point whose 4 x 4 support reaches past the
// copied tiles takes the nodes beyond them from the store, so every point
// gets exactly the bits the store gave it when the copy was made, even while
// the dab writes its nodes back into the store's copied tiles.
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
    // Makes room for a copy of up to `tiles` tiles, so that the copies of
    // the dabs to come allocate nothing.
    void Reserve(std::size_t tiles);
    // Prepare in two steps: Plan, then CopyRows for every tile row of the
    // copy (threads may copy rows at once, none of them twice) before any
    // Read. Rows() is the number of tile rows, TopRow() the tile row of the
    // first.
    bool Plan(const FieldWindow &window, std::size_t max_tiles);
    void CopyRows(const FieldWindow &window, std::int32_t r0, std::int32_t r1);
    std::int32_t Rows() const { return frame_.tab_h; }
    // Whether the copy covers tile columns ti0..ti1 and rows tj0..tj1.
    bool Covers(std::int32_t ti0, std::int32_t tj0, std::int32_t ti1, std::int32_t tj1) const
    {
        return Ready() && ti0 >= frame_.tab_x0 && tj0 >= frame_.tab_y0 &&
               static_cast<std::int64_t>(ti1) < static_cast<std::int64_t>(frame_.tab_x0) + frame_.tab_w &&
               static_cast<std::int64_t>(tj1) < static_cast<std::int64_t>(frame_.tab_y0) + frame_.tab_h;
    }
    // Writes the copied tiles back into `store`, which must still hold them.
    void PutBack(FieldStore &store) const;
    std::int32_t TopRow() const { return frame_.tab_y0; }
    // Forgets the copy: Ready() is false until the next Prepare.
    void Clear() { frame_.tab_w = frame_.tab_h = 0; }
    bool Ready() const { return frame_.tab_w > 0; }

    // U at (x[k], y[k]), k < count, as the window's store held it when the
    // copy was made (0 where nothing is stored), given that `store` has
    // changed only inside the copied tiles since: EvaluateU's bits. Without
    // a copy every point is read from `store`. Safe to call from several
    // threads at once.
    void Read(const FieldStore &store, int count, const float *x, const float *y, float *ux, float *uy) const;

private:
    FieldUFn evaluate_;
    FieldTable table_;
    MV_Frame frame_{};
    // Grid points g (field point / spacing) whose support lies wholly in
    // the copied tiles: lo <= g < hi on each axis.
    double lo_x_ = 0.0, hi_x_ = 0.0, lo_y_ = 0.0, hi_y_ = 0.0;
};

}  // namespace mv
