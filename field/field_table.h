// The flattened, read-only field a render reads: a tile index table and a
// node pool holding only the tiles one request can reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mv_frame.h"

namespace mv {

class FieldStore;

struct FieldTable {
    std::vector<std::int32_t> tab;  // tab_w * tab_h cells: pool slot or -1
    std::vector<float> pool;        // MV_TILE_FLOATS per slot
    std::int32_t tab_x0 = 0, tab_y0 = 0;
    std::int32_t tab_w = 0, tab_h = 0;
    float spacing = 1.0f;

    void Reset();
};

// Region in field coordinates (full-res layer pixels minus the offset).
// False only when the header is rejected; the table is then empty.
bool BuildFieldTable(const void *blob, std::size_t size, double x0, double y0, double x1, double y1,
                     FieldTable &table, std::string *error);

// Writes the table's geometry into a frame record: the tile coordinates of
// the first cell, the table's size (0 x 0 when it has no cells) and the node
// spacing with its reciprocal (1 when the table has none). Every frame that
// reads a table gets these fields from here.
void SetFrameTable(MV_Frame &frame, const FieldTable &table);

// U at field point (x, y) from the nodes of the table's tiles where its
// cells lie and of `store`'s tiles elsewhere, at the store's spacing; false
// (and U zero) where none of the 16 support nodes is stored. With a table
// copied from the store (FieldWindow::PlanTable and CopyTableRows) these
// are the store's own bits, also after the store has changed inside the
// table's cells.
bool EvaluateTableU(const FieldTable &table, const FieldStore &store, float x, float y, float &ux, float &uy);

}  // namespace mv
