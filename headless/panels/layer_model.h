// The layer the effect is applied to and its composition, with the AEGP
// suites the effect asks about them: "AEGP PF Interface Suite" v1 (the
// effect's layer), "AEGP Layer Suite" v15 (object type, flags, parent
// composition, source item), "AEGP Comp Suite" v25 (the composition's item)
// and "AEGP Item Suite" v14 (item dimensions).
//
// The suites' C entry points carry no context, so one LayerSuites is active
// per process at a time (the Host that owns it).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "masks.h"
#include "merivane_sdk.h"
#include "view.h"

namespace mv {
namespace headless {

struct Composition {
    A_long width = 1920;
    A_long height = 1080;
    // The camera that shows 3D layers; DefaultCamera when `has_camera` is off.
    bool has_camera = false;
    Camera camera;
    Camera ActiveCamera() const { return has_camera ? camera : DefaultCamera(width, height); }
};

struct Layer {
    // AEGP_ObjectType_AV for footage, _TEXT (3) or _VECTOR (4) for text and
    // shape layers, which the effect works on in composition pixels.
    AEGP_ObjectType object_type = AEGP_ObjectType_AV;
    AEGP_LayerFlags flags = 0;  // AEGP_LayerFlag_COLLAPSE: collapsed transformations
    // The footage's size; text and shape layers have no source item and are
    // as large as their composition.
    A_long source_width = 1920;
    A_long source_height = 1080;
    LayerPlacement placement;
    // Layer time = composition time - start.
    double start_seconds = 0.0;
    std::vector<Mask> masks;

    bool HasSource() const { return object_type != AEGP_ObjectType_TEXT && object_type != AEGP_ObjectType_VECTOR; }
    bool Find(AEGP_MaskIDVal id, const Mask **out) const;
};

struct Scene {
    Composition comp;
    Layer layer;
    // The layer's size in its own pixels: the source's, or the composition's
    // for a layer without a source.
    A_long LayerWidth() const { return layer.HasSource() ? layer.source_width : comp.width; }
    A_long LayerHeight() const { return layer.HasSource() ? layer.source_height : comp.height; }
    // A 1:1 placement: the layer's centre on the composition's centre.
    void CentreLayer();
    // Adds a mask with the next free ID (from 1) and, without a name, the
    // next in order ("Mask 2" for the second); returns the ID.
    AEGP_MaskIDVal AddMask(Mask mask);
};

class LayerSuites {
public:
    // `effect_ref` is the reference the host hands the effect in PF_InData.
    LayerSuites(Scene &scene, PF_ProgPtr effect_ref);
    ~LayerSuites();
    LayerSuites(const LayerSuites &) = delete;
    LayerSuites &operator=(const LayerSuites &) = delete;

    const AEGP_PFInterfaceSuite1 *pf_interface() const { return &pf_interface_; }
    const AEGP_LayerSuite15 *layer() const { return &layer_; }
    const AEGP_CompSuite25 *comp() const { return &comp_; }
    const AEGP_ItemSuite14 *item() const { return &item_; }

    // The named function (as the suite spells it, "AEGP_GetLayerFlags")
    // answers an error from now on, or again normally.
    void Fail(const std::string &function, bool failing = true);
    // AEGP_GetEffectLayer answers success with a null layer.
    void SetNullLayer(bool null_layer) { null_layer_ = null_layer; }
    // Calls per function name.
    int Calls(const std::string &function) const;

private:
    static LayerSuites *Active();
    bool Enter(const char *function);
    bool IsLayer(AEGP_LayerH h) const;
    static A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH *layer);
    static A_Err GetLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH *item);
    static A_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH *comp);
    static A_Err GetLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags *flags);
    static A_Err GetLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType *type);
    static A_Err GetItemFromComp(AEGP_CompH comp, AEGP_ItemH *item);
    static A_Err GetItemDimensions(AEGP_ItemH item, A_long *width, A_long *height);

    Scene &scene_;
    PF_ProgPtr effect_ref_;
    bool null_layer_ = false;
    std::set<std::string> failing_;
    std::map<std::string, int> calls_;
    // Handles are addresses of these tags.
    char comp_tag_ = 0;
    char comp_item_tag_ = 0;
    char source_item_tag_ = 0;
    AEGP_PFInterfaceSuite1 pf_interface_{};
    AEGP_LayerSuite15 layer_{};
    AEGP_CompSuite25 comp_{};
    AEGP_ItemSuite14 item_{};
};

}  // namespace headless
}  // namespace mv
