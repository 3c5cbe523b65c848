// `merivane render --image` of a 16384 x 16384 PNG at --downsample 8, the
// whole command as a user runs it, in a child process so its peak resident
// memory is its own. Counters: the peak in MiB, the peak against the bytes
// the image takes whole at 8 bits (1 GiB), and the time against the floor of
// decoding the PNG alone (every row, nothing kept) measured in the same run.
#if defined(MV_CLI_PATH) && defined(MV_HAVE_MAPS)
#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 16384;
constexpr int kDownsample = 8;

fs::path Dir() { return fs::temp_directory_path() / ("mv_bench_huge_" + std::to_string(::getpid())); }

// Written once per run, a row at a time: colour ramps with a fine pattern so
// the decoder has real work, alpha varying.
std::string HugePng(std::string &error)
{
    static std::string path;
    if (!path.empty())
        return path;
    fs::create_directories(Dir());
    const std::string p = (Dir() / "huge.png").string();
    OIIO::ImageSpec spec(kSide, kSide, 4, OIIO::TypeDesc::UINT8);
    spec.alpha_channel = 3;
    spec.attribute("png:compressionLevel", 1);
    auto out = OIIO::ImageOutput::create(p);
    if (!out || !out->open(p, spec)) {
        error = "cannot write " + p + ": " + OIIO::geterror();
        return {};
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kSide) * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t *px = &row[static_cast<std::size_t>(x) * 4];
            px[0] = static_cast<std::uint8_t>(x >> 6);
            px[1] = static_cast<std::uint8_t>(y >> 6);
            px[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
            px[3] = static_cast<std::uint8_t>(128 + ((x + y) & 0x7f));
        }
        if (!out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data())) {
            error = "cannot write " + p + ": " + out->geterror();
            return {};
        }
    }
    out->close();
    path = p;
    return path;
}

// Seconds to decode every row of the file, keeping one row.
double DecodeSeconds(const std::string &path)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto in = OIIO::ImageInput::open(path);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kSide) * 4);
    for (int y = 0; in && y < kSide; ++y)
        in->read_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_HugeLayerRender(benchmark::State &state)
{
    std::string error;
    const std::string image = HugePng(error);
    if (image.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string mesh = std::string(MV_SAMPLE_DIR) + "/twirl.mvdm", out = (Dir() / "out.png").string();
    const std::string ds = std::to_string(kDownsample);
    const double decode = DecodeSeconds(image);
    double peak_kib = 0, seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, STDOUT_FILENO);
            const char *argv[] = {MV_CLI_PATH, "render", "--image", image.c_str(), "--mesh", mesh.c_str(),
                                  "--downsample", ds.c_str(), "-o", out.c_str(), nullptr};
            ::execv(MV_CLI_PATH, const_cast<char *const *>(argv));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("merivane render of the huge layer failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak_kib = std::max(peak_kib, static_cast<double>(usage.ru_maxrss));
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["peak_MiB"] = peak_kib / 1024.0;
    state.counters["peak_x_whole8"] = peak_kib * 1024.0 / (static_cast<double>(kSide) * kSide * 4);
    state.counters["x_decode"] = seconds / runs / decode;
    state.counters["decode_s"] = decode;
}

BENCHMARK(BM_HugeLayerRender)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Removes the file when the benchmarks end.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(Dir(), ec);
    }
} cleanup;

}  // namespace
#endif
