/*
 * Answers the effect's questions about one layer and its composition from a Scene held in memory.
 * The LayerSuites constructor registers the object in a process-wide pointer and fills four suite
 * tables with static functions. Each of these finds the object again through that pointer, counts
 * the call, checks the handle and reads the scene at that moment, so a change to the scene shows
 * in the next call. Handles lead on from one another: effect reference to layer, layer to
 * composition or source item, composition to its item, item to dimensions.
 */
#include "layer_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace mv {
namespace headless {
namespace {

LayerSuites *g_layer_suites = nullptr;
constexpr A_Err kAegpError = 1;

}  // namespace

// On a hit `*out` points into the mask vector, so it holds only until masks are added or removed.
// On a miss `*out` is left as it was.
bool Layer::Find(AEGP_MaskIDVal id, const Mask **out) const
{
    for (const Mask &m : masks)
        if (m.id == id) {
            *out = &m;
            return true;
        }
    return false;
}

// A 400x200 layer in a 1920x1080 composition gets position (960, 540) and anchor (200, 100).
// Nothing follows later size changes, so call it again after them.
void Scene::CentreLayer()
{
    layer.placement.position = {comp.width / 2.0, comp.height / 2.0, 0.0};
    layer.placement.anchor = {LayerWidth() / 2.0, LayerHeight() / 2.0, 0.0};
}

AEGP_MaskIDVal Scene::AddMask(Mask mask)
{
    // One above the highest ID in use, so gaps are not refilled: masks 1 and 5 give 6. The default
    // name counts masks instead, so that third mask becomes "Mask 3".
    AEGP_MaskIDVal next = 1;
    for (const Mask &m : layer.masks)
        next = std::max(next, m.id + 1);
    if (mask.id == 0)
        mask.id = next;
    if (mask.name.empty())
        mask.name = "Mask " + std::to_string(layer.masks.size() + 1);
    layer.masks.push_back(std::move(mask));
    return layer.masks.back().id;
}

LayerSuites::LayerSuites(Scene &scene, PF_ProgPtr effect_ref) : scene_(scene), effect_ref_(effect_ref)
{
    // The check comes before the assignment, so a refused second object leaves the first one
    // registered; no destructor runs for an object whose constructor threw.
    if (g_layer_suites)
        throw std::logic_error("only one headless host may be active at a time");
    g_layer_suites = this;
    pf_interface_.AEGP_GetEffectLayer = &LayerSuites::GetEffectLayer;
    layer_.AEGP_GetLayerSourceItem = &LayerSuites::GetLayerSourceItem;
    layer_.AEGP_GetLayerParentComp = &LayerSuites::GetLayerParentComp;
    layer_.AEGP_GetLayerFlags = &LayerSuites::GetLayerFlags;
    layer_.AEGP_GetLayerObjectType = &LayerSuites::GetLayerObjectType;
    comp_.AEGP_GetItemFromComp = &LayerSuites::GetItemFromComp;
    item_.AEGP_GetItemDimensions = &LayerSuites::GetItemDimensions;
}

LayerSuites::~LayerSuites() { g_layer_suites = nullptr; }

void LayerSuites::Fail(const std::string &function, bool failing)
{
    if (failing)
        failing_.insert(function);
    else
        failing_.erase(function);
}

int LayerSuites::Calls(const std::string &function) const
{
    auto it = calls_.find(function);
    return it == calls_.end() ? 0 : it->second;
}

LayerSuites *LayerSuites::Active() { return g_layer_suites; }

// Counts first and checks for a forced failure second, so Calls() includes calls made to fail
// through Fail().
bool LayerSuites::Enter(const char *function)
{
    ++calls_[function];
    return failing_.count(function) == 0;
}

bool LayerSuites::IsLayer(AEGP_LayerH h) const { return h == reinterpret_cast<AEGP_LayerH>(&scene_.layer); }

A_Err LayerSuites::GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH *layer)
{
    // The null checks come before Enter, so a call without an output pointer is not counted, while
    // one with a foreign reference is. The other entry points keep this order.
    LayerSuites *s = Active();
    if (!s || !layer || !s->Enter("AEGP_GetEffectLayer") || effect_ref != s->effect_ref_)
        return kAegpError;
    *layer = s->null_layer_ ? nullptr : reinterpret_cast<AEGP_LayerH>(&s->scene_.layer);
    return 0;
}

A_Err LayerSuites::GetLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH *item)
{
    LayerSuites *s = Active();
    // Text and shape layers have no source item, so asking for one is an error even with a valid
    // layer handle.
    if (!s || !item || !s->Enter("AEGP_GetLayerSourceItem") || !s->IsLayer(layer) || !s->scene_.layer.HasSource())
        return kAegpError;
    *item = reinterpret_cast<AEGP_ItemH>(&s->source_item_tag_);
    return 0;
}

A_Err LayerSuites::GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH *comp)
{
    LayerSuites *s = Active();
    if (!s || !comp || !s->Enter("AEGP_GetLayerParentComp") || !s->IsLayer(layer))
        return kAegpError;
    *comp = reinterpret_cast<AEGP_CompH>(&s->comp_tag_);
    return 0;
}

A_Err LayerSuites::GetLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags *flags)
{
    LayerSuites *s = Active();
    if (!s || !flags || !s->Enter("AEGP_GetLayerFlags") || !s->IsLayer(layer))
        return kAegpError;
    *flags = s->scene_.layer.flags;
    return 0;
}

A_Err LayerSuites::GetLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType *type)
{
    LayerSuites *s = Active();
    if (!s || !type || !s->Enter("AEGP_GetLayerObjectType") || !s->IsLayer(layer))
        return kAegpError;
    *type = s->scene_.layer.object_type;
    return 0;
}

A_Err LayerSuites::GetItemFromComp(AEGP_CompH comp, AEGP_ItemH *item)
{
    LayerSuites *s = Active();
    if (!s || !item || !s->Enter("AEGP_GetItemFromComp") || comp != reinterpret_cast<AEGP_CompH>(&s->comp_tag_))
        return kAegpError;
    *item = reinterpret_cast<AEGP_ItemH>(&s->comp_item_tag_);
    return 0;
}

A_Err LayerSuites::GetItemDimensions(AEGP_ItemH item, A_long *width, A_long *height)
{
    LayerSuites *s = Active();
    if (!s || !width || !height || !s->Enter("AEGP_GetItemDimensions"))
        return kAegpError;
    if (item == reinterpret_cast<AEGP_ItemH>(&s->comp_item_tag_)) {
        *width = s->scene_.comp.width;
        *height = s->scene_.comp.height;
        return 0;
    }
    if (item == reinterpret_cast<AEGP_ItemH>(&s->source_item_tag_)) {
        *width = s->scene_.layer.source_width;
        *height = s->scene_.layer.source_height;
        return 0;
    }
    // A handle that is neither tag's address is refused, with both outputs untouched.
    return kAegpError;
}

}  // namespace headless
}  // namespace mv
