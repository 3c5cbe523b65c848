// Text for the DRAWBOT host: UTF-16 strings from the effect, laid out with
// Pango in the host's default font and cut to a width as the host's
// truncation values say.
#pragma once

// As cairo.h declares it; users of the conversion need no Cairo headers.
typedef struct _cairo cairo_t;

#include <cstddef>
#include <string>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// The family every string is drawn in.
constexpr const char *kDefaultFontFamily = "DejaVu Sans";

// Up to the terminating 0 or `limit` code units; unpaired surrogates become
// U+FFFD.
std::string Utf16ToUtf8(const DRAWBOT_UTF16Char *text, std::size_t limit);

// The text as it is shown: whole when it fits `width` or truncation is None,
// else its longest prefix (whole characters) that fits, followed by an
// ellipsis for EndEllipsis.
std::string TruncateText(cairo_t *cr, const std::string &utf8, float size, DRAWBOT_TextTruncation truncation,
                         float width);

// Width of the text in user units.
double TextWidth(cairo_t *cr, const std::string &utf8, float size);

// Draws `shown` with its baseline at y; x is its left edge, centre or right
// edge as `alignment` says. The source colour must be set.
void ShowText(cairo_t *cr, const std::string &shown, float size, float x, float y, DRAWBOT_TextAlignment alignment);

}  // namespace headless
}  // namespace mv
