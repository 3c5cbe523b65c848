#include "image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic_file.h"

namespace mv {
namespace headless {

namespace OIIO_NS = OIIO;

bool ReadImageDepth(const std::string &path, PixelDepth &depth, std::string &error)
{
    auto in = OIIO_NS::ImageInput::open(path);
    if (!in) {
        error = OIIO_NS::geterror();
        if (error.empty())
            error = "unknown format";
        return false;
    }
    const OIIO_NS::TypeDesc f = in->spec().format;
    if (f == OIIO_NS::TypeDesc::FLOAT || f == OIIO_NS::TypeDesc::HALF || f == OIIO_NS::TypeDesc::DOUBLE)
        depth = Depth32f;
    else
        depth = f.size() >= 2 ? Depth16 : Depth8;
    return true;
}

namespace {

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string &path)
{
    std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? std::string() : Lower(path.substr(dot + 1));
}

}  // namespace

namespace {

// Opens `path` keeping straight colour as stored.
std::unique_ptr<OIIO_NS::ImageInput> OpenStraight(const std::string &path, std::string &error)
{
    OIIO_NS::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO_NS::ImageInput::open(path, &config);
    if (!in) {
        error = OIIO_NS::geterror();
        if (error.empty())
            error = "cannot open";
    }
    return in;
}

int AlphaChannel(const OIIO_NS::ImageSpec &spec)
{
    const int nc = spec.nchannels;
    return spec.alpha_channel >= 0 ? spec.alpha_channel : (nc == 4 ? 3 : (nc == 2 ? 1 : -1));
}

// Stores `rows` rows of float pixels (nc channels each, as read) into `out`
// from row `first` on, in the host's layout and depth.
void StoreRows(const float *pixels, int rows, const OIIO_NS::ImageSpec &spec, Image &out, int first)
{
    const int w = spec.width, nc = spec.nchannels, alpha = AlphaChannel(spec);
    const PixelDepth depth = out.depth;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t *row = out.Row(first + y);
        for (int x = 0; x < w; ++x) {
            const float *p = &pixels[(static_cast<std::size_t>(y) * w + x) * nc];
            float a = alpha >= 0 ? p[alpha] : 1.0f;
            float r = p[0], g = nc >= 3 ? p[1] : p[0], b = nc >= 3 ? p[2] : p[0];
            float argb[4] = {a, r, g, b};
            for (int c = 0; c < 4; ++c) {
                float v = argb[c];
                if (depth == Depth8)
                    row[x * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
                else if (depth == Depth16)
                    reinterpret_cast<std::uint16_t *>(row)[x * 4 + c] =
                        static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 32768.0f));
                else
                    reinterpret_cast<float *>(row)[x * 4 + c] = v;
            }
        }
    }
}

// Hands out an image's rows top to bottom as floats, from scanline files a
// band at a time and from tiled files a row of tiles at a time, so no more
// than one band or one row of tiles is held.
class RowReader {
public:
    RowReader(OIIO_NS::ImageInput &in) : in_(in), spec_(in.spec()) {}

    // Rows [first, end) (image rows, 0 at the top of the data window) into
    // `out`, which is resized to hold them. Rows must be asked in order.
    bool Read(int first, int end, std::vector<float> &out, std::string &error)
    {
        const int nc = spec_.nchannels;
        const std::size_t row_floats = static_cast<std::size_t>(spec_.width) * nc;
        out.resize(row_floats * static_cast<std::size_t>(end - first));
        if (spec_.tile_width <= 0) {
            if (in_.read_scanlines(0, 0, spec_.y + first, spec_.y + end, spec_.z, 0, nc, OIIO_NS::TypeDesc::FLOAT,
                                   out.data()))
                return true;
            error = in_.geterror();
            return false;
        }
        for (int y = first; y < end; ++y) {
            if (y < strip_first_ || y >= strip_end_) {
                strip_first_ = y - y % spec_.tile_height;
                strip_end_ = std::min(spec_.height, strip_first_ + spec_.tile_height);
                strip_.resize(row_floats * static_cast<std::size_t>(strip_end_ - strip_first_));
                if (!in_.read_tiles(0, 0, spec_.x, spec_.x + spec_.width, spec_.y + strip_first_, spec_.y + strip_end_,
                                    spec_.z, spec_.z + std::max(1, spec_.depth), 0, nc, OIIO_NS::TypeDesc::FLOAT,
                                    strip_.data())) {
                    error = in_.geterror();
                    return false;
                }
            }
            std::memcpy(&out[row_floats * static_cast<std::size_t>(y - first)],
                        &strip_[row_floats * static_cast<std::size_t>(y - strip_first_)], row_floats * sizeof(float));
        }
        return true;
    }

private:
    OIIO_NS::ImageInput &in_;
    const OIIO_NS::ImageSpec &spec_;
    std::vector<float> strip_;
    int strip_first_ = 0, strip_end_ = 0;
};

}  // namespace

bool ReadImage(const std::string &path, PixelDepth depth, Image &out, std::string &error)
{
    auto in = OpenStraight(path, error);
    if (!in)
        return false;
    const OIIO_NS::ImageSpec &spec = in->spec();
    int w = spec.width, h = spec.height, nc = spec.nchannels;
    if (w <= 0 || h <= 0 || nc <= 0 || static_cast<long long>(w) * h > (1LL << 28)) {
        error = "unsupported image size";
        return false;
    }
    std::vector<float> pixels(static_cast<std::size_t>(w) * h * nc);
    if (!in->read_image(0, 0, 0, nc, OIIO_NS::TypeDesc::FLOAT, pixels.data())) {
        error = in->geterror();
        return false;
    }
    out.Allocate(w, h, depth);
    StoreRows(pixels.data(), h, spec, out, 0);
    return true;
}

bool ReadImageReduced(const std::string &path, PixelDepth depth, int downsample,
                      Image &out, std::string &error, bool (*cancelled)())
{
    auto in = OpenStraight(path, error);
    if (!in)
        return false;
    const OIIO_NS::ImageSpec &spec = in->spec();
    const int w = spec.width, h = spec.height, nc = spec.nchannels;
    const long long n = std::max(downsample, 1);
    if (w <= 0 || h <= 0 || nc <= 0 || downsample < 1 || ((w + n - 1) / n) * ((h + n - 1) / n) > (1LL << 28) ||
        static_cast<long long>(w) * nc * n > (1LL << 28)) {
        error = "unsupported image size";
        return false;
    }
    const PF_RationalScale scale{1, static_cast<A_u_long>(downsample)};
    LayerReducer reducer(w, h, depth, scale, scale);
    RowReader rows(*in);
    std::vector<float> floats;
    Image band;
    band.Allocate(w, static_cast<A_long>(std::min<long long>(n, h)), depth);
    for (A_long y = 0; y < reducer.result().height; ++y) {
        if (cancelled && cancelled()) {
            error = "cancelled";
            return false;
        }
        const A_long first = reducer.FirstRow(y), end = reducer.EndRow(y);
        if (!rows.Read(first, end, floats, error))
            return false;
        StoreRows(floats.data(), end - first, spec, band, 0);
        reducer.ReduceRow(y, band, first);
    }
    out = reducer.Take();
    return true;
}

bool WriteImage(const std::string &path, const Image &image, const WriteOptions &options, std::string &error)
{
    std::string ext = Extension(path);
    OIIO_NS::TypeDesc type = OIIO_NS::TypeDesc::UINT8;
    if (image.depth == Depth16)
        type = OIIO_NS::TypeDesc::UINT16;
    if (image.depth == Depth32f)
        type = (ext == "exr" && options.exr_half) ? OIIO_NS::TypeDesc::HALF : OIIO_NS::TypeDesc::FLOAT;
    if (ext == "png" && image.depth == Depth32f)
        type = OIIO_NS::TypeDesc::UINT16;

    OIIO_NS::ImageSpec spec(image.width, image.height, 4, type);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);  // our colour is straight: write it as is
    // No creation time (the writers stamp one otherwise): the same image is
    // the same bytes on every run, so rendered frames can be compared and
    // split across runs.
    spec.attribute("DateTime", "");
    if (ext == "png" && options.compression.png_level >= 0)
        spec.attribute("png:compressionLevel", options.compression.png_level);
    if (ext == "exr" && !options.compression.exr_codec.empty())
        spec.attribute("compression", options.compression.exr_codec);
    if (ext == "exr" || ext == "tif" || ext == "tiff") {
        spec.x = options.origin_x;
        spec.y = options.origin_y;
        spec.full_x = 0;
        spec.full_y = 0;
    }

    // RGBA rows: 8-bit pixels bound for an 8-bit file as they are, others in
    // float, which the writer converts to the file's type (16-bit host values,
    // full scale 32768, are rescaled to the file's full scale). Both give the
    // same file: an 8-bit value through float rounds back to itself.
    const bool bytes8 = image.depth == Depth8 && type == OIIO_NS::TypeDesc::UINT8;
    const std::size_t samples = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    std::vector<std::uint8_t> rgba8(bytes8 ? samples : 0);
    std::vector<float> rgba(bytes8 ? 0 : samples);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t *row = image.Row(y);
        if (bytes8) {
            std::uint8_t *o = &rgba8[static_cast<std::size_t>(y) * image.width * 4];
            for (int x = 0; x < image.width; ++x, o += 4, row += 4) {
                o[0] = row[1];
                o[1] = row[2];
                o[2] = row[3];
                o[3] = row[0];
            }
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            float argb[4];
            for (int c = 0; c < 4; ++c) {
                if (image.depth == Depth8)
                    argb[c] = static_cast<float>(row[x * 4 + c]) / 255.0f;
                else if (image.depth == Depth16)
                    argb[c] = static_cast<float>(reinterpret_cast<const std::uint16_t *>(row)[x * 4 + c]) / 32768.0f;
                else
                    argb[c] = reinterpret_cast<const float *>(row)[x * 4 + c];
            }
            float *o = &rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            o[0] = argb[1];
            o[1] = argb[2];
            o[2] = argb[3];
            o[3] = argb[0];
        }
    }
    const OIIO_NS::TypeDesc pixel_type = bytes8 ? OIIO_NS::TypeDesc::UINT8 : OIIO_NS::TypeDesc::FLOAT;
    const void *pixels = bytes8 ? static_cast<const void *>(rgba8.data()) : static_cast<const void *>(rgba.data());

    mv::platform::AtomicFile file(path);
    auto out = OIIO_NS::ImageOutput::create(path);
    if (!out) {
        error = "unsupported image format: " + path;
        return false;
    }
    // OpenImageIO asks its progress callback between strips; true stops it.
    // A stop asked for inside the write is remembered: the writer may return
    // success for the cut-off file, and the caller's answer may change after.
    struct Stop {
        bool (*cancelled)();
        bool stopped;
    } watch{options.cancelled, false};
    auto stop = [](void *data, float) {
        auto *w = static_cast<Stop *>(data);
        if (!w->stopped && w->cancelled())
            w->stopped = true;
        return w->stopped;
    };
    bool ok = out->open(file.temp_path(), spec);
    if (ok && options.cancelled)
        ok = out->write_image(pixel_type, pixels, OIIO_NS::AutoStride, OIIO_NS::AutoStride,
                              OIIO_NS::AutoStride, stop, &watch);
    else if (ok)
        ok = out->write_image(pixel_type, pixels);
    if (options.cancelled && (watch.stopped || (ok && options.cancelled()))) {
        out->close();
        error = "cancelled";
        return false;
    }
    ok = ok && out->close();
    if (!ok) {
        error = out->geterror();
        return false;
    }
    if (!file.Commit()) {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

}  // namespace headless
}  // namespace mv
