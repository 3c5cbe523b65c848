// One render window on the host's OpenCL device, through the OpenFX OpenCL
// render extension: the host's command queue and its images as OpenCL
// buffers of premultiplied float red, green, blue, alpha, rows counted
// upwards. The rows are turned over (and the colour made straight, as the
// GPU path takes it) into buffers of the layer's order on the same queue,
// rendered by the GPU path the module uses (its CPU fallback included) and
// turned back into the host's output, premultiplied again.
#pragma once

#include <functional>
#include <string>

#include "ofx_render.h"

namespace mv {

enum class OfxGpuResult { Done, Aborted, Failed };

// `src.data` and `dst.data` are the host's cl_mem (no source: null);
// `queue` is its cl_command_queue. `error` tells why an unreadable mesh
// rendered as none; `log` hears what went wrong on the device.
OfxGpuResult RenderWindowOpenCL(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                                const OfxImageView &src, const OfxImageView &dst, const OfxPixelRect &window,
                                void *queue, const std::function<bool()> &abort, std::string *error,
                                const std::function<void(const std::string &)> &log);

}  // namespace mv
