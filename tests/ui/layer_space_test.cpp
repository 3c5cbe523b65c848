// The effect's working space: which layers work in composition pixels, and
// which size each answer of the host's layer, comp and item suites gives.
#include <gtest/gtest.h>

#include <string>

#include "coord_mapping.h"
#include "layer_model.h"
#include "suites.h"

namespace {

using mv::headless::LayerSuites;
using mv::headless::Scene;

// A row arranges the host's answers and gives the LayerSpace they should lead to. The loop reads
// the first character of failing and missing, so a row without one needs "", not a null pointer.
struct LayerCase {
    const char *name;
    AEGP_ObjectType type;
    AEGP_LayerFlags flags;
    const char *failing;  // a suite function that answers an error, or ""
    const char *missing;  // a suite the host does not offer, or ""
    bool null_layer;
    bool comp_space;
    double width, height;
};

// Space and size are decided separately, so a row can mix them. Without a parent comp the text
// type is still read and comp_space stays true, while the size falls back to in_data's 800 x 600.
// Three different sizes make the source of each result visible.
TEST(ReadLayerSpace, SpaceAndSizeFromTheLayerAndItsComposition)
{
    // The layer's source is 640 x 360 in a 1920 x 1080 composition; in_data
    // says 800 x 600.
    const LayerCase cases[] = {
        {"footage", AEGP_ObjectType_AV, 0, "", "", false, false, 640, 360},
        {"text", AEGP_ObjectType_TEXT, 0, "", "", false, true, 1920, 1080},
        {"shape", AEGP_ObjectType_VECTOR, 0, "", "", false, true, 1920, 1080},
        {"collapsed footage", AEGP_ObjectType_AV, AEGP_LayerFlag_COLLAPSE, "", "", false, true, 1920, 1080},
        {"other flags", AEGP_ObjectType_AV, 0x7F, "", "", false, false, 640, 360},
        {"type unreadable", AEGP_ObjectType_TEXT, 0, "AEGP_GetLayerObjectType", "", false, false, 800, 600},
        {"flags unreadable", AEGP_ObjectType_AV, AEGP_LayerFlag_COLLAPSE, "AEGP_GetLayerFlags", "", false, false, 640,
         360},
        {"no source size", AEGP_ObjectType_AV, 0, "AEGP_GetItemDimensions", "", false, false, 800, 600},
        {"no parent comp", AEGP_ObjectType_TEXT, 0, "AEGP_GetLayerParentComp", "", false, true, 800, 600},
        {"no comp item", AEGP_ObjectType_TEXT, 0, "AEGP_GetItemFromComp", "", false, true, 800, 600},
        {"no comp suite", AEGP_ObjectType_TEXT, 0, "", kAEGPCompSuite, false, true, 800, 600},
        {"no comp suite, footage", AEGP_ObjectType_AV, 0, "", kAEGPCompSuite, false, false, 640, 360},
        {"no item suite", AEGP_ObjectType_AV, 0, "", kAEGPItemSuite, false, false, 800, 600},
        {"no layer suite", AEGP_ObjectType_TEXT, 0, "", kAEGPLayerSuite, false, false, 800, 600},
        {"no layer", AEGP_ObjectType_TEXT, 0, "", "", true, false, 800, 600},
        {"layer call fails", AEGP_ObjectType_TEXT, 0, "AEGP_GetEffectLayer", "", false, false, 800, 600},
    };
    for (const LayerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Scene, suites and broker are built anew for each row, so a failed call or a disabled
        // suite does not reach the next row.
        Scene scene;
        scene.comp.width = 1920;
        scene.comp.height = 1080;
        scene.layer.source_width = 640;
        scene.layer.source_height = 360;
        scene.layer.object_type = c.type;
        scene.layer.flags = c.flags;
        // The address of this local is just a non-null reference; suites and in_data must be given
        // the same one.
        int effect = 0;
        const PF_ProgPtr effect_ref = reinterpret_cast<PF_ProgPtr>(&effect);
        LayerSuites suites(scene, effect_ref);
        suites.SetNullLayer(c.null_layer);
        if (*c.failing)
            suites.Fail(c.failing);
        mv::headless::SuiteBroker broker;
        broker.Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, suites.pf_interface());
        broker.Provide(kAEGPLayerSuite, kAEGPLayerSuiteVersion15, suites.layer());
        broker.Provide(kAEGPCompSuite, kAEGPCompSuiteVersion25, suites.comp());
        broker.Provide(kAEGPItemSuite, kAEGPItemSuiteVersion14, suites.item());
        // The four suites are provided first and the named one is then switched off, so such a row
        // differs from the plain case by one suite.
        if (*c.missing)
            broker.SetEnabled(c.missing, false);
        PF_InData in_data{};
        in_data.pica_basicP = broker.basic();
        in_data.effect_ref = effect_ref;
        in_data.width = 800;
        in_data.height = 600;

        const mv::LayerSpace space = mv::ReadLayerSpace(&in_data);
        EXPECT_EQ(space.comp_space, c.comp_space);
        EXPECT_EQ(space.width, c.width);
        EXPECT_EQ(space.height, c.height);
        // Checked in the failing rows too: a path that stops early must leave the broker as
        // balanced as the full one.
        EXPECT_TRUE(broker.Unbalanced().empty());
    }
}

}  // namespace
