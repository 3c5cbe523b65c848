/*
 * Loads a file's bytes whole; mesh files take the same path, then must pass a header check before
 * their bytes are returned.
 */
#include "input_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mesh_format.h"
#include "session_error.h"

namespace mv {
namespace headless {

std::vector<std::uint8_t> ReadFile(const std::string &path)
{
    std::error_code ec;
    // Tested before opening, since some platforms open a folder as a stream and fail only on
    // reading.
    if (std::filesystem::is_directory(path, ec))
        throw SessionError(path + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SessionError(path + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<std::uint8_t> bytes;
    // The iterators work on the stream's buffer directly, so a read error may arrive as an
    // exception though the stream's exception mask is unset.
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &e) {
        throw SessionError(path + ": cannot read: " + e.what());
    }
    if (in.bad())
        throw SessionError(path + ": cannot read");
    return bytes;
}

std::vector<std::uint8_t> ReadMeshFile(const std::string &path)
{
    std::vector<std::uint8_t> bytes = ReadFile(path);
    mv::MeshInfo info;
    std::string error;
    if (!mv::ReadMeshHeader(bytes.data(), bytes.size(), info, &error))
        throw SessionError(path + ": not a readable distortion mesh: " + error);
    return bytes;
}

}  // namespace headless
}  // namespace mv
