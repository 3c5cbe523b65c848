// PF_Cmd_ARBITRARY_CALLBACK, one call per selector: the effect creates,
// disposes, copies, flattens, restores, interpolates, compares and prints
// its arbitrary-data values through these.
#include "host.h"

#include <cstring>
#include <string>
#include <vector>

namespace mv {
namespace headless {

// The wrappers below fill in the selector and its arguments, then come through here. The id is set
// from the parameter list, so they leave it alone; it stays 0 when no parameter holds arbitrary
// data.
PF_Err Host::Arb(PF_ArbParamsExtra &extra)
{
    extra.id = 0;
    for (const Param &p : params_.params())
        if (p.def.param_type == PF_Param_ARBITRARY_DATA)
            extra.id = p.def.u.arb_d.id;
    return Main(PF_Cmd_ARBITRARY_CALLBACK, nullptr, nullptr, &extra, true);
}

PF_Err Host::ArbNew(PF_ArbitraryH &out)
{
    // Cleared first, so an effect that fails without writing a handle leaves null here and not a
    // stale value.
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_NEW_FUNC;
    e.u.new_func_params.arbPH = &out;
    return Arb(e);
}

// The handle goes by value: the caller's own variable still holds it afterwards and must be
// dropped or nulled there.
PF_Err Host::ArbDispose(PF_ArbitraryH h)
{
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_DISPOSE_FUNC;
    e.u.dispose_func_params.arbH = h;
    return Arb(e);
}

PF_Err Host::ArbCopy(PF_ArbitraryH src, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COPY_FUNC;
    e.u.copy_func_params.src_arbH = src;
    e.u.copy_func_params.dst_arbPH = &out;
    return Arb(e);
}

PF_Err Host::ArbFlatten(PF_ArbitraryH h, std::vector<std::uint8_t> &out)
{
    out.clear();
    A_u_long size = 0;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    e.u.flat_size_func_params.arbH = h;
    e.u.flat_size_func_params.flat_data_sizePLu = &size;
    PF_Err err = Arb(e);
    if (err != PF_Err_NONE)
        return err;
    // The length is what the effect reported, and bytes it does not write stay zero: 12 reported
    // and 8 written gives 12 bytes, the last 4 zero.
    out.assign(size, 0);
    // Start from a zeroed record, so nothing from the size query carries over into the second
    // selector.
    e = PF_ArbParamsExtra{};
    e.which_function = PF_Arbitrary_FLATTEN_FUNC;
    e.u.flatten_func_params.arbH = h;
    e.u.flatten_func_params.buf_sizeLu = size;
    e.u.flatten_func_params.flat_dataPV = out.data();
    err = Arb(e);
    if (err != PF_Err_NONE)
        out.clear();
    return err;
}

PF_Err Host::ArbUnflatten(const std::vector<std::uint8_t> &flat, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_UNFLATTEN_FUNC;
    e.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(flat.size());
    // An empty vector is sent as a definite null with size 0, since data() need not be null then.
    e.u.unflatten_func_params.flat_dataPV = flat.empty() ? nullptr : flat.data();
    e.u.unflatten_func_params.arbPH = &out;
    return Arb(e);
}

PF_Err Host::ArbInterp(PF_ArbitraryH left, PF_ArbitraryH right, double t, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_INTERP_FUNC;
    e.u.interp_func_params.left_arbH = left;
    e.u.interp_func_params.right_arbH = right;
    e.u.interp_func_params.tF = t;
    e.u.interp_func_params.interpPH = &out;
    return Arb(e);
}

// `out` is not preset here, so a caller that reads it after a failure must initialise it.
PF_Err Host::ArbCompare(PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult &out)
{
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COMPARE_FUNC;
    e.u.compare_func_params.a_arbH = a;
    e.u.compare_func_params.b_arbH = b;
    e.u.compare_func_params.compareP = &out;
    return Arb(e);
}

PF_Err Host::ArbPrint(PF_ArbitraryH h, std::string &out)
{
    out.clear();
    A_u_long size = 0;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
    e.u.print_size_func_params.arbH = h;
    e.u.print_size_func_params.print_sizePLu = &size;
    PF_Err err = Arb(e);
    // Size 0 without an error counts as success with empty text, and the print call is skipped.
    if (err != PF_Err_NONE || size == 0)
        return err;
    std::vector<char> buffer(size, '\0');
    e = PF_ArbParamsExtra{};
    e.which_function = PF_Arbitrary_PRINT_FUNC;
    e.u.print_func_params.arbH = h;
    e.u.print_func_params.print_sizeLu = size;
    e.u.print_func_params.print_bufferPC = buffer.data();
    err = Arb(e);
    // The text ends at the first NUL or at the buffer's end, so an unterminated buffer is not read
    // past: 8 bytes starting "ab\0" give "ab".
    if (err == PF_Err_NONE)
        out.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return err;
}

}  // namespace headless
}  // namespace mv
