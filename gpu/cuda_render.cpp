/*
 * Draws a frame with CUDA by launching one kernel over successive bands of rows, waiting for the
 * stream after each band so that an abort can take effect between them. The kernel comes from a
 * process-wide cache keyed by context address and guarded by one mutex, which is filled on first
 * use and emptied per context by the release function. The field table is uploaded to two
 * temporary device blocks before the first launch. A scope object keeps the device's context
 * current throughout, and the blocks free themselves on every return path.
 */
#include "gpu/cuda_render.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include "gpu/gpu_drivers.h"
#include "gpu/kernel_sources.h"

namespace mv {

namespace {

// The function belongs to the module and becomes invalid when the module is unloaded, so both are
// stored and dropped together.
struct LoadedModule {
    cuda::Module module = nullptr;
    cuda::Function function = nullptr;
};

std::mutex &ModuleCacheLock()
{
    // A local static is built on first use, and C++ makes that initialisation thread-safe.
    static std::mutex lock;
    return lock;
}

// Dropped at exit without unloading: the driver may already be gone.
std::map<std::uintptr_t, LoadedModule> &ModuleCache()
{
    // Find, insert and erase must run with ModuleCacheLock held.
    static std::map<std::uintptr_t, LoadedModule> cache;
    return cache;
}

// Upper limit of pixels in one launch, except when a single row is wider; it bounds how long an
// abort waits.
constexpr std::int64_t kBandPixels = 1048576;

// One block of device memory, given back by the function that made it.
class DeviceBlock {
public:
    // Only a reference to the allocator is kept, so the allocator must outlive the block.
    explicit DeviceBlock(const GpuAllocator &allocator) : allocator_(allocator) {}
    // A copy would free the same device address twice.
    DeviceBlock(const DeviceBlock &) = delete;
    DeviceBlock &operator=(const DeviceBlock &) = delete;
    ~DeviceBlock()
    {
        // Nothing was allocated, or the allocation failed, so there is nothing to return.
        if (!ptr_)
            return;
        if (from_allocator_) {
            if (allocator_.free)
                allocator_.free(reinterpret_cast<void *>(static_cast<std::uintptr_t>(ptr_)));
        } else {
            // Needs the owning context to be current, which is why RenderCuda declares its context
            // scope first.
            CudaApi().cuMemFree_v2(ptr_);
        }
    }
    bool Allocate(std::size_t size)
    {
        // A host allocator takes precedence, and its failure is final: there is no second try
        // through the driver.
        if (allocator_.allocate) {
            from_allocator_ = true;
            ptr_ = static_cast<cuda::DevicePtr>(reinterpret_cast<std::uintptr_t>(allocator_.allocate(size)));
            return ptr_ != 0;
        }
        cuda::DevicePtr ptr = 0;
        if (CudaApi().cuMemAlloc_v2(&ptr, size) != cuda::kSuccess || ptr == 0)
            return false;
        ptr_ = ptr;
        return true;
    }
    cuda::DevicePtr Get() const { return ptr_; }

private:
    const GpuAllocator &allocator_;
    cuda::DevicePtr ptr_ = 0;
    // Remembers the source of the memory, because a host block must not go to cuMemFree, nor a
    // driver block to the host.
    bool from_allocator_ = false;
};

int Fail(cuda::Result code, const char *what, std::string *error)
{
    if (error)
        *error = what + CudaErrorText(code);
    // Lack of memory keeps its own result, which RunGpuFrame does not count as a GPU failure.
    return code == cuda::kErrorOutOfMemory ? kGpuOutOfMemory : kGpuFailed;
}

}  // namespace

CudaContextScope::CudaContextScope(void *context)
{
    // A null context pushes nothing, so later calls use whatever context the thread already has.
    if (context)
        pushed_ = CudaApi().cuCtxPushCurrent_v2(static_cast<cuda::Context>(context)) == cuda::kSuccess;
}

CudaContextScope::~CudaContextScope()
{
    if (pushed_) {
        cuda::Context popped = nullptr;
        CudaApi().cuCtxPopCurrent_v2(&popped);
    }
}

bool GetCudaKernel(const GpuDevice &device, cuda::Function &function, std::string *error)
{
    // Must come first: until the driver is bound, the entries of CudaApi() are null.
    if (!LoadCudaDriver(error))
        return false;
    const cuda::Api &api = CudaApi();
    // Held through the module load as well, so two threads that miss on the same context cannot
    // both load it.
    std::lock_guard<std::mutex> hold(ModuleCacheLock());
    // A build made without clang carries no PTX image.
    if (CudaPtxText().empty()) {
        if (error)
            *error = "this build has no PTX image";
        return false;
    }
    // The key is only an address. Release the entry before the context is destroyed, or a later
    // context at the same address would be given a dead function.
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(device.context);
    auto found = ModuleCache().find(key);
    if (found != ModuleCache().end()) {
        function = found->second.function;
        return true;
    }
    CudaContextScope current(device.context);
    LoadedModule loaded;
    cuda::Result code = api.cuModuleLoadData(&loaded.module, CudaPtxText().c_str());
    if (code != cuda::kSuccess) {
        if (error)
            *error = "cuModuleLoadData failed: " + CudaErrorText(code);
        return false;
    }
    code = api.cuModuleGetFunction(&loaded.function, loaded.module, "mv_render");
    if (code != cuda::kSuccess) {
        // The module is not cached yet, so this is the last chance to unload it. Failures are not
        // remembered, and the next call tries again.
        api.cuModuleUnload(loaded.module);
        if (error)
            *error = "cuModuleGetFunction failed: " + CudaErrorText(code);
        return false;
    }
    ModuleCache()[key] = loaded;
    function = loaded.function;
    return true;
}

void ReleaseCudaKernel(const GpuDevice &device)
{
    std::lock_guard<std::mutex> hold(ModuleCacheLock());
    auto found = ModuleCache().find(reinterpret_cast<std::uintptr_t>(device.context));
    if (found == ModuleCache().end())
        return;
    // An entry exists only after a successful load, so the driver is bound.
    {
        // The inner block pops the context before the entry is erased; unloading needs the
        // module's own context to be current.
        CudaContextScope current(device.context);
        CudaApi().cuModuleUnload(found->second.module);
    }
    ModuleCache().erase(found);
}

int RenderCuda(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
               const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort, std::string *error)
{
    cuda::Function function = nullptr;
    if (!GetCudaKernel(device, function, error))
        return kGpuFailed;
    const cuda::Api &api = CudaApi();
    cuda::Stream stream = static_cast<cuda::Stream>(device.queue);
    // Declared before the blocks: they are given back before the pop.
    CudaContextScope current(device.context);

    static const std::int32_t kNoTiles = -1;
    static const float kNoNodes = 0.0f;
    const void *tile_data = table.tab.empty() ? static_cast<const void *>(&kNoTiles) : table.tab.data();
    const std::size_t tile_bytes = table.tab.empty() ? sizeof(kNoTiles) : table.tab.size() * sizeof(std::int32_t);
    const void *node_data = table.pool.empty() ? static_cast<const void *>(&kNoNodes) : table.pool.data();
    const std::size_t node_bytes = table.pool.empty() ? sizeof(kNoNodes) : table.pool.size() * sizeof(float);

    DeviceBlock tiles(allocator);
    DeviceBlock nodes(allocator);
    // If the second allocation fails, the destructor of the first block still returns its memory.
    if (!tiles.Allocate(tile_bytes) || !nodes.Allocate(node_bytes)) {
        if (error)
            *error = "device memory allocation failed";
        return kGpuOutOfMemory;
    }
    // Work in one stream runs in order, so both uploads finish before any band reads them, without
    // a wait here.
    cuda::Result code = api.cuMemcpyHtoDAsync_v2(tiles.Get(), tile_data, tile_bytes, stream);
    if (code == cuda::kSuccess)
        code = api.cuMemcpyHtoDAsync_v2(nodes.Get(), node_data, node_bytes, stream);
    if (code != cuda::kSuccess)
        return Fail(code, "upload failed: ", error);

    cuda::DevicePtr src_ptr = static_cast<cuda::DevicePtr>(reinterpret_cast<std::uintptr_t>(src.data));
    cuda::DevicePtr dst_ptr = static_cast<cuda::DevicePtr>(reinterpret_cast<std::uintptr_t>(dst.data));
    cuda::DevicePtr tile_ptr = tiles.Get();
    cuda::DevicePtr node_ptr = nodes.Get();
    const std::int64_t width = frame.out_w;
    const std::int64_t height = frame.out_h;
    // At width 1920 this gives 1048576 / 1920 = 546 rows. The outer max keeps the step at one or
    // more, since a wider row than the limit would give 0 and the loop would never advance.
    const std::int64_t rows = std::max<std::int64_t>(std::min(kBandPixels / std::max<std::int64_t>(width, 1), height), 1);
    for (std::int64_t s = 0; s < height; s += rows) {
        const std::int64_t n = std::min(rows, height - s);
        MV_Frame band = frame;
        band.band_y0 = static_cast<std::int32_t>(s);
        // Here out_h is the band's end row, not its height: with 1080 rows of width 1920, the
        // second band has band_y0 546 and out_h 1080.
        band.out_h = static_cast<std::int32_t>(s + n);
        // cuLaunchKernel takes the address of each argument, in the order of the kernel's
        // parameters; it copies the values, so the band may go out of scope afterwards.
        void *args[5] = {&src_ptr, &dst_ptr, &tile_ptr, &node_ptr, &band};
        // Blocks are 16 by 16, rounded up: 1920 by 546 pixels need 120 by 35 blocks, which span
        // 560 rows.
        code = api.cuLaunchKernel(function, static_cast<unsigned>((width + 15) / 16), static_cast<unsigned>((n + 15) / 16),
                                  1, 16, 16, 1, 0, stream, args, nullptr);
        // Errors raised while the kernel runs surface here, not at the launch.
        if (code == cuda::kSuccess)
            code = api.cuStreamSynchronize(stream);
        if (code != cuda::kSuccess)
            return Fail(code, "CUDA launch failed: ", error);
        // Asked only after the wait, so no band is still using the blocks when they are freed.
        if (abort && abort())
            return kGpuAborted;
    }
    return kGpuFinished;
}

}  // namespace mv
