/*
 * Turns a mirror mode into the list of flips a dab is repeated with, by picking rows of a fixed
 * table.
 */
#include "mirror.h"

namespace mv {

std::vector<MirrorCopy> BuildMirrorCopies(std::int32_t mirror_mode)
{
    static const bool kFlips[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // A -1 ends the list, so entries are filled without gaps. kMirrorTopBottom gives {0, 2, -1,
    // -1}: identity, then the vertical flip.
    int order[4] = {0, -1, -1, -1};
    switch (mirror_mode) {
    case kMirrorLeftRight:
        order[1] = 1;
        break;
    case kMirrorTopBottom:
        order[1] = 2;
        break;
    case kMirrorAllFour:
        order[1] = 1;
        order[2] = 2;
        order[3] = 3;
        break;
    default:
        break;
    }
    std::vector<MirrorCopy> copies;
    for (int k : order) {
        if (k < 0)
            break;
        MirrorCopy c;
        c.flip_x = kFlips[k][0];
        c.flip_y = kFlips[k][1];
        copies.push_back(c);
    }
    return copies;
}

}  // namespace mv
