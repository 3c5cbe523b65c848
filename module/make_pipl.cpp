// Build-time generator of the PiPL resource bytes from the registration
// values. Usage: make_pipl <output file> <support address>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "registration.h"

namespace {

// Builds the resource in one growing byte buffer. Every integer is split by shifts, low byte
// first, so the result doesn't depend on the byte order of the build machine. Writes only append
// and nothing is patched later, so the order of the calls is the layout.
class PiplWriter {
public:
    void U16(std::uint16_t v)
    {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Four-character codes are little-endian integers: their bytes read backwards.
    void Code(const char *code)
    {
        // "8BIM" is stored as the bytes M, I, B, 8. Each char goes through uint8_t first, so one
        // with its high bit set can't sign-extend over its neighbours. `code` must have at least
        // four characters.
        U32(static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) << 24 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 8 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])));
    }
    // A property is the "8BIM" code, the key, a zero, the data length and the data. `data` is
    // taken by value, so padding it leaves the caller's vector alone.
    void Property(const char *key, std::vector<std::uint8_t> data, bool pad = true)
    {
        // Rounds up to a multiple of 4 with zeros: 5 bytes become 8, 4 stay 4. The length written
        // below includes this padding.
        if (pad)
            data.resize((data.size() + 3) / 4 * 4, 0);
        Code("8BIM");
        Code(key);
        U32(0);
        U32(static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The low `n` bytes of `v`, lowest first: Le(0x0102, 2) gives 02 01. `n` must not pass 8, the
// width of `v`.
std::vector<std::uint8_t> Le(std::uint64_t v, int n)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// Gives a code used as a property's value the same reversed byte order that Code gives a key.
std::vector<std::uint8_t> CodeBytes(const char *code)
{
    return {static_cast<std::uint8_t>(code[3]), static_cast<std::uint8_t>(code[2]),
            static_cast<std::uint8_t>(code[1]), static_cast<std::uint8_t>(code[0])};
}

// A string led by its length byte, no terminator.
bool Counted(const std::string &s, std::vector<std::uint8_t> &out)
{
    // One length byte counts to 255 at most.
    if (s.size() > 255)
        return false;
    out.assign(1, static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return true;
}

std::vector<std::uint8_t> Pair16(std::uint16_t a, std::uint16_t b)
{
    std::vector<std::uint8_t> out = Le(a, 2);
    std::vector<std::uint8_t> second = Le(b, 2);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pipl <output file> <support address>\n");
        return 2;
    }
    std::vector<std::uint8_t> name, category, match_name, url;
    if (!Counted(mv::kEffectName, name) || !Counted(mv::kCategory, category) ||
        !Counted(mv::kMatchName, match_name) || !Counted(argv[2], url)) {
        std::fprintf(stderr, "make_pipl: a registration string is longer than 255 bytes\n");
        return 1;
    }
    const std::string entry = mv::kEntryPointName;

    PiplWriter pipl;
    pipl.U16(1);
    pipl.U32(0);
    // Equals the number of Property calls below. It is written ahead of them, so adding or
    // removing one means changing it here.
    pipl.U32(13);
    pipl.Property("kind", CodeBytes("eFKT"));
    pipl.Property("name", name);
    pipl.Property("catg", category);
    pipl.Property("8664", std::vector<std::uint8_t>(entry.begin(), entry.end()));
    pipl.Property("ePVR", Pair16(2, 0));
    pipl.Property("eSVR", Pair16(mv::kApiVersionMajor, mv::kApiVersionMinor));
    pipl.Property("eVER", Le(mv::kEffectVersion, 4));
    // The info flags are one 16-bit value of exactly 2 bytes.
    pipl.Property("eINF", Le(mv::kInfoFlags, 2), false);
    pipl.Property("eGLO", Le(static_cast<std::uint32_t>(mv::kGlobalOutFlags), 4));
    pipl.Property("eGL2", Le(static_cast<std::uint32_t>(mv::kGlobalOutFlags2), 4));
    pipl.Property("eMNA", match_name);
    pipl.Property("aeFL", Le(mv::kReservedInfo, 4));
    pipl.Property("eURL", url);

    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_pipl: cannot write %s\n", argv[1]);
        return 1;
    }
    const auto &bytes = pipl.Bytes();
    // The close runs even after a short write, and its result counts too, because buffered bytes
    // may only fail to reach the disk then.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (std::fclose(out) == 0 && ok) ? 0 : 1;
}
