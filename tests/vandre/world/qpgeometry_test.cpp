/*
 * Checks geometry from creation through locking, morph targets, bounding spheres and transforms to
 * its chunk form. The fixture registers a four-byte plugin whose constructor and destructor keep a
 * live count, and teardown expects that count to be zero, so a geometry left over by a refused
 * read shows up as well. Stream tests write a geometry to bytes, often change a few of them at
 * fixed offsets, and read the result. Several tests also look at the reported messages, which are
 * cleared midway where a later count must start from nothing.
 */
#include "vandre/world/qpgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvchunk.h"

namespace {

using test::Bytes;

// Constructed minus destroyed plugin blocks, which equals the number of geometries alive.
int32_t livePluginData = 0;

// Zeroes the word, so a non-zero value in a geometry that was read must have come from the stream.
void* Construct(void* object, int32_t offset, int32_t) {
    ++livePluginData;
    std::memset(static_cast<uint8_t*>(object) + offset, 0, 4);
    return object;
}
void* Destruct(void* object, int32_t, int32_t) {
    --livePluginData;
    return object;
}
QvStream* WriteWord(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    return QvStreamWrite(stream, static_cast<const uint8_t*>(object) + offset, 4);
}
// Returns null, which signals failure, both for a length other than 4 and for a read that comes up
// short.
QvStream* ReadWord(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    return length == 4 && QvStreamRead(stream, static_cast<uint8_t*>(object) + offset, 4) == 4
               ? stream
               : nullptr;
}
// Must agree with the four bytes WriteWord puts out, since the geometry's reported size is
// compared with the bytes written.
int32_t WordSize(const void*, int32_t, int32_t) { return 4; }

constexpr uint32_t testPluginId = 0xF7;

class QpGeometryTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_GE(QpGeometryRegisterPlugin(4, testPluginId, Construct, Destruct, nullptr), 0);
        // Stream callbacks attach to the plugin registered above under the same id, so the order
        // matters.
        ASSERT_GE(QpGeometryRegisterPluginStream(testPluginId, ReadWord, WriteWord, WordSize), 0);
    }
    void SetUp() override {
        livePluginData = 0;
        test::WorldEngineTest::SetUp();
    }
    void TearDown() override {
        // Checked before the base class tears the engine down, while every geometry a test made
        // should already be gone.
        EXPECT_EQ(livePluginData, 0);
        test::WorldEngineTest::TearDown();
    }
    // The plugin's word lives inside the geometry's own memory at an offset the registry assigns,
    // so the reference is valid as long as the geometry is.
    static uint32_t& PluginWord(QpGeometry* geometry) {
        return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(geometry) +
                                            QpGeometryGetPluginOffset(testPluginId));
    }
    static Bytes Write(const QpGeometry* geometry) {
        return Written([&](QvStream* s) { QpGeometryStreamWrite(geometry, s); });
    }
    static QpGeometry* Read(const Bytes& bytes) {
        return ReadBack(bytes, [](QvStream* s) { return QpGeometryStreamRead(s); });
    }

    // Six vertices, two triangles: material a on vertices 0-2, b on 3-5.
    QpGeometry* TwoMaterials(QpMaterial* a, QpMaterial* b) {
        // The vertex ranges of the two materials do not overlap, which writing requires. No unlock
        // follows, so no mesh is built here. The caller destroys the geometry and both materials.
        QpGeometry* geometry = QpGeometryCreate(6, 2, qpGEOMETRYPOSITIONS);
        QpTriangle* t = QpGeometryGetTriangles(geometry);
        QpGeometryTriangleSetVertexIndices(geometry, &t[0], 0, 1, 2);
        QpGeometryTriangleSetVertexIndices(geometry, &t[1], 3, 4, 5);
        QpGeometryTriangleSetMaterial(geometry, &t[0], a);
        QpGeometryTriangleSetMaterial(geometry, &t[1], b);
        QvV3d* verts = QpGeometryGetMorphTarget(geometry, 0)->verts;
        for (int i = 0; i < 6; ++i) verts[i] = {float(i), 0, 0};
        return geometry;
    }
};

TEST_F(QpGeometryTest, CreationDerivesTexCoordSetsAndFlagsFromTheFormat) {
    struct Case {
        uint32_t format;
        int32_t sets;
        uint32_t flags;
    };
    // Bits 16-23 give the number of texture sets; if they are zero, flag 0x04 means one set and
    // 0x80 means two. The flag is then made to fit the count: 0x10080 asks for one set, so 0x80
    // turns into 0x04, while 0x30000 has no flag and gains 0x80 for its three sets.
    const Case cases[] = {
        {0x80, 2, 0x80},
        {0x10080, 1, 0x04},
        {0x04, 1, 0x04},
        {0x30000, 3, 0x80},
        {0x0300FF12, 0, 0x03000012},  // bits 24-27 kept, 8-15 dropped
        {0x80001234, 1, 0x34},        // bits 8-15 and 28-31 dropped
    };
    for (const Case& c : cases) {
        QpGeometry* geometry = QpGeometryCreate(3, 1, c.format);
        ASSERT_NE(geometry, nullptr) << std::hex << c.format;
        EXPECT_EQ(QpGeometryGetNumTexCoordSets(geometry), c.sets) << std::hex << c.format;
        EXPECT_EQ(QpGeometryGetFlags(geometry), c.flags) << std::hex << c.format;
        // Sets are numbered from 1, and a set beyond the count gives null without raising an
        // assertion, as the check after the loop confirms.
        for (int set = 1; set <= 8; ++set)
            EXPECT_EQ(QpGeometryGetVertexTexCoords(geometry, set) != nullptr, set <= c.sets);
        QpGeometryDestroy(geometry);
    }
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QpGeometryTest, EmptyGeometryHasOneMorphTargetAndNoArrays) {
    QpGeometry* geometry = QpGeometryCreate(0, 0, 0);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(QpGeometryGetNumMorphTargets(geometry), 1);
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    EXPECT_EQ(target->verts, nullptr);
    EXPECT_EQ(target->normals, nullptr);
    EXPECT_EQ(QpGeometryGetTriangles(geometry), nullptr);
    EXPECT_EQ(QpGeometryGetPreLightColors(geometry), nullptr);
    // 9 and 0 lie just outside the valid set numbers 1 to 8.
    EXPECT_EQ(QpGeometryGetVertexTexCoords(geometry, 9), nullptr);
    EXPECT_EQ(QpGeometryGetVertexTexCoords(geometry, 0), nullptr);
    // A morph target without vertices encloses nothing.
    QvSphere sphere = {{1, 1, 1}, 5};
    // The sphere starts with non-zero values, so the zeros below prove that the function wrote
    // them.
    QpMorphTargetCalcBoundingSphere(target, &sphere);
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.center.x, 0.0f);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, VertexLimitIsSixtyFiveThousandFiveHundredAndThirtyFive) {
    // Triangles store each vertex index in 16 bits, so 65535 vertices use indices 0 to 65534.
    QpGeometry* largest = QpGeometryCreate(65535, 0, 0);
    ASSERT_NE(largest, nullptr);
    QpGeometryDestroy(largest);
    EXPECT_EQ(PendingErrorText(), "none");

    EXPECT_EQ(QpGeometryCreate(65536, 0, 0), nullptr);
    EXPECT_EQ(PendingErrorText(), "2/6");
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "E_QP_WORLD_TOOMANYVERTICES : There are too many "
                                         "vertices for this operation"));
    // Drops the report of the previous failure, so that the count below covers one call.
    debug.reports.clear();
    // Both checks report when both counts are bad.
    EXPECT_EQ(QpGeometryCreate(-1, -1, 0), nullptr);
    EXPECT_EQ(Errors().size(), test::Reported(2));
}

TEST_F(QpGeometryTest, MorphTargetsAddedAndRemovedKeepTheirData) {
    QpGeometry* geometry = QpGeometryCreate(2, 0, qpGEOMETRYNORMALS);
    // Looks the target up by index on each call, so no pointer is held across an add or a remove
    // that may move the targets. Vertices, normals and sphere all derive from base, which makes a
    // target recognisable wherever it ends up.
    auto fill = [&](int32_t index, float base) {
        QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, index);
        for (int v = 0; v < 2; ++v) {
            target->verts[v] = {base + v, 0, 0};
            target->normals[v] = {0, base + v, 0};
        }
        const QvSphere sphere = {{base, 0, 0}, base};
        QpMorphTargetSetBoundingSphere(target, &sphere);
    };
    fill(0, 10);
    // Returns the index of the first new target: one existed, so the two new ones are 1 and 2, and
    // the next single add returns 3.
    EXPECT_EQ(QpGeometryAddMorphTargets(geometry, 2), 1);
    fill(1, 20);
    EXPECT_EQ(QpGeometryGetMorphTarget(geometry, 2)->boundingSphere.radius, 0.0f);
    fill(2, 30);
    EXPECT_EQ(QpGeometryAddMorphTarget(geometry), 3);
    ASSERT_NE(QpGeometryRemoveMorphTarget(geometry, 1), nullptr);
    ASSERT_EQ(QpGeometryGetNumMorphTargets(geometry), 3);
    // Removing target 1 closes the gap: bases 10, 20, 30 and one unfilled target become 10, 30 and
    // the unfilled one. The loop stops at two because the last target's vertices were not set; its
    // zero radius is checked separately.
    const float expected[] = {10, 30, 0};
    for (int32_t i = 0; i < 2; ++i) {
        const QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, i);
        EXPECT_EQ(target->parentGeometry, geometry);
        EXPECT_EQ(target->verts[1].x, expected[i] + 1);
        EXPECT_EQ(target->normals[1].y, expected[i] + 1);
        EXPECT_EQ(target->boundingSphere.radius, expected[i]);
    }
    EXPECT_EQ(QpGeometryGetMorphTarget(geometry, 2)->boundingSphere.radius, 0.0f);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, BoundingSphereEnclosesTheVerticesWithAMargin) {
    QpGeometry* geometry = QpGeometryCreate(3, 0, 0);
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    target->verts[0] = {-1, 0, 0};
    target->verts[1] = {3, 0, 0};
    target->verts[2] = {1, 1, 0};
    QvSphere sphere;
    QpMorphTargetCalcBoundingSphere(target, &sphere);
    EXPECT_EQ(sphere.center.x, 1.0f);
    EXPECT_EQ(sphere.center.y, 0.5f);
    // The centre is the middle of the bounding box: x runs from -1 to 3 and y from 0 to 1, giving
    // (1, 0.5). The farthest vertex is 2 away in x and 0.5 in y, so the squared distance is 4.25.
    // The factor 1.001 is the margin.
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(4.25f) * 1.001f);
    for (int v = 0; v < 3; ++v) target->verts[v] = {2, 2, 2};
    QpMorphTargetCalcBoundingSphere(target, &sphere);
    // All vertices coincide, and the margin scales the radius rather than adding to it, so zero
    // stays zero.
    EXPECT_EQ(sphere.radius, 0.0f);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, UnlockBuildsListsOrStripsOnlyAfterATriangleLock) {
    QpMaterial* material = QpMaterialCreate();
    QpGeometry* geometry = models::UnitCubeGeometry(material);
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(geometry->mesh, nullptr);
    EXPECT_EQ(geometry->mesh->flags & qpMESHHEADERPRIMMASK, qpMESHHEADERTRILIST);
    // Twelve triangles with three indices each.
    EXPECT_EQ(geometry->mesh->totalIndicesInMesh, 36u);

    // Without a lock nothing is rebuilt, whatever changed.
    QpMeshHeader* before = geometry->mesh;
    // Asks for strips but takes no lock, so the following unlock must leave the very same mesh in
    // place.
    QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) | qpGEOMETRYSTRIPS);
    EXPECT_EQ(QpGeometryUnlock(geometry), geometry);
    EXPECT_EQ(geometry->mesh, before);

    // Locking the polygons discards the mesh at once, so the pointer kept in before must not be
    // followed from here on. The unlock then builds a new mesh and picks up the strips flag set
    // earlier.
    QpGeometryLock(geometry, qpGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(geometry->mesh, nullptr);
    EXPECT_EQ(geometry->lockedSinceInstance, qpGEOMETRYLOCKPOLYGONS);
    ASSERT_EQ(QpGeometryUnlock(geometry), geometry);
    EXPECT_EQ(geometry->mesh->flags & qpMESHHEADERPRIMMASK, qpMESHHEADERTRISTRIP);
    // The cube uses one material, and each material in use gets one mesh.
    EXPECT_EQ(geometry->mesh->numMeshes, 1);
    QpGeometryDestroy(geometry);
    QpMaterialDestroy(material);
}

TEST_F(QpGeometryTest, UnlockLeavesOutTrianglesWithoutAMaterial) {
    QpMaterial* material = QpMaterialCreate();
    QpGeometry* geometry = QpGeometryCreate(4, 2, 0);
    QpTriangle* t = QpGeometryGetTriangles(geometry);
    QpGeometryTriangleSetVertexIndices(geometry, &t[0], 0, 1, 2);
    QpGeometryTriangleSetVertexIndices(geometry, &t[1], 1, 2, 3);
    // Triangle 0 gets no material on purpose. The unlock still succeeds, reports one message and
    // builds a mesh from triangle 1 alone, hence three indices.
    QpGeometryTriangleSetMaterial(geometry, &t[1], material);
    EXPECT_EQ(QpGeometryTriangleGetMaterial(geometry, &t[0]), nullptr);
    EXPECT_EQ(QpGeometryTriangleGetMaterial(geometry, &t[1]), material);
    ASSERT_EQ(QpGeometryUnlock(geometry), geometry);
    EXPECT_EQ(Messages().size(), test::Reported(1));
    EXPECT_EQ(geometry->mesh->totalIndicesInMesh, 3u);
    QpGeometryDestroy(geometry);
    QpMaterialDestroy(material);
}

// A native geometry holds no triangles, so a count from a file must not
// size the unlock's scratch.
TEST_F(QpGeometryTest, NativeUnlockMakesRoomForNoTriangles) {
    QpGeometry* geometry = QpGeometryCreate(100, 1000000, qpGEOMETRYNATIVE);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(QpGeometryGetTriangles(geometry), nullptr);
    // Forgets what creation allocated, so the loop sees just the unlock's requests.
    memory.allocations.clear();
    ASSERT_EQ(QpGeometryUnlock(geometry), geometry);
    // The bound leaves room for small bookkeeping blocks, yet lies far below what a million
    // triangles would take even at one byte each.
    for (const test::RecordedAllocation& allocation : memory.allocations)
        EXPECT_LT(allocation.size, 4096u);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, TransformMovesPointsAndRenormalisesNormals) {
    QpMaterial* material = QpMaterialCreate();
    QpGeometry* geometry = models::UnitCubeGeometry(material);
    QvMatrix matrix = {};
    // Doubles x and moves by 10, so a vertex at x = 0.5 lands at 0.5 * 2 + 10 = 11. The uneven
    // scale would also change the length of a normal along x, which is why it has to be brought
    // back to 1.
    matrix.right = {2, 0, 0};
    matrix.up = {0, 1, 0};
    matrix.at = {0, 0, 1};
    matrix.pos = {10, 0, 0};
    ASSERT_EQ(QpGeometryTransform(geometry, &matrix), geometry);
    const QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    EXPECT_EQ(target->verts[0].x, 11.0f);  // +x face at 0.5
    EXPECT_NEAR(target->normals[0].x, 1.0f, 1e-3);
    EXPECT_FLOAT_EQ(target->boundingSphere.center.x, 10.0f);
    // The stretched cube has half extents 1, 0.5 and 0.5, whose squares sum to 1.5; the same
    // margin as above applies.
    EXPECT_FLOAT_EQ(target->boundingSphere.radius, std::sqrt(1.5f) * 1.001f);
    EXPECT_NE(geometry->mesh, nullptr);
    QpGeometryDestroy(geometry);
    QpMaterialDestroy(material);
}

TEST_F(QpGeometryTest, SpaceGeometryHasOnlyASphereAndAnEmptyMesh) {
    QpGeometry* geometry = QpGeometryCreateSpace(4.0f);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(QpGeometryGetMorphTarget(geometry, 0)->boundingSphere.radius, 4.0f);
    // Points at the shared empty header instead of a mesh of its own, so code that frees or
    // compares meshes must allow for this address.
    EXPECT_EQ(geometry->mesh, &qpMeshEmptyHeader);
    QpGeometryAddRef(geometry);
    // Drops the added reference and no more, so the geometry can still be inspected; the second
    // destroy releases it.
    QpGeometryDestroy(geometry);
    EXPECT_EQ(geometry->refCount, 1);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, ChunkRoundTripKeepsEverything) {
    QpMaterial* material = QpMaterialCreate();
    const QvRGBA red = {200, 10, 20, 255};
    QpMaterialSetColor(material, &red);
    QpGeometry* geometry = models::UnitCubeGeometry(material);
    QpGeometryAddMorphTarget(geometry);
    QpMorphTarget* second = QpGeometryGetMorphTarget(geometry, 1);
    for (int v = 0; v < 24; ++v) {
        second->verts[v] = {float(v), 1, 2};
        second->normals[v] = {0, 0, 1};
    }
    // This sphere does not fit the vertices set above, so finding it again after the read shows
    // that it was stored and not recomputed.
    const QvSphere sphere = {{1, 2, 3}, 9};
    QpMorphTargetSetBoundingSphere(second, &sphere);
    PluginWord(geometry) = 0xC0FFEE;

    const Bytes bytes = Write(geometry);
    ASSERT_EQ(bytes.size(), 12 + QpGeometryStreamGetSize(geometry));
    // The mask keeps the low flag byte and the set count in bits 16-23. 0x1003E is one set with
    // flags 0x3E.
    EXPECT_EQ(test::WordAt(bytes, 24) & 0xFF00FF, 0x1003Eu);  // one set in bits 16-23
    QpGeometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, geometry->flags);
    EXPECT_EQ(read->numVertices, 24);
    EXPECT_EQ(read->numTriangles, 12);
    ASSERT_EQ(read->numMorphTargets, 2);
    // Compares raw memory: 4 bytes per colour, 8 per texture coordinate pair, 8 per triangle and
    // 12 per vector.
    EXPECT_EQ(0, std::memcmp(read->preLitColors, geometry->preLitColors, 24 * 4));
    EXPECT_EQ(0, std::memcmp(read->texCoords[0], geometry->texCoords[0], 24 * 8));
    EXPECT_EQ(0, std::memcmp(read->triangles, geometry->triangles, 12 * 8));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, std::memcmp(read->morphTarget[i].verts, geometry->morphTarget[i].verts, 24 * 12));
        EXPECT_EQ(0, std::memcmp(read->morphTarget[i].normals, geometry->morphTarget[i].normals,
                                 24 * 12));
        EXPECT_EQ(0, std::memcmp(&read->morphTarget[i].boundingSphere,
                                 &geometry->morphTarget[i].boundingSphere, sizeof(QvSphere)));
    }
    ASSERT_EQ(QpGeometryGetNumMaterials(read), 1);
    // The reader creates a new material, so the pointers differ while the colour agrees.
    EXPECT_NE(QpGeometryGetMaterial(read, 0), material);
    EXPECT_EQ(QpMaterialGetColor(QpGeometryGetMaterial(read, 0))->red, 200);
    EXPECT_EQ(PluginWord(read), 0xC0FFEEu);
    EXPECT_NE(read->mesh, nullptr);
    // Writing the copy again catches differences in anything the checks above do not look at.
    EXPECT_EQ(Write(read), bytes);
    QpGeometryDestroy(read);
    QpGeometryDestroy(geometry);
    QpMaterialDestroy(material);
}

TEST_F(QpGeometryTest, GeometryWithoutVerticesWritesNoArrays) {
    QpGeometry* geometry = QpGeometryCreate(0, 3, qpGEOMETRYNORMALS);
    // A 16-byte record plus a 24-byte morph target entry: the sphere (16) and two words telling
    // whether points and normals follow. The three triangles are counted in the record, but with
    // no vertices their data is not written.
    EXPECT_EQ(GeometryStreamGetSizeActual(geometry), 16u + 24u);
    const Bytes bytes = Write(geometry);
    EXPECT_EQ(test::WordAt(bytes, 12 + 4), 40u);
    EXPECT_EQ(test::WordAt(bytes, 24 + 16 + 16), 0u);  // pointsPresent
    EXPECT_EQ(test::WordAt(bytes, 24 + 16 + 20), 0u);  // normalsPresent
    QpGeometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numTriangles, 3);
    QpGeometryDestroy(read);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, InterleavedMaterialsAreRefusedOnWriteAndKeptOnRead) {
    QpMaterial* a = QpMaterialCreate();
    QpMaterial* b = QpMaterialCreate();
    QpGeometry* sorted = TwoMaterials(a, b);
    Bytes bytes = Write(sorted);
    ASSERT_FALSE(bytes.empty());
    // Triangle 1 (material b) now takes vertices 1, 4, 5: the ranges overlap.
    const size_t triangle1 = 12 + 12 + 16 + 8;
    bytes[triangle1 + 2] = 1;  // vertIndex[0] is the high half of word 0

    QpGeometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->triangles[1].vertIndex[0], 1);
    // Overlapping ranges are reported on reading, yet the geometry is still returned, unlike the
    // bad chunks further down.
    ASSERT_EQ(Errors().size(), test::Reported(1));
    // Message texts can be looked at only in builds that report checks; elsewhere the list may be
    // empty and must not be indexed.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Errors()[0].find("E_QX_MESHES_RANGES_OVERLAP"), std::string::npos);
        EXPECT_NE(Errors()[0].find("type qvSTREAMMEMORY]"), std::string::npos);
    }
    PendingError();
    debug.reports.clear();

    // Nothing at all comes out, not even a chunk header, so the ranges are checked before the
    // first byte is written.
    EXPECT_TRUE(Write(read).empty());
    ASSERT_EQ(Errors().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Errors()[0].find("E_QX_MESHES_RANGES_OVERLAP"), std::string::npos);
    }
    QpGeometryDestroy(read);
    QpGeometryDestroy(sorted);
    QpMaterialDestroy(a);
    QpMaterialDestroy(b);
}

TEST_F(QpGeometryTest, NormalsWithoutTheNormalsFlagAreSkipped) {
    QpGeometry* geometry = QpGeometryCreate(3, 0, qpGEOMETRYNORMALS);
    for (int v = 0; v < 3; ++v) geometry->morphTarget[0].verts[v] = {float(v), 0, 0};
    Bytes bytes = Write(geometry);
    // Clear the flag in the record; the normals stay in the chunk.
    bytes[24] &= static_cast<uint8_t>(~qpGEOMETRYNORMALS);
    // The reader must step over the 36 bytes of normals (3 vertices of 12 bytes), or it would take
    // them for the start of the next chunk.
    QpGeometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->morphTarget[0].normals, nullptr);
    EXPECT_EQ(read->morphTarget[0].verts[2].x, 2.0f);
    QpGeometryDestroy(read);
    QpGeometryDestroy(geometry);
}

TEST_F(QpGeometryTest, BadChunksAreRefusedWithNothingLeftBehind) {
    QpMaterial* material = QpMaterialCreate();
    QpGeometry* cube = models::UnitCubeGeometry(material);
    const Bytes good = Write(cube);
    QpGeometryDestroy(cube);
    QpMaterialDestroy(material);
    // The record starts behind two headers and holds four words: format, triangle count, vertex
    // count and morph target count. Cases address single bytes in it, so record + 11 is the top
    // byte of the vertex count, where 0x80 sets the sign.
    const size_t record = 24;
    // The record (16), 24 colours of 4 bytes and 24 texture coordinate pairs of 8 come first,
    // which puts the first triangle at 328. Within a triangle, +2 holds a vertex index and +4 the
    // material index.
    const size_t firstTriangle = record + 16 + 24 * 4 + 24 * 8;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // The cube has 24 vertices and one material, so vertex index 24 and material index 1 are the
    // first out of range. With 200 vertices the arrays would need more bytes than the structure
    // chunk has.
    const Case cases[] = {
        {"nine texture sets", record + 2, 9},
        {"negative vertex count", record + 11, 0x80},
        {"no morph target", record + 12, 0},
        {"vertex index past the count", firstTriangle + 2, 24},
        {"material index past the list", firstTriangle + 4, 1},
        {"vertex count past the STRUCT", record + 8, 200},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        EXPECT_EQ(Read(bytes), nullptr) << c.name;
        EXPECT_EQ(PendingErrorText(), "0/8000001A") << c.name;  // E_QV_READ
    }
    // STRUCT stamps of versions 0x34F00 (the older form) and 0x37003.
    for (uint32_t stamp : {0x0000034Fu, 0x1C03002Du}) {
        Bytes bytes = good;
        // Bytes 20 to 23 are the version stamp in the structure's header; the stamp in the outer
        // geometry header stays as written.
        for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<uint8_t>(stamp >> (8 * i));
        EXPECT_EQ(Read(bytes), nullptr) << std::hex << stamp;
        EXPECT_EQ(PendingErrorText(), "0/80000004") << std::hex << stamp;  // E_QV_BADVERSION
    }
    // Every truncation fails cleanly.
    for (size_t size = 12; size < good.size(); size += 7) {
        // Starts with the outer header complete and moves by 7, so cuts fall inside words as well
        // as between them.
        EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + size)), nullptr) << size;
        PendingError();
    }
}

}  // namespace
