// Moving points between the panel the user works in and the effect's working
// space (the layer, or the composition for layers rendered in composition
// space), through the host's view callbacks of the event record.
#pragma once

#include <cstdint>

#include "merivane_sdk.h"

namespace mv {

// The effect's working space for one event.
struct LayerSpace {
    bool comp_space = false;  // text or shape layer, or collapsed transformations
    double width = 0.0;       // composition size when comp_space, else the layer source's
    double height = 0.0;
};

// Never fails: missing services leave the in_data size.
LayerSpace ReadLayerSpace(const PF_InData *in_data);

// What the conversions of one event need.
struct ViewMapper {
    const PF_InData *in_data = nullptr;
    const PF_EventExtra *event = nullptr;
    PF_WindowType w_type = PF_Window_COMP;
    bool comp_space = false;
};

ViewMapper MakeViewMapper(const PF_InData *in_data, const PF_EventExtra *event, const LayerSpace &space);

// Host fixed point (16 fraction bits), saturating at +-32767 pixels.
std::int32_t ToHostFixed(double value);
double FromHostFixed(std::int32_t value);

// Panel point to layer point and back; false when a needed callback is
// missing or fails.
bool ScreenToLayer(const ViewMapper &mapper, double h, double v, double &x, double &y);
bool LayerToScreen(const ViewMapper &mapper, double x, double y, double &h, double &v);

// Projective map from layer points to panel points, row-major, h33 = 1.
struct Homography {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Fitted to the host's mapping of the working space's four corners.
bool FitHomography(const ViewMapper &mapper, const LayerSpace &space, Homography &out);
bool ApplyHomography(const Homography &hom, double x, double y, double &h, double &v);

}  // namespace mv
