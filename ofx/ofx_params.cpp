/*
 * Turns the module's parameter table into OpenFX parameters and reads their values back as render
 * settings. DescribeParams walks the table once in order, and ReadSettingsAt later fetches single
 * parameters at a given time. Both get names from OfxParamName, so a parameter is found under the
 * name it was defined with. The numbering differs between the sides: table rows and popup values
 * count from 1, OpenFX choices from 0. Between two keyframes of the mesh the host calls
 * InterpolateMeshText, which works on the text form alone.
 */
#include "ofx_params.h"

#include <cmath>
#include <memory>
#include <vector>

#include "keyframe_blend.h"
#include "mesh_format.h"
#include "mesh_text.h"
#include "params.h"
#include "plugin_identity.h"

namespace mv {
namespace {

// Indices run from 1 to kParamCount - 1 while the table starts at 0. Index 0 would read before the
// table, so callers must keep to that range.
const ParamSpec &Row(int index) { return ParamTable()[index - 1]; }

// Splits at each bar and keeps empty pieces: "A|B" gives two options, "A|" gives "A" and an empty
// one, and a null or empty text gives a single empty option.
std::vector<std::string> Choices(const char *text)
{
    std::vector<std::string> out;
    const std::string all = text ? text : "";
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = all.find('|', start);
        // For the last piece `bar` is npos, and the length npos - start still reaches past the
        // end, where substr stops by itself.
        out.push_back(all.substr(start, bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

void Label(OFX::ParamDescriptor &p, const std::string &label) { p.setLabels(label, label, label); }

// Popup values count from 1, OpenFX choices from 0.
int ChoiceValue(OFX::ImageEffect &effect, int index, double time)
{
    OFX::ChoiceParam *p = effect.fetchChoiceParam(OfxParamName(index));
    int v = 0;
    p->getValueAtTime(time, v);
    return v + 1;
}

// The Distortion Mesh between two keyframes: the module's keyframe blend of
// the two stored fields. An unreadable keyframe blends as an empty field.
OfxStatus InterpolateMeshText(OfxParamSetHandle, OfxPropertySetHandle in_args, OfxPropertySetHandle out_args)
{
    // The host calls this through a C function pointer, so no exception may leave it; each becomes
    // a status instead.
    try {
        OFX::PropertySet in(in_args), out(out_args);
        std::vector<std::uint8_t> left, right;
        MeshFromText(in.propGetString(kOfxParamPropCustomValue, 0), left, nullptr);
        MeshFromText(in.propGetString(kOfxParamPropCustomValue, 1), right, nullptr);
        const double amount = in.propGetDouble(kOfxParamPropInterpolationAmount);
        // An amount outside the range is clamped, so 1.2 becomes 1. The finite test comes first
        // because fmax and fmin would turn a NaN into a number silently; NaN and the infinities
        // give 0.
        const double t = std::isfinite(amount) ? std::fmin(std::fmax(amount, 0.0), 1.0) : 0.0;
        out.propSetString(kOfxParamPropCustomValue,
                          MeshToText(InterpolateMeshes(left.data(), left.size(), right.data(), right.size(), t)));
        return kOfxStatOK;
    } catch (const OFX::Exception::Suite &e) {
        return e.status();
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace

// An empty result means the row has no OpenFX parameter of its own, and DescribeParams skips it. A
// checkbox without a name goes by its text, since OpenFX needs some name to define and fetch it
// by.
std::string OfxParamName(int index)
{
    if (index < 1 || index >= kParamCount)
        return std::string();
    const ParamSpec &row = Row(index);
    switch (row.type) {
    case PF_Param_NO_DATA:
    case PF_Param_GROUP_END:
    case PF_Param_PATH:
        return std::string();
    case PF_Param_CHECKBOX:
        return row.name[0] ? row.name : row.text;
    default:
        return row.name;
    }
}

namespace {

// In the place of the Freeze Area Mask: what of the Freeze clip covers nodes,
// with the mask's invert switch and opacity.
void DescribeFreezeCoverage(OFX::ImageEffectDescriptor &desc, OFX::PageParamDescriptor &page,
                            OFX::GroupParamDescriptor *group)
{
    auto place = [&page, group](OFX::ParamDescriptor &p, const char *name) {
        Label(p, name);
        // A null group leaves the parameter at the top level of the page.
        if (group)
            p.setParent(*group);
        page.addChild(p);
    };
    OFX::ChoiceParamDescriptor *c = desc.defineChoiceParam(kOfxFreezeCoverageParam);
    c->appendOption("Alpha");
    c->appendOption("Luminance");
    c->setDefault(0);
    c->setAnimates(false);
    c->setHint("What of the Freeze clip keeps the nodes under it still: its alpha or its luminance");
    place(*c, kOfxFreezeCoverageParam);

    OFX::BooleanParamDescriptor *inverted = desc.defineBooleanParam(kOfxFreezeInvertedParam);
    inverted->setDefault(false);
    inverted->setAnimates(false);
    inverted->setHint("Freeze what the Freeze clip does not cover, as an inverted mask does");
    place(*inverted, kOfxFreezeInvertedParam);

    OFX::DoubleParamDescriptor *opacity = desc.defineDoubleParam(kOfxFreezeOpacityParam);
    opacity->setRange(0.0, 100.0);
    opacity->setDisplayRange(0.0, 100.0);
    opacity->setDefault(100.0);
    opacity->setDigits(0);
    // Opacity is not barred from animating, unlike the two parameters above it.
    opacity->setHint("How strongly the Freeze clip holds the nodes it covers, in percent, as a mask's opacity");
    place(*opacity, kOfxFreezeOpacityParam);
}

}  // namespace

void DescribeParams(OFX::ImageEffectDescriptor &desc)
{
    OFX::PageParamDescriptor *page = desc.definePageParam("Controls");
    // The groups open at this point of the table, innermost last. A parameter's parent is the back
    // of the list: after start A, start B and one end, the next parameter belongs to A.
    std::vector<OFX::GroupParamDescriptor *> groups;
    for (int index = 1; index < kParamCount; ++index) {
        const ParamSpec &row = Row(index);
        if (row.type == PF_Param_GROUP_END) {
            // An end without an open group is passed over, as pop_back on an empty vector is
            // undefined.
            if (!groups.empty())
                groups.pop_back();
            continue;
        }
        // This comes before the name and type are looked at, so the mask's row never defines a
        // parameter itself; its three replacements take its place in the page and group.
        if (index == kParamFreezeMask) {
            DescribeFreezeCoverage(desc, *page, groups.empty() ? nullptr : groups.back());
            continue;
        }
        const std::string name = OfxParamName(index);
        if (name.empty())
            continue;
        const bool fixed = (row.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0;
        // Both point to the same descriptor. `value` stays null for a group, which holds no value
        // and so has no animation to switch off.
        OFX::ParamDescriptor *param = nullptr;
        OFX::ValueParamDescriptor *value = nullptr;
        switch (row.type) {
        case PF_Param_GROUP_START: {
            OFX::GroupParamDescriptor *g = desc.defineGroupParam(name);
            g->setOpen((row.flags & PF_ParamFlag_START_COLLAPSED) == 0);
            param = g;
            break;
        }
        case PF_Param_POPUP: {
            OFX::ChoiceParamDescriptor *c = desc.defineChoiceParam(name);
            for (const std::string &choice : Choices(row.text))
                c->appendOption(choice);
            // The table's default counts from 1, so a default of 2 selects OpenFX option 1.
            c->setDefault(static_cast<int>(row.dflt) - 1);
            param = value = c;
            break;
        }
        case PF_Param_FLOAT_SLIDER: {
            OFX::DoubleParamDescriptor *d = desc.defineDoubleParam(name);
            d->setRange(row.valid_min, row.valid_max);
            d->setDisplayRange(row.slider_min, row.slider_max);
            d->setDefault(row.dflt);
            d->setDigits(0);
            param = value = d;
            break;
        }
        case PF_Param_CHECKBOX: {
            OFX::BooleanParamDescriptor *b = desc.defineBooleanParam(name);
            b->setDefault(row.dflt != 0.0);
            // When the name is empty the text already serves as the name, and a hint would only
            // repeat it.
            if (row.name[0] && row.text)
                b->setHint(row.text);
            param = value = b;
            break;
        }
        case PF_Param_POINT: {
            OFX::Double2DParamDescriptor *p = desc.defineDouble2DParam(name);
            p->setDoubleType(OFX::eDoubleTypeXY);
            p->setDefaultCoordinateSystem(OFX::eCoordinatesCanonical);
            p->setDefault(0.0, 0.0);
            param = value = p;
            break;
        }
        // A button shows its text and keeps its name as the hint. It is placed here and skips the
        // shared steps below, which would replace that label with the name.
        case PF_Param_BUTTON: {
            OFX::PushButtonParamDescriptor *b = desc.definePushButtonParam(name);
            Label(*b, row.text ? row.text : name);
            b->setHint(name);
            if (!groups.empty())
                b->setParent(*groups.back());
            page->addChild(*b);
            continue;
        }
        case PF_Param_ARBITRARY_DATA: {
            OFX::CustomParamDescriptor *c = desc.defineCustomParam(name);
            c->setDefault(MeshToText(EmptyMesh()));
            // The property suite carries only plain pointers, so the callback's address is passed
            // as one. Without it the host has no way to blend the custom text between keyframes.
            c->getPropertySet().propSetPointer(kOfxParamPropCustomInterpCallbackV1,
                                               reinterpret_cast<void *>(&InterpolateMeshText));
            c->setAnimates(true);
            c->setIsSecret(false);
            param = value = c;
            break;
        }
        default:
            continue;
        }
        Label(*param, name);
        if (value && fixed)
            value->setAnimates(false);
        if (!groups.empty())
            param->setParent(*groups.back());
        page->addChild(*param);
        // The group is pushed only after its own parent has been set; pushed earlier, it would
        // become its own parent. The cast holds because GROUP_START rows set `param` to a group
        // descriptor.
        if (row.type == PF_Param_GROUP_START)
            groups.push_back(static_cast<OFX::GroupParamDescriptor *>(param));
    }
}

// The result tells only whether the mesh was readable. The other settings are filled in either
// way, so a caller can still render with the empty mesh left in `s`.
bool ReadSettingsAt(OFX::ImageEffect &effect, double time, double par, Settings &s, std::string *problem)
{
    std::string text;
    effect.fetchCustomParam(OfxParamName(kParamDistortionMesh))->getValueAtTime(time, text);
    s.mesh_ok = MeshFromText(text, s.mesh, problem);
    // The header is read only from bytes that decoded, so `problem` keeps the reason of the step
    // that failed first.
    if (s.mesh_ok)
        s.mesh_ok = ReadMeshHeader(s.mesh.data(), s.mesh.size(), s.header, problem);
    // Bytes and header are reset together, so neither describes a mesh that the other lacks.
    if (!s.mesh_ok) {
        s.mesh.clear();
        s.header = MeshInfo();
    }

    // With a pixel aspect ratio of 2, an offset of (20, 5) becomes 10 pixels across and -5 down. A
    // ratio that is zero, negative or NaN fails the test and counts as 1, which avoids a division
    // by zero.
    double ox = 0.0, oy = 0.0;
    effect.fetchDouble2DParam(OfxParamName(kParamMeshOffset))->getValueAtTime(time, ox, oy);
    // Canonical x is pixels times the pixel aspect ratio; y grows upwards.
    const double x = ox / (par > 0.0 ? par : 1.0), y = -oy;
    s.offset_x = std::isfinite(x) ? x : 0.0;
    s.offset_y = std::isfinite(y) ? y : 0.0;

    double percentage = 100.0;
    effect.fetchDoubleParam(OfxParamName(kParamDistortionPercentage))->getValueAtTime(time, percentage);
    // 50 percent becomes 0.5, and a value that is not finite counts as the full amount of 1. There
    // is no clamping here.
    const double amount = percentage / 100.0;
    s.amount = static_cast<float>(std::isfinite(amount) ? amount : 1.0);

    s.edge_mode = ChoiceValue(effect, kParamEdges, time) == 2 ? MV_EDGE_REPEAT : MV_EDGE_TRANSPARENT;
    const int aa = ChoiceValue(effect, kParamAntialiasing, time);
    // The choices 1, 2 and 3 give 1, 4 and 8; any other value falls back to 4.
    s.aa_max = aa == 1 ? 1 : aa == 3 ? 8 : 4;
    s.bicubic = ChoiceValue(effect, kParamSampling, time) == 2 ? 0 : 1;
    return s.mesh_ok;
}

}  // namespace mv
