// Draws a picture of the plug-in's viewer overlay as a host with the Draw
// Suite shows it: the sample image rendered through the plug-in with the
// sample twirl, and over it what the overlay drew (the bent mesh, the clone
// marker, the brush outline with its mirror copies), each recorded Draw
// Suite call stroked with Cairo in its colour and width. With --opengl, as
// a host without the Draw Suite shows it: the plug-in draws the same
// overlay with OpenGL over the frame on Mesa's off-screen renderer.
//
//   OFX_PLUGIN_PATH=build/ofx mv_ofx_overlay_picture [--opengl] SAMPLES_DIR OUT.png
#include <cairo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base64.h"
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofx_test_host.h"

namespace {

int Fail(const std::string &why)
{
    std::fprintf(stderr, "mv_ofx_overlay_picture: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool opengl = argc == 4 && std::string(argv[1]) == "--opengl";
    if (argc != 3 && !opengl)
        return Fail("usage: mv_ofx_overlay_picture [--opengl] SAMPLES_DIR OUT.png");
    const std::string samples = argv[argc - 2], out_path = argv[argc - 1];
    auto in = OIIO::ImageInput::open(samples + "/astronaut.png");
    if (!in)
        return Fail("cannot read astronaut.png");
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<float> rgb(static_cast<std::size_t>(w) * h * channels);
    in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, rgb.data());
    std::ifstream mesh_file(samples + "/twirl.mvdm", std::ios::binary);
    const std::vector<std::uint8_t> mesh((std::istreambuf_iterator<char>(mesh_file)), std::istreambuf_iterator<char>());

    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->source_rod = OfxRectD{0, 0, static_cast<double>(w), static_cast<double>(h)};
    instance->source = std::make_shared<mvofx::Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, w, h});
    instance->output = std::make_shared<mvofx::Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, w, h});
    for (int y = 0; y < h; ++y)  // OpenFX rows run upwards
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                instance->source->Set(x, h - 1 - y, c,
                                      c < channels ? rgb[(static_cast<std::size_t>(y) * w + x) * channels + c] : 1.0);
    instance->SetCustom("Distortion Mesh", "mvdm1:" + mv::Base64Encode(mesh));
    if (instance->Render(0.0, OfxRectI{0, 0, w, h}) != kOfxStatOK)
        return Fail("the plug-in did not render");

    // The overlay: mesh view, a clone source picked, the pen over the face
    // with All Four mirror copies.
    mvofx::TestOverlay overlay(*instance);
    const OfxPointD scale{1.0, 1.0};
    const OfxPointI view{0, 0};
    instance->SetBool("View Mesh", true);
    instance->SetChoice("Mesh Color", 1);
    instance->SetChoice("Tool", 8);
    overlay.Click(OfxPointD{150.0, 140.0}, kOfxKey_Alt_L);
    instance->SetChoice("Mirror Painting", 3);
    instance->SetDouble("Brush Size", 90.0);
    overlay.penMotionAction(0.0, scale, OfxPointD{200.0, 330.0}, view, 1.0);
    const auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto put = [data, stride](int x, int y, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        reinterpret_cast<std::uint32_t *>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] =
            a << 24 | r << 16 | g << 8 | b;
    };
    const mvofx::Pixels &o = *instance->output;
    if (opengl) {
        // The viewer shows the frame (opaque) and the plug-in draws over it.
        mvofx::GlCanvas canvas(w, h);
        if (!canvas.ok())
            return Fail("no off-screen OpenGL context");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    canvas.Pixel(x, y)[c] = static_cast<std::uint8_t>(byte(o.At(x, y, c)));
        if (overlay.DrawGl(0.0, &canvas) != kOfxStatOK)
            return Fail("the overlay drew nothing through OpenGL");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t *p = canvas.Pixel(x, h - 1 - y);  // OpenGL rows run upwards
                put(x, y, 255, p[0], p[1], p[2]);
            }
        cairo_surface_mark_dirty(surface);
    } else {
        mvofx::DrawRecord record;
        if (overlay.Draw(0.0, record) != kOfxStatOK || record.shapes.empty())
            return Fail("the overlay drew nothing");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int r = h - 1 - y;  // premultiplied, as Cairo keeps it
                put(x, y, byte(o.At(x, r, 3)), byte(o.At(x, r, 0)), byte(o.At(x, r, 1)), byte(o.At(x, r, 2)));
            }
        cairo_surface_mark_dirty(surface);
        cairo_t *cr = cairo_create(surface);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (const mvofx::DrawRecord::Shape &s : record.shapes) {
            cairo_set_source_rgba(cr, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
            cairo_set_line_width(cr, s.width);
            const bool pairs = s.primitive == kOfxDrawPrimitiveLines;
            for (std::size_t k = 0; k < s.points.size(); ++k) {
                const double x = s.points[k].x, y = h - s.points[k].y;  // canonical y up
                if (k == 0 || (pairs && k % 2 == 0))
                    cairo_move_to(cr, x, y);
                else
                    cairo_line_to(cr, x, y);
            }
            if (s.primitive == kOfxDrawPrimitiveLineLoop)
                cairo_close_path(cr);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
    }
    const cairo_status_t st = cairo_surface_write_to_png(surface, out_path.c_str());
    cairo_surface_destroy(surface);
    return st == CAIRO_STATUS_SUCCESS ? 0 : Fail("cannot write " + out_path);
}
