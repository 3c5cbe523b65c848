// The worlds a render hands the effect over the host's images, and the
// "PF World Suite" v2 that tells the effect their pixel format. Worlds this
// host made carry their format in reserved slots; every other world is
// asked of the Host's own world suite.
#pragma once

#include "image.h"
#include "merivane_sdk.h"

namespace mv {
namespace headless {

// A world over an image's pixels from (x, y) on, w x h of them.
PF_EffectWorld WorldOver(const Image &image, A_long x, A_long y, A_long w, A_long h);

// The world's format query throws out-of-memory, as a host short of memory.
void SetFormatQueryFails(PF_EffectWorld &world, bool fails);

// The suite that answers for these worlds; `others` answers for the rest
// (null: they have no format).
const PF_WorldSuite2 *RenderWorldSuite();
void SetOtherWorlds(const PF_WorldSuite2 *others);

}  // namespace headless
}  // namespace mv
