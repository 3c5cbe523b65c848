// The "Distortion Mesh" parameter: its value is a host handle holding exactly
// one serialized mesh. Handle helpers for every Part that reads or writes it,
// the info text, and the arbitrary-data callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merivane_sdk.h"

namespace mv {

// Each opens its own "PF Handle Suite" scope and releases it before returning.
bool ReadHandleBytes(SPBasicSuite *basic, PF_Handle handle, std::vector<std::uint8_t> &out);
bool WriteHandleBytes(SPBasicSuite *basic, PF_Handle *slot, const void *data, std::size_t length);
PF_Handle NewHandleWithBytes(SPBasicSuite *basic, const void *data, std::size_t length);

// One line describing a stored mesh, for the Effect Controls row and printing.
std::string MeshInfoText(const std::vector<std::uint8_t> &bytes);

PF_Err ArbitraryCallback(PF_InData *in_data, PF_ArbParamsExtra *extra);

}  // namespace mv
