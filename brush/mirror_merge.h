// How the writes of a sub-step's mirror copies reach the field: copies that
// change one node add their changes, and copies of an advecting tool that
// reach one node advect it once, through the sum of their offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brush_settings.h"
#include "field_store.h"

namespace mv {

// Node writes of every copy: copy k's are in lists [first[k], first[k + 1]),
// each copy's in row order and left to right within a row.
struct CopyWrites {
    const std::vector<std::vector<NodeWrite>> *lists = nullptr;
    const std::size_t *first = nullptr;
    std::size_t copies = 0;
};

// One write per node reached: a node reached by one copy keeps that copy's
// result; where several meet, the node is advected through their summed
// offsets, sampling `field` (the field as the sub-step began). Adding their
// separate results instead, U(p + o1) + U(p + o2) - U(p), does not
// interpolate the field: where three or four copies overlap it amplifies
// the finest detail on every dab until the field explodes.
void CombineCopyWrites(const CopyWrites &writes, const FieldWindow &field, float spacing,
                       std::vector<NodeWrite> &merged);
// CombineCopyWrites for the writes of rows [j_begin, j_end) alone, so that
// threads can combine row ranges at once.
void CombineCopyWriteRows(const CopyWrites &writes, const FieldWindow &field, float spacing, std::int64_t j_begin,
                          std::int64_t j_end, std::vector<NodeWrite> &merged);

// Writes each node's new value to `store`. A node another copy already
// changed in this sub-step gets this copy's change added to it.
void StoreNodeWrites(FieldStore &store, const std::vector<NodeWrite> &writes);

// StoreNodeWrites for the writes whose tile `store` already holds; the
// others stay in `writes`, in order, for StoreNodeWrites to store later. It
// looks tiles up and never adds one, so threads may run it at once on lists
// that change no node in common.
void StoreWritesToHeldTiles(FieldStore &store, std::vector<NodeWrite> &writes);

// StoreNodeWrites for every copy's writes of rows [j_begin, j_end), copy by
// copy, into the tiles `store` holds; the writes that need a new tile go to
// `left`, in order, for StoreNodeWrites to store later. Like
// StoreWritesToHeldTiles, threads may run it at once for row ranges in
// common to none of them.
void StoreCopyWriteRows(FieldStore &store, const CopyWrites &writes, std::int64_t j_begin, std::int64_t j_end,
                        std::vector<NodeWrite> &left);

}  // namespace mv
