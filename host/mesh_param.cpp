/*
 * Moves serialized meshes between host handles and byte vectors, and answers the host's
 * arbitrary-data requests with them. Most requests follow one path: ReadHandleBytes copies the
 * handle's contents out, the mesh code works on the plain bytes, and StoreNew puts the result in a
 * fresh handle for the host. Missing or unreadable values mostly become the empty mesh instead of
 * an error, so a damaged value does not stop a project from loading. The handle helpers keep a
 * handle locked only while they copy.
 */
#include "mesh_param.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "keyframe_blend.h"
#include "log.h"
#include "mesh_format.h"
#include "suite_scope.h"

namespace mv {
namespace {

using HandleScope = SuiteScope<PF_HandleSuite2>;

// Checks all six functions at once, so the helpers can call any of them without further tests. The
// dispose request needs only one and tests that alone.
bool HandleSuiteUsable(const HandleScope &handles)
{
    return handles && handles->host_new_handle && handles->host_lock_handle && handles->host_unlock_handle &&
           handles->host_dispose_handle && handles->host_get_handle_size && handles->host_resize_handle;
}

// The bytes of a value for the flattened form: an empty value (or one that
// cannot be read) is stored as the empty mesh.
std::vector<std::uint8_t> FlatBytes(SPBasicSuite *basic, PF_Handle handle)
{
    std::vector<std::uint8_t> bytes;
    ReadHandleBytes(basic, handle, bytes);
    if (bytes.empty())
        bytes = EmptyMesh();
    return bytes;
}

// Overwrites the slot without disposing of what it held, so it is for output slots that own
// nothing yet. A null handle from the helper is reported as out of memory.
PF_Err StoreNew(SPBasicSuite *basic, const std::vector<std::uint8_t> &bytes, PF_ArbitraryH *slot)
{
    *slot = NewHandleWithBytes(basic, bytes.data(), bytes.size());
    return *slot ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
}

}  // namespace

// True means the handle could be locked, even if its size is zero and `out` stays empty. That is
// why FlatBytes tests for emptiness and not for the result. On failure `out` is empty too, never
// left with old contents.
bool ReadHandleBytes(SPBasicSuite *basic, PF_Handle handle, std::vector<std::uint8_t> &out)
{
    out.clear();
    if (!handle)
        return false;
    HandleScope handles(basic, kPFHandleSuite, kPFHandleSuiteVersion2);
    if (!HandleSuiteUsable(handles))
        return false;
    const A_HandleSize size = handles->host_get_handle_size(handle);
    const void *data = handles->host_lock_handle(handle);
    if (data && size)
        out.assign(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size);
    handles->host_unlock_handle(handle);
    return data != nullptr;
}

// Replaces a value in place, creating the handle if the slot is null. The slot is passed by
// address because both creating and resizing may change the handle stored in it. A false result
// means the new bytes were not written.
bool WriteHandleBytes(SPBasicSuite *basic, PF_Handle *slot, const void *data, std::size_t length)
{
    if (!slot)
        return false;
    HandleScope handles(basic, kPFHandleSuite, kPFHandleSuiteVersion2);
    if (!HandleSuiteUsable(handles))
        return false;
    if (*slot) {
        // Resizing is skipped when the length already fits, so an equal-sized write needs no
        // allocation.
        if (handles->host_get_handle_size(*slot) != length) {
            if (handles->host_resize_handle(length, slot) != PF_Err_NONE || !*slot)
                return false;
        }
    } else {
        *slot = handles->host_new_handle(length);
        if (!*slot)
            return false;
    }
    void *target = handles->host_lock_handle(*slot);
    if (!target)
        return false;
    if (length)
        std::memcpy(target, data, length);
    handles->host_unlock_handle(*slot);
    return true;
}

// The caller owns the returned handle until it passes it to the host. Null means that nothing was
// allocated or that it was already disposed of.
PF_Handle NewHandleWithBytes(SPBasicSuite *basic, const void *data, std::size_t length)
{
    HandleScope handles(basic, kPFHandleSuite, kPFHandleSuiteVersion2);
    if (!HandleSuiteUsable(handles))
        return nullptr;
    PF_Handle handle = handles->host_new_handle(length);
    if (!handle)
        return nullptr;
    void *target = handles->host_lock_handle(handle);
    if (!target) {
        // No one else knows this handle yet, so it would leak if it were not disposed of here.
        handles->host_dispose_handle(handle);
        return nullptr;
    }
    if (length)
        std::memcpy(target, data, length);
    handles->host_unlock_handle(handle);
    return handle;
}

// Reads only the header. An unreadable mesh and one with no tiles each get their own sentence, so
// the measurements below always describe at least one tile.
std::string MeshInfoText(const std::vector<std::uint8_t> &bytes)
{
    MeshInfo info;
    if (!ReadMeshHeader(bytes.data(), bytes.size(), info, nullptr))
        return "Distortion data unreadable (treated as none)";
    if (info.tile_count == 0)
        return "No distortion yet: pick a tool and paint on the layer";
    // Tile differences in 32 bits as stored; a header with extreme bounds
    // wraps here rather than failing, as the text is informative only.
    const std::int32_t tiles_x = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.x1) -
                                                           static_cast<std::uint32_t>(info.x0) + 1u);
    const std::int32_t tiles_y = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.y1) -
                                                           static_cast<std::uint32_t>(info.y0) + 1u);
    // Both bounds are inclusive, hence the + 1 above: x0 = -1 and x1 = 2 make 4 tiles, and with a
    // spacing of 4 the width is 4 * 16 * 4 = 256 px.
    const double width = static_cast<double>(tiles_x) * 16.0 * info.spacing;
    const double height = static_cast<double>(tiles_y) * 16.0 * info.spacing;
    char text[160];
    std::snprintf(text, sizeof text, "Painted area %.0f x %.0f px, up to %.1f px shift", width, height,
                  static_cast<double>(info.max_shift));
    return text;
}

// Each case checks its own output pointer before use and reports PF_Err_BAD_CALLBACK_PARAM if it
// is null. Without `in_data` there is no suite access, so requests that need a new handle fail as
// out of memory.
PF_Err ArbitraryCallback(PF_InData *in_data, PF_ArbParamsExtra *extra)
{
    if (!extra)
        return PF_Err_BAD_CALLBACK_PARAM;
    SPBasicSuite *basic = in_data ? in_data->pica_basicP : nullptr;
    switch (extra->which_function) {
    case PF_Arbitrary_NEW_FUNC: {
        auto &p = extra->u.new_func_params;
        if (!p.arbPH)
            return PF_Err_BAD_CALLBACK_PARAM;
        return StoreNew(basic, EmptyMesh(), p.arbPH);
    }
    case PF_Arbitrary_DISPOSE_FUNC: {
        auto &p = extra->u.dispose_func_params;
        if (p.arbH) {
            // Without the suite the handle cannot be released, yet the request still succeeds.
            HandleScope handles(basic, kPFHandleSuite, kPFHandleSuiteVersion2);
            if (handles && handles->host_dispose_handle)
                handles->host_dispose_handle(p.arbH);
        }
        return PF_Err_NONE;
    }
    case PF_Arbitrary_COPY_FUNC: {
        auto &p = extra->u.copy_func_params;
        if (!p.dst_arbPH)
            return PF_Err_BAD_CALLBACK_PARAM;
        std::vector<std::uint8_t> bytes;
        // A deep copy, so the two values can later change separately. An unreadable source is
        // copied as the empty mesh.
        if (!ReadHandleBytes(basic, p.src_arbH, bytes))
            bytes = EmptyMesh();
        return StoreNew(basic, bytes, p.dst_arbPH);
    }
    case PF_Arbitrary_FLAT_SIZE_FUNC: {
        auto &p = extra->u.flat_size_func_params;
        if (!p.flat_data_sizePLu)
            return PF_Err_BAD_CALLBACK_PARAM;
        *p.flat_data_sizePLu = static_cast<A_u_long>(FlatBytes(basic, p.arbH).size());
        return PF_Err_NONE;
    }
    case PF_Arbitrary_FLATTEN_FUNC: {
        auto &p = extra->u.flatten_func_params;
        // Takes its bytes from the same function as the size request, so a buffer of the size
        // reported there fits as long as the value has not changed in between.
        const std::vector<std::uint8_t> bytes = FlatBytes(basic, p.arbH);
        if (!p.flat_dataPV || bytes.size() > p.buf_sizeLu)
            return PF_Err_BAD_CALLBACK_PARAM;
        std::memcpy(p.flat_dataPV, bytes.data(), bytes.size());
        return PF_Err_NONE;
    }
    case PF_Arbitrary_UNFLATTEN_FUNC: {
        auto &p = extra->u.unflatten_func_params;
        if (!p.arbPH)
            return PF_Err_BAD_CALLBACK_PARAM;
        std::string reason;
        MeshInfo info;
        // The header is checked before anything is stored, as these bytes come from outside, for
        // example from a saved project. Accepted data is kept unchanged, with all buf_sizeLu
        // bytes; refused data is logged and replaced by the empty mesh.
        if (p.flat_dataPV && ReadMeshHeader(p.flat_dataPV, p.buf_sizeLu, info, &reason)) {
            const auto *flat = static_cast<const std::uint8_t *>(p.flat_dataPV);
            return StoreNew(basic, std::vector<std::uint8_t>(flat, flat + p.buf_sizeLu), p.arbPH);
        }
        LogMessage("Distortion Mesh unreadable (%s, %u bytes); using an empty mesh", reason.c_str(),
                   static_cast<unsigned>(p.buf_sizeLu));
        return StoreNew(basic, EmptyMesh(), p.arbPH);
    }
    case PF_Arbitrary_INTERP_FUNC: {
        auto &p = extra->u.interp_func_params;
        if (!p.interpPH)
            return PF_Err_BAD_CALLBACK_PARAM;
        std::vector<std::uint8_t> left, right;
        // The results are ignored on purpose: an unreadable key reaches InterpolateMeshes as zero
        // bytes.
        ReadHandleBytes(basic, p.left_arbH, left);
        ReadHandleBytes(basic, p.right_arbH, right);
        return StoreNew(basic, InterpolateMeshes(left.data(), left.size(), right.data(), right.size(), p.tF),
                        p.interpPH);
    }
    case PF_Arbitrary_COMPARE_FUNC: {
        auto &p = extra->u.compare_func_params;
        if (!p.compareP)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Equality is left to SameMesh and not to comparing handles, since two different handles
        // can hold the same mesh.
        std::vector<std::uint8_t> a, b;
        ReadHandleBytes(basic, p.a_arbH, a);
        ReadHandleBytes(basic, p.b_arbH, b);
        *p.compareP = SameMesh(a.data(), a.size(), b.data(), b.size()) ? PF_ArbCompare_EQUAL : PF_ArbCompare_NOT_EQUAL;
        return PF_Err_NONE;
    }
    case PF_Arbitrary_PRINT_SIZE_FUNC: {
        auto &p = extra->u.print_size_func_params;
        if (!p.print_sizePLu)
            return PF_Err_BAD_CALLBACK_PARAM;
        std::vector<std::uint8_t> bytes;
        // The extra 1 is for the terminating zero that the print request writes.
        ReadHandleBytes(basic, p.arbH, bytes);
        *p.print_sizePLu = static_cast<A_u_long>(MeshInfoText(bytes).size() + 1);
        return PF_Err_NONE;
    }
    case PF_Arbitrary_PRINT_FUNC: {
        auto &p = extra->u.print_func_params;
        std::vector<std::uint8_t> bytes;
        ReadHandleBytes(basic, p.arbH, bytes);
        const std::string text = MeshInfoText(bytes);
        if (!p.print_bufferPC || p.print_sizeLu == 0)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Cuts the text to leave room for the zero: with a buffer of 10, at most 9 characters are
        // copied. The size test above keeps the subtraction from wrapping.
        const std::size_t n = std::min<std::size_t>(text.size(), p.print_sizeLu - 1);
        std::memcpy(p.print_bufferPC, text.data(), n);
        p.print_bufferPC[n] = '\0';
        return PF_Err_NONE;
    }
    // The printed text is a summary that cannot be turned back into a mesh, so pasted text is
    // refused.
    case PF_Arbitrary_SCAN_FUNC:
        return PF_Err_CANNOT_PARSE_KEYFRAME_TEXT;
    default:
        return PF_Err_NONE;
    }
}

}  // namespace mv
