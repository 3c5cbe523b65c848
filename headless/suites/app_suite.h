// "PF AE App Suite" v1: the application's colours and the panels' redraw
// requests (PF_InvalidateRect), recorded per context.
#pragma once

#include <map>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

class AppSuite {
public:
    AppSuite();
    ~AppSuite();
    AppSuite(const AppSuite &) = delete;
    AppSuite &operator=(const AppSuite &) = delete;

    const PFAppSuite1 *table() const { return &table_; }

    struct Invalidation {
        PF_ContextH context;
        bool whole;  // no rectangle given
        PF_Rect rect;
    };
    const std::vector<Invalidation> &invalidations() const { return invalidations_; }
    int InvalidationsOf(PF_ContextH context) const;
    void ClearInvalidations() { invalidations_.clear(); }
    // What PF_InvalidateRect answers (0 succeeds).
    void SetInvalidateResult(PF_Err err) { invalidate_result_ = err; }
    // The colour PF_AppGetColor answers for a colour type (grey otherwise).
    void SetColor(PF_App_ColorType type, PF_App_Color color) { colors_[type] = color; }

private:
    static PF_Err GetColor(PF_App_ColorType type, PF_App_Color *color);
    static PF_Err InvalidateRect(const PF_ContextH context, const PF_Rect *rect);

    PFAppSuite1 table_{};
    std::vector<Invalidation> invalidations_;
    PF_Err invalidate_result_ = PF_Err_NONE;
    std::map<PF_App_ColorType, PF_App_Color> colors_;
};

}  // namespace headless
}  // namespace mv
