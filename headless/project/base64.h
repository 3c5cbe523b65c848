// Base64 (RFC 4648, with padding) for binary values stored in JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {
namespace headless {

std::string Base64Encode(const std::vector<std::uint8_t> &bytes);
// False for text that is not padded base64 of whole groups.
bool Base64Decode(const std::string &text, std::vector<std::uint8_t> &out);

}  // namespace headless
}  // namespace mv
