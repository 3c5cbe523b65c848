// Keeps memory the process frees for its next frames instead of returning it
// to the system, as a compositing host's own allocator does: without it every
// frame's buffers (the output, the effect's copy of the mesh and its field
// table) arrive as fresh pages. Process-wide; for hosts that render many frames.
#pragma once

namespace mv {
namespace headless {

void KeepFreedMemory();

}  // namespace headless
}  // namespace mv
