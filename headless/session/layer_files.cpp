/*
 * Maps frames to files, counts a sequence by probing the disk, and loads a layer image in two
 * steps, depth then pixels.
 */
#include "layer_files.h"

#include <algorithm>
#include <filesystem>

#include "image_io.h"

namespace mv {
namespace headless {

std::string LayerFiles::FileAt(A_long frame) const
{
    if (!sequence)
        return path;
    // Needs a count of at least 1. With first 5 and count 10, frame 12 clamps to 9 and gives
    // number 14.
    const A_long f = std::clamp<A_long>(frame, 0, count - 1);
    return pattern.Name(first + static_cast<int>(f));
}

int CountSequenceFrames(const LayerFiles &files)
{
    int count = 0;
    std::error_code ec;
    // Stops at the first gap: from first 1, files 1, 2 and 4 count as 2. The bound keeps numbers
    // tried below 1000000000.
    while (count < 1000000000 - files.first &&
           std::filesystem::is_regular_file(files.pattern.Name(files.first + count), ec))
        ++count;
    return count;
}

std::shared_ptr<const Image> ReadLayerImage(const std::string &path, std::string *error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error)
            *error = path + (std::filesystem::is_directory(path, ec) ? ": is a folder, not a file" : ": no such file");
        return nullptr;
    }
    PixelDepth depth = Depth8;
    auto image = std::make_shared<Image>();
    std::string why;
    if (!ReadImageDepth(path, depth, why) || !ReadImage(path, depth, *image, why)) {
        if (error)
            *error = path + ": cannot read the image: " + why;
        return nullptr;
    }
    return image;
}

}  // namespace headless
}  // namespace mv
