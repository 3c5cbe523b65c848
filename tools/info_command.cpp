/*
 * Prints the effect's own description of a mesh, then figures from its header. The file's bytes
 * are used twice: the header is read from them directly, and a host session has the effect
 * unflatten and describe them. Printing starts only after the session has returned its text, so a
 * mesh the effect rejects prints nothing here.
 */
#include "info_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_session.h"
#include "mesh_format.h"

namespace mvtool {

int Info(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("info takes one mesh file");
    const std::string path = a.positional[0];
    const std::vector<std::uint8_t> bytes = ReadMeshFile(path);
    mv::MeshInfo info;
    mv::ReadMeshHeader(bytes.data(), bytes.size(), info, nullptr);
    Session session(30);
    const std::string text = session.With([&](mv::headless::Host &host) {
        PF_ArbitraryH h = nullptr;
        if (host.ArbUnflatten(bytes, h) != PF_Err_NONE || !h)
            throw UserError(path + ": the effect could not read the mesh");
        std::string described;
        const PF_Err err = host.ArbPrint(h, described);
        // Disposed before the result is checked, so the throw below cannot leak the handle.
        host.ArbDispose(h);
        if (err != PF_Err_NONE)
            throw UserError(path + ": the effect could not describe the mesh");
        return described;
    });
    std::printf("%s\n", text.c_str());
    std::printf("spacing: %g px\n", static_cast<double>(info.spacing));
    std::printf("tiles: %u\n", info.tile_count);
    std::printf("max shift: %g px\n", static_cast<double>(info.max_shift));
    if (info.tile_count != 0)
        std::printf("tile bounds: x %d to %d, y %d to %d\n", info.x0, info.x1, info.y0, info.y1);
    return 0;
}

}  // namespace mvtool
