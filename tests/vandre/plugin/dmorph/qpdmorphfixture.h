#pragma once

// A started engine with the world and the delta-morph plug-in attached, and
// a geometry of every delta-morphed array whose base shape is a known
// function of the vertex index.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/plugin/dmorph/qpdmorph.h"

namespace test {

constexpr uint32_t dmorphAllFlags =
    qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED;

// One full target shape.
struct TargetShape {
    std::vector<QvV3d> vertices;
    std::vector<QvV3d> normals;
    std::vector<QvRGBA> colours;
    std::vector<QvTexCoords> texCoords;
};

class DMorphEngineTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpDMorphPluginAttach()); }

    static QvV3d BaseVertex(int32_t v) { return {float(v), float(v % 7), -float(v % 3)}; }
    static QvV3d BaseNormal(int32_t) { return {0, 0, 1}; }
    static QvRGBA BaseColour(int32_t v) { return {uint8_t(10 + v), 20, 30, 255}; }
    static QvTexCoords BaseTexCoords(int32_t v) { return {0.01f * float(v), 0.5f}; }

    // Unlocked, with the base shape; the caller destroys it.
    static QpGeometry* MakeGeometry(int32_t n, uint32_t flags = dmorphAllFlags) {
        QpGeometry* geometry = QpGeometryCreate(n, 0, flags);
        EXPECT_NE(geometry, nullptr);
        QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
        for (int32_t v = 0; v < n; ++v) {
            if (base->verts) base->verts[v] = BaseVertex(v);
            if (base->normals) base->normals[v] = BaseNormal(v);
            if (geometry->preLitColors) geometry->preLitColors[v] = BaseColour(v);
            if (geometry->texCoords[0]) geometry->texCoords[0][v] = BaseTexCoords(v);
        }
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(base, &sphere);
        QpMorphTargetSetBoundingSphere(base, &sphere);
        QpGeometryUnlock(geometry);
        return geometry;
    }

    // The base shape, to be changed by a test.
    static TargetShape BaseShape(int32_t n) {
        TargetShape shape;
        for (int32_t v = 0; v < n; ++v) {
            shape.vertices.push_back(BaseVertex(v));
            shape.normals.push_back(BaseNormal(v));
            shape.colours.push_back(BaseColour(v));
            shape.texCoords.push_back(BaseTexCoords(v));
        }
        return shape;
    }

    static QpGeometry* Add(QpGeometry* geometry, uint32_t index, const TargetShape& shape,
                           uint32_t flags = dmorphAllFlags) {
        return QpDMorphGeometryAddDMorphTarget(geometry, index, shape.vertices.data(), shape.normals.data(),
                                               shape.colours.data(), shape.texCoords.data(), flags);
    }

    static std::vector<uint8_t> Runs(const QpDMorphTarget* target) {
        return std::vector<uint8_t>(target->rle.runs, target->rle.runs + target->rle.numRuns);
    }
};

}  // namespace test
