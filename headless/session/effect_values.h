// The render values a front end sets on the effect from a command line or a
// scene file (Distortion Percentage, Mesh Offset, Edges, Antialiasing,
// Sampling), with the names of their choices.
#pragma once

#include <string>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

class Host;

// What the effect's point parameter holds (16.16 fixed point), in pixels.
constexpr double kMaxOffset = 32768.0;
// Distortion Percentage's valid range.
constexpr double kMaxPercentage = 200.0;

struct EffectValues {
    double percentage = 100.0;
    double offset_x = 0.0, offset_y = 0.0;
    A_long edges = 1, antialiasing = 2, sampling = 1;

    void Apply(Host &host) const;
};

extern const std::vector<std::string> kEdges;
extern const std::vector<std::string> kAntialiasing;
extern const std::vector<std::string> kSampling;

// The 1-based number of `text` among `choices`; ChoiceError, naming `what`
// and every choice, when it is none of them.
A_long ChoiceNumber(const std::string &text, const std::string &what, const std::vector<std::string> &choices);

}  // namespace headless
}  // namespace mv
