/*
 * Plays the host's side of the GPU device suite: it opens a device, gives the effect handles and
 * memory, and moves pixels between host images and GPU worlds. A world's pixels sit in a device
 * block found through worlds_, because its own data pointer is null. Uploads and downloads convert
 * between alpha-first pixels and B, G, R, A floats in reused staging buffers, and marked row
 * padding shows stray writes. One lock guards the tables while worlds and blocks come and go, but
 * Close walks them without it, so opening and closing must not overlap other calls.
 */
#include "gpu_device.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host.h"

namespace mv {
namespace headless {
namespace {

// The suite functions are static callbacks that receive no object, so they find the active one
// here. The constructor sets it and the destructor clears it.
GpuDevices *g_gpu = nullptr;

// Rows end on a 256-byte boundary and always carry some padding, so an
// effect that confuses the pitch with the width writes where it shows.
constexpr A_long kRowAlign = 256;
// All bits set: a NaN in every float.
constexpr unsigned char kMarker = 0xFF;
// Copies move this many bytes of rows at a time (at least one row), so the
// staging buffer stays in cache between the conversion and the copy.
constexpr std::size_t kStagingBytes = std::size_t{2} << 20;
// Spare world memory kept for the next frames (input and output of a frame,
// with room for one frame in flight on another thread).
constexpr std::size_t kSpareWorlds = 4;
// Idle staging buffers kept for reuse; one given back beyond this number is freed.
constexpr std::size_t kSpareStaging = 4;

// A pixel takes 16 bytes, four floats. Adding one before multiplying leaves padding even on an
// aligned width: 10 pixels make 160 bytes and get 256, 16 pixels make 256 and get 512. The sum is
// done in 64 bits, and a row too long for A_long throws instead of wrapping.
A_long PaddedRowBytes(A_long width)
{
    const std::int64_t tight = static_cast<std::int64_t>(width) * 16;
    const std::int64_t padded = (tight / kRowAlign + 1) * kRowAlign;
    if (padded > 0x7fffffff)
        throw std::length_error("GPU world too wide");
    return static_cast<A_long>(padded);
}

std::size_t WorldBytes(const PF_EffectWorld &world)
{
    return static_cast<std::size_t>(world.rowbytes) * static_cast<std::size_t>(world.height);
}

// Rows per copy for rows of `pitch` bytes.
std::size_t RowsPerCopy(std::size_t pitch) { return std::max<std::size_t>(1, kStagingBytes / std::max<std::size_t>(pitch, 1)); }

// One row of alpha-first pixels, `bits` per channel, as B, G, R, A floats.
void ArgbRowToBgra(const unsigned char *in, int bits, A_long width, float *out)
{
    // The channels are reversed, so out[0], blue, comes from in[3]. Full scale is 255, which
    // becomes 1.0.
    if (bits == 8) {
        for (A_long x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[3] / 255.0f;
            out[1] = in[2] / 255.0f;
            out[2] = in[1] / 255.0f;
            out[3] = in[0] / 255.0f;
        }
    } else if (bits == 16) {
        // Full scale is 32768, not 65535: 16384 becomes 0.5. The memcpy avoids assuming that the
        // byte row is aligned for 16-bit reads.
        for (A_long x = 0; x < width; ++x, in += 8, out += 4) {
            std::uint16_t v[4];
            std::memcpy(v, in, sizeof v);
            out[0] = v[3] / 32768.0f;
            out[1] = v[2] / 32768.0f;
            out[2] = v[1] / 32768.0f;
            out[3] = v[0] / 32768.0f;
        }
    } else {
        // Any other depth is read as float, so callers must let only 8, 16 and 32 through, as
        // UploadArgb does. Values are not scaled or clamped.
        for (A_long x = 0; x < width; ++x, in += 16, out += 4) {
            float v[4];
            std::memcpy(v, in, sizeof v);
            out[0] = v[3];
            out[1] = v[2];
            out[2] = v[1];
            out[3] = v[0];
        }
    }
}

// One row of B, G, R, A floats as alpha-first floats.
void BgraRowToArgb(const float *in, A_long width, float *out)
{
    // `in` and `out` must not be the same row: the first store would overwrite in[0] before it is
    // read.
    for (A_long x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[3];
        out[1] = in[2];
        out[2] = in[1];
        out[3] = in[0];
    }
}

// ANDing the bytes exposes any cleared bit, which works only because the marker has all bits set.
// An empty range counts as intact.
bool MarkerIntact(const unsigned char *from, const unsigned char *to)
{
    unsigned char all = kMarker;
    for (; from < to; ++from)
        all &= *from;
    return all == kMarker;
}

}  // namespace

// Adds its own lifetime to host_nanoseconds_, early returns included, because the destructor does
// the adding. It is created in the public functions and not in the shared helpers MakeWorld and
// ReadRows, since nested objects would count the same time twice.
class GpuDevices::HostWork {
public:
    explicit HostWork(GpuDevices &devices) : devices_(devices) {}
    ~HostWork()
    {
        const auto spent = std::chrono::steady_clock::now() - started_;
        devices_.host_nanoseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
    }
    HostWork(const HostWork &) = delete;
    HostWork &operator=(const HostWork &) = delete;

private:
    GpuDevices &devices_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

GpuDevices::GpuDevices(Host &host) : host_(host)
{
    // Checked before anything is set, so a second object throws without disturbing the first.
    if (g_gpu)
        throw std::logic_error("only one headless GPU device set may be active at a time");
    g_gpu = this;
    table_.GetDeviceInfo = &GpuDevices::GetDeviceInfo;
    table_.AllocateDeviceMemory = &GpuDevices::AllocateDeviceMemory;
    table_.FreeDeviceMemory = &GpuDevices::FreeDeviceMemory;
    table_.GetGPUWorldData = &GpuDevices::GetGPUWorldData;
    host_.broker().Provide(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table_);
}

GpuDevices::~GpuDevices()
{
    // The suite entry is replaced by null before any memory goes away, and g_gpu is cleared last,
    // once Close is done.
    host_.broker().Provide(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, nullptr);
    Close();
    g_gpu = nullptr;
}

// Ends all worlds and effect blocks, including those whose pointers callers still hold. A second
// call finds nothing left to do.
void GpuDevices::Close()
{
    // The keys are copied first because DisposeWorld erases from worlds_, which would invalidate
    // an iterator over it. It may also move blocks into spare_, so the spares are released after
    // the worlds.
    std::vector<PF_EffectWorld *> worlds;
    for (const auto &entry : worlds_)
        worlds.push_back(entry.first);
    for (PF_EffectWorld *world : worlds)
        DisposeWorld(world);
    // Blocks go back through the device that made them, so this comes before the reset below.
    if (device_) {
        for (const auto &entry : spare_)
            device_->Release(entry.second);
        for (const auto &entry : effect_blocks_)
            device_->Release(entry.first);
    }
    spare_.clear();
    effect_blocks_.clear();
    staging_.clear();
    device_.reset();
    framework_ = PF_GPU_Framework_NONE;
}

bool GpuDevices::OpenOpenCL(std::string *error)
{
    // The old device goes first, so a failed open leaves no device and the framework at NONE.
    Close();
    device_ = OpenOpenCLMemory(error);
    if (!device_)
        return false;
    framework_ = PF_GPU_Framework_OPENCL;
    return true;
}

bool GpuDevices::OpenCuda(const std::string &driver_dir, std::string *error)
{
    Close();
    // The library is loaded once and survives Close; a later open reuses it whatever directory it
    // is given.
    if (!cuda_library_)
        cuda_library_ = LoadCudaDriverDouble(driver_dir, error);
    if (!cuda_library_)
        return false;
    device_ = CudaDoubleMemory();
    framework_ = PF_GPU_Framework_CUDA;
    return true;
}

// Sets a framework with no memory behind it: Setup still announces it, but creating worlds and
// allocating device memory fail because device_ stays null.
void GpuDevices::OpenOther(PF_GPU_Framework framework)
{
    Close();
    framework_ = framework;
}

void *GpuDevices::opencl_context() const
{
    // Other frameworks fill contextPV too, so the framework is checked before the pointer is
    // passed off as an OpenCL context.
    if (!device_ || device_->framework() != PF_GPU_Framework_OPENCL)
        return nullptr;
    PF_GPUDeviceInfo info{};
    device_->Describe(info);
    return info.contextPV;
}

PF_Err GpuDevices::Setup(PF_OutFlags2 *flags2)
{
    PF_GPUDeviceSetupInput input{framework_, kDeviceIndex};
    PF_GPUDeviceSetupOutput output{nullptr};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    // Cleared before the command, so the flags copied below come from this setup and not from an
    // earlier one. They are copied even when the command fails.
    host_.out_data().out_flags2 = 0;
    const PF_Err err = host_.Send(PF_Cmd_GPU_DEVICE_SETUP, &extra);
    if (flags2)
        *flags2 = host_.out_data().out_flags2;
    return err;
}

// Close does not send this command and resets framework_, so the caller sends it while the device
// is still open.
PF_Err GpuDevices::Setdown()
{
    PF_GPUDeviceSetdownInput input{nullptr, framework_, kDeviceIndex};
    PF_GPUDeviceSetdownExtra extra{&input};
    return host_.Send(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}


// ---- Host memory and device memory ----

GpuDevices::Staging GpuDevices::TakeStaging(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The first buffer large enough leaves the list while in use, so two threads cannot share
        // it.
        for (auto it = staging_.begin(); it != staging_.end(); ++it) {
            if (it->capacity >= bytes) {
                Staging found = std::move(*it);
                staging_.erase(it);
                return found;
            }
        }
    }
    Staging made;
    // Never smaller than a full chunk, so a buffer made for a small world also serves larger ones.
    // A single row above 2 MiB gets a buffer of its own size.
    made.capacity = std::max(bytes, kStagingBytes);
    made.bytes.reset(new unsigned char[made.capacity]);
    return made;
}

void GpuDevices::GiveBack(Staging staging)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (staging_.size() < kSpareStaging)
        staging_.push_back(std::move(staging));
}

// `capacity` receives the block's real size, which may exceed the request; the caller keeps it
// because DisposeWorld files spares under it. A reused block still holds its last world's bytes.
void *GpuDevices::TakeWorldMemory(std::size_t bytes, std::size_t *capacity, std::string *error)
{
    if (!device_) {
        if (error)
            *error = "no device memory on this device";
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The smallest spare block that fits, unless it would waste more
        // than the world needs.
        auto it = spare_.lower_bound(bytes);
        // For 1000 bytes a spare of 1500 is taken, since 750 <= 1000, but one of 2400 is not,
        // since 1200 > 1000.
        if (it != spare_.end() && it->first / 2 <= bytes) {
            void *memory = it->second;
            *capacity = it->first;
            spare_.erase(it);
            return memory;
        }
    }
    *capacity = bytes;
    return device_->Allocate(bytes, error);
}

// Null means the world is not one of this device's. The pointer is only compared, not followed,
// and the cast merely matches the map's key type.
void *GpuDevices::WorldMemory(const PF_EffectWorld *world)
{
    std::lock_guard<std::mutex> hold(lock_);
    auto it = worlds_.find(const_cast<PF_EffectWorld *>(world));
    return it == worlds_.end() ? nullptr : it->second.memory;
}

// ---- Worlds ----

PF_EffectWorld *GpuDevices::MakeWorld(A_long width, A_long height, bool marked, std::string *error)
{
    if (width < 0 || height < 0) {
        if (error)
            *error = "negative world size";
        return nullptr;
    }
    const A_long rowbytes = PaddedRowBytes(width);
    const std::size_t bytes = static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height);
    std::size_t capacity = 0;
    // A world without rows still gets 16 bytes, so it has a block and WorldMemory does not take it
    // for unknown.
    void *memory = TakeWorldMemory(std::max<std::size_t>(bytes, 16), &capacity, error);
    if (!memory)
        return nullptr;
    if (marked && !device_->Fill(memory, bytes, kMarker, error)) {
        device_->Release(memory);
        return nullptr;
    }
    auto world = std::make_unique<PF_EffectWorld>();
    world->width = width;
    world->height = height;
    world->rowbytes = rowbytes;
    world->extent_hint = PF_Rect{0, 0, width, height};
    world->pix_aspect_ratio = PF_RationalScale{1, 1};
    // The pixels live on the device; an effect reading `data` finds nothing.
    world->data = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    worlds_[world.get()] = Block{memory, capacity};
    // The caller now holds the world and must end it with DisposeWorld, not delete, because the
    // table entry and the device block go with it.
    return world.release();
}

// Marked throughout, so pixels the effect leaves unwritten read as NaN and the padding check has
// its pattern.
PF_EffectWorld *GpuDevices::NewWorld(A_long width, A_long height, std::string *error)
{
    const HostWork timed(*this);
    return MakeWorld(width, height, true, error);
}

// A pointer that worlds_ does not hold, null included, is left alone. The device call is made
// after the lock is released.
void GpuDevices::DisposeWorld(PF_EffectWorld *world)
{
    Block block{nullptr, 0};
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = worlds_.find(world);
        if (it == worlds_.end())
            return;
        block = it->second;
        worlds_.erase(it);
        if (spare_.size() < kSpareWorlds) {
            spare_.emplace(block.capacity, block.memory);
            // Null records that the spare list now owns the block, so the release below is
            // skipped.
            block.memory = nullptr;
        }
    }
    if (block.memory)
        device_->Release(block.memory);
    delete world;
}

// `bgra` holds tight rows of width * 16 bytes. Only the pixel bytes are written, so the marker in
// the padding survives.
bool GpuDevices::WriteWorld(PF_EffectWorld *world, const float *bgra, std::string *error)
{
    const HostWork timed(*this);
    void *memory = WorldMemory(world);
    if (!memory) {
        if (error)
            *error = "not a GPU world of this device";
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(world->width) * 16;
    return device_->WriteRows(memory, static_cast<std::size_t>(world->rowbytes), 0,
                              static_cast<std::size_t>(world->height), row, bgra, row, error);
}

// Reads whole rows with their padding, a chunk at a time, then converts or copies the pixels and
// checks the padding of each row. On failure the rows already copied stay in `pixels`, and
// `padding_intact` is not written.
bool GpuDevices::ReadRows(const PF_EffectWorld *world, void *pixels, A_long rowbytes, bool to_argb,
                          bool *padding_intact, std::string *error)
{
    void *memory = WorldMemory(world);
    if (!memory) {
        if (error)
            *error = "not a GPU world of this device";
        return false;
    }
    const std::size_t pitch = static_cast<std::size_t>(world->rowbytes);
    const std::size_t row = static_cast<std::size_t>(world->width) * 16;
    const std::size_t height = static_cast<std::size_t>(world->height);
    bool intact = true;
    Staging staging = TakeStaging(std::min(WorldBytes(*world), RowsPerCopy(pitch) * pitch));
    // Taken from the buffer's real capacity, which may exceed the request: 2 MiB at pitch 4096
    // gives 512 rows per read.
    const std::size_t chunk = std::max<std::size_t>(1, staging.capacity / std::max<std::size_t>(pitch, 1));
    bool ok = true;
    for (std::size_t y0 = 0; ok && y0 < height; y0 += chunk) {
        const std::size_t rows = std::min(chunk, height - y0);
        ok = device_->Read(memory, y0 * pitch, rows * pitch, staging.bytes.get(), error);
        for (std::size_t y = 0; ok && y < rows; ++y) {
            const unsigned char *line = staging.bytes.get() + y * pitch;
            auto *out = static_cast<unsigned char *>(pixels) + (y0 + y) * static_cast<std::size_t>(rowbytes);
            if (to_argb)
                BgraRowToArgb(reinterpret_cast<const float *>(line), world->width, reinterpret_cast<float *>(out));
            else
                std::memcpy(out, line, row);
            intact = intact && MarkerIntact(line + row, line + pitch);
        }
    }
    GiveBack(std::move(staging));
    if (ok && padding_intact)
        *padding_intact = intact;
    return ok;
}

bool GpuDevices::ReadWorld(const PF_EffectWorld *world, float *bgra, std::string *error, bool *padding_intact)
{
    const HostWork timed(*this);
    return ReadRows(world, bgra, world->width * 16, false, padding_intact, error);
}

PF_EffectWorld *GpuDevices::UploadArgb(const void *pixels, A_long rowbytes, A_long width, A_long height, int bits,
                                       std::string *error)
{
    const HostWork timed(*this);
    if (bits != 8 && bits != 16 && bits != 32) {
        if (error)
            *error = "unsupported pixel depth";
        return nullptr;
    }
    // Every byte is written below: pixels converted, padding marked.
    PF_EffectWorld *world = MakeWorld(width, height, false, error);
    if (!world)
        return nullptr;
    void *memory = WorldMemory(world);
    const std::size_t pitch = static_cast<std::size_t>(world->rowbytes);
    const std::size_t row = static_cast<std::size_t>(width) * 16;
    const std::size_t rows_total = static_cast<std::size_t>(height);
    Staging staging = TakeStaging(std::min(WorldBytes(*world), RowsPerCopy(pitch) * pitch));
    const std::size_t chunk = std::max<std::size_t>(1, staging.capacity / std::max<std::size_t>(pitch, 1));
    bool ok = true;
    for (std::size_t y0 = 0; ok && y0 < rows_total; y0 += chunk) {
        const std::size_t rows = std::min(chunk, rows_total - y0);
        for (std::size_t y = 0; y < rows; ++y) {
            unsigned char *line = staging.bytes.get() + y * pitch;
            const auto *in = static_cast<const unsigned char *>(pixels) + (y0 + y) * static_cast<std::size_t>(rowbytes);
            ArgbRowToBgra(in, bits, width, reinterpret_cast<float *>(line));
            // The world was made unmarked, so its padding is marked here, and the write below
            // sends the full pitch to carry it along.
            std::memset(line + row, kMarker, pitch - row);
        }
        ok = device_->WriteRows(memory, pitch, y0, rows, pitch, staging.bytes.get(), pitch, error);
    }
    GiveBack(std::move(staging));
    if (!ok) {
        DisposeWorld(world);
        return nullptr;
    }
    return world;
}

// Writes floats whatever depth was uploaded, so `pixels` needs 16 bytes per pixel. After a failed
// read last_padding_intact_ keeps its earlier value.
bool GpuDevices::DownloadArgb(const PF_EffectWorld *world, void *pixels, A_long rowbytes, std::string *error)
{
    const HostWork timed(*this);
    return ReadRows(world, pixels, rowbytes, true, &last_padding_intact_, error);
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
    if (!self || !info || !self->is_open() || index != kDeviceIndex)
        return PF_Err_BAD_CALLBACK_PARAM;
    *info = PF_GPUDeviceInfo{};
    info->device_framework = self->framework_;
    info->compatibleB = 1;
    // Without device memory the handles stay zero, and only the framework and the compatible flag
    // are set.
    if (self->device_)
        self->device_->Describe(*info);
    return PF_Err_NONE;
}

PF_Err GpuDevices::AllocateDeviceMemory(PF_ProgPtr, A_u_long index, size_t bytes, void **memory)
{
    GpuDevices *self = g_gpu;
    if (!memory)
        return PF_Err_BAD_CALLBACK_PARAM;
    *memory = nullptr;
    if (!self || !self->is_open() || index != kDeviceIndex)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (!self->device_)
        return PF_Err_OUT_OF_MEMORY;
    // A request for zero bytes still gets a real block, so its pointer can be recorded and freed
    // like any other; the table keeps the size asked for.
    const std::size_t size = bytes ? bytes : 16;
    void *block = self->device_->Allocate(size, nullptr);
    if (!block)
        return PF_Err_OUT_OF_MEMORY;
    // The effect's memory starts zeroed, so what it leaves unset reads the same every run.
    if (!self->device_->Fill(block, size, 0, nullptr)) {
        self->device_->Release(block);
        return PF_Err_OUT_OF_MEMORY;
    }
    std::lock_guard<std::mutex> hold(self->lock_);
    // The entry lets FreeDeviceMemory recognise the block and lets Close release it if the effect
    // does not.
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
        // Erasing nothing means the pointer was not handed out or is already freed; it is counted
        // and kept away from the device. Erasing under the lock lets only one of two simultaneous
        // frees reach Release.
        if (!self->effect_blocks_.erase(memory)) {
            ++self->bad_frees_;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    self->device_->Release(memory);
    return PF_Err_NONE;
}

// Gives the effect the device pointer that the world's null data field does not. The block still
// belongs to the world and is valid until that is disposed of.
PF_Err GpuDevices::GetGPUWorldData(PF_ProgPtr, PF_EffectWorld *world, void **pixels)
{
    GpuDevices *self = g_gpu;
    if (!pixels)
        return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (!self)
        return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> hold(self->lock_);
    auto it = self->worlds_.find(world);
    if (it == self->worlds_.end())
        return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = it->second.memory;
    return PF_Err_NONE;
}

}  // namespace headless
}  // namespace mv
