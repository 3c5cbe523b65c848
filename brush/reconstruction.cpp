#include "reconstruction.h"

#include "field_store.h"

namespace mv {

void TakeStartSample(const FieldStore &store, float x, float y, MirrorCopy &copy)
{
    FieldSample f = store.Evaluate(x, y);
    if (!f.has)
        f = FieldSample();
    copy.p0[0] = x;
    copy.p0[1] = y;
    copy.u0[0] = f.u[0];
    copy.u0[1] = f.u[1];
    copy.q0[0] = x + f.u[0];
    copy.q0[1] = y + f.u[1];
    copy.m[0] = 1.0f + f.j[0];
    copy.m[1] = f.j[1];
    copy.m[2] = f.j[2];
    copy.m[3] = 1.0f + f.j[3];
    // Closest similarity to M in the least-squares sense: (a, -b, b, a).
    const float a = (copy.m[0] + copy.m[3]) * 0.5f;
    const float b = (copy.m[2] - copy.m[1]) * 0.5f;
    copy.s[0] = a;
    copy.s[1] = -b;
    copy.s[2] = b;
    copy.s[3] = a;
}

}  // namespace mv
