/*
 * Turns a document into one JSON text and back. SnapshotText wraps the document's project, its
 * masks and the path it was saved as under a format name and version. ReadSnapshot checks such a
 * text and fills a Snapshot without touching a document, and RestoreSnapshot then applies that to
 * one, project first and masks after. The keys are spelled out separately on the writing and the
 * reading side, so a change to one needs the same change in the other.
 */
#include "document_snapshot.h"

#include <cmath>

#include "document.h"
#include "json_document.h"

namespace mv {
namespace studio {

namespace {

using headless::Json;
using headless::JsonMember;

constexpr const char *kFormat = "merivane-studio-document";
// ReadSnapshot accepts exactly this number, so raising it alone makes texts written earlier
// unreadable.
constexpr int kVersion = 1;

// The studio sets a mask's values, never keyframes; feather is the same
// both ways.
Json MaskJson(const headless::Mask &m)
{
    // Each vertex is a bare array of six numbers that MaskFromJson reads back by position, so
    // their order is part of the format. The mask's id is not stored; AddMask gives a new one on
    // restoring.
    Json vertices = Json::array();
    for (const AEGP_MaskVertex &v : m.outline.value.vertices)
        vertices.push_back(Json::array({v.x, v.y, v.tan_in_x, v.tan_in_y, v.tan_out_x, v.tan_out_y}));
    Json out = Json::object();
    out["vertices"] = std::move(vertices);
    out["closed"] = m.outline.value.closed;
    out["feather"] = m.feather.value.x;
    out["expansion"] = m.expansion.value;
    out["opacity"] = m.opacity.value;
    out["inverted"] = m.inverted;
    return out;
}

bool Number(const Json &object, const char *key, double &out)
{
    const Json *v = JsonMember(object, key);
    if (!v || !v->is_number())
        return false;
    // Whole numbers pass too, so "feather": 0 is read as 0.0. `out` is set before the finite check
    // and may hold a bad value when this returns false.
    out = v->get<double>();
    return std::isfinite(out);
}

bool Flag(const Json &object, const char *key, bool &out)
{
    const Json *v = JsonMember(object, key);
    if (!v || !v->is_boolean())
        return false;
    out = v->get<bool>();
    return true;
}

bool MaskFromJson(const Json &j, headless::Mask &m)
{
    // Vertices are appended to `m`, so the caller must pass a fresh mask and drop it on false,
    // when it may be half filled. An empty vertex list is accepted.
    const Json *vertices = j.is_object() ? JsonMember(j, "vertices") : nullptr;
    if (!vertices || !vertices->is_array())
        return false;
    for (const Json &v : *vertices) {
        if (!v.is_array() || v.size() != 6)
            return false;
        double c[6];
        for (int k = 0; k < 6; ++k) {
            if (!v[static_cast<std::size_t>(k)].is_number())
                return false;
            c[k] = v[static_cast<std::size_t>(k)].get<double>();
            if (!std::isfinite(c[k]))
                return false;
        }
        m.outline.value.vertices.push_back(AEGP_MaskVertex{c[0], c[1], c[2], c[3], c[4], c[5]});
    }
    double feather = 0;
    bool inverted = false;
    if (!Flag(j, "closed", m.outline.value.closed) || !Number(j, "feather", feather) ||
        !Number(j, "expansion", m.expansion.value) || !Number(j, "opacity", m.opacity.value) ||
        !Flag(j, "inverted", inverted))
        return false;
    // The one stored number goes to both axes: 5 becomes {5, 5}.
    m.feather.value = AEGP_TwoDVal{feather, feather};
    m.inverted = inverted;
    return true;
}

}  // namespace

bool SnapshotText(Document &document, const QString &saved_as, const QString &place, std::string &text,
                  QString *error)
{
    std::string project;
    if (!document.ProjectText(place, project, error))
        return false;
    // Parsing the project's text nests it as an object in the snapshot instead of as one long
    // quoted string.
    Json project_json;
    std::string why;
    if (!headless::ParseJsonDocument(project, project_json, &why)) {
        if (error)
            *error = QStringLiteral("The project cannot be written: %1").arg(QString::fromStdString(why));
        return false;
    }
    Json masks = Json::array();
    for (const headless::Mask &m : document.masks())
        masks.push_back(MaskJson(m));
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    doc["saved_as"] = saved_as.toStdString();
    doc["project"] = std::move(project_json);
    doc["masks"] = std::move(masks);
    text = headless::WriteJsonDocument(doc);
    return true;
}

bool ReadSnapshot(const std::string &text, Snapshot &out, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    Json doc;
    std::string why;
    if (!headless::ParseJsonDocument(text, doc, &why))
        return fail(QStringLiteral("not a studio document: %1").arg(QString::fromStdString(why)));
    const Json *format = JsonMember(doc, "format");
    if (!format || !format->is_string() || format->get_ref<const std::string &>() != kFormat)
        return fail(QStringLiteral("not a studio document"));
    const Json *version = JsonMember(doc, "version");
    // Read as 64 bits so a large number is not cut down to a match: 4294967297 would become 1 in
    // 32 bits. A version written as 1.0 is refused, being no integer.
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != kVersion)
        return fail(QStringLiteral("a studio document of a version this studio does not read"));
    const Json *saved_as = JsonMember(doc, "saved_as");
    const Json *project = JsonMember(doc, "project");
    const Json *masks = JsonMember(doc, "masks");
    if (!saved_as || !saved_as->is_string() || !project || !project->is_object() || !masks || !masks->is_array())
        return fail(QStringLiteral("a studio document without its project or masks"));
    Snapshot s;
    s.saved_as = QString::fromStdString(saved_as->get_ref<const std::string &>());
    s.project = headless::WriteJsonDocument(*project);
    for (std::size_t k = 0; k < masks->size(); ++k) {
        headless::Mask m;
        if (!MaskFromJson((*masks)[k], m))
            return fail(QStringLiteral("mask %1 of the studio document is malformed").arg(k + 1));
        s.masks.push_back(std::move(m));
    }
    // Assigned only after every mask has passed, so a failure leaves the caller's `out` as it was.
    out = std::move(s);
    return true;
}

bool RestoreSnapshot(Document &document, const Snapshot &snapshot, const QString &place, QString *error)
{
    if (!document.LoadProjectText(snapshot.project, place, error))
        return false;
    for (const headless::Mask &m : snapshot.masks)
        document.AddMask(m);
    return true;
}

}  // namespace studio
}  // namespace mv
