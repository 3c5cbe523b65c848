/*
 * Picks frames spread over a sequence, shrinks them all by one whole factor and lays them out on a
 * near-square grid. The chosen frames are all loaded before any is shrunk, because the factor
 * depends on the widest of them and the grid's cell size on the largest shrunken frame. Failures
 * return false with the reason in error, and the sheet is written only as the last step.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "image_io.h"

namespace mvtool {

namespace {

constexpr float kBackground = 0.18f;
constexpr int kGap = 4;

}  // namespace

bool WriteContactSheet(const std::vector<std::string> &frames, const std::string &path, int max_frames,
                       int cell_width, std::string &error)
{
    if (frames.empty() || max_frames < 1 || cell_width < 1) {
        error = "no frames";
        return false;
    }
    const int count = std::min<int>(max_frames, static_cast<int>(frames.size()));
    std::vector<mv::headless::Image> fulls(count);
    int widest = 1;
    for (int i = 0; i < count; ++i) {
        // Spreads the picks from the first frame to the last: 4 of 10 frames gives 0, 3, 6 and 9.
        // A single pick is handled apart, since count - 1 would divide by zero.
        const std::size_t pick = count == 1 ? 0 : static_cast<std::size_t>(i) * (frames.size() - 1) / (count - 1);
        if (!mv::headless::ReadImage(frames[pick], mv::headless::Depth8, fulls[i], error)) {
            error = frames[pick] + ": " + error;
            return false;
        }
        // The widest frame sets the factor k, rounded up so that no cell exceeds cell_width: 1920
        // px with cells of 500 gives k = 4 and a cell of 480.
        widest = std::max(widest, fulls[i].width);
    }
    // One scale for every cell, so frames that grew past the layer show it.
    const int k = std::max(1, (widest + cell_width - 1) / cell_width);
    std::vector<mv::headless::Image> cells(count);
    int cell_w = 1, cell_h = 1;
    for (int i = 0; i < count; ++i) {
        const mv::headless::Image &full = fulls[i];
        mv::headless::Image &cell = cells[i];
        // Integer division drops an incomplete block at the right or bottom edge, so the k x k
        // loops below stay inside the frame.
        cell.Allocate(full.width / k, full.height / k, mv::headless::Depth8, 0);
        // Box average of k x k pixels, in premultiplied colour, then laid over the background.
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (int v = 0; v < k; ++v)
                    for (int u = 0; u < k; ++u) {
                        const std::uint8_t *p =
                            full.bytes.data() + static_cast<std::size_t>(y * k + v) * full.rowbytes + (x * k + u) * 4;
                        // Alpha is the first byte of a pixel. Weighting each colour by it keeps
                        // the colour of transparent pixels out of the average.
                        const float a = p[0] / 255.0f;
                        sum[0] += a;
                        for (int c = 1; c < 4; ++c)
                            sum[c] += a * p[c] / 255.0f;
                    }
                std::uint8_t *o = cell.bytes.data() + static_cast<std::size_t>(y) * cell.rowbytes + x * 4;
                const float a = sum[0] / (k * k);
                o[0] = 255;
                for (int c = 1; c < 4; ++c) {
                    // The colour sum is already weighted by alpha, so only the background needs
                    // the remaining share. A block half opaque white and half transparent gives
                    // 0.5 + 0.5 * 0.18 = 0.59, stored as 150.
                    const float v = sum[c] / (k * k) + (1.0f - a) * kBackground;
                    o[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
                }
            }
        cell_w = std::max(cell_w, cell.width);
        cell_h = std::max(cell_h, cell.height);
    }
    // Seven frames give 3 columns (the root, 2.65, rounded up) and 3 rows.
    const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + cols - 1) / cols;
    mv::headless::Image sheet;
    sheet.Allocate(cols * (cell_w + kGap) + kGap, rows * (cell_h + kGap) + kGap, mv::headless::Depth8, 0);
    // Half the cell background, 23 against 46, so the gaps stand apart from transparent areas
    // within a frame.
    const auto grey = static_cast<std::uint8_t>(std::lround(kBackground * 0.5f * 255.0f));
    for (std::size_t i = 0; i < sheet.bytes.size(); i += 4) {
        sheet.bytes[i] = 255;
        sheet.bytes[i + 1] = sheet.bytes[i + 2] = sheet.bytes[i + 3] = grey;
    }
    for (int i = 0; i < count; ++i) {
        const mv::headless::Image &cell = cells[i];
        // A frame smaller than the cell is centred in it: 400 px in a cell of 480 starts 40 px in.
        const int x0 = kGap + (i % cols) * (cell_w + kGap) + (cell_w - cell.width) / 2;
        const int y0 = kGap + (i / cols) * (cell_h + kGap) + (cell_h - cell.height) / 2;
        for (int y = 0; y < cell.height; ++y)
            std::copy_n(cell.bytes.data() + static_cast<std::size_t>(y) * cell.rowbytes, cell.width * 4,
                        sheet.bytes.data() + static_cast<std::size_t>(y0 + y) * sheet.rowbytes + x0 * 4);
    }
    return mv::headless::WriteImage(path, sheet, mv::headless::WriteOptions(), error);
}

}  // namespace mvtool
