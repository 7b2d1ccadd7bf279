#pragma once

// A started engine with the animation toolkit and the hierarchy module
// attached (so the standard keyframe scheme is registered), and the helpers
// the hierarchy tests share: keyframes, matrices and a frame's extension
// chunk in a memory stream.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvframemodule.h"
#include "vandre/src/qvstream.h"

namespace test {

class HAnimEngineTest : public StartedEngineTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
    }

    static QzQuat AxisAngle(float x, float y, float z, float degrees) {
        const QvV3d axis = {x, y, z};
        QzQuat quat;
        QzQuatRotate(&quat, &axis, degrees, qvCOMBINE_REPLACE);
        return quat;
    }

    // An interpolated keyframe.
    static QpHAnimInterpFrame Pose(const QzQuat& rotation, QvV3d translation) {
        QpHAnimInterpFrame frame = {};
        frame.rotation = rotation;
        frame.translation = translation;
        return frame;
    }

    // Writes the pose into node i's slot of the hierarchy's interpolator.
    static void SetPose(QpHAnimHierarchy* hierarchy, int32_t node, const QzQuat& rotation,
                        QvV3d translation) {
        *static_cast<QpHAnimInterpFrame*>(
            QzAnimInterpolatorGetInterpFrame(hierarchy->currentAnim, node)) = Pose(rotation, translation);
    }

    static QvMatrix Local(const QzQuat& rotation, QvV3d translation) {
        QpHAnimInterpFrame frame = Pose(rotation, translation);
        QvMatrix matrix;
        QpHAnimKeyFrameApply(&matrix, &frame);
        return matrix;
    }

    static QvMatrix Product(const QvMatrix& a, const QvMatrix& b) {
        QvMatrix product;
        QvMatrixMultiply(&product, &a, &b);
        return product;
    }

    static QvMatrix Identity() {
        QvMatrix matrix;
        QvMatrixSetIdentity(&matrix);
        return matrix;
    }

    // The largest difference between the twelve matrix entries.
    static float Distance(const QvMatrix& a, const QvMatrix& b) {
        const QvV3d* ra[4] = {&a.right, &a.up, &a.at, &a.pos};
        const QvV3d* rb[4] = {&b.right, &b.up, &b.at, &b.pos};
        float worst = 0.0f;
        for (int r = 0; r < 4; ++r) {
            worst = std::fmax(worst, std::fabs(ra[r]->x - rb[r]->x));
            worst = std::fmax(worst, std::fabs(ra[r]->y - rb[r]->y));
            worst = std::fmax(worst, std::fabs(ra[r]->z - rb[r]->z));
        }
        return worst;
    }

    // The frame's extension chunk (header and sub-chunks) as bytes.
    static std::vector<uint8_t> ExtensionOf(const QvFrame* frame) {
        return WrittenBytes(
            [&](QvStream* s) { _qvPluginRegistryWriteDataChunks(&frameTKList, s, frame); });
    }

    // Reads an extension chunk onto the frame; true when it was taken.
    static bool ReadExtension(std::vector<uint8_t> bytes, QvFrame* frame) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        const bool read = _qvPluginRegistryReadDataChunks(&frameTKList, stream, frame) != nullptr;
        QvStreamClose(stream, nullptr);
        return read;
    }
};

}  // namespace test
