// Random and mutated Distortion Mesh values through the real arbitrary-data
// callbacks (unflatten, copy, flatten, interpolate, compare, print), with the
// headless host's bookkeeping handle suite: every call must succeed, keep its
// promises about the bytes, and give every handle back.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.h"
#include "field_store.h"
#include "mesh_format.h"
#include "suites.h"

namespace {

using mv::headless::HandleSuite;
using mv::headless::SuiteBroker;

// Hands out the fuzzer's bytes in order and zeros once they run out, so an input of any length
// decodes to something. It keeps a pointer to the data without copying, so the buffer has to
// outlive it.
class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t Byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    // Takes the four bytes as raw bits, so NaN, infinities and denormals turn up as well as
    // ordinary numbers.
    float Float()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    const std::uint8_t *d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// Aborting makes the fuzzer record the input as a crash, and unlike assert it still works in
// builds with NDEBUG.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Unreadable values are logged; keep those lines in a directory of our own
// rather than the shared temporary directory.
class PrivateLogDirectory {
public:
    PrivateLogDirectory()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mv_fuzz_arb_XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        // mkdtemp replaces the X characters in place, hence the writable, terminated copy of the
        // pattern. If it fails, dir_ stays empty, TMPDIR keeps its value and the destructor
        // removes nothing.
        if (::mkdtemp(path.data())) {
            dir_ = path.data();
            ::setenv("TMPDIR", dir_.c_str(), 1);
        }
    }
    ~PrivateLogDirectory()
    {
        if (dir_.empty())
            return;
        ::unlink((dir_ + "/Merivane.log").c_str());
        ::unlink((dir_ + "/Merivane.log.1").c_str());
        ::rmdir(dir_.c_str());
    }

private:
    std::string dir_;
};

// Plays the host's part in the arbitrary-data calls. Each method selects a function, fills the
// union member that belongs to it and aborts if the effect reports an error. Handles returned by
// these methods belong to the caller, who passes each one to Dispose once.
struct Session {
    SuiteBroker broker;
    HandleSuite handles;
    PF_InData in{};
    PF_OutData out{};

    Session()
    {
        // The effect finds its suites through pica_basicP, so the handle suite is registered and
        // the pointer set before the first Call.
        broker.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
        in.pica_basicP = broker.basic();
    }
    PF_Err Call(PF_ArbParamsExtra &e) { return EffectMain(PF_Cmd_ARBITRARY_CALLBACK, &in, &out, nullptr, nullptr, &e); }

    // Must succeed for any bytes at all: a value that cannot be read still has to yield a handle.
    PF_ArbitraryH Unflatten(const std::vector<std::uint8_t> &flat)
    {
        PF_ArbitraryH h = nullptr;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_UNFLATTEN_FUNC;
        e.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(flat.size());
        e.u.unflatten_func_params.flat_dataPV = flat.data();
        e.u.unflatten_func_params.arbPH = &h;
        Check(Call(e) == PF_Err_NONE && h);
        return h;
    }
    PF_ArbitraryH Copy(PF_ArbitraryH src)
    {
        PF_ArbitraryH h = nullptr;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_COPY_FUNC;
        e.u.copy_func_params.src_arbH = src;
        e.u.copy_func_params.dst_arbPH = &h;
        Check(Call(e) == PF_Err_NONE && h);
        return h;
    }
    std::vector<std::uint8_t> Flatten(PF_ArbitraryH h)
    {
        A_u_long size = 0;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
        e.u.flat_size_func_params.arbH = h;
        e.u.flat_size_func_params.flat_data_sizePLu = &size;
        Check(Call(e) == PF_Err_NONE);
        // One byte more than the effect is told about. It must still be 0xEE afterwards, which
        // exposes a write past the reported size; it is then dropped from the result.
        std::vector<std::uint8_t> flat(size + 1, 0xEE);
        // Cleared between the two calls so that nothing from the size query remains in the union.
        e = PF_ArbParamsExtra{};
        e.which_function = PF_Arbitrary_FLATTEN_FUNC;
        e.u.flatten_func_params.arbH = h;
        e.u.flatten_func_params.buf_sizeLu = size;
        e.u.flatten_func_params.flat_dataPV = flat.data();
        Check(Call(e) == PF_Err_NONE);
        Check(flat.back() == 0xEE);
        flat.pop_back();
        return flat;
    }
    PF_ArbitraryH Interp(PF_ArbitraryH a, PF_ArbitraryH b, double t)
    {
        PF_ArbitraryH h = nullptr;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_INTERP_FUNC;
        e.u.interp_func_params.left_arbH = a;
        e.u.interp_func_params.right_arbH = b;
        e.u.interp_func_params.tF = t;
        e.u.interp_func_params.interpPH = &h;
        Check(Call(e) == PF_Err_NONE && h);
        return h;
    }
    PF_ArbCompareResult Compare(PF_ArbitraryH a, PF_ArbitraryH b)
    {
        // Starts at a value that is not PF_ArbCompare_EQUAL, so a call that succeeds without
        // storing a result cannot pass for equality.
        PF_ArbCompareResult r = -1;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_COMPARE_FUNC;
        e.u.compare_func_params.a_arbH = a;
        e.u.compare_func_params.b_arbH = b;
        e.u.compare_func_params.compareP = &r;
        Check(Call(e) == PF_Err_NONE);
        return r;
    }
    void Print(PF_ArbitraryH h, A_u_long limit)
    {
        A_u_long size = 0;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
        e.u.print_size_func_params.arbH = h;
        e.u.print_size_func_params.print_sizePLu = &size;
        Check(Call(e) == PF_Err_NONE && size >= 1 && size <= 160);
        // Runs from 1, room for the terminator alone, to size + 1. With size 100 and limit 250 it
        // is 250 % 101 + 1 = 49, so the text may have at most 48 characters and buffer[49] must
        // remain '#'.
        const A_u_long n = limit % (size + 1) + 1;
        std::vector<char> buffer(n + 1, '#');
        e = PF_ArbParamsExtra{};
        e.which_function = PF_Arbitrary_PRINT_FUNC;
        e.u.print_func_params.arbH = h;
        e.u.print_func_params.print_sizeLu = n;
        e.u.print_func_params.print_bufferPC = buffer.data();
        Check(Call(e) == PF_Err_NONE);
        Check(std::strlen(buffer.data()) <= n - 1 && buffer[n] == '#');
    }
    void Dispose(PF_ArbitraryH h)
    {
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_DISPOSE_FUNC;
        e.u.dispose_func_params.arbH = h;
        Check(Call(e) == PF_Err_NONE);
    }
};

// A valid field built from the input: a few tiles of arbitrary floats,
// non-finite and huge values included.
std::vector<std::uint8_t> FieldFrom(Input &in, float spacing)
{
    mv::FieldStore store;
    store.spacing = spacing;
    // Zero tiles is a wanted case, since it writes an empty mesh.
    const int tiles = in.Byte() % 4;
    for (int t = 0; t < tiles; ++t) {
        // The signed cast gives tile coordinates from -128 to 127, so negative ones are covered.
        // Tile -1 with i = 3 is node -13.
        const int ti = static_cast<std::int8_t>(in.Byte());
        const int tj = static_cast<std::int8_t>(in.Byte());
        const int nodes = in.Byte() % 8 + 1;
        for (int k = 0; k < nodes; ++k) {
            const int i = in.Byte() % 16, j = in.Byte() % 16;
            store.SetNode(ti * 16 + i, tj * 16 + j, in.Float(), in.Float());
        }
    }
    return mv::WriteMesh(store);
}

}  // namespace

// The first byte holds the mode: bit 0 chooses a generated mesh over raw bytes, bit 1 the
// partner's spacing and bit 2 how the blend position is read. Each input gets its own Session, so
// the handle and suite counts at the end concern this input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Static, so the directory is made once per process, and before the effect is first called.
    static PrivateLogDirectory log_directory;
    if (size == 0)
        return 0;
    Input in(data + 1, size - 1);
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> blob;
    float spacing = static_cast<float>(in.Byte() % 8 + 1);
    if (mode & 1) {
        // A valid mesh, then a few bytes overwritten.
        blob = FieldFrom(in, spacing);
        const int edits = in.Byte() % 4;
        // The offset comes from one byte, so edits land in the first 256 bytes: the header and, if
        // there are tiles, the start of the first record.
        for (int k = 0; k < edits && !blob.empty(); ++k)
            blob[in.Byte() % blob.size()] = in.Byte();
    } else {
        // The raw bytes are also what in goes on reading, so the same data serves as mesh and as
        // later choices.
        blob.assign(data + 1, data + size);
    }
    {
        Session s;
        PF_ArbitraryH value = s.Unflatten(blob);
        mv::MeshInfo info;
        const bool readable = mv::ReadMeshHeader(blob.data(), blob.size(), info, nullptr);
        // A readable value must be kept byte for byte, odd floats included; anything else must
        // have become the empty mesh.
        Check(s.handles.Bytes(value) == (readable ? blob : mv::EmptyMesh()));
        // An edited or raw header may hold another spacing than the one chosen above. A mesh
        // without tiles may say 0, so the chosen 1 to 8 stays in use for it.
        if (readable && info.tile_count > 0)
            spacing = info.spacing;

        PF_ArbitraryH copy = s.Copy(value);
        Check(s.Compare(value, copy) == PF_ArbCompare_EQUAL);
        Check(s.Flatten(copy) == s.handles.Bytes(value));

        // The partner keyframe shares the spacing or halves it, so blending
        // resamples on a bounded grid.
        Input partner_in(data, size);
        // Held at 1 because a mesh with tiles is refused below that: 8 gives 4, but 1.5 gives 1
        // and not 0.75.
        const float partner_spacing = (mode & 2) ? spacing : std::fmax(1.0f, spacing / 2.0f);
        PF_ArbitraryH partner = s.Unflatten(FieldFrom(partner_in, partner_spacing));
        // Either arbitrary float bits, NaN and positions far outside the two keyframes included,
        // or an even step from 0 to 1, such as 51 / 255 = 0.2.
        const double t = (mode & 4) ? static_cast<double>(in.Float()) : (in.Byte() / 255.0);
        PF_ArbitraryH blend = s.Interp(value, partner, t);
        const std::vector<std::uint8_t> blended = s.handles.Bytes(blend);
        // Whatever the position was, the blend has to be a mesh the reader accepts.
        Check(mv::ReadMeshHeader(blended.data(), blended.size(), info, nullptr));

        s.Print(value, in.Byte());
        s.Print(blend, in.Byte());
        for (PF_ArbitraryH h : {value, copy, partner, blend})
            s.Dispose(h);
        // Tested while the Session still exists and after all four handles are disposed, so a live
        // handle here is one the effect kept for itself.
        Check(s.handles.LiveCount() == 0 && s.handles.Faults().empty() && s.broker.Unbalanced().empty());
    }
    return 0;
}
