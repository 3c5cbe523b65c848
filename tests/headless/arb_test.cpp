/*
 * Sends the effect the callbacks that After Effects uses for arbitrary parameter values, here
 * handles holding mesh bytes, and checks the error codes, resulting bytes, log lines and handles.
 * Inputs are built straight in the host's handle table, so a test can hold bytes the effect would
 * not write itself. Handles coming back from the effect are registered with the fixture, which
 * disposes of them through the effect when the test ends. A rule runs through the tests: a missing
 * or unreadable value is met with the empty mesh and no error, whereas a failed allocation or a
 * missing argument is reported.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host_fixture.h"

namespace mvtest {
namespace {

class ArbTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
    }
    void TearDown() override
    {
        // Disposal goes through host_, so it has to come before the base class takes the host
        // down.
        for (PF_ArbitraryH h : owned_)
            host_->ArbDispose(h);
        HostTest::TearDown();
    }
    // A value handle holding `bytes`, given back to the effect at the end.
    PF_ArbitraryH Make(const std::vector<std::uint8_t> &bytes)
    {
        PF_Handle h = host_->handles().table()->host_new_handle(bytes.size());
        void *p = host_->handles().table()->host_lock_handle(h);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty())
            std::memcpy(p, bytes.data(), bytes.size());
        host_->handles().table()->host_unlock_handle(h);
        return Own(h);
    }
    // Returns the handle so that a call can be wrapped around it. Null passes through
    // unregistered. Register a handle once only, and never one the test disposes of itself, or it
    // would be disposed of twice.
    PF_ArbitraryH Own(PF_ArbitraryH h)
    {
        if (h)
            owned_.push_back(h);
        return h;
    }
    std::vector<std::uint8_t> Bytes(PF_ArbitraryH h) { return host_->handles().Bytes(h); }

    std::vector<PF_ArbitraryH> owned_;
};

TEST_F(ArbTest, CallsWithoutTheirArgumentsAreBadCallbackParameters)
{
    const std::size_t live = host_->handles().LiveCount();
    EXPECT_EQ(host_->Send(PF_Cmd_ARBITRARY_CALLBACK, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // Dispose is left out because a null handle is fine there, as a later test shows. The zeroed
    // extra block leaves every pointer of the selector's parameters null.
    for (PF_FunctionSelector which :
         {PF_Arbitrary_NEW_FUNC, PF_Arbitrary_COPY_FUNC, PF_Arbitrary_FLAT_SIZE_FUNC, PF_Arbitrary_FLATTEN_FUNC,
          PF_Arbitrary_UNFLATTEN_FUNC, PF_Arbitrary_INTERP_FUNC, PF_Arbitrary_COMPARE_FUNC,
          PF_Arbitrary_PRINT_SIZE_FUNC, PF_Arbitrary_PRINT_FUNC}) {
        PF_ArbParamsExtra e{};
        e.which_function = which;
        EXPECT_EQ(host_->Arb(e), PF_Err_BAD_CALLBACK_PARAM) << which;
    }
    // A refused call must not leave a handle allocated on its way out.
    EXPECT_EQ(host_->handles().LiveCount(), live);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ArbTest, NewValuesAreTheEmptyMeshOrOutOfMemory)
{
    PF_ArbitraryH h = nullptr;
    ASSERT_EQ(host_->ArbNew(h), PF_Err_NONE);
    EXPECT_EQ(Bytes(Own(h)), mv::EmptyMesh());

    // At this point h still holds the first handle, so the null check below shows that a failed
    // call does not leave an old value in the result.
    host_->handles().FailNextNew();
    EXPECT_EQ(host_->ArbNew(h), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h, nullptr);
}

TEST_F(ArbTest, DisposeGivesTheHandleBack)
{
    // Eight bytes are too few for a mesh header, so this also shows that disposal does not depend
    // on readable contents.
    PF_Handle h = host_->handles().table()->host_new_handle(8);
    EXPECT_EQ(host_->ArbDispose(h), PF_Err_NONE);
    EXPECT_FALSE(host_->handles().IsLive(h));
    EXPECT_EQ(host_->ArbDispose(nullptr), PF_Err_NONE);
}

TEST_F(ArbTest, CopiesHoldTheSameBytesAndUnreadableSourcesBecomeEmpty)
{
    const auto painted = PaintedMesh(2.0f, 2, 5.0f);
    const std::vector<std::uint8_t> none;
    const struct {
        const char *what;
        PF_ArbitraryH src;
        std::vector<std::uint8_t> expected;
    } kCases[] = {
        {"painted", Make(painted), painted},
        // Zero bytes are still a readable value and copy as zero bytes.
        {"zero bytes", Make(none), none},
        {"no handle", nullptr, mv::EmptyMesh()},
    };
    for (const auto &c : kCases) {
        PF_ArbitraryH copy = nullptr;
        ASSERT_EQ(host_->ArbCopy(c.src, copy), PF_Err_NONE) << c.what;
        // Source and copy are disposed of separately, so they must not share a handle. For the
        // null source this also demands that a value was really made.
        ASSERT_NE(copy, c.src) << c.what;
        EXPECT_EQ(Bytes(Own(copy)), c.expected) << c.what;
    }
    PF_ArbitraryH copy = nullptr;
    host_->handles().FailNextNew();
    EXPECT_EQ(host_->ArbCopy(kCases[0].src, copy), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(ArbTest, AFlattenedValueFitsExactlyItsSize)
{
    const auto painted = PaintedMesh(3.0f, 1, 1.5f);
    PF_ArbitraryH h = Make(painted);
    // The size is asked for first, as a host does to allocate the buffer it then passes to
    // flatten.
    A_u_long size = 0;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    e.u.flat_size_func_params.arbH = h;
    e.u.flat_size_func_params.flat_data_sizePLu = &size;
    ASSERT_EQ(host_->Arb(e), PF_Err_NONE);
    ASSERT_EQ(size, painted.size());

    // The buffer has the full size in both rounds and only the stated size shrinks, so a flatten
    // that ignored the limit would change bytes the test can see. One byte too few must be refused
    // before anything is written.
    for (A_u_long buffer_size : {size, size - 1}) {
        std::vector<std::uint8_t> buffer(size, 0xAB);
        // The parameters share a union, so the block is cleared before another selector's members
        // are filled in.
        e = PF_ArbParamsExtra{};
        e.which_function = PF_Arbitrary_FLATTEN_FUNC;
        e.u.flatten_func_params.arbH = h;
        e.u.flatten_func_params.buf_sizeLu = buffer_size;
        e.u.flatten_func_params.flat_dataPV = buffer.data();
        if (buffer_size == size) {
            EXPECT_EQ(host_->Arb(e), PF_Err_NONE);
            EXPECT_EQ(buffer, painted);
        } else {
            EXPECT_EQ(host_->Arb(e), PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(size, 0xAB));
        }
    }
}

TEST_F(ArbTest, AnEmptyValueIsFlattenedAsTheEmptyMesh)
{
    // The cast gives both list entries one type, without which the loop could not deduce the
    // list's type.
    for (PF_ArbitraryH h : {Make({}), static_cast<PF_ArbitraryH>(nullptr)}) {
        std::vector<std::uint8_t> flat;
        ASSERT_EQ(host_->ArbFlatten(h, flat), PF_Err_NONE);
        EXPECT_EQ(flat, mv::EmptyMesh());
    }
}

TEST_F(ArbTest, AReadableFlatValueUnflattensToTheSameBytesWithoutALogLine)
{
    for (const auto &flat : {PaintedMesh(4.0f, 3, -2.0f), mv::EmptyMesh()}) {
        PF_ArbitraryH h = nullptr;
        ASSERT_EQ(host_->ArbUnflatten(flat, h), PF_Err_NONE);
        // Compares bytes and not meaning: a readable value has to be kept as stored, not written
        // anew.
        EXPECT_EQ(Bytes(Own(h)), flat);
    }
    EXPECT_TRUE(LogLines().empty());
}

// Writes little-endian, the order of the mesh header: 0x100001 becomes the bytes 01 00 10 00.
void PutU32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Stored values a damaged or foreign project may hold; each must load as the
// empty mesh and leave one line naming the reader's reason and the size.
TEST_F(ArbTest, UnreadableFlatValuesLoadAsTheEmptyMeshWithOneLogLine)
{
    const auto painted = PaintedMesh(4.0f, 1, 1.0f);
    auto too_small = mv::EmptyMesh();
    too_small.pop_back();
    // Each case edits its own copy of a good one-tile mesh, so the expected reason can come only
    // from that edit.
    auto with = [&](auto edit) {
        auto b = painted;
        edit(b);
        return b;
    };
    // The edits hit header fields at their offsets: magic at 0, version at 4, header size at 6,
    // spacing at 8, tile count at 12. The count of 1,048,577 does not fit the buffer's length
    // either, so expecting "too many tiles" also fixes that the count is checked before the size.
    const struct {
        const char *reason;
        std::vector<std::uint8_t> flat;
    } kCases[] = {
        {"too small", too_small},
        {"bad magic", with([](auto &b) { b[0] = 'X'; })},
        {"unsupported version", with([](auto &b) { b[4] = 2; })},
        {"bad header size", with([](auto &b) { b[6] = 72; })},
        {"too many tiles", with([](auto &b) { PutU32(b, 12, 0x100001); })},
        {"size mismatch", with([](auto &b) { b.pop_back(); })},
        {"bad spacing", with([](auto &b) {
             float half = 0.5f;
             std::uint32_t bits;
             // Copies the float's bits, since PutU32 takes an integer and a plain conversion of
             // 0.5 would give 0.
             std::memcpy(&bits, &half, 4);
             PutU32(b, 8, bits);
         })},
        // A truncated file: the size is there but the bytes are not.
        {"", {}},
    };
    std::size_t lines = 0;
    for (const auto &c : kCases) {
        PF_ArbitraryH h = nullptr;
        ASSERT_EQ(host_->ArbUnflatten(c.flat, h), PF_Err_NONE) << c.reason;
        EXPECT_EQ(Bytes(Own(h)), mv::EmptyMesh()) << c.reason;
        const auto log = LogLines();
        // The log grows over the whole loop, so its length must rise by exactly one per case and
        // the newest line belongs to the current one.
        ASSERT_EQ(log.size(), ++lines) << c.reason;
        char expected[160];
        std::snprintf(expected, sizeof expected, "Distortion Mesh unreadable (%s, %zu bytes); using an empty mesh",
                      c.reason, c.flat.size());
        EXPECT_EQ(Message(log.back()), expected);
    }
}

TEST_F(ArbTest, InterpolationBlendsTheTwoValues)
{
    const auto a = PaintedMesh(4.0f, 2, 3.0f);
    const auto b = PaintedMesh(4.0f, 2, 7.0f);
    // Midway between shifts 3 and 7 is 5, and the result must equal a mesh painted with 5 byte for
    // byte, header included. At both ends the blend must give back that side's exact bytes.
    const struct {
        const char *what;
        PF_ArbitraryH left, right;
        double t;
        std::vector<std::uint8_t> expected;
    } kCases[] = {
        {"equal sides", Make(a), Make(a), 0.5, a},
        {"left end", Make(a), Make(b), 0.0, a},
        {"right end", Make(a), Make(b), 1.0, b},
        {"midway", Make(a), Make(b), 0.5, PaintedMesh(4.0f, 2, 5.0f)},
        {"empty sides", nullptr, Make({}), 0.5, mv::EmptyMesh()},
    };
    for (const auto &c : kCases) {
        PF_ArbitraryH out = nullptr;
        ASSERT_EQ(host_->ArbInterp(c.left, c.right, c.t, out), PF_Err_NONE) << c.what;
        EXPECT_EQ(Bytes(Own(out)), c.expected) << c.what;
    }
    PF_ArbitraryH out = nullptr;
    host_->handles().FailNextNew();
    EXPECT_EQ(host_->ArbInterp(kCases[1].left, kCases[1].right, 0.5, out), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ArbTest, ValuesCompareEqualExactlyWhenTheirBytesAre)
{
    const auto a = PaintedMesh(4.0f, 1, 3.0f);
    // The same displacement at another spacing would look alike but is stored differently.
    const auto b = PaintedMesh(8.0f, 1, 3.0f);
    // A null handle counts as zero bytes here, so it equals an empty handle but not the stored
    // empty mesh, although flattening treats all three alike.
    const struct {
        PF_ArbitraryH x, y;
        PF_ArbCompareResult expected;
    } kCases[] = {
        {Make(a), Make(a), PF_ArbCompare_EQUAL},
        {Make(a), Make(b), PF_ArbCompare_NOT_EQUAL},
        {Make({}), nullptr, PF_ArbCompare_EQUAL},
        {Make(mv::EmptyMesh()), nullptr, PF_ArbCompare_NOT_EQUAL},
    };
    for (const auto &c : kCases) {
        // Starts at a value no case expects, so a call that leaves the result unset fails.
        PF_ArbCompareResult r = 99;
        ASSERT_EQ(host_->ArbCompare(c.x, c.y, r), PF_Err_NONE);
        EXPECT_EQ(r, c.expected);
    }
}

TEST_F(ArbTest, PrintingFitsTheReportedSizeAndTruncatesToTheBuffer)
{
    auto unreadable = PaintedMesh(4.0f, 1, 1.0f);
    unreadable[0] = 'X';
    // In the last case the shift's length is the square root of 9 + 2.25, about 3.354, printed as
    // 3.4.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } kCases[] = {
        {mv::EmptyMesh(), "No distortion yet: pick a tool and paint on the layer"},
        {unreadable, "Distortion data unreadable (treated as none)"},
        // Two tiles in a row at spacing 4: 2 * 16 * 4 by 16 * 4 pixels; shift |(3, -1.5)|.
        {PaintedMesh(4.0f, 2, 3.0f), "Painted area 128 x 64 px, up to 3.4 px shift"},
    };
    for (const auto &c : kCases) {
        PF_ArbitraryH h = Make(c.bytes);
        A_u_long size = 0;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
        e.u.print_size_func_params.arbH = h;
        e.u.print_size_func_params.print_sizePLu = &size;
        ASSERT_EQ(host_->Arb(e), PF_Err_NONE);
        // The reported size includes the terminating zero.
        EXPECT_EQ(size, c.text.size() + 1);
        // Size 1 leaves room for the terminator alone and gives an empty string; size 5 gives four
        // characters, such as "Pain" from "Painted area".
        for (A_u_long buffer_size : {size, A_u_long{1}, A_u_long{5}}) {
            // The four extra characters are a guard: the first of them must still be '#' after the
            // call, or the print ran past its stated size.
            std::vector<char> buffer(buffer_size + 4, '#');
            e = PF_ArbParamsExtra{};
            e.which_function = PF_Arbitrary_PRINT_FUNC;
            e.u.print_func_params.arbH = h;
            e.u.print_func_params.print_sizeLu = buffer_size;
            e.u.print_func_params.print_bufferPC = buffer.data();
            ASSERT_EQ(host_->Arb(e), PF_Err_NONE);
            EXPECT_EQ(std::string(buffer.data()), c.text.substr(0, buffer_size - 1));
            EXPECT_EQ(buffer[buffer_size], '#');
        }
        e.u.print_func_params.print_sizeLu = 0;
        EXPECT_EQ(host_->Arb(e), PF_Err_BAD_CALLBACK_PARAM);
    }
}

TEST_F(ArbTest, TextCannotBeScannedAndUnknownSelectorsDoNothing)
{
    char text[] = "No distortion yet";
    PF_ArbitraryH out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_SCAN_FUNC;
    e.u.scan_func_params.bufPC = text;
    e.u.scan_func_params.bytes_to_scanLu = sizeof text;
    e.u.scan_func_params.arbPH = &out;
    EXPECT_EQ(host_->Arb(e), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
    EXPECT_EQ(out, nullptr);
    // The parameters are all zero here too, so PF_Err_NONE tells these selectors apart from the
    // known ones, which answer missing arguments with PF_Err_BAD_CALLBACK_PARAM in the first test.
    for (PF_FunctionSelector which : {11, 12, -1}) {
        e = PF_ArbParamsExtra{};
        e.which_function = which;
        EXPECT_EQ(host_->Arb(e), PF_Err_NONE) << which;
    }
}

}  // namespace
}  // namespace mvtest
