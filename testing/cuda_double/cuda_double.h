/*
 * Control interface of the CUDA driver test double.
 *
 * The double is a shared library named like the CUDA driver that exports the
 * driver entry points the effect binds. It cannot run PTX: it checks that the
 * module text it is given declares ".entry mv_render", reads the entry's
 * parameter sizes from it, and runs each launch of mv_render with the host
 * build of the same kernel, block by block. "Device" memory is host memory.
 * Every call can be made to fail, and launches, allocations and context
 * pushes are recorded. Tests reach these functions through dlsym on the
 * library the effect loaded.
 */
#ifndef MV_CUDA_DOUBLE_H
#define MV_CUDA_DOUBLE_H

#include <stddef.h>

#include "mv_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MvCudaLaunch {
    unsigned grid[3];
    unsigned block[3];
    unsigned shared_bytes;
    void *stream;
    int arg_count;
    size_t arg_sizes[8];
    MV_Frame frame; /* the fifth argument of this launch */
} MvCudaLaunch;

typedef struct MvCudaStats {
    int pushes;           /* successful pushes */
    int pops;             /* successful pops */
    int uncontexted_uses; /* allocations, frees, copies and launches with no context current */
    int module_loads;
    int module_unloads;
    int allocations;      /* successful cuMemAlloc_v2 */
    int frees;            /* successful cuMemFree_v2 */
    int live_blocks;      /* allocated and not yet freed */
    int bad_frees;        /* frees of pointers the double did not allocate */
    size_t last_alloc_bytes[4];
} MvCudaStats;

typedef void (*MvCudaResetFn)(void);
typedef void (*MvCudaFailFn)(const char *function, int nth_call, int code);
typedef int (*MvCudaLaunchCountFn)(void);
typedef int (*MvCudaGetLaunchFn)(int index, MvCudaLaunch *out);
typedef void (*MvCudaGetStatsFn)(MvCudaStats *out);

/* Clears records, statistics and pending failures; live blocks stay. */
void mvcuda_double_reset(void);
/* The nth call (1 = the next) of the named entry point returns `code`. */
void mvcuda_double_fail(const char *function, int nth_call, int code);
int mvcuda_double_launch_count(void);
int mvcuda_double_get_launch(int index, MvCudaLaunch *out);
void mvcuda_double_get_stats(MvCudaStats *out);

#ifdef __cplusplus
}
#endif

#endif /* MV_CUDA_DOUBLE_H */
