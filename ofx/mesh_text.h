// The text form of a stored Distortion Mesh, as the OpenFX plug-in keeps it
// in its custom parameter: "mvdm1:" and the MVDM bytes in base64. The
// prefix names the form, so a later form can be told apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

extern const char kMeshTextPrefix[];  // "mvdm1:"

std::string MeshToText(const std::vector<std::uint8_t> &bytes);

// The bytes of `text`; false with `error` set when the text is not this form
// or its bytes are not a readable mesh. An empty text is the empty mesh.
bool MeshFromText(const std::string &text, std::vector<std::uint8_t> &bytes, std::string *error);

}  // namespace mv
