#pragma once

// Root-motion fixtures of the character toolkit's tests: a keyframed clip of
// four key frames whose root moves one unit along x per key frame, and
// compressed curves that keep every bone still but the root's stride.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/curvewriter.h"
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

// The root motion and every bone standing still, as compressed curves.
// With a stride, the root moves that far along the axis (0 x, 1 y, 2 z)
// every frame.
inline std::vector<uint8_t> CctStillCurves(int32_t transforms, float stride = 0.0f, int strideAxis = 0) {
    std::vector<uint8_t> out;
    auto put = [&out](const cctgen::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (int32_t t = 0; t < transforms; ++t) {
        for (int k = 0; k < 3; ++k) put(cctgen::CurveZero());
        put(cctgen::CurveOne());
        for (int k = 0; k < 3; ++k) put(t == 0 && k == strideAxis ? cctgen::CurveConstant(stride) : cctgen::CurveZero());
        for (int k = 0; k < 3; ++k) put(cctgen::CurveOne());
    }
    return out;
}

}  // namespace test
