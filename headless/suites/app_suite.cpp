/*
 * Backs the application suite's function table with one live object. The callbacks receive no
 * object pointer, so the constructor publishes itself in g_app, and the static functions take
 * their answers from it and log redraw requests there.
 */
#include "app_suite.h"

#include <stdexcept>

namespace mv {
namespace headless {
namespace {

AppSuite *g_app = nullptr;

}  // namespace

AppSuite::AppSuite()
{
    if (g_app)
        throw std::logic_error("only one headless host may be active at a time");
    g_app = this;
    table_.PF_AppGetColor = &AppSuite::GetColor;
    table_.PF_InvalidateRect = &AppSuite::InvalidateRect;
}

AppSuite::~AppSuite() { g_app = nullptr; }

int AppSuite::InvalidationsOf(PF_ContextH context) const
{
    int n = 0;
    for (const Invalidation &i : invalidations_)
        n += i.context == context ? 1 : 0;
    return n;
}

PF_Err AppSuite::GetColor(PF_App_ColorType type, PF_App_Color *color)
{
    if (!g_app || !color)
        return PF_Err_BAD_CALLBACK_PARAM;
    auto it = g_app->colors_.find(type);
    *color = it != g_app->colors_.end() ? it->second : PF_App_Color{0x8000, 0x8000, 0x8000};
    return PF_Err_NONE;
}

PF_Err AppSuite::InvalidateRect(const PF_ContextH context, const PF_Rect *rect)
{
    if (!g_app || !context)
        return PF_Err_BAD_CALLBACK_PARAM;
    // Logged before the preset result is returned, so a request answered with an error still
    // counts in InvalidationsOf. A null rectangle is stored as zeros with `whole` set.
    g_app->invalidations_.push_back({context, rect == nullptr, rect ? *rect : PF_Rect{0, 0, 0, 0}});
    return g_app->invalidate_result_;
}

}  // namespace headless
}  // namespace mv
