// Decodes the PiPL bytes written at build time, independently of the
// generator, and checks them against the registration.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads forward through the bytes with one cursor. Le and Code throw past the end through at(),
// while Take does no check, so callers test Has first.
class Reader {
public:
    explicit Reader(std::vector<std::uint8_t> b) : b_(std::move(b)) {}
    bool Has(std::size_t n) const { return pos_ + n <= b_.size(); }
    // Lowest byte first: 08 14 00 0A reads as 0x0A001408. The result has 32 bits, so n may be at
    // most 4.
    std::uint32_t Le(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint32_t>(b_.at(pos_ + i)) << (8 * i);
        pos_ += n;
        return v;
    }
    // A four-character code stored as a little-endian integer.
    std::string Code()
    {
        // The file holds the code's characters reversed: "MIB8" is read with '8' in the top byte
        // and comes out as "8BIM".
        std::uint32_t v = Le(4);
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                static_cast<char>(v)};
    }
    std::vector<std::uint8_t> Take(std::size_t n)
    {
        std::vector<std::uint8_t> out(b_.begin() + pos_, b_.begin() + pos_ + n);
        pos_ += n;
        return out;
    }
    bool AtEnd() const { return pos_ == b_.size(); }

private:
    std::vector<std::uint8_t> b_;
    std::size_t pos_ = 0;
};

// A length byte, the text, then zeros up to padded. "Distort" fills 1 + 7 = 8 bytes exactly;
// "Merivane" needs 9 and is padded to 12. A smaller padded would cut the text off.
std::vector<std::uint8_t> Counted(const std::string &s, std::size_t padded)
{
    std::string all(1, static_cast<char>(s.size()));
    all += s;
    all.resize(padded, '\0');
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<std::uint8_t>(v.begin(), v.end()); }

TEST(Pipl, BytesFollowThePublishedLayout)
{
    std::ifstream in(MV_PIPL_PATH, std::ios::binary);
    ASSERT_TRUE(in) << MV_PIPL_PATH;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Reader r(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // The header is 2 + 4 + 4 = 10 bytes, and its last field is the number of properties, one for
    // each row of the table below.
    ASSERT_TRUE(r.Has(10));
    EXPECT_EQ(r.Le(2), 1u);
    EXPECT_EQ(r.Le(4), 0u);
    ASSERT_EQ(r.Le(4), 13u);

    const std::string url = MV_SUPPORT_URL;
    // Properties in file order. Multi-byte values are little-endian, so the eGLO bytes 00 82 00 06
    // are 0x06008200, the out_flags that global setup must also report. The URL's size is rounded
    // up to a multiple of 4: 20 characters give (20 + 1 + 3) / 4 * 4 = 24.
    const struct {
        const char *key;
        std::vector<std::uint8_t> data;
    } kProperties[] = {
        {"kind", Bytes({'T', 'K', 'F', 'e'})},
        {"name", Counted("Merivane", 12)},
        {"catg", Counted("Distort", 8)},
        {"8664", Bytes({'E', 'f', 'f', 'e', 'c', 't', 'M', 'a', 'i', 'n', 0, 0})},
        {"ePVR", Bytes({2, 0, 0, 0})},
        {"eSVR", Bytes({13, 0, 28, 0})},
        {"eVER", Bytes({0x01, 0x06, 0x09, 0x00})},
        {"eINF", Bytes({0, 0})},
        {"eGLO", Bytes({0x00, 0x82, 0x00, 0x06})},
        {"eGL2", Bytes({0x08, 0x14, 0x00, 0x0A})},
        {"eMNA", Counted("MRVN Merivane", 16)},
        {"aeFL", Bytes({8, 0, 0, 0})},
        {"eURL", Counted(url, (url.size() + 1 + 3) / 4 * 4)},
    };
    for (const auto &p : kProperties) {
        SCOPED_TRACE(p.key);
        // Four 4-byte fields precede the data: signature, key, a zero and the length.
        ASSERT_TRUE(r.Has(16));
        EXPECT_EQ(r.Code(), "8BIM");
        EXPECT_EQ(r.Code(), p.key);
        EXPECT_EQ(r.Le(4), 0u);
        const std::uint32_t length = r.Le(4);
        // Fatal on a mismatch, because a wrong length would put every later property out of step.
        ASSERT_EQ(length, p.data.size());
        ASSERT_TRUE(r.Has(length));
        EXPECT_EQ(r.Take(length), p.data);
    }
    // Trailing bytes would mean more data than the header's count accounts for.
    EXPECT_TRUE(r.AtEnd());
}

}  // namespace
