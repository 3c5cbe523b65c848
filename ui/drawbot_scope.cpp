/*
 * Gathers what one draw event needs from the host's drawing suites and marks the scope usable only
 * when all of it is there. The constructor acquires the suites, copies the surface functions into
 * one table that hides which suite version supplied them, then turns the event's context into a
 * drawing reference and that into a supplier and a surface. Any failure returns early with ok_
 * unset, so callers must test the scope before drawing.
 */
#include "drawbot_scope.h"

namespace mv {
namespace {

// A template because the two surface suite versions are separate types that share these member
// names.
template <typename Suite>
void TakeSurfaceFns(const Suite *s, DrawbotSurfaceFns &fns)
{
    fns.PushStateStack = s->PushStateStack;
    fns.PopStateStack = s->PopStateStack;
    fns.PaintRect = s->PaintRect;
    fns.StrokePath = s->StrokePath;
    fns.Clip = s->Clip;
    fns.Transform = s->Transform;
    fns.DrawString = s->DrawString;
    fns.DrawImage = s->DrawImage;
}

SPBasicSuite *BasicOf(PF_InData *in_data) { return in_data ? in_data->pica_basicP : nullptr; }

}  // namespace

DrawbotScope::DrawbotScope(PF_InData *in_data, PF_EventExtra *event)
    : draw_(BasicOf(in_data), kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1),
      supplier_(BasicOf(in_data), kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1),
      surface2_(BasicOf(in_data), kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2)
{
    SPBasicSuite *basic = BasicOf(in_data);
    if (surface2_) {
        surface_v2_ = true;
        TakeSurfaceFns(surface2_.get(), surface_fns_);
        // Only version 2 has this function, so BeginControlDrawing tests it before asking for the
        // display scale.
        surface_fns_.GetTransformToScreenScale = surface2_->GetTransformToScreenScale;
    } else {
        surface1_.emplace(basic, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1);
        if (*surface1_)
            TakeSurfaceFns(surface1_->get(), surface_fns_);
    }
    path_.emplace(basic, kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1);
    const bool have_surface = surface2_ || (surface1_ && *surface1_);
    if (!draw_ || !supplier_ || !have_surface || !*path_ || !event || !event->contextH)
        return;
    // Every drawing makes paths and releases what it made.
    if (!supplier_->NewPath || !supplier_->ReleaseObject || !(*path_)->MoveTo || !(*path_)->LineTo)
        return;

    // Needed only to obtain the drawing reference, so it stays local.
    SuiteScope<PFEffectCustomUISuite1> custom_ui(basic, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    if (!custom_ui || !custom_ui->PF_GetDrawingReference)
        return;
    if (custom_ui->PF_GetDrawingReference(event->contextH, &drawing_ref_) != PF_Err_NONE || !drawing_ref_)
        return;
    if (!draw_->GetSupplier || draw_->GetSupplier(drawing_ref_, &supplier_ref_) != 0 || !supplier_ref_)
        return;
    if (!draw_->GetSurface || draw_->GetSurface(drawing_ref_, &surface_ref_) != 0 || !surface_ref_)
        return;
    ok_ = true;
}

DrawbotScope OpenDrawbot(PF_InData *in_data, PF_EventExtra *event) { return DrawbotScope(in_data, event); }

}  // namespace mv
