// The Distortion Mesh callbacks the host calls on every save and between
// keyframes, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "entry_points.h"
#include "field_store.h"
#include "mesh_format.h"
#include "suites.h"

namespace {

// Measures the arbitrary-data callbacks of EffectMain on synthetic meshes. Mesh builds the
// serialized bytes, Session copies them into host handles and sends each callback through the
// effect's real entry point, and the memcpy benchmark gives the floor for the same byte count.
// Setup stays outside the timed loops, and each benchmark disposes of the handles it made.
std::vector<std::uint8_t> Mesh(int tiles_per_side, float value)
{
    mv::FieldStore store;
    store.spacing = 4.0f;
    // Fills whole 16 x 16 tiles from the origin with no gaps: at 8 tiles per side the last node is
    // 7 * 16 + 15 = 127 on each axis.
    for (int tj = 0; tj < tiles_per_side; ++tj)
        for (int ti = 0; ti < tiles_per_side; ++ti)
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                    store.SetNode(ti * 16 + i, tj * 16 + j, value + static_cast<float>(i), value - static_cast<float>(j));
    return mv::WriteMesh(store);
}

struct Session {
    mv::headless::SuiteBroker broker;
    mv::headless::HandleSuite handles;
    PF_InData in{};
    PF_OutData out{};
    Session()
    {
        // The handle suite has to be provided to the broker before a callback runs, since in
        // carries only the broker's basic suite pointer.
        broker.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
        in.pica_basicP = broker.basic();
    }
    // Copies the bytes into a new handle, locked only for the copy. The caller owns the result and
    // must dispose of it.
    PF_ArbitraryH Handle(const std::vector<std::uint8_t> &bytes)
    {
        PF_Handle h = handles.table()->host_new_handle(bytes.size());
        std::memcpy(handles.table()->host_lock_handle(h), bytes.data(), bytes.size());
        handles.table()->host_unlock_handle(h);
        return h;
    }
    PF_Err Call(PF_ArbParamsExtra &e) { return EffectMain(PF_Cmd_ARBITRARY_CALLBACK, &in, &out, nullptr, nullptr, &e); }
};

constexpr int kTilesPerSide = 8;  // 64 tiles, about 130 KB

void BM_HostFlatten(benchmark::State &state)
{
    Session s;
    const auto mesh = Mesh(kTilesPerSide, 1.0f);
    PF_ArbitraryH h = s.Handle(mesh);
    std::vector<std::uint8_t> buffer(mesh.size());
    for (auto _ : state) {
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_FLATTEN_FUNC;
        e.u.flatten_func_params.arbH = h;
        e.u.flatten_func_params.buf_sizeLu = static_cast<A_u_long>(buffer.size());
        e.u.flatten_func_params.flat_dataPV = buffer.data();
        benchmark::DoNotOptimize(s.Call(e));
        // Makes the compiler treat the writes to buffer as observed, so they can't be dropped.
        benchmark::ClobberMemory();
    }
    s.handles.table()->host_dispose_handle(h);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.size()));
}
BENCHMARK(BM_HostFlatten);

void BM_HostInterpolateSameSpacing(benchmark::State &state)
{
    Session s;
    const auto left = Mesh(kTilesPerSide, 1.0f);
    // Differs from left only in value; spacing and stored nodes match.
    const auto right = Mesh(kTilesPerSide, 5.0f);
    PF_ArbitraryH a = s.Handle(left), b = s.Handle(right);
    for (auto _ : state) {
        PF_ArbitraryH out = nullptr;
        PF_ArbParamsExtra e{};
        e.which_function = PF_Arbitrary_INTERP_FUNC;
        e.u.interp_func_params.left_arbH = a;
        e.u.interp_func_params.right_arbH = b;
        e.u.interp_func_params.tF = 0.375;
        e.u.interp_func_params.interpPH = &out;
        benchmark::DoNotOptimize(s.Call(e));
        // Each pass disposes of its own result so handles don't pile up; this cost is part of the
        // measured time.
        s.handles.table()->host_dispose_handle(out);
    }
    s.handles.table()->host_dispose_handle(a);
    s.handles.table()->host_dispose_handle(b);
    // Counts one mesh per pass although two are read, which keeps the rate comparable with the
    // plain copy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * left.size()));
}
BENCHMARK(BM_HostInterpolateSameSpacing);

// Peer: copying the same number of bytes once.
void BM_HostPeerMemcpy(benchmark::State &state)
{
    const auto mesh = Mesh(kTilesPerSide, 1.0f);
    std::vector<std::uint8_t> buffer(mesh.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), mesh.data(), mesh.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh.size()));
}
BENCHMARK(BM_HostPeerMemcpy);

}  // namespace
