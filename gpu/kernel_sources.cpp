/*
 * Joins the embedded pieces of each kernel text into one string on first call and returns a
 * reference to that same string from then on.
 */
#include "gpu/kernel_sources.h"

#include <cstddef>

namespace mv {
namespace embedded {
// A const at namespace scope is local to its file unless declared extern.
extern const std::size_t kClPiecesCount;
extern const char *const kClPieces[];
extern const std::size_t kPtxPiecesCount;
extern const char *const kPtxPieces[];
}  // namespace embedded

namespace {

std::string Join(const char *const *pieces, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += pieces[i];
    return text;
}

}  // namespace

const std::string &OpenCLKernelText()
{
    static const std::string text = Join(embedded::kClPieces, embedded::kClPiecesCount);
    return text;
}

const std::string &CudaPtxText()
{
    static const std::string text = Join(embedded::kPtxPieces, embedded::kPtxPiecesCount);
    return text;
}

}  // namespace mv
