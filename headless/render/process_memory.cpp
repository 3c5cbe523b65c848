/*
 * With glibc, malloc stops using separate mmap blocks and all but stops trimming the heap;
 * elsewhere nothing changes.
 */
#include "process_memory.h"

#include <cstdint>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mv {
namespace headless {

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
#endif
}

}  // namespace headless
}  // namespace mv
