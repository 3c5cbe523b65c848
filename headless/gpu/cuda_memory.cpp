// Device memory on the CUDA driver double, whose device pointers are host
// pointers: allocation is malloc and copies are memcpy.
#include "device_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace mv {
namespace headless {
namespace {

// Handles the CUDA double accepts as they are; they only need to be distinct.
void *const kCudaDevice = reinterpret_cast<void *>(std::uintptr_t{0x10});
void *const kCudaContext = reinterpret_cast<void *>(std::uintptr_t{0xC0DE000});
void *const kCudaStream = reinterpret_cast<void *>(std::uintptr_t{0x57E0000});

// Fill, WriteRows and Read are finished when they return and cannot report failure; only Allocate
// can. No bounds are checked, so offsets and sizes must lie within the allocated block.
class CudaMemory final : public DeviceMemory {
public:
    PF_GPU_Framework framework() const override { return PF_GPU_Framework_CUDA; }

    void Describe(PF_GPUDeviceInfo &info) const override
    {
        // Only these three fields are written, so the caller passes a struct it has already
        // cleared.
        info.devicePV = kCudaDevice;
        info.contextPV = kCudaContext;
        info.command_queuePV = kCudaStream;
    }

    void *Allocate(std::size_t bytes, std::string *error) override
    {
        // malloc(0) may return null, which would look like a failure, so at least one byte is
        // requested.
        void *memory = std::malloc(bytes ? bytes : 1);
        if (!memory && error)
            *error = "out of host memory";
        return memory;
    }

    void Release(void *memory) override { std::free(memory); }

    bool Fill(void *memory, std::size_t bytes, unsigned char value, std::string *) override
    {
        std::memset(memory, value, bytes);
        return true;
    }

    bool WriteRows(void *memory, std::size_t pitch, std::size_t first_row, std::size_t rows, std::size_t row_bytes,
                   const void *from, std::size_t from_pitch, std::string *) override
    {
        // first_row moves only the destination: with pitch 256 and first_row 2 the copy starts at
        // byte 512, while `from` is read from its start.
        auto *to = static_cast<unsigned char *>(memory) + first_row * pitch;
        const auto *in = static_cast<const unsigned char *>(from);
        // Copied row by row because the pitches may differ and the padding must survive, such as
        // the marker bytes GpuDevices checks.
        for (std::size_t y = 0; y < rows; ++y)
            std::memcpy(to + y * pitch, in + y * from_pitch, row_bytes);
        return true;
    }

    bool Read(void *memory, std::size_t offset, std::size_t bytes, void *to, std::string *) override
    {
        std::memcpy(to, static_cast<const unsigned char *>(memory) + offset, bytes);
        return true;
    }
};

}  // namespace

void *LoadCudaDriverDouble(const std::string &driver_dir, std::string *error)
{
#if defined(_WIN32)
    const std::string path = driver_dir + "/nvcuda.dll";
#else
    const std::string path = driver_dir + "/libcuda.so.1";
#endif
    std::string why;
    void *library = platform::LoadSharedLibrary(path.c_str(), &why);
    // The loader's reason is added to the path; a null `error` drops both.
    if (!library && error)
        *error = "cannot load " + path + ": " + why;
    return library;
}

std::unique_ptr<DeviceMemory> CudaDoubleMemory() { return std::make_unique<CudaMemory>(); }

}  // namespace headless
}  // namespace mv
