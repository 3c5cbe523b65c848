// Files a session reads whole: their bytes, and stored distortion meshes.
// Failures throw SessionError naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {
namespace headless {

std::vector<std::uint8_t> ReadFile(const std::string &path);
// A file whose bytes are a stored distortion mesh (the header is checked).
std::vector<std::uint8_t> ReadMeshFile(const std::string &path);

}  // namespace headless
}  // namespace mv
