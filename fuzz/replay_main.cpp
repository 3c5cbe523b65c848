// Driver for fuzz targets when libFuzzer is not available: feeds a bounded
// number of pseudo-random inputs (fixed seed, so a failure reproduces), and
// any files named on the command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {
std::uint64_t Next(std::uint64_t &s)
{
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

int main(int argc, char **argv)
{
    long runs = 2000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            runs = std::strtol(arg.c_str(), nullptr, 10);
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::uint64_t state = 0x5EEDull;
    std::vector<std::uint8_t> buf;
    for (long r = 0; r < runs; ++r) {
        std::size_t len = static_cast<std::size_t>(Next(state) % (r % 16 == 0 ? 20000 : 600));
        buf.resize(len);
        for (std::size_t k = 0; k < len; ++k)
            buf[k] = static_cast<std::uint8_t>(Next(state));
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("%ld inputs run\n", runs);
    return 0;
}
