// Writes the reference renders of this build into a folder.
// Usage: mv_render_digest <folder>
#include <cstdio>
#include <exception>
#include <string>

#include "render_case.h"

// Renders the case once per reference depth and writes each result raw to its own file, stopping
// at the first failure, so earlier files stay behind. Exits 2 on wrong usage, 1 on a failed write
// or exception.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_render_digest <folder>\n");
        return 2;
    }
    try {
        for (mv::PixelDepth depth : mvtest::kReferenceDepths) {
            const std::string path = std::string(argv[1]) + "/" + mvtest::ReferenceFileName(depth);
            const auto bytes = mvtest::RenderReferenceCase(depth);
            // Binary mode stops Windows from expanding a 0x0A pixel byte to CR LF.
            std::FILE *f = std::fopen(path.c_str(), "wb");
            if (!f) {
                std::fprintf(stderr, "mv_render_digest: cannot write %s\n", path.c_str());
                return 1;
            }
            const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            // fclose comes first so it runs even after a short write; it also flushes, so a full
            // disk may show only here.
            if (std::fclose(f) != 0 || !ok) {
                std::fprintf(stderr, "mv_render_digest: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mv_render_digest: %s\n", e.what());
        return 1;
    }
    return 0;
}
