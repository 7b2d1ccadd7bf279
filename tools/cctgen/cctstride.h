#pragma once

// Root-motion fixtures of the character toolkit's tests: a keyframed clip of
// four key frames whose root moves one unit along x per key frame, and
// compressed curves that keep every bone still but the root's stride.

#include <array>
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

// Each bone's translation from its parent in a held pose.
using CctPose = std::vector<std::array<float, 3>>;

// The root motion and every bone standing still, as compressed curves.
// With a stride, the root moves that far along the axis (0 x, 1 y, 2 z)
// every frame. Bones stand at their parents, or where `pose` puts them.
inline std::vector<uint8_t> CctStillCurves(int32_t transforms, float stride = 0.0f, int strideAxis = 0,
                                           const CctPose& pose = {}) {
    std::vector<uint8_t> out;
    auto put = [&out](const cctgen::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (int32_t t = 0; t < transforms; ++t) {
        const bool posed = t > 0 && size_t(t - 1) < pose.size();
        for (int k = 0; k < 3; ++k) put(cctgen::CurveZero());
        put(cctgen::CurveOne());
        for (int k = 0; k < 3; ++k) {
            if (t == 0 && k == strideAxis) put(cctgen::CurveConstant(stride));
            else if (posed && pose[size_t(t - 1)][size_t(k)] != 0.0f) put(cctgen::CurveConstant(pose[size_t(t - 1)][size_t(k)]));
            else put(cctgen::CurveZero());
        }
        for (int k = 0; k < 3; ++k) put(cctgen::CurveOne());
    }
    return out;
}

// The same still pose as keyframes of `frames` frames: every entry rests
// unrotated on its constant translation, the root's moving `stride` along
// the axis every frame.
inline std::vector<uint8_t> CctStillKeyframes(int32_t transforms, int16_t frames, float stride = 0.0f,
                                              int strideAxis = 0, const CctPose& pose = {}) {
    cctgen::SkaAnimDesc ska;
    ska.lastFrame = int16_t(frames - 1);
    for (int32_t t = 0; t < transforms; ++t) {
        if (t == 0 && stride != 0.0f) {
            ska.entries.push_back({0x40, 0});  // the raw translation class
            std::array<float, 3> step{};
            step[size_t(strideAxis)] = stride;
            ska.rawTranslations.push_back(std::vector<std::array<float, 3>>(size_t(frames), step));
            continue;
        }
        ska.entries.push_back({0, 0});
        ska.constantTranslations.push_back(t > 0 && size_t(t - 1) < pose.size() ? pose[size_t(t - 1)]
                                                                                 : std::array<float, 3>{});
    }
    return cctgen::WriteSkaAnim(ska);
}

}  // namespace test
