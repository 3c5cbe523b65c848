// What the headless host's GPU device does with device memory, behind one
// small interface with one implementation per framework: OpenCL
// (opencl_memory.cpp, on the system's first OpenCL device, with a context and
// an in-order queue of the host's own) and CUDA (cuda_memory.cpp, on the
// driver test double, where device memory is host memory).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

class DeviceMemory {
public:
    virtual ~DeviceMemory() = default;

    virtual PF_GPU_Framework framework() const = 0;
    // The device handles of PF_GPUDeviceInfo (platform, device, context and
    // command queue, or their framework's equivalents).
    virtual void Describe(PF_GPUDeviceInfo &info) const = 0;

    // `bytes` bytes of device memory whose contents are unspecified; null
    // when the device cannot give them, and `error` says why.
    virtual void *Allocate(std::size_t bytes, std::string *error) = 0;
    virtual void Release(void *memory) = 0;
    // Every byte of the first `bytes` set to `value`.
    virtual bool Fill(void *memory, std::size_t bytes, unsigned char value, std::string *error) = 0;
    // `rows` rows of `row_bytes` bytes from host rows `from_pitch` apart to
    // device rows `pitch` apart, starting at row `first_row`; the bytes
    // between rows stay as they are.
    virtual bool WriteRows(void *memory, std::size_t pitch, std::size_t first_row, std::size_t rows,
                           std::size_t row_bytes, const void *from, std::size_t from_pitch, std::string *error) = 0;
    // `bytes` bytes starting at `offset`, copied to `to`.
    virtual bool Read(void *memory, std::size_t offset, std::size_t bytes, void *to, std::string *error) = 0;
};

// The system's first OpenCL device. Null when the machine has none or the
// host was built without OpenCL.
std::unique_ptr<DeviceMemory> OpenOpenCLMemory(std::string *error);

// Loads the CUDA driver double from `driver_dir` under the driver's own name,
// so the effect's lookup of the driver by name finds it. The library stays
// loaded for the process. Null when it cannot be loaded.
void *LoadCudaDriverDouble(const std::string &driver_dir, std::string *error);
// Device memory on the driver double: host memory.
std::unique_ptr<DeviceMemory> CudaDoubleMemory();

}  // namespace headless
}  // namespace mv
