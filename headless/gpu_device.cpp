/*
 * Gives an effect a GPU to work on inside the headless host: it opens one device, sends the effect
 * device setup and setdown, and answers the suite calls that hand out device handles and memory.
 * Opening a device first closes the previous one, and the framework then decides how memory is
 * allocated, copied and freed. Pixels go in through UploadArgb or WriteWorld and come back through
 * ReadWorld or DownloadArgb, by way of a whole-image host copy. The suite functions are static and
 * reach the instance through one global pointer. They and the world methods look up their tables
 * under one mutex, but copy pixels outside it.
 */
#include "gpu_device.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host.h"
#include "platform.h"

#if defined(MV_HEADLESS_OPENCL)
// Must precede the include; 120 selects the OpenCL 1.2 API, in which clCreateCommandQueue is not
// yet deprecated.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#endif

namespace mv {
namespace headless {
namespace {

// The static suite functions receive no instance, so they find it here. The constructor sets it
// and the destructor clears it.
GpuDevices *g_gpu = nullptr;

// Rows end on a 256-byte boundary and always carry some padding, so an
// effect that confuses the pitch with the width writes where it shows.
constexpr A_long kRowAlign = 256;
// All bits set: a NaN in every float.
constexpr unsigned char kMarker = 0xFF;

// Adding one after the division is what forces padding. Width 100 has 1600 tight bytes, 1600 / 256
// is 6, so the row takes 7 * 256 = 1792 bytes, 192 of them padding. Width 16 fills 256 bytes
// exactly and still gets 512; width 0 gets 256.
A_long PaddedRowBytes(A_long width)
{
    const std::int64_t tight = static_cast<std::int64_t>(width) * 16;
    const std::int64_t padded = (tight / kRowAlign + 1) * kRowAlign;
    // The result must fit a signed 32-bit row size. This throws, so NewWorld passes an exception
    // on for such a width instead of returning null.
    if (padded > 0x7fffffff)
        throw std::length_error("GPU world too wide");
    return static_cast<A_long>(padded);
}

// Handles the CUDA double accepts as they are; they only need to be distinct.
void *const kCudaDevice = reinterpret_cast<void *>(std::uintptr_t{0x10});
void *const kCudaContext = reinterpret_cast<void *>(std::uintptr_t{0xC0DE000});
void *const kCudaStream = reinterpret_cast<void *>(std::uintptr_t{0x57E0000});

}  // namespace

GpuDevices::GpuDevices(Host &host) : host_(host)
{
    // A throw here means this object's destructor does not run, so the active instance keeps its
    // place in g_gpu.
    if (g_gpu)
        throw std::logic_error("only one headless GPU device set may be active at a time");
    // Set before the suite is offered, so a suite function called right away finds its instance.
    g_gpu = this;
    table_.GetDeviceInfo = &GpuDevices::GetDeviceInfo;
    table_.AllocateDeviceMemory = &GpuDevices::AllocateDeviceMemory;
    table_.FreeDeviceMemory = &GpuDevices::FreeDeviceMemory;
    table_.GetGPUWorldData = &GpuDevices::GetGPUWorldData;
    host_.broker().Provide(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table_);
}

GpuDevices::~GpuDevices()
{
    // The suite is withdrawn before any device memory goes, so the table is no longer on offer
    // while Close runs.
    host_.broker().Provide(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, nullptr);
    Close();
    g_gpu = nullptr;
}

// Frees in order of dependence: worlds, blocks the effect still holds, then queue and context.
// framework_ is reset last because Release chooses the way to free by it. Calling this with
// nothing open is harmless, and a loaded CUDA library is kept.
void GpuDevices::Close()
{
    // The keys are copied first because DisposeWorld erases from worlds_, which would invalidate
    // the loop's iterator. It also takes lock_, so Close must not hold that lock.
    std::vector<PF_EffectWorld *> worlds;
    for (const auto &entry : worlds_)
        worlds.push_back(entry.first);
    for (PF_EffectWorld *world : worlds)
        DisposeWorld(world);
    for (const auto &entry : effect_blocks_)
        Release(entry.first);
    // Once forgotten, a block that the effect frees later counts as a bad free.
    effect_blocks_.clear();
#if defined(MV_HEADLESS_OPENCL)
    if (cl_queue_)
        clReleaseCommandQueue(static_cast<cl_command_queue>(cl_queue_));
    if (cl_context_)
        clReleaseContext(static_cast<cl_context>(cl_context_));
#endif
    cl_queue_ = cl_context_ = cl_device_ = cl_platform_ = nullptr;
    framework_ = PF_GPU_Framework_NONE;
}

bool GpuDevices::OpenOpenCL(std::string *error)
{
    // Closing first means a failed open leaves no device at all, not the previous one.
    Close();
#if defined(MV_HEADLESS_OPENCL)
    cl_uint platform_count = 0;
    if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
        if (error)
            *error = "no OpenCL platform";
        return false;
    }
    std::vector<cl_platform_id> platforms(platform_count);
    clGetPlatformIDs(platform_count, platforms.data(), nullptr);
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    for (cl_platform_id p : platforms) {
        cl_uint count = 0;
        // The first platform with a device of any type wins, so this may be a CPU.
        if (clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, 1, &device, &count) == CL_SUCCESS && count > 0) {
            platform = p;
            break;
        }
    }
    if (!platform) {
        if (error)
            *error = "no OpenCL device";
        return false;
    }
    cl_int err = CL_SUCCESS;
    const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                           0};
    cl_context context = clCreateContext(props, 1, &device, nullptr, nullptr, &err);
    if (!context || err != CL_SUCCESS) {
        if (error)
            *error = "clCreateContext failed (" + std::to_string(err) + ")";
        return false;
    }
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &err);
    if (!queue || err != CL_SUCCESS) {
        clReleaseContext(context);
        if (error)
            *error = "clCreateCommandQueue failed (" + std::to_string(err) + ")";
        return false;
    }
    // The members are set only after every step has succeeded, so the failure paths above leave
    // nothing for Close to release.
    cl_platform_ = platform;
    cl_device_ = device;
    cl_context_ = context;
    cl_queue_ = queue;
    framework_ = PF_GPU_Framework_OPENCL;
    return true;
#else
    if (error)
        *error = "the headless host was built without OpenCL";
    return false;
#endif
}

bool GpuDevices::OpenCuda(const std::string &driver_dir, std::string *error)
{
    Close();
    // A second open reuses the library already loaded; `driver_dir` is ignored then.
    if (cuda_library_) {
        framework_ = PF_GPU_Framework_CUDA;
        return true;
    }
#if defined(_WIN32)
    const std::string path = driver_dir + "/nvcuda.dll";
#else
    const std::string path = driver_dir + "/libcuda.so.1";
#endif
    // Loaded by path under the driver's name: the effect's load by name then
    // finds this library instead of searching the system. It stays loaded for
    // the process, as the effect keeps the driver it bound.
    std::string why;
    cuda_library_ = platform::LoadSharedLibrary(path.c_str(), &why);
    if (!cuda_library_) {
        if (error)
            *error = "cannot load " + path + ": " + why;
        return false;
    }
    framework_ = PF_GPU_Framework_CUDA;
    return true;
}

void GpuDevices::OpenOther(PF_GPU_Framework framework)
{
    Close();
    // For a framework other than OpenCL and CUDA, Allocate fails, so NewWorld returns null and
    // only the device commands and information can be exercised.
    framework_ = framework;
}

PF_Err GpuDevices::Setup(PF_OutFlags2 *flags2)
{
    // These structs live on the stack, so the pointers in `extra` are good only until Send
    // returns.
    PF_GPUDeviceSetupInput input{framework_, kDeviceIndex};
    PF_GPUDeviceSetupOutput output{nullptr};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    // Cleared so that `flags2` reports what the effect answers now, not flags left by an earlier
    // command.
    host_.out_data().out_flags2 = 0;
    const PF_Err err = host_.Send(PF_Cmd_GPU_DEVICE_SETUP, &extra);
    if (flags2)
        *flags2 = host_.out_data().out_flags2;
    return err;
}

PF_Err GpuDevices::Setdown()
{
    PF_GPUDeviceSetdownInput input{nullptr, framework_, kDeviceIndex};
    PF_GPUDeviceSetdownExtra extra{&input};
    return host_.Send(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}

// ---- Device memory ----

void *GpuDevices::Allocate(std::size_t bytes, const void *init, std::string *error)
{
    // clCreateBuffer rejects size zero and malloc(0) may return null, so an empty request becomes
    // 16 bytes. `init`, when given, must hold the full size; NewWorld therefore passes null for an
    // empty image.
    bytes = bytes ? bytes : 16;
    std::vector<unsigned char> zeros;
    if (!init) {
        // Blocks for the effect come this way, so they start out as zeros.
        zeros.assign(bytes, 0);
        init = zeros.data();
    }
    if (framework_ == PF_GPU_Framework_CUDA) {
        void *memory = std::malloc(bytes);
        if (!memory) {
            if (error)
                *error = "out of host memory";
            return nullptr;
        }
        std::memcpy(memory, init, bytes);
        return memory;
    }
#if defined(MV_HEADLESS_OPENCL)
    if (framework_ == PF_GPU_Framework_OPENCL) {
        cl_int err = CL_SUCCESS;
        // CL_MEM_COPY_HOST_PTR copies the bytes during the call, so the caller may drop its buffer
        // afterwards.
        cl_mem memory = clCreateBuffer(static_cast<cl_context>(cl_context_), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                       bytes, const_cast<void *>(init), &err);
        if (!memory || err != CL_SUCCESS) {
            if (error)
                *error = "clCreateBuffer failed (" + std::to_string(err) + ")";
            return nullptr;
        }
        return memory;
    }
#endif
    if (error)
        *error = "no device memory on this device";
    return nullptr;
}

// framework_ must still be the one the memory was allocated under, because the pointer itself does
// not tell a cl_mem from a heap block.
void GpuDevices::Release(void *memory)
{
    if (!memory)
        return;
    if (framework_ == PF_GPU_Framework_CUDA)
        std::free(memory);
#if defined(MV_HEADLESS_OPENCL)
    else if (framework_ == PF_GPU_Framework_OPENCL)
        clReleaseMemObject(static_cast<cl_mem>(memory));
#endif
}

bool GpuDevices::CopyIn(void *memory, std::size_t bytes, const void *from, std::string *error)
{
    if (framework_ == PF_GPU_Framework_CUDA) {
        std::memcpy(memory, from, bytes);
        return true;
    }
#if defined(MV_HEADLESS_OPENCL)
    if (framework_ == PF_GPU_Framework_OPENCL) {
        // The blocking write returns only once `from` has been read, so a caller's temporary image
        // may go right after.
        const cl_int err = clEnqueueWriteBuffer(static_cast<cl_command_queue>(cl_queue_), static_cast<cl_mem>(memory),
                                                CL_TRUE, 0, bytes, from, 0, nullptr, nullptr);
        if (err != CL_SUCCESS && error)
            *error = "clEnqueueWriteBuffer failed (" + std::to_string(err) + ")";
        return err == CL_SUCCESS;
    }
#endif
    if (error)
        *error = "no device memory on this device";
    return false;
}

bool GpuDevices::CopyOut(void *memory, std::size_t bytes, void *to, std::string *error)
{
    if (framework_ == PF_GPU_Framework_CUDA) {
        std::memcpy(to, memory, bytes);
        return true;
    }
#if defined(MV_HEADLESS_OPENCL)
    if (framework_ == PF_GPU_Framework_OPENCL) {
        // The effect is given this same in-order queue, so work it has already enqueued there
        // finishes before the blocking read delivers the bytes.
        const cl_int err = clEnqueueReadBuffer(static_cast<cl_command_queue>(cl_queue_), static_cast<cl_mem>(memory),
                                               CL_TRUE, 0, bytes, to, 0, nullptr, nullptr);
        if (err != CL_SUCCESS && error)
            *error = "clEnqueueReadBuffer failed (" + std::to_string(err) + ")";
        return err == CL_SUCCESS;
    }
#endif
    if (error)
        *error = "no device memory on this device";
    return false;
}

// ---- Worlds ----

PF_EffectWorld *GpuDevices::NewWorld(A_long width, A_long height, std::string *error)
{
    // A negative size would turn into a huge number in the unsigned product below.
    if (width < 0 || height < 0) {
        if (error)
            *error = "negative world size";
        return nullptr;
    }
    const A_long rowbytes = PaddedRowBytes(width);
    const std::size_t bytes = static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height);
    // Pixels and padding are marked alike. A height of 0 leaves the image empty, and Allocate then
    // supplies its small zeroed block, so an empty world still has memory.
    std::vector<unsigned char> image(bytes, kMarker);
    void *memory = Allocate(bytes, image.empty() ? nullptr : image.data(), error);
    if (!memory)
        return nullptr;
    auto *world = new PF_EffectWorld{};
    world->width = width;
    world->height = height;
    world->rowbytes = rowbytes;
    world->extent_hint = PF_Rect{0, 0, width, height};
    world->pix_aspect_ratio = PF_RationalScale{1, 1};
    // The pixels live on the device; an effect reading `data` finds nothing.
    world->data = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    // From here on the suite knows the world, and worlds_ keeps it until DisposeWorld deletes it.
    worlds_[world] = memory;
    return world;
}

// The entry leaves the table under the lock before the memory is released, so a later
// GetGPUWorldData cannot hand out a freed block. A pointer not in the table, null or already
// disposed, is ignored.
void GpuDevices::DisposeWorld(PF_EffectWorld *world)
{
    void *memory = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = worlds_.find(world);
        if (it == worlds_.end())
            return;
        memory = it->second;
        worlds_.erase(it);
    }
    Release(memory);
    delete world;
}

// Reads the whole image back, replaces the pixels row by row and writes it all again. The round
// trip keeps the padding bytes as they were, so the marker survives for ReadWorld to check. The
// lock covers only the lookup, so the world must not be disposed during the copy.
bool GpuDevices::WriteWorld(PF_EffectWorld *world, const float *bgra, std::string *error)
{
    void *memory = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = worlds_.find(world);
        memory = it == worlds_.end() ? nullptr : it->second;
    }
    if (!memory) {
        if (error)
            *error = "not a GPU world of this device";
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(world->width) * 16;
    const std::size_t bytes = static_cast<std::size_t>(world->rowbytes) * static_cast<std::size_t>(world->height);
    std::vector<unsigned char> image(bytes);
    if (!bytes)
        return true;
    if (!CopyOut(memory, bytes, image.data(), error))
        return false;
    // Source rows are tight and target rows padded: at width 100, row 2 is taken from byte 3200
    // and goes to byte 3584.
    for (A_long y = 0; y < world->height; ++y)
        std::memcpy(&image[static_cast<std::size_t>(y) * world->rowbytes],
                    reinterpret_cast<const unsigned char *>(bgra) + y * row, row);
    return CopyIn(memory, bytes, image.data(), error);
}

bool GpuDevices::ReadWorld(const PF_EffectWorld *world, float *bgra, std::string *error, bool *padding_intact)
{
    void *memory = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = worlds_.find(const_cast<PF_EffectWorld *>(world));
        memory = it == worlds_.end() ? nullptr : it->second;
    }
    if (!memory) {
        if (error)
            *error = "not a GPU world of this device";
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(world->width) * 16;
    const std::size_t bytes = static_cast<std::size_t>(world->rowbytes) * static_cast<std::size_t>(world->height);
    // Set after the world is found but before the copy, so an unknown world leaves the caller's
    // flag unchanged, while an empty world reports intact padding.
    if (padding_intact)
        *padding_intact = true;
    if (!bytes)
        return true;
    std::vector<unsigned char> image(bytes);
    if (!CopyOut(memory, bytes, image.data(), error))
        return false;
    for (A_long y = 0; y < world->height; ++y) {
        const unsigned char *line = &image[static_cast<std::size_t>(y) * world->rowbytes];
        std::memcpy(reinterpret_cast<unsigned char *>(bgra) + y * row, line, row);
        // At width 100 this checks bytes 1600 to 1791 of each row. One changed byte clears the
        // flag for the whole image.
        if (padding_intact)
            for (std::size_t i = row; i < static_cast<std::size_t>(world->rowbytes); ++i)
                *padding_intact = *padding_intact && line[i] == kMarker;
    }
    return true;
}

PF_EffectWorld *GpuDevices::UploadArgb(const void *pixels, A_long rowbytes, A_long width, A_long height, int bits,
                                       std::string *error)
{
    // Checked before NewWorld, so an unsupported depth allocates nothing.
    if (bits != 8 && bits != 16 && bits != 32) {
        if (error)
            *error = "unsupported pixel depth";
        return nullptr;
    }
    PF_EffectWorld *world = NewWorld(width, height, error);
    if (!world)
        return nullptr;
    std::vector<float> bgra(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (A_long y = 0; y < height; ++y) {
        const auto *row = static_cast<const unsigned char *>(pixels) + static_cast<std::size_t>(y) * rowbytes;
        float *out = &bgra[static_cast<std::size_t>(y) * width * 4];
        for (A_long x = 0; x < width; ++x) {
            float argb[4];
            for (int c = 0; c < 4; ++c) {
                const std::size_t at = static_cast<std::size_t>(x) * 4 + c;
                if (bits == 8) {
                    // Full scale becomes 1.0: 255 in 8 bits, 32768 in 16 bits, where 16384 gives
                    // 0.5. Float channels are taken over unchanged, values above 1 included.
                    argb[c] = row[at] / 255.0f;
                } else if (bits == 16) {
                    std::uint16_t v;
                    // Copied bytewise because `rowbytes` need not keep the channels aligned.
                    std::memcpy(&v, row + at * 2, 2);
                    argb[c] = v / 32768.0f;
                } else {
                    std::memcpy(&argb[c], row + at * 4, 4);
                }
            }
            // Reversing the four channels turns A, R, G, B into B, G, R, A; DownloadArgb reverses
            // them again.
            out[4 * x + 0] = argb[3];
            out[4 * x + 1] = argb[2];
            out[4 * x + 2] = argb[1];
            out[4 * x + 3] = argb[0];
        }
    }
    if (!WriteWorld(world, bgra.data(), error)) {
        // The world is already in the table, so without this it would stay allocated until Close.
        DisposeWorld(world);
        return nullptr;
    }
    return world;
}

bool GpuDevices::DownloadArgb(const PF_EffectWorld *world, void *pixels, A_long rowbytes, std::string *error)
{
    std::vector<float> bgra(static_cast<std::size_t>(world->width) * static_cast<std::size_t>(world->height) * 4);
    // ReadWorld writes the flag straight into the member, so it describes the latest world found.
    if (!ReadWorld(world, bgra.data(), error, &last_padding_intact_))
        return false;
    for (A_long y = 0; y < world->height; ++y) {
        // Rows are written as floats, so `pixels` and `rowbytes` must keep float alignment, and
        // `rowbytes` must be at least width x 16.
        auto *row = reinterpret_cast<float *>(static_cast<unsigned char *>(pixels) + static_cast<std::size_t>(y) * rowbytes);
        const float *in = &bgra[static_cast<std::size_t>(y) * world->width * 4];
        for (A_long x = 0; x < world->width; ++x) {
            row[4 * x + 0] = in[4 * x + 3];
            row[4 * x + 1] = in[4 * x + 2];
            row[4 * x + 2] = in[4 * x + 1];
            row[4 * x + 3] = in[4 * x + 0];
        }
    }
    return true;
}

long GpuDevices::effect_blocks_live() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<long>(effect_blocks_.size());
}

// ---- Suite functions ----

PF_Err GpuDevices::GetDeviceInfo(PF_ProgPtr, A_u_long index, PF_GPUDeviceInfo *info)
{
    GpuDevices *self = g_gpu;
    // Only index 0 exists, and a closed device set answers like a missing one.
    if (!self || !info || !self->is_open() || index != kDeviceIndex)
        return PF_Err_BAD_CALLBACK_PARAM;
    *info = PF_GPUDeviceInfo{};
    info->device_framework = self->framework_;
    // Set for every framework, so the effect has to decide by device_framework. For other
    // frameworks the handles stay null from the reset above.
    info->compatibleB = 1;
    if (self->framework_ == PF_GPU_Framework_OPENCL) {
        info->platformPV = self->cl_platform_;
        info->devicePV = self->cl_device_;
        info->contextPV = self->cl_context_;
        info->command_queuePV = self->cl_queue_;
    } else if (self->framework_ == PF_GPU_Framework_CUDA) {
        info->devicePV = kCudaDevice;
        info->contextPV = kCudaContext;
        info->command_queuePV = kCudaStream;
    }
    return PF_Err_NONE;
}

PF_Err GpuDevices::AllocateDeviceMemory(PF_ProgPtr, A_u_long index, size_t bytes, void **memory)
{
    GpuDevices *self = g_gpu;
    if (!memory)
        return PF_Err_BAD_CALLBACK_PARAM;
    *memory = nullptr;
    // The out pointer is already null by now, so a refused call leaves no stale address with the
    // effect.
    if (!self || !self->is_open() || index != kDeviceIndex)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The null `init` asks for zeroed memory. Any failure, even on a framework without memory
    // support, reaches the effect as out of memory.
    void *block = self->Allocate(bytes, nullptr, nullptr);
    if (!block)
        return PF_Err_OUT_OF_MEMORY;
    std::lock_guard<std::mutex> hold(self->lock_);
    // FreeDeviceMemory accepts only pointers recorded here.
    self->effect_blocks_[block] = bytes;
    ++self->effect_allocations_;
    *memory = block;
    return PF_Err_NONE;
}

PF_Err GpuDevices::FreeDeviceMemory(PF_ProgPtr, A_u_long index, void *memory)
{
    GpuDevices *self = g_gpu;
    if (!self || index != kDeviceIndex)
        return PF_Err_BAD_CALLBACK_PARAM;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        // A second free of a block, a world's memory and null all miss this table; they are
        // counted and refused, and nothing is released.
        if (!self->effect_blocks_.erase(memory)) {
            ++self->bad_frees_;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // The entry is already gone, so the release can run outside the lock without another call
    // freeing the same block.
    self->Release(memory);
    return PF_Err_NONE;
}

PF_Err GpuDevices::GetGPUWorldData(PF_ProgPtr, PF_EffectWorld *world, void **pixels)
{
    GpuDevices *self = g_gpu;
    if (!pixels)
        return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (!self)
        return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> hold(self->lock_);
    // The effect borrows what it gets here, a cl_mem under OpenCL or a heap pointer under CUDA,
    // until the host disposes of the world.
    auto it = self->worlds_.find(world);
    if (it == self->worlds_.end())
        return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = it->second;
    return PF_Err_NONE;
}

}  // namespace headless
}  // namespace mv
