// The headless host's GPU device, offered to the effect through "PF GPU Device
// Suite" v1 the way the compositing host offers its own: an OpenCL device whose
// context and command queue the host creates, or a CUDA device on the driver
// test double, or a device of another framework that the effect must decline.
//
// GPU worlds hold 16-byte float pixels in B, G, R, A order with padded rows;
// the host owns their device memory and hands it out only through
// GetGPUWorldData. Like the other suites, one instance is active per process.
//
// Frames come one after another at the same size, so the host keeps what a
// frame needs for the next: device memory of disposed worlds is reused by the
// next world that fits, and the copies to and from the device go through a
// few row-sized staging buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_memory.h"
#include "merivane_sdk.h"

namespace mv {
namespace headless {

class Host;

class GpuDevices {
public:
    // Offers the suite through `host`'s broker for as long as this lives.
    explicit GpuDevices(Host &host);
    ~GpuDevices();
    GpuDevices(const GpuDevices &) = delete;
    GpuDevices &operator=(const GpuDevices &) = delete;

    // The system's first OpenCL device, with a context and an in-order queue
    // of the host's own. False when the machine has none.
    bool OpenOpenCL(std::string *error);
    // A CUDA device on the driver double found in `driver_dir`. The double is
    // loaded here under the driver's name, so the effect's own lookup of the
    // driver finds it; device memory is host memory there.
    bool OpenCuda(const std::string &driver_dir, std::string *error);
    // A device of a framework the effect does not support (Metal, DirectX):
    // the device information carries no handles.
    void OpenOther(PF_GPU_Framework framework);

    PF_GPU_Framework framework() const { return framework_; }
    A_u_long device_index() const { return kDeviceIndex; }
    bool is_open() const { return framework_ != PF_GPU_Framework_NONE; }
    // The OpenCL context the host created (null for other frameworks).
    void *opencl_context() const;

    // PF_Cmd_GPU_DEVICE_SETUP and SETDOWN for the open device. `flags2`
    // receives the out_flags2 the effect answered setup with.
    PF_Err Setup(PF_OutFlags2 *flags2 = nullptr);
    PF_Err Setdown();

    // A GPU world of `width` x `height` pixels whose rows are padded past
    // width x 16 bytes. Pixels and padding start as a NaN marker, so pixels
    // the effect leaves unwritten show, and ReadWorld can tell whether the
    // padding was written. Null when the device memory cannot be had.
    PF_EffectWorld *NewWorld(A_long width, A_long height, std::string *error);
    void DisposeWorld(PF_EffectWorld *world);
    // Copies tightly packed B, G, R, A float rows to or from a GPU world.
    bool WriteWorld(PF_EffectWorld *world, const float *bgra, std::string *error);
    // `padding_intact` (optional) tells whether every row's padding still
    // holds the marker, that is, nothing was written past a row's pixels.
    bool ReadWorld(const PF_EffectWorld *world, float *bgra, std::string *error, bool *padding_intact = nullptr);

    // A GPU world holding a host image: alpha-first rows of 8-bit, 16-bit
    // (full scale 32768) or 32-bit float channels, `bits` per channel,
    // converted to B, G, R, A floats as the host does for GPU effects.
    PF_EffectWorld *UploadArgb(const void *pixels, A_long rowbytes, A_long width, A_long height, int bits,
                               std::string *error);
    // The world's pixels as alpha-first 32-bit float rows `rowbytes` apart.
    // Remembers whether the padding of every row was left alone.
    bool DownloadArgb(const PF_EffectWorld *world, void *pixels, A_long rowbytes, std::string *error);
    bool last_output_padding_intact() const { return last_padding_intact_; }

    // Device memory the effect took through AllocateDeviceMemory.
    long effect_allocations() const { return effect_allocations_; }
    long effect_blocks_live() const;
    // FreeDeviceMemory calls for memory the host never gave out.
    long bad_frees() const { return bad_frees_; }
    // Wall time spent in the host's own work on GPU worlds (NewWorld,
    // WriteWorld, ReadWorld, UploadArgb, DownloadArgb), summed over every
    // thread since the device set was made.
    double host_seconds() const { return static_cast<double>(host_nanoseconds_.load()) * 1e-9; }

private:
    static constexpr A_u_long kDeviceIndex = 0;

    static PF_Err GetDeviceInfo(PF_ProgPtr ref, A_u_long index, PF_GPUDeviceInfo *info);
    static PF_Err AllocateDeviceMemory(PF_ProgPtr ref, A_u_long index, size_t bytes, void **memory);
    static PF_Err FreeDeviceMemory(PF_ProgPtr ref, A_u_long index, void *memory);
    static PF_Err GetGPUWorldData(PF_ProgPtr ref, PF_EffectWorld *world, void **pixels);

    void Close();
    // Device memory for a world of `bytes` bytes: a spare block that fits, or
    // a new one. Its contents are whatever they were.
    void *TakeWorldMemory(std::size_t bytes, std::size_t *capacity, std::string *error);
    void *WorldMemory(const PF_EffectWorld *world);
    // A world with the device memory for its pixels; `marked` fills pixels
    // and padding with the marker.
    PF_EffectWorld *MakeWorld(A_long width, A_long height, bool marked, std::string *error);
    bool ReadRows(const PF_EffectWorld *world, void *pixels, A_long rowbytes, bool to_argb, bool *padding_intact,
                  std::string *error);

    // A host buffer for copies, of at least `bytes` bytes; given back for the
    // next copy. Its contents are whatever they were.
    struct Staging {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
    };
    Staging TakeStaging(std::size_t bytes);
    void GiveBack(Staging staging);

    // Host work on worlds adds its wall time to host_seconds().
    class HostWork;

    Host &host_;
    PF_GPUDeviceSuite1 table_{};
    PF_GPU_Framework framework_ = PF_GPU_Framework_NONE;
    std::unique_ptr<DeviceMemory> device_;
    void *cuda_library_ = nullptr;
    mutable std::mutex lock_;
    struct Block {
        void *memory;
        std::size_t capacity;
    };
    std::map<PF_EffectWorld *, Block> worlds_;
    // Device memory of disposed worlds by capacity, for the next worlds.
    std::multimap<std::size_t, void *> spare_;
    std::map<void *, std::size_t> effect_blocks_;
    std::vector<Staging> staging_;
    long effect_allocations_ = 0;
    long bad_frees_ = 0;
    bool last_padding_intact_ = true;
    std::atomic<std::int64_t> host_nanoseconds_{0};
};

}  // namespace headless
}  // namespace mv
