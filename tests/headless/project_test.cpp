/*
 * Exercises saving and loading a headless project, and the host operations that call on the effect
 * to work with stored meshes. Values painted into an applied effect are written as JSON text,
 * loaded into a reopened host and compared as flattened bytes. Damaged documents must be refused
 * without changing those bytes, whereas a well-formed document with an unreadable mesh loads and
 * falls back to an empty one. The last tests cover interpolating, printing and collapsing mesh
 * keyframes. Effects have to be applied before loading, since the values go into parameters that
 * are already registered.
 */
#include <fstream>
#include <sstream>

#include "base64.h"
#include "host_fixture.h"
#include "json_document.h"

namespace mvtest {
namespace {

using mv::headless::Json;

class ProjectTest : public HostTest {
protected:
    // The base fixture runs first; Apply then registers the parameters that the tests address by
    // index.
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
    }
    // Every flattened value of every parameter, static and keyframed.
    std::vector<std::vector<std::uint8_t>> FlatValues()
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t i = 0; i < host_->ParamCount(); ++i) {
            const auto &p = host_->params()[i];
            // Only arbitrary data is gathered. Popup, slider and point values are not in the
            // result, so tests that care about them check them separately.
            if (p.def.param_type != PF_Param_ARBITRARY_DATA)
                continue;
            std::vector<std::uint8_t> flat;
            EXPECT_EQ(host_->ArbFlatten(p.def.u.arb_d.value, flat), PF_Err_NONE);
            out.push_back(flat);
            // Keyframes follow their parameter's static value in key order, so a moved or missing
            // key changes the list.
            for (const auto &k : p.keys) {
                EXPECT_EQ(host_->ArbFlatten(k.value.u.arb_d.value, flat), PF_Err_NONE);
                out.push_back(flat);
            }
        }
        return out;
    }
    void Paint()
    {
        host_->SetArbBytes(21, PaintedMesh(4.0f, 3, 2.5f));
        host_->SetArbBytes(21, PaintedMesh(2.0f, 1, -1.25f), true, 0);
        // The time 45 and the popup value 9 below are searched for as text in the bad-project
        // cases; changing either breaks those replacements.
        host_->SetArbBytes(21, PaintedMesh(8.0f, 2, 9.0f), true, 45);
        PF_ParamDef v = host_->params()[23].def;
        // 37.125 is exact in binary, so it can be compared with plain equality after a trip
        // through text.
        v.u.fs_d.value = 37.125;
        host_->SetValue(23, v, true, 10);
        v.u.fs_d.value = 150.0;
        host_->SetValue(23, v, true, 20);
        v = host_->params()[22].def;
        // Points are 16.16 fixed: 5 << 16 is 5.0, and -(3 << 15) is -98304, or -1.5, which covers
        // a negative fraction.
        v.u.td.x_value = 5 << 16;
        v.u.td.y_value = -(3 << 15);
        host_->SetValue(22, v);
        v = host_->params()[4].def;
        v.u.pd.value = 9;
        host_->SetValue(4, v);
    }
};

TEST_F(ProjectTest, SaveThenLoadReproducesEveryValueByteForByte)
{
    Paint();
    const auto before = FlatValues();
    const std::string text = host_->SaveProjectText();

    // Load into a newly applied effect.
    Reopen(options_);
    Apply();
    std::string error;
    ASSERT_TRUE(host_->LoadProjectText(text, &error)) << error;
    EXPECT_EQ(FlatValues(), before);
    // Saving again and comparing the text also covers the saved values that FlatValues leaves out.
    EXPECT_EQ(host_->SaveProjectText(), text);
    EXPECT_EQ(host_->params()[4].def.u.pd.value, 9);
    EXPECT_EQ(host_->params()[22].def.u.td.y_value, -(3 << 15));
    ASSERT_EQ(host_->params()[23].keys.size(), 2u);
    EXPECT_EQ(host_->params()[23].keys[0].value.u.fs_d.value, 37.125);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ProjectTest, ProjectFilesRoundTripThroughTheFileSystem)
{
    Paint();
    const std::string path = dir_ + "/scene.json";
    std::string error;
    ASSERT_TRUE(host_->SaveProject(path, &error)) << error;
    // Taken after the save and before Reopen, which replaces the painted state with a new one.
    const auto before = FlatValues();
    Reopen(options_);
    Apply();
    ASSERT_TRUE(host_->LoadProject(path, &error)) << error;
    EXPECT_EQ(FlatValues(), before);
}

TEST_F(ProjectTest, AnUnreadableStoredMeshLoadsAsEmptyWithOneLogLine)
{
    const std::string text = host_->SaveProjectText();
    Json doc;
    ASSERT_TRUE(mv::headless::ParseJsonDocument(text, doc, nullptr));
    // 100 bytes that are not a mesh, in place of the stored value.
    const std::vector<std::uint8_t> junk(100, 0x5A);
    // The mesh is found by its stored parameter ID, 30, which is not its index, 21. The junk is
    // still valid base64, so the document is accepted and the effect is the one to reject the
    // bytes.
    for (Json &p : doc["parameters"])
        if (p["id"] == 30)
            p["value"] = mv::Base64Encode(junk);
    std::string error;
    ASSERT_TRUE(host_->LoadProjectText(mv::headless::WriteJsonDocument(doc), &error)) << error;
    EXPECT_EQ(host_->ArbBytesAt(21, 0), mv::EmptyMesh());
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]), "Distortion Mesh unreadable (bad magic, 100 bytes); using an empty mesh");
}

TEST_F(ProjectTest, ABadProjectIsRefusedWithAReasonAndChangesNothing)
{
    Paint();
    const auto before = FlatValues();
    const std::string good = host_->SaveProjectText();
    // Each call damages a fresh copy of the good text at the first match. A pattern that is not
    // found fails the expectation, and replace then throws on npos, so a change in the written
    // format cannot leave a case undamaged unnoticed.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // Each reason is matched as a part of the error text. The popup value 4294967305 is 2^32 + 9,
    // which would turn into a valid 9 if it were narrowed to 32 bits before the check.
    const struct {
        const char *what;
        std::string text;
        const char *reason;
    } kCases[] = {
        {"not JSON", "{\"format\": ", "not a project file"},
        {"other format", replace("merivane-headless-project", "something-else"), "not a project file"},
        {"newer version", replace("\"version\": 1", "\"version\": 2"), "newer"},
        {"unknown id", replace("\"id\": 4,", "\"id\": 77,"), "unknown parameter id 77"},
        {"wrong type", replace("\"type\": \"popup\"", "\"type\": \"float\""), "type differs"},
        // The last keyframe's mesh is damaged base64; the earlier mesh values were already unflattened.
        {"bad base64", replace("\"time\": 45,\n          \"value\": \"", "\"time\": 45,\n          \"value\": \"*"),
         "bad base64"},
        // A second "value" would silently replace the first.
        {"key twice", replace("\"id\": 4,", "\"id\": 4, \"id\": 5,"), "the key \"id\" appears twice"},
        {"fractional popup", replace("\"value\": 9", "\"value\": 9.5"), "parameter id 4: bad value"},
        {"popup as text", replace("\"value\": 9", "\"value\": \"9\""), "parameter id 4: bad value"},
        {"popup past 32 bits", replace("\"value\": 9", "\"value\": 4294967305"), "parameter id 4: bad value"},
        {"fractional time scale", replace("\"time_scale\": 30", "\"time_scale\": 29.97"), "time_scale"},
        {"NaN float", replace("\"value\": 9", "\"value\": NaN"), "not a project file"},
        {"trailing garbage", good + "}", "not a project file"},
        {"keyframe time past the host's scale",
         [&] {
             // Two edits are needed: at one unit a second, 2000000000 becomes 60000000000 at 30
             // units a second, beyond 32 bits. The 16 is the length of the replaced time_scale
             // text.
             std::string t = replace("\"time\": 45", "\"time\": 2000000000");
             return t.replace(t.find("\"time_scale\": 30"), 16, "\"time_scale\": 1");
         }(),
         "out of range"},
    };
    for (const auto &c : kCases) {
        std::string error;
        EXPECT_FALSE(host_->LoadProjectText(c.text, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // The cases share one host, so the comparison after each one shows which document left
        // something behind.
        EXPECT_EQ(FlatValues(), before) << c.what;
    }
}

TEST_F(ProjectTest, KeyframedMeshesInterpolateThroughTheEffect)
{
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 2.0f), true, 0);
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 6.0f), true, 30);
    // Time 15 is halfway, so 2.0 and 6.0 give 4.0. Outside the keys, at -10 and 99, the nearest
    // one holds.
    EXPECT_EQ(host_->ArbBytesAt(21, 15), PaintedMesh(4.0f, 1, 4.0f));
    EXPECT_EQ(host_->ArbBytesAt(21, -10), PaintedMesh(4.0f, 1, 2.0f));
    EXPECT_EQ(host_->ArbBytesAt(21, 99), PaintedMesh(4.0f, 1, 6.0f));
    std::string text;
    ASSERT_EQ(host_->PrintValue(21, 15, text), PF_Err_NONE);
    EXPECT_EQ(text, "Painted area 64 x 64 px, up to 4.5 px shift");
}

TEST_F(ProjectTest, CopiedKeyframesCollapseWhenTheEffectFindsThemEqual)
{
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 2.0f), true, 0);
    // The new keys take the value in force at their time, so 0, 10 and 20 hold equal meshes and
    // only 30 differs.
    ASSERT_EQ(host_->AddKeyframe(21, 10), PF_Err_NONE);
    ASSERT_EQ(host_->AddKeyframe(21, 20), PF_Err_NONE);
    host_->SetArbBytes(21, PaintedMesh(4.0f, 1, 3.0f), true, 30);
    ASSERT_EQ(host_->params()[21].keys.size(), 4u);
    ASSERT_EQ(host_->CollapseEqualKeyframes(21), PF_Err_NONE);
    const auto &keys = host_->params()[21].keys;
    // Only the key at 10 goes, as both its neighbours equal it. The one at 20 must stay: without
    // it the change towards 30 would already start at 0.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_EQ(keys[1].time, 20);
    EXPECT_EQ(keys[2].time, 30);
}

}  // namespace
}  // namespace mvtest
