// Writing an image through its temporary name: a stop asked for while the
// pixels are written leaves no file, even when the question is answered
// "go on" once the writer returns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "image_io.h"

namespace {

std::atomic<int> g_asked{0};
// Says "stop" the second time it is asked and "go on" every other time.
bool StopOnceMidWrite() { return ++g_asked == 2; }

TEST(ImageWrite, StopAskedInsideTheWriteLeavesNoFileAndNoTemporary)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mv_image_write_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char *name : {"stopped.png", "stopped.tif", "stopped.exr"}) {
        SCOPED_TRACE(name);
        mv::headless::Image image;
        image.Allocate(64, 256, mv::headless::Depth8);
        for (std::size_t i = 0; i < image.bytes.size(); ++i)
            image.bytes[i] = static_cast<std::uint8_t>(i * 7);
        mv::headless::WriteOptions options;
        options.cancelled = StopOnceMidWrite;
        g_asked = 0;
        const std::string path = (dir / name).string();
        std::string error;
        EXPECT_FALSE(mv::headless::WriteImage(path, image, options, error));
        EXPECT_EQ(error, "cancelled");
        EXPECT_GE(g_asked.load(), 2) << "the writer never asked while writing";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
