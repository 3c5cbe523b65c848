/*
 * Turns mesh bytes into prefixed base64 text and back. The way back checks the prefix, decodes the
 * rest and then reads the mesh header; a failure at any step leaves the output bytes empty.
 */
#include "mesh_text.h"

#include <cstring>

#include "base64.h"
#include "mesh_format.h"

namespace mv {

const char kMeshTextPrefix[] = "mvdm1:";

std::string MeshToText(const std::vector<std::uint8_t> &bytes) { return kMeshTextPrefix + Base64Encode(bytes); }

bool MeshFromText(const std::string &text, std::vector<std::uint8_t> &bytes, std::string *error)
{
    bytes.clear();
    if (text.empty()) {
        bytes = EmptyMesh();
        return true;
    }
    const std::size_t prefix = std::strlen(kMeshTextPrefix);
    if (text.compare(0, prefix, kMeshTextPrefix) != 0) {
        if (error)
            *error = "the value does not start with \"mvdm1:\"";
        return false;
    }
    if (!Base64Decode(text.substr(prefix), bytes)) {
        bytes.clear();
        if (error)
            *error = "the value after \"mvdm1:\" is not base64";
        return false;
    }
    // Valid base64 may still not be a mesh. The header is parsed only as a check, and `info` is
    // dropped.
    MeshInfo info;
    std::string why;
    if (!ReadMeshHeader(bytes.data(), bytes.size(), info, &why)) {
        bytes.clear();
        if (error)
            *error = why;
        return false;
    }
    return true;
}

}  // namespace mv
