// The layer model as the AEGP layer, comp and item suites report it.
#include "host_fixture.h"

namespace mvtest {
namespace {

// Returns null when the broker refuses the suite, so callers test the result. The cast from void
// is unchecked: Table has to be the struct that belongs to this name and version. Each success
// needs a ReleaseSuite with the same pair.
template <typename Table>
const Table *Acquire(Host &host, const char *name, A_long version)
{
    const void *table = nullptr;
    if (host.broker().basic()->AcquireSuite(name, version, &table) != kSPNoError)
        return nullptr;
    return static_cast<const Table *>(table);
}

struct LayerAnswer {
    bool has_layer = false;
    AEGP_ObjectType type = -1;
    // -1 marks an answer that never arrived, which keeps a failed call apart from real flags of 0.
    AEGP_LayerFlags flags = -1;
    A_long source_w = -1, source_h = -1;  // -1: no source dimensions
    A_long comp_w = -1, comp_h = -1;
};

LayerAnswer Ask(Host &host)
{
    LayerAnswer a;
    auto *pf = Acquire<AEGP_PFInterfaceSuite1>(host, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
    auto *ls = Acquire<AEGP_LayerSuite15>(host, kAEGPLayerSuite, kAEGPLayerSuiteVersion15);
    auto *cs = Acquire<AEGP_CompSuite25>(host, kAEGPCompSuite, kAEGPCompSuiteVersion25);
    auto *is = Acquire<AEGP_ItemSuite14>(host, kAEGPItemSuite, kAEGPItemSuiteVersion14);
    AEGP_LayerH layer = nullptr;
    // Nothing is asked unless all four suites arrived. A call that succeeds with a null layer also
    // counts as no layer.
    if (pf && ls && cs && is && pf->AEGP_GetEffectLayer(host.in_data().effect_ref, &layer) == 0 && layer) {
        a.has_layer = true;
        ls->AEGP_GetLayerObjectType(layer, &a.type);
        // The return code is dropped on purpose of the defaults: a failed call shows as a field
        // still at -1.
        ls->AEGP_GetLayerFlags(layer, &a.flags);
        AEGP_ItemH item = nullptr;
        if (ls->AEGP_GetLayerSourceItem(layer, &item) == 0)
            is->AEGP_GetItemDimensions(item, &a.source_w, &a.source_h);
        AEGP_CompH comp = nullptr;
        // item still holds the source item here, so a failed AEGP_GetItemFromComp must skip the
        // next call, or the source's size would be reported as the comp's.
        if (ls->AEGP_GetLayerParentComp(layer, &comp) == 0 && cs->AEGP_GetItemFromComp(comp, &item) == 0)
            is->AEGP_GetItemDimensions(item, &a.comp_w, &a.comp_h);
    }
    SPBasicSuite *b = host.broker().basic();
    // Each release has its own guard because one suite can be refused while the others were
    // acquired.
    if (pf)
        b->ReleaseSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
    if (ls)
        b->ReleaseSuite(kAEGPLayerSuite, kAEGPLayerSuiteVersion15);
    if (cs)
        b->ReleaseSuite(kAEGPCompSuite, kAEGPCompSuiteVersion25);
    if (is)
        b->ReleaseSuite(kAEGPItemSuite, kAEGPItemSuiteVersion14);
    return a;
}

TEST_F(HostTest, TheLayerSuitesAnswerTheLayerModel)
{
    const struct {
        AEGP_ObjectType type;
        AEGP_LayerFlags flags;
        A_long source_w, source_h;  // expected; -1 for none
    } kCases[] = {
        {AEGP_ObjectType_AV, 0, 640, 360},
        {AEGP_ObjectType_AV, AEGP_LayerFlag_COLLAPSE, 640, 360},
        {AEGP_ObjectType_TEXT, 0, -1, -1},
        {AEGP_ObjectType_VECTOR, 0, -1, -1},
    };
    // The comp and the source differ in size, so an answer taken from the wrong item fails the
    // checks below.
    host_->scene().comp.width = 1280;
    host_->scene().comp.height = 720;
    host_->scene().layer.source_width = 640;
    host_->scene().layer.source_height = 360;
    for (const auto &c : kCases) {
        host_->scene().layer.object_type = c.type;
        host_->scene().layer.flags = c.flags;
        const LayerAnswer a = Ask(*host_);
        ASSERT_TRUE(a.has_layer);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.flags, c.flags);
        EXPECT_EQ(a.source_w, c.source_w) << c.type;
        EXPECT_EQ(a.source_h, c.source_h) << c.type;
        EXPECT_EQ(a.comp_w, 1280);
        EXPECT_EQ(a.comp_h, 720);
    }
    // A text layer is as large as its composition.
    EXPECT_EQ(host_->scene().LayerWidth(), 1280);
}

TEST_F(HostTest, LayerSuiteFailuresCanBeInjected)
{
    host_->layer_suites().Fail("AEGP_GetLayerFlags");
    host_->layer_suites().Fail("AEGP_GetItemFromComp");
    LayerAnswer a = Ask(*host_);
    EXPECT_EQ(a.flags, -1);
    EXPECT_EQ(a.comp_w, -1);
    // The source path uses neither failing call, so the scene's own width still comes through.
    EXPECT_EQ(a.source_w, 1920);
    EXPECT_EQ(host_->layer_suites().Calls("AEGP_GetLayerFlags"), 1);
    // Ask now gets a null layer suite and skips every query, leaving has_layer false.
    host_->broker().SetEnabled(kAEGPLayerSuite, false);
    a = Ask(*host_);
    EXPECT_FALSE(a.has_layer);
}

}  // namespace
}  // namespace mvtest
