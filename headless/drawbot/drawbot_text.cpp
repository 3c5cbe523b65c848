/*
 * Turns UTF-16 strings into UTF-8 and measures, shortens and paints them on a Cairo context
 * through Pango. Measuring, cutting and painting build their layouts with one helper, so text is
 * painted with the same font and hinting settings it was measured with. No state is kept between
 * calls. Painting does no cutting of its own: a caller that wants shortened text cuts it first and
 * passes on the result.
 */
#include "drawbot_text.h"

#include <cairo.h>

#include <pango/pangocairo.h>

#include <memory>
#include <vector>

namespace mv {
namespace headless {
namespace {

constexpr const char *kEllipsis = "\xE2\x80\xA6";  // U+2026

// The lead byte's high bits tell the length, and each later byte carries six bits: U+20AC becomes
// E2 82 AC. The caller has already replaced lone surrogates.
void AppendUtf8(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct LayoutDeleter {
    void operator()(PangoLayout *l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// One line in the default font at `size` user units, laid out without
// hinting so widths do not depend on the screen scale.
LayoutPtr MakeLayout(cairo_t *cr, const std::string &utf8, float size)
{
    LayoutPtr layout(pango_cairo_create_layout(cr));
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    PangoContext *context = pango_layout_get_context(layout.get());
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // The font options were changed after the layout was created, so the layout must be told to
    // drop what it derived from the old ones.
    pango_layout_context_changed(layout.get());

    PangoFontDescription *font = pango_font_description_new();
    pango_font_description_set_family(font, kDefaultFontFamily);
    // An absolute size bypasses the conversion from points by screen resolution; 12 user units
    // become 12 * 1024 Pango units.
    pango_font_description_set_absolute_size(font, static_cast<double>(size) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // Line breaks in the text do not start new lines, which keeps one width and one baseline valid
    // for the whole string.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    return layout;
}

double LayoutWidth(PangoLayout *layout)
{
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Byte offsets of every character boundary after the first character.
std::vector<std::size_t> CharEnds(const std::string &utf8)
{
    // Continuation bytes (10xxxxxx) are no boundary: "a" followed by the two bytes of U+00E9 gives
    // 1 and 3. Empty text gives no entries.
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= utf8.size(); ++i)
        if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    return ends;
}

}  // namespace

std::string Utf16ToUtf8(const DRAWBOT_UTF16Char *text, std::size_t limit)
{
    std::string out;
    if (!text)
        return out;
    for (std::size_t i = 0; i < limit && text[i] != 0; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            const std::uint32_t low = i + 1 < limit ? text[i + 1] : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment then
                // skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // Only the high half is replaced; the unit after it is still converted on its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

double TextWidth(cairo_t *cr, const std::string &utf8, float size)
{
    return LayoutWidth(MakeLayout(cr, utf8, size).get());
}

std::string TruncateText(cairo_t *cr, const std::string &utf8, float size, DRAWBOT_TextTruncation truncation,
                         float width)
{
    if (truncation != kDRAWBOT_TextTruncation_End && truncation != kDRAWBOT_TextTruncation_EndEllipsis)
        return utf8;
    LayoutPtr layout = MakeLayout(cr, utf8, size);
    if (LayoutWidth(layout.get()) <= static_cast<double>(width))
        return utf8;
    const std::string tail = truncation == kDRAWBOT_TextTruncation_EndEllipsis ? kEllipsis : "";
    const std::vector<std::size_t> ends = CharEnds(utf8);
    // Measures a prefix together with the tail, reusing the one layout by replacing its text.
    auto fits = [&](std::size_t chars) {
        const std::string candidate = utf8.substr(0, chars ? ends[chars - 1] : 0) + tail;
        pango_layout_set_text(layout.get(), candidate.data(), static_cast<int>(candidate.size()));
        return LayoutWidth(layout.get()) <= static_cast<double>(width);
    };
    // Longest prefix that fits; the whole text does not.
    std::size_t lo = 0, hi = ends.size();
    // `lo` is the longest prefix known to fit, or an untested 0; `hi` is taken as too long. With 5
    // characters of which 3 fit, mid runs 2, 3, 4 and leaves lo at 3.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    // The search never measures 0, so it is checked here: when even the bare tail is too wide,
    // nothing is shown.
    if (lo == 0 && !fits(0))
        return std::string();
    return utf8.substr(0, lo ? ends[lo - 1] : 0) + tail;
}

void ShowText(cairo_t *cr, const std::string &shown, float size, float x, float y, DRAWBOT_TextAlignment alignment)
{
    if (shown.empty())
        return;
    LayoutPtr layout = MakeLayout(cr, shown, size);
    const double w = LayoutWidth(layout.get());
    double left = x;
    if (alignment == kDRAWBOT_TextAlignment_Center)
        left -= w / 2;
    else if (alignment == kDRAWBOT_TextAlignment_Right)
        left -= w;
    // Pango places a layout by its top left corner, so the start moves up by the baseline's depth
    // to put the baseline at y.
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
    cairo_move_to(cr, left, static_cast<double>(y) - baseline);
    pango_cairo_show_layout(cr, layout.get());
}

}  // namespace headless
}  // namespace mv
