// Base64 (RFC 4648, with padding) for binary values stored in text: JSON
// documents, the OpenFX plug-in's mesh parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

std::string Base64Encode(const std::vector<std::uint8_t> &bytes);
// False for text that is not padded base64 of whole groups.
bool Base64Decode(const std::string &text, std::vector<std::uint8_t> &out);

}  // namespace mv
