// CUDA driver test double; see cuda_double.h for what it does and does not do.
#include "cuda_double.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mv_kernel.h"

// Answers driver calls on host memory, records them and fails them on request, so code bound to
// CUDA can run without a GPU. A module load reads the parameter sizes from the PTX text, the
// function handle points back to that module, and a launch checks those sizes, records the frame
// and then shades the pixels on the calling thread. The records, statistics, block table and
// pending failures are globals under g_lock. An allocation, copy, free or launch made at push
// depth zero is counted, not refused.
#define MV_EXPORT extern "C" __attribute__((visibility("default")))

struct CUctx_st;
struct CUstream_st;
// Sizes stand in declaration order, so index 4 belongs to the frame, which the kernel takes by
// value.
struct CUmod_st {
    std::vector<size_t> param_sizes;
};
// Points to the module without owning it, so a handle must not be launched after its module is
// unloaded.
struct CUfunc_st {
    CUmod_st *module;
};

namespace {

constexpr int kInvalidValue = 1;
constexpr int kOutOfMemory = 2;
constexpr int kInvalidContext = 201;
constexpr int kInvalidImage = 200;
constexpr int kNotFound = 500;

std::mutex g_lock;
std::map<std::string, std::pair<int, int>> g_failures;  // name -> (calls left, code)
std::vector<MvCudaLaunch> g_launches;
MvCudaStats g_stats;
// Address of each live allocation with its size in bytes; a free is accepted just for addresses
// found here.
std::map<std::uintptr_t, size_t> g_blocks;
// Pushes less pops over all threads and contexts. The context pointers themselves are not kept,
// which is why a pop hands back null.
int g_depth = 0;

// Called with the lock held; true when this call is to fail with `code`.
bool Injected(const char *name, int &code)
{
    auto found = g_failures.find(name);
    if (found == g_failures.end())
        return false;
    // Counts down before comparing: a failure set for call 3 goes to 2, then 1, and the third call
    // reaches 0 and fails.
    if (--found->second.first > 0)
        return false;
    code = found->second.second;
    // A failure fires once. The code is read before this line because erasing invalidates the
    // iterator.
    g_failures.erase(found);
    return true;
}

void NoteUse()
{
    if (g_depth <= 0)
        ++g_stats.uncontexted_uses;
}

// Parameter sizes of the ".entry mv_render(...)" declaration.
bool ParseEntry(const char *ptx, std::vector<size_t> &sizes)
{
    // The image is searched as a C string, so it must be zero-terminated text, not a binary
    // module.
    const char *entry = std::strstr(ptx, ".entry mv_render(");
    if (!entry)
        return false;
    const char *end = std::strchr(entry, ')');
    if (!end)
        return false;
    std::string params(entry, end);
    size_t at = 0;
    while ((at = params.find(".param", at)) != std::string::npos) {
        size_t line_end = params.find('\n', at);
        // Each parameter is judged within its own line, so a bracket belonging to the next one is
        // not taken for its size.
        std::string line = params.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at);
        size_t bracket = line.find('[');
        // An array such as "p[96]" gives 96 bytes. Brackets are tested first because an array line
        // may contain "64" too; without brackets, "64" in the type means 8 bytes and anything else
        // 4.
        if (bracket != std::string::npos)
            sizes.push_back(std::strtoul(line.c_str() + bracket + 1, nullptr, 10));
        else if (line.find("64") != std::string::npos)
            sizes.push_back(8);
        else
            sizes.push_back(4);
        // Steps over the six characters of ".param" so that the next search does not find the same
        // one again.
        at += 6;
    }
    return true;
}

// The GPU builds' source view over the same buffer: the kernel's own
// mv_texel_buf.
struct BufferView {
    const MV_Frame *F;
    const mvf4 *src;
    mvf4 texel(int ix, int iy) const { return mv_texel_buf(F, src, ix, iy); }
};

void *Ptr(std::uint64_t p) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(p)); }

void RunRender(const MvCudaLaunch &launch, void **args)
{
    // Each args entry points to the argument's value, and that value is itself a 64-bit address,
    // hence the two steps.
    const mvf4 *src = static_cast<const mvf4 *>(Ptr(*static_cast<std::uint64_t *>(args[0])));
    mvf4 *dst = static_cast<mvf4 *>(Ptr(*static_cast<std::uint64_t *>(args[1])));
    const int *tab = static_cast<const int *>(Ptr(*static_cast<std::uint64_t *>(args[2])));
    const float *pool = static_cast<const float *>(Ptr(*static_cast<std::uint64_t *>(args[3])));
    const MV_Frame *F = &launch.frame;
    BufferView view{F, src};
    for (unsigned by = 0; by < launch.grid[1]; ++by)
        for (unsigned bx = 0; bx < launch.grid[0]; ++bx)
            for (unsigned ty = 0; ty < launch.block[1]; ++ty)
                for (unsigned tx = 0; tx < launch.block[0]; ++tx) {
                    // With blocks 16 wide, thread 3 of block 2 shades x = 2 * 16 + 3 = 35. Rows
                    // are counted from band_y0, so y is a row of the whole image.
                    int x = (int)(bx * launch.block[0] + tx);
                    int y = (int)(by * launch.block[1] + ty) + F->band_y0;
                    // A grid is made of whole blocks and may reach past the image: 7 blocks of 16
                    // cover 112 columns of a 100-pixel row, and the last 12 are skipped.
                    if (x >= F->out_w || y >= F->out_h)
                        continue;
                    // The pitch counts pixels, not bytes, and the product is formed in 64 bits so
                    // that large images do not overflow int. As y includes band_y0, dst is the
                    // start of the whole image.
                    dst[(long long)y * (long long)F->out_pitch + (long long)x] =
                        mv_unpremul(mv_shade(F, tab, pool, view, x, y), F->alpha_index);
                }
}

}  // namespace

MV_EXPORT int cuCtxPushCurrent_v2(CUctx_st *ctx)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    // Injection comes before the argument checks, here and in the other entry points, so a call
    // with bad arguments also uses up one of the counted calls.
    if (Injected("cuCtxPushCurrent_v2", code))
        return code;
    if (!ctx)
        return kInvalidContext;
    ++g_depth;
    ++g_stats.pushes;
    return 0;
}

MV_EXPORT int cuCtxPopCurrent_v2(CUctx_st **ctx)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    if (Injected("cuCtxPopCurrent_v2", code))
        return code;
    if (g_depth <= 0)
        return kInvalidContext;
    --g_depth;
    ++g_stats.pops;
    if (ctx)
        *ctx = nullptr;
    return 0;
}

MV_EXPORT int cuModuleLoadData(CUmod_st **module, const void *image)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    if (Injected("cuModuleLoadData", code))
        return code;
    if (!module || !image)
        return kInvalidValue;
    std::vector<size_t> sizes;
    // Parsing comes before the allocation, so a rejected image leaves no module behind and *module
    // untouched.
    if (!ParseEntry(static_cast<const char *>(image), sizes))
        return kInvalidImage;
    *module = new CUmod_st{sizes};
    ++g_stats.module_loads;
    return 0;
}

MV_EXPORT int cuModuleGetFunction(CUfunc_st **function, CUmod_st *module, const char *name)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    if (Injected("cuModuleGetFunction", code))
        return code;
    if (!function || !module || !name)
        return kInvalidValue;
    if (std::strcmp(name, "mv_render") != 0)
        return kNotFound;
    // One function record per module, freed with it.
    static std::map<CUmod_st *, CUfunc_st> functions;
    // Map nodes stay where they are when others are added, so handles given out earlier remain
    // valid, and a repeated lookup gives the same handle.
    functions[module] = CUfunc_st{module};
    *function = &functions[module];
    return 0;
}

MV_EXPORT int cuModuleUnload(CUmod_st *module)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    if (Injected("cuModuleUnload", code))
        return code;
    if (!module)
        return kInvalidValue;
    delete module;
    ++g_stats.module_unloads;
    return 0;
}

MV_EXPORT int cuLaunchKernel(CUfunc_st *function, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by,
                             unsigned bz, unsigned shared, CUstream_st *stream, void **params, void **extra)
{
    MvCudaLaunch launch{};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        NoteUse();
        int code = 0;
        if (Injected("cuLaunchKernel", code))
            return code;
        if (!function || !params || extra)
            return kInvalidValue;
        const std::vector<size_t> &sizes = function->module->param_sizes;
        // Also guards the copy below: the frame is read from params[4] once the module has
        // declared five parameters and the fifth is as large as the host's MV_Frame.
        if (sizes.size() != 5 || sizes[4] != sizeof(MV_Frame))
            return kInvalidValue;
        launch.grid[0] = gx; launch.grid[1] = gy; launch.grid[2] = gz;
        launch.block[0] = bx; launch.block[1] = by; launch.block[2] = bz;
        launch.shared_bytes = shared;
        launch.stream = stream;
        launch.arg_count = static_cast<int>(sizes.size());
        for (size_t i = 0; i < sizes.size() && i < 8; ++i)
            launch.arg_sizes[i] = sizes[i];
        std::memcpy(&launch.frame, params[4], sizeof(MV_Frame));
        // Reached after every check, so refused or injected-to-fail launches leave no record.
        g_launches.push_back(launch);
    }
    // Runs outside the lock from the local record, so a reset or another launch that grows
    // g_launches cannot disturb it. The image is finished when the call returns.
    RunRender(launch, params);
    return 0;
}

// Shared by both copy directions, as device addresses are host addresses; `name` selects which
// entry point's injected failure applies. A null on either side is refused even for zero bytes.
static int Copy(const char *name, void *to, const void *from, size_t bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    NoteUse();
    int code = 0;
    if (Injected(name, code))
        return code;
    if (!to || !from)
        return kInvalidValue;
    std::memmove(to, from, bytes);
    return 0;
}

MV_EXPORT int cuMemcpyHtoDAsync_v2(std::uint64_t dst, const void *src, size_t bytes, CUstream_st *)
{
    return Copy("cuMemcpyHtoDAsync_v2", Ptr(dst), src, bytes);
}

MV_EXPORT int cuMemcpyHtoD_v2(std::uint64_t dst, const void *src, size_t bytes)
{
    return Copy("cuMemcpyHtoD_v2", Ptr(dst), src, bytes);
}

MV_EXPORT int cuMemcpyDtoH_v2(void *dst, std::uint64_t src, size_t bytes)
{
    return Copy("cuMemcpyDtoH_v2", dst, Ptr(src), bytes);
}

MV_EXPORT int cuStreamSynchronize(CUstream_st *)
{
    // Copies and launches finish before they return, so there is nothing to wait for and just an
    // injected failure can be reported.
    std::lock_guard<std::mutex> hold(g_lock);
    int code = 0;
    if (Injected("cuStreamSynchronize", code))
        return code;
    return 0;
}

MV_EXPORT int cuGetErrorString(int code, const char **text)
{
    if (!text)
        return kInvalidValue;
    *text = code == kOutOfMemory ? "out of memory" : "injected failure";
    return 0;
}

MV_EXPORT int cuMemAlloc_v2(std::uint64_t *ptr, size_t bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    NoteUse();
    int code = 0;
    if (Injected("cuMemAlloc_v2", code))
        return code;
    if (!ptr || bytes == 0)
        return kInvalidValue;
    void *block = std::malloc(bytes);
    if (!block)
        return kOutOfMemory;
    *ptr = reinterpret_cast<std::uintptr_t>(block);
    g_blocks[*ptr] = bytes;
    // Keeps the last four sizes in a ring, indexed by the count before it grows: the fifth
    // allocation overwrites slot 0.
    g_stats.last_alloc_bytes[g_stats.allocations % 4] = bytes;
    ++g_stats.allocations;
    ++g_stats.live_blocks;
    return 0;
}

MV_EXPORT int cuMemFree_v2(std::uint64_t ptr)
{
    std::lock_guard<std::mutex> hold(g_lock);
    NoteUse();
    int code = 0;
    if (Injected("cuMemFree_v2", code))
        return code;
    auto found = g_blocks.find(ptr);
    // A second free of the same block lands here too, since the first removed its entry; the
    // address is not passed to std::free.
    if (found == g_blocks.end()) {
        ++g_stats.bad_frees;
        return kInvalidValue;
    }
    std::free(Ptr(ptr));
    g_blocks.erase(found);
    ++g_stats.frees;
    --g_stats.live_blocks;
    return 0;
}

MV_EXPORT void mvcuda_double_reset(void)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_failures.clear();
    g_launches.clear();
    // g_blocks is not cleared, so the count is carried over; otherwise freeing an older block
    // after a reset would take it below zero.
    int live = g_stats.live_blocks;
    g_stats = MvCudaStats{};
    g_stats.live_blocks = live;
    g_depth = 0;
}

MV_EXPORT void mvcuda_double_fail(const char *function, int nth_call, int code)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Replaces a failure already pending for the same name, so each entry point has at most one.
    g_failures[function] = {nth_call, code};
}

MV_EXPORT int mvcuda_double_launch_count(void)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<int>(g_launches.size());
}

MV_EXPORT int mvcuda_double_get_launch(int index, MvCudaLaunch *out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Returns 0 and leaves `out` alone for an index outside the records, 1 after copying one.
    if (index < 0 || index >= static_cast<int>(g_launches.size()) || !out)
        return 0;
    *out = g_launches[static_cast<size_t>(index)];
    return 1;
}

MV_EXPORT void mvcuda_double_get_stats(MvCudaStats *out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (out)
        *out = g_stats;
}
