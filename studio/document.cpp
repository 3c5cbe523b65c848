#include "document.h"

#include <OpenImageIO/imageio.h>

#include <cstring>
#include <filesystem>

#include "image_io.h"

namespace mv {
namespace studio {

using headless::Host;
using headless::Image;

std::unique_ptr<Document> Document::Open(const std::string &module_path, QString *error, headless::ThemeKind theme)
{
    std::unique_ptr<Document> doc(new Document);
    std::string why;
    doc->module_ = headless::Module::Load(module_path, false, &why);
    if (!doc->module_) {
        if (error)
            *error = QStringLiteral("Cannot load the effect module: %1").arg(QString::fromStdString(why));
        return nullptr;
    }
    doc->host_ = std::make_unique<Host>(*doc->module_);
    if (doc->host_->GlobalSetup() != PF_Err_NONE || doc->host_->ParamsSetup() != PF_Err_NONE) {
        if (error)
            *error = QStringLiteral("The effect module refused to start.");
        return nullptr;
    }
    doc->host_->UpdateParamsUI();
    doc->drawbot_ = std::make_unique<headless::DrawbotHost>(*doc->host_, theme);
    doc->renderer_ = std::make_unique<headless::Renderer>(*doc->host_, *doc->module_);
    // Painting rewrites the stored mesh while frames render.
    doc->renderer_->SetCopyArbitraryValues(true);
    Document *d = doc.get();
    doc->renderer_->SetLayer([d](A_long) { return d->layer(); });
    return doc;
}

Document::~Document()
{
    renderer_.reset();
    // Panels close while the drawing suites are still offered.
    if (host_)
        host_->Close();
    drawbot_.reset();
    host_.reset();
}

// ---- The layer ----

namespace {

headless::PixelDepth FileDepth(const std::string &path)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in)
        return headless::Depth8;
    const OIIO::TypeDesc f = in->spec().format;
    if (f == OIIO::TypeDesc::FLOAT || f == OIIO::TypeDesc::HALF || f == OIIO::TypeDesc::DOUBLE)
        return headless::Depth32f;
    return f.size() >= 2 ? headless::Depth16 : headless::Depth8;
}

}  // namespace

bool Document::OpenImage(const QString &path, QString *error)
{
    const std::string p = path.toStdString();
    if (!std::filesystem::exists(p)) {
        if (error)
            *error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    const headless::PixelDepth depth = FileDepth(p);
    mvtool::HostImage read;
    std::string why;
    if (!mvtool::ReadImage(p, depth, read, why)) {
        if (error)
            *error = QStringLiteral("%1: cannot read the image: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    auto image = std::make_shared<Image>();
    image->width = read.width;
    image->height = read.height;
    image->depth = depth;
    image->rowbytes = static_cast<A_long>(read.rowbytes);
    image->bytes = std::move(read.bytes);
    layer_path_ = path;
    SetLayer(std::move(image));
    return true;
}

void Document::SetLayer(std::shared_ptr<const Image> image)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->options().width = image->width;
        host_->options().height = image->height;
        // The composition is the layer's size with the layer centred, so
        // composition and layer pixels coincide in both panels.
        headless::Scene &scene = host_->scene();
        scene.comp.width = image->width;
        scene.comp.height = image->height;
        scene.layer.source_width = image->width;
        scene.layer.source_height = image->height;
        scene.CentreLayer();
    }
    {
        std::lock_guard<std::mutex> guard(layer_lock_);
        layer_ = std::move(image);
    }
    emit layerChanged();
}

std::shared_ptr<const Image> Document::layer() const
{
    std::lock_guard<std::mutex> guard(layer_lock_);
    return layer_;
}

int Document::layer_width() const
{
    const auto l = layer();
    return l ? l->width : 0;
}

int Document::layer_height() const
{
    const auto l = layer();
    return l ? l->height : 0;
}

// ---- Projects ----

bool Document::LoadProject(const QString &path, QString *error)
{
    std::string why;
    bool ok;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        ok = host_->LoadProject(path.toStdString(), &why);
        if (ok)
            host_->UpdateParamsUI();
    }
    if (!ok) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    emit controlsChanged();
    emit valuesChanged();
    return true;
}

bool Document::SaveProject(const QString &path, QString *error)
{
    std::string why;
    bool ok;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        ok = host_->SaveProject(path.toStdString(), &why);
    }
    if (!ok && error)
        *error = QString::fromStdString(why);
    return ok;
}

// ---- Parameters ----

int Document::ParamCount()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return static_cast<int>(host_->ParamCount());
}

PF_ParamDef Document::Param(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    PF_ParamDef def = p.def;
    if (def.param_type == PF_Param_ARBITRARY_DATA) {
        def.u.arb_d.value = nullptr;
        def.u.arb_d.dephault = nullptr;
        return def;
    }
    if (def.param_type != PF_Param_GROUP_START && def.param_type != PF_Param_GROUP_END &&
        def.param_type != PF_Param_NO_DATA) {
        PF_ParamDef value = host_->ValueAt(index, time_);
        def.u = value.u;
    }
    return def;
}

std::string Document::PopupChoices(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    return p.def.param_type == PF_Param_POPUP ? p.text : std::string();
}

std::string Document::Label(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
    return p.def.param_type == PF_Param_CHECKBOX || p.def.param_type == PF_Param_BUTTON ? p.text : std::string();
}

bool Document::Enabled(int index)
{
    std::lock_guard<std::mutex> guard(host_lock());
    return (host_->params().at(static_cast<std::size_t>(index)).def.ui_flags & PF_PUI_DISABLED) == 0;
}

std::string Document::PrintValue(int index)
{
    std::string text;
    std::lock_guard<std::mutex> guard(host_lock());
    if (host_->PrintValue(index, time_, text) != PF_Err_NONE)
        text.clear();
    return text;
}

void Document::Write(int index, const PF_ParamDef &value)
{
    bool supervised;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        const headless::Param &p = host_->params().at(static_cast<std::size_t>(index));
        host_->SetValue(index, value, !p.keys.empty(), time_);
        supervised = (p.def.flags & PF_ParamFlag_SUPERVISE) != 0;
    }
    if (supervised)
        AfterUserChange(index);
    emit valuesChanged();
}

void Document::AfterUserChange(int index)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->UserChangedParam(index);
        host_->UpdateParamsUI();
    }
    emit controlsChanged();
}

void Document::SetPopup(int index, int value)
{
    PF_ParamDef v = Param(index);
    v.u.pd.value = value;
    Write(index, v);
}

void Document::SetFloat(int index, double value)
{
    PF_ParamDef v = Param(index);
    v.u.fs_d.value = value;
    Write(index, v);
}

void Document::SetCheckbox(int index, bool on)
{
    PF_ParamDef v = Param(index);
    v.u.bd.value = on ? 1 : 0;
    Write(index, v);
}

void Document::SetPoint(int index, double x, double y)
{
    PF_ParamDef v = Param(index);
    v.u.td.x_value = static_cast<PF_Fixed>(std::lround(x * 65536.0));
    v.u.td.y_value = static_cast<PF_Fixed>(std::lround(y * 65536.0));
    Write(index, v);
}

void Document::SetPath(int index, A_u_long path_id)
{
    PF_ParamDef v = Param(index);
    v.u.path_d.path_id = path_id;
    Write(index, v);
}

void Document::PressButton(int index)
{
    AfterUserChange(index);
    emit valuesChanged();
}

namespace {

// The mask as the host's layer holds it, for the effect's mask suites.
headless::Mask HostMask(const Mask &m)
{
    headless::Mask out;
    out.id = m.id;
    out.inverted = m.inverted;
    headless::MaskOutline outline;
    outline.closed = m.closed;
    for (const MaskVertex &v : m.vertices)
        outline.vertices.push_back(AEGP_MaskVertex{v.point.x(), v.point.y(), v.in_tangent.x(), v.in_tangent.y(),
                                                   v.out_tangent.x(), v.out_tangent.y()});
    out.outline = outline;
    out.opacity = m.opacity;
    out.feather = AEGP_TwoDVal{m.feather, m.feather};
    out.expansion = m.expansion;
    return out;
}

}  // namespace

unsigned Document::AddMask(Mask mask)
{
    {
        std::lock_guard<std::mutex> guard(host_lock());
        mask.id = host_->scene().AddMask(HostMask(mask));
    }
    mask.name = QStringLiteral("Mask %1").arg(masks_.size() + 1);
    masks_.push_back(std::move(mask));
    emit masksChanged();
    return masks_.back().id;
}

void Document::UpdateMask(const Mask &mask)
{
    for (Mask &m : masks_)
        if (m.id == mask.id) {
            m = mask;
            {
                std::lock_guard<std::mutex> guard(host_lock());
                for (headless::Mask &hm : host_->scene().layer.masks)
                    if (static_cast<unsigned>(hm.id) == mask.id)
                        hm = HostMask(mask);
            }
            emit masksChanged();
            emit valuesChanged();
            return;
        }
}

void Document::EffectChanged(bool values, bool refresh_ui)
{
    if (refresh_ui) {
        {
            std::lock_guard<std::mutex> guard(host_lock());
            host_->UpdateParamsUI();
        }
        emit controlsChanged();
    }
    if (values)
        emit valuesChanged();
    emit historyChanged();
}

bool Document::CanUndo()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return !host_->undo().steps().empty() && !host_->undo().GroupOpen();
}

bool Document::CanRedo()
{
    std::lock_guard<std::mutex> guard(host_lock());
    return !host_->undo().redo_steps().empty() && !host_->undo().GroupOpen();
}

QString Document::UndoName()
{
    std::lock_guard<std::mutex> guard(host_lock());
    const auto &steps = host_->undo().steps();
    return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
}

QString Document::RedoName()
{
    std::lock_guard<std::mutex> guard(host_lock());
    const auto &steps = host_->undo().redo_steps();
    return steps.empty() ? QString() : QString::fromStdString(steps.back().name);
}

bool Document::Undo() { return StepHistory(&headless::Host::Undo); }

bool Document::Redo() { return StepHistory(&headless::Host::Redo); }

bool Document::StepHistory(bool (headless::Host::*step)())
{
    bool done;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        done = (host_.get()->*step)();
        if (done)
            host_->UpdateParamsUI();
    }
    if (done) {
        emit controlsChanged();
        emit valuesChanged();
        emit historyChanged();
    }
    return done;
}

QString Document::AboutText()
{
    std::lock_guard<std::mutex> guard(host_lock());
    PF_OutData &out = host_->out_data();
    std::memset(out.return_msg, 0, sizeof out.return_msg);
    if (host_->Send(PF_Cmd_ABOUT) != PF_Err_NONE)
        return QString();
    return QString::fromUtf8(out.return_msg, static_cast<int>(strnlen(out.return_msg, sizeof out.return_msg)));
}

void Document::SetTime(A_long time)
{
    if (time == time_)
        return;
    time_ = time;
    {
        std::lock_guard<std::mutex> guard(host_lock());
        host_->SetTime(time);
    }
    emit valuesChanged();
}

}  // namespace studio
}  // namespace mv
