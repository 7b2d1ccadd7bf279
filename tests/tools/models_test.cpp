// The model builders' cubes and boxes: where their faces stand and how
// their pre-light shades them.
#include "tools/models/qpmodels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace test {
namespace {

class ModelsTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        material = QpMaterialCreate();
        ASSERT_NE(material, nullptr);
    }
    void TearDown() override {
        for (QpGeometry* geometry : geometries) QpGeometryDestroy(geometry);
        if (material != nullptr) QpMaterialDestroy(material);
        WorldEngineTest::TearDown();
    }
    QpGeometry* Keep(QpGeometry* geometry) {
        if (geometry != nullptr) geometries.push_back(geometry);
        return geometry;
    }
    // Each face's four vertices share one normal and one pre-light colour:
    // the face's colour, taken from its first vertex.
    static std::vector<QvRGBA> FaceColours(const QpGeometry* geometry) {
        const QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
        const QvRGBA* colours = QpGeometryGetPreLightColors(geometry);
        std::vector<QvRGBA> faces;
        for (int32_t v = 0; v < QpGeometryGetNumVertices(geometry); v += 4) {
            for (int32_t k = 1; k < 4; ++k) {
                EXPECT_EQ(target->normals[v + k].y, target->normals[v].y) << v + k;
                EXPECT_EQ(colours[v + k].red, colours[v].red) << v + k;
            }
            faces.push_back(colours[v]);
        }
        return faces;
    }

    QpMaterial* material = nullptr;
    std::vector<QpGeometry*> geometries;
};

// A prelit model is lit by its pre-light as emissive colour: a cube whose
// faces all carry one colour draws as one flat shape. The shaded cube's top
// is the brightest face and its bottom the darkest, none white, and its
// sides differ from each other.
TEST_F(ModelsTest, AShadedCubesFacesCarryDistinctShadesTopBrightestBottomDarkest) {
    QpGeometry* cube = Keep(models::UnitCubeGeometry(material, models::kCubeFaceShades));
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(QpGeometryGetNumVertices(cube), 24);
    const std::vector<QvRGBA> faces = FaceColours(cube);
    ASSERT_EQ(faces.size(), 6u);
    const QpMorphTarget* target = QpGeometryGetMorphTarget(cube, 0);
    std::set<int> shades;
    int top = -1, bottom = -1;
    for (size_t f = 0; f < faces.size(); ++f) {
        EXPECT_EQ(faces[f].red, faces[f].green);
        EXPECT_EQ(faces[f].red, faces[f].blue);
        EXPECT_LT(faces[f].red, 255) << f;
        shades.insert(faces[f].red);
        const float up = target->normals[f * 4].y;
        if (up > 0.5f) top = faces[f].red;
        if (up < -0.5f) bottom = faces[f].red;
    }
    EXPECT_EQ(shades.size(), 6u);
    EXPECT_EQ(top, *shades.rbegin());
    EXPECT_EQ(bottom, *shades.begin());

    // Unshaded, as the engine's own tests draw it: white all over.
    QpGeometry* white = Keep(models::UnitCubeGeometry(material));
    ASSERT_NE(white, nullptr);
    for (const QvRGBA& face : FaceColours(white)) EXPECT_EQ(face.red + face.green + face.blue, 3 * 255);
}

// Boxes stand where they are given, each face its box's colour darkened by
// the face's shade.
TEST_F(ModelsTest, BoxesStandAtTheirPlacesInTheirColoursShadedByFace) {
    const std::vector<models::ModelBox> boxes = {{{1, 2, 3}, {0.5f, 0.25f, 2}, {200, 100, 50, 255}},
                                                 {{-4, 0, 0}, {1, 1, 1}, {255, 255, 255, 128}}};
    QpGeometry* geometry = Keep(models::BoxesGeometry(boxes, material));
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(QpGeometryGetNumVertices(geometry), 48);
    ASSERT_EQ(QpGeometryGetNumTriangles(geometry), 24);
    const QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    for (size_t b = 0; b < boxes.size(); ++b) {
        const models::ModelBox& box = boxes[b];
        QvV3d low = target->verts[b * 24], high = low;
        for (int k = 0; k < 24; ++k) {
            const QvV3d& p = target->verts[b * 24 + size_t(k)];
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        EXPECT_FLOAT_EQ(low.x, box.centre.x - box.half.x);
        EXPECT_FLOAT_EQ(high.y, box.centre.y + box.half.y);
        EXPECT_FLOAT_EQ(low.z, box.centre.z - box.half.z);
        EXPECT_FLOAT_EQ(high.z, box.centre.z + box.half.z);
    }
    const std::vector<QvRGBA> faces = FaceColours(geometry);
    ASSERT_EQ(faces.size(), 12u);
    for (size_t f = 0; f < faces.size(); ++f) {
        const QvRGBA& colour = boxes[f / 6].colour;
        const int shade = models::kCubeFaceShades[f % 6];
        EXPECT_EQ(faces[f].red, colour.red * shade / 255) << f;
        EXPECT_EQ(faces[f].blue, colour.blue * shade / 255) << f;
        EXPECT_EQ(faces[f].alpha, colour.alpha) << f;
    }
}

}  // namespace
}  // namespace test
