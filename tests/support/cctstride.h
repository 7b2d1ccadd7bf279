#pragma once

// A keyframed clip of four key frames whose root moves one unit along x per
// key frame: the root-motion fixture of the character toolkit's tests.

#include <string>

#include "tests/support/cctimagebuilder.h"
#include "tools/cctgen/keyframewriter.h"

namespace test {

inline CctAnimDesc CctStrideAnim(const std::string& name) {
    cctgen::SkaAnimDesc ska;
    ska.lastFrame = 3;
    ska.entries = {{0x40, 0}};
    ska.rawTranslations = {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
    CctAnimDesc stride{name, 1, 4};
    stride.codec = 0;
    stride.data = cctgen::WriteSkaAnim(ska);
    return stride;
}

}  // namespace test
