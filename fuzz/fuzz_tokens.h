// Fuzz input read as a document's text: the bytes as they are when the first
// one is even, else one of the target's tokens for each byte after it, so
// the fuzzer reaches past a strict parser's keywords without guessing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvfuzz {

template <std::size_t N>
std::string TokenText(const std::uint8_t *data, std::size_t size, const char *const (&tokens)[N])
{
    if (size == 0 || data[0] % 2 == 0)
        return std::string(reinterpret_cast<const char *>(data), size);
    std::string text;
    for (std::size_t i = 1; i < size; ++i)
        text += tokens[data[i] % N];
    return text;
}

}  // namespace mvfuzz
