/*
 * Draws atomics through the Xbox atomic pipeline and inspects what each drawing leaves behind: the
 * instanced block, the vertex bytes, the world matrix, the render states and the enabled lights.
 * An unmorphed geometry keeps one block that its atomics share, while a morphing atomic keeps its
 * own. The base fixture owns a cube and frees every atomic made through its helper. The lighting
 * fixture adds a world of four sectors with the cube and a light in the middle, and syncs the
 * frames before drawing.
 */
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

class QxXbAtomicNodeTest : public test::XbWorldDeviceTest {
protected:
    void SetUp() override {
        test::XbWorldDeviceTest::SetUp();
        QpMaterial* material = QpMaterialCreate();
        geometry = models::UnitCubeGeometry(material);
        // The geometry keeps its own hold on the material, so the test gives up its reference at
        // once.
        QpMaterialDestroy(material);
        ASSERT_NE(geometry, nullptr);
        atomic = AtomicOf(geometry);
        // Drops the calls made during setup, so that draw counts start from zero in each test.
        device.log.clear();
    }
    // The order matters: an atomic leaves its world first, then lets go of its frame before the
    // frame is destroyed, and only then is destroyed itself. The test's own reference to the
    // geometry goes last, just before the base teardown.
    void TearDown() override {
        for (QpAtomic* a : atomics) {
            if (QpAtomicGetWorld(a) != nullptr) QpWorldRemoveAtomic(QpAtomicGetWorld(a), a);
            QvFrame* frame = QpAtomicGetFrame(a);
            QpAtomicSetFrame(a, nullptr);
            QvFrameDestroy(frame);
            QpAtomicDestroy(a);
        }
        QpGeometryDestroy(geometry);
        test::XbWorldDeviceTest::TearDown();
    }

    // Use this for every atomic: it gives the atomic a frame of its own and records it for
    // TearDown, which frees both.
    QpAtomic* AtomicOf(QpGeometry* g) {
        QpAtomic* a = QpAtomicCreate();
        QpAtomicSetGeometry(a, g, 0);
        QpAtomicSetFrame(a, QvFrameCreate());
        atomics.push_back(a);
        return a;
    }
    // The node's own assertions: drawing outside a camera update is not
    // what these tests look at.
    std::vector<std::string> NodeAsserts() const {
        std::vector<std::string> texts;
        for (const std::string& text : AssertTexts())
            if (text != "QVSRCGLOBAL(curCamera)") texts.push_back(text);
        return texts;
    }
    // Position of vertex v as it lies in the block's vertex buffer.
    static QvV3d PositionInBuffer(QvResEntry* entry, uint32_t v) {
        // Reads three floats from the start of a vertex, so it fits only formats with an
        // uncompressed position placed first. The result is a copy and stays valid when the buffer
        // changes.
        QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
        uint8_t* data = nullptr;
        gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, 0, &data, 0);
        QvV3d p{};
        std::memcpy(&p, data + header->stride * v, sizeof p);
        return p;
    }

    // The test holds one reference; each atomic made from the geometry holds another.
    QpGeometry* geometry = nullptr;
    QpAtomic* atomic = nullptr;
    std::vector<QpAtomic*> atomics;
};

TEST_F(QxXbAtomicNodeTest, OneBlockPerGeometryRebuiltAfterNewMeshesAndRefreshedAfterLocks) {
    QpAtomic* second = AtomicOf(geometry);
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    QvResEntry* block = geometry->repEntry;
    ASSERT_NE(block, nullptr);
    // The block remembers the mesh serial number it was built from, which is how an outdated block
    // is recognised later.
    EXPECT_EQ(QxXboxInstancedHeaderOf(block)->serialNumber, geometry->mesh->serialNum);
    ASSERT_NE(QpAtomicRender(second), nullptr);
    EXPECT_EQ(geometry->repEntry, block);  // shared, not made again
    EXPECT_EQ(second->repEntry, nullptr);
    EXPECT_EQ(Draws(), 2u);

    // An edit of the positions reaches the buffer at the next drawing.
    QpGeometryLock(geometry, qpGEOMETRYLOCKVERTICES);
    // The edit sits between lock and unlock, because the recorded lock is what makes the next
    // drawing refresh the buffer. That drawing then clears lockedSinceInstance.
    QpGeometryGetMorphTarget(geometry, 0)->verts[3] = {7, 8, 9};
    QpGeometryUnlock(geometry);
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(geometry->lockedSinceInstance, 0);
    const QvV3d moved = PositionInBuffer(geometry->repEntry, 3);
    EXPECT_EQ(moved.x, 7);
    EXPECT_EQ(moved.z, 9);

    // New meshes: the old block goes and a new one is made in the same execution.
    const uint16_t serial = ++geometry->mesh->serialNum;
    // Raising the serial number alone makes the block outdated, without any real change to the
    // meshes. The count of 4 below shows that this drawing rebuilt the block and still drew.
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    ASSERT_NE(geometry->repEntry, nullptr);
    EXPECT_EQ(QxXboxInstancedHeaderOf(geometry->repEntry)->serialNumber, serial);
    EXPECT_EQ(Draws(), 4u);
    EXPECT_TRUE(NodeAsserts().empty());
}

TEST_F(QxXbAtomicNodeTest, NothingToDrawAndNativeInstanceDrawNothingButAnswerTrue) {
    // With no vertices there is nothing to instance, so drawing succeeds without making a block.
    QpGeometry* empty = QpGeometryCreate(0, 0, qpGEOMETRYPOSITIONS);
    QpAtomic* nothing = AtomicOf(empty);
    QpGeometryDestroy(empty);  // the atomic holds it
    EXPECT_NE(QpAtomicRender(nothing), nullptr);
    EXPECT_EQ(QpAtomicGetGeometry(nothing)->repEntry, nullptr);

    // Built in plain memory for native data: made, neither lit nor drawn.
    ASSERT_TRUE(QpAtomicInstance(atomic));
    EXPECT_TRUE(geometry->flags & qpGEOMETRYNATIVE);
    ASSERT_NE(geometry->repEntry, nullptr);
    // A block inside the arena is linked into a list; the null link shows that this one isn't.
    EXPECT_EQ(geometry->repEntry->links.next, nullptr);  // outside the arena
    EXPECT_EQ(Draws(), 0u);
    EXPECT_TRUE(Log({"D3DDevice_SetTransform"}).empty());
    // The native block is drawn as it is.
    QvResEntry* block = geometry->repEntry;
    // A native block is used as it stands: the entry is the same one afterwards, and this is the
    // first draw call.
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(geometry->repEntry, block);
    EXPECT_EQ(Draws(), 1u);
}

TEST_F(QxXbAtomicNodeTest, MorphingAtomicsInterpolateTheirOwnBlock) {
    ASSERT_EQ(QpGeometryAddMorphTargets(geometry, 1), 1);
    QpGeometryLock(geometry, qpGEOMETRYLOCKALL);
    QpMorphTarget* targets = geometry->morphTarget;
    for (int v = 0; v < geometry->numVertices; ++v) {
        targets[0].verts[v] = {0, 0, 0};
        targets[1].verts[v] = {2, 4, 6};
        // Equal normals in both targets leave the positions as the only thing that changes.
        targets[1].normals[v] = targets[0].normals[v];
    }
    QpGeometryUnlock(geometry);
    struct Case {
        const char* what;
        int16_t start, end;
        float position;
        float x;
    };
    // Target 0 is all zeros and target 1 has x = 2, so x shows the weight given to target 1: 0.5
    // gives 1. Factor 0 and equal targets take the start target alone. An end target of 5 falls
    // back to the start, and a start of -1 falls back to target 0; both give 0.
    const Case cases[] = {
        {"halfway", 0, 1, 0.5f, 1.0f},
        {"factor 0", 1, 0, 0.0f, 2.0f},
        {"start = end", 1, 1, 0.5f, 2.0f},
        {"target out of range", 0, 5, 0.5f, 0.0f},
        {"negative target", -1, 1, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        atomic->interpolator = {1, c.start, c.end, 1.0f, 1.0f, c.position};
        ASSERT_NE(QpAtomicRender(atomic), nullptr) << c.what;
        ASSERT_NE(atomic->repEntry, nullptr) << c.what;
        EXPECT_EQ(geometry->repEntry, nullptr) << c.what;
        const QvV3d p = PositionInBuffer(atomic->repEntry, 5);
        EXPECT_EQ(p.x, c.x) << c.what;
        // Target 1 has z = 6 against x = 2, so z must be three times x at any factor.
        EXPECT_EQ(p.z, 3 * c.x) << c.what;
    }
    EXPECT_TRUE(NodeAsserts().empty());
}

TEST_F(QxXbAtomicNodeTest, AMorphUpdateTakesFreshMemoryWhileTheDeviceMayReadTheOld) {
    ASSERT_EQ(QpGeometryAddMorphTargets(geometry, 1), 1);
    QpGeometryLock(geometry, qpGEOMETRYLOCKALL);
    for (int v = 0; v < geometry->numVertices; ++v) {
        geometry->morphTarget[0].verts[v] = {0, 0, 0};
        geometry->morphTarget[1].verts[v] = {4, 4, 4};
        geometry->morphTarget[1].normals[v] = geometry->morphTarget[0].normals[v];
    }
    QpGeometryUnlock(geometry);
    device.SetFenceMode(platform::gfx::SoftDevice::FenceMode::kDeferred);
    atomic->interpolator = {1, 0, 1, 1.0f, 1.0f, 0.25f};
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(atomic->repEntry);
    const uint32_t drawnFrom = header->vertexBuffer->Data;
    // The drawing left its fence on the buffer, and deferred mode keeps it pending. Without that,
    // the second update could reuse the same memory and the test would prove nothing.
    ASSERT_TRUE(gfx::D3DDevice_IsFencePending(header->vertexBuffer->Lock));
    atomic->interpolator = {1, 0, 1, 1.0f, 1.0f, 0.75f};
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_NE(header->vertexBuffer->Data, drawnFrom);  // the drawn bytes are left alone
    // 0.75 of the way from 0 to 4 is 3, so the new memory holds the second interpolation. The same
    // header is used throughout, so the block itself was updated in place.
    EXPECT_EQ(PositionInBuffer(atomic->repEntry, 7).y, 3.0f);
    device.SetFenceMode(platform::gfx::SoftDevice::FenceMode::kImmediate);
}

TEST_F(QxXbAtomicNodeTest, NormalisationOnlyWhenTheFrameScales) {
    struct Case {
        const char* what;
        float scale;
        bool rotate;
        uint32_t normalise;
    };
    // Small deviations are tolerated: 1.02 passes as unscaled while 1.03 and 0.97 don't. A pure
    // rotation keeps the lengths of the axes and must not turn normalisation on.
    const Case cases[] = {
        {"identity", 1.0f, false, 0},
        {"scaled by 1.02", 1.02f, false, 0},
        {"scaled by 1.03", 1.03f, false, 1},
        {"scaled by 0.97", 0.97f, false, 1},
        {"rotated", 1.0f, true, 0},
    };
    QvFrame* frame = QpAtomicGetFrame(atomic);
    for (const Case& c : cases) {
        const QvV3d scale = {c.scale, 1, 1};
        // Replacing discards the previous case's scale and rotation, so the cases don't build on
        // each other.
        QvFrameScale(frame, &scale, qvCOMBINE_REPLACE);
        const QvV3d axis = {0, 1, 0};
        if (c.rotate) QvFrameRotate(frame, &axis, 30, qvCOMBINE_POST);
        ASSERT_NE(QpAtomicRender(atomic), nullptr) << c.what;
        EXPECT_EQ(gfx::D3DDevice_GetRenderState(142), c.normalise) << c.what;
        gfx::D3DMATRIX loaded{};
        gfx::D3DDevice_GetTransform(gfx::D3DTS_WORLD, &loaded);
        EXPECT_EQ(loaded.m[0][0], QvFrameGetLTM(frame)->right.x) << c.what;
        // The corner element must be exactly 1 for the device to treat the matrix as a plain
        // affine transform.
        EXPECT_EQ(loaded.m[3][3], 1.0f) << c.what;
    }
}

class QxXbAtomicLightingTest : public QxXbAtomicNodeTest {
protected:
    void SetUp() override {
        QxXbAtomicNodeTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
        // The cube stands where four sectors meet, lit by a light among them.
        const QvV3d centre = {32, 32, 32};
        QvFrameTranslate(QpAtomicGetFrame(atomic), &centre, qvCOMBINE_REPLACE);
        QpWorldAddAtomic(world, atomic);
        PointLight({33, 32, 32}, 4);
        // Syncing applies the moves of the cube and the light before anything is drawn, and the
        // log is cleared after it so that only the drawing is recorded.
        _qvFrameSyncDirty();
        device.log.clear();
    }
    static int32_t SectorsOf(QpAtomic* a) {
        int32_t n = 0;
        // The callback counts through the data pointer and returns the sector so that the walk
        // goes on to the next one.
        QpAtomicForAllWorldSectors(
            a, [](QpWorldSector* s, void* d) { return ++*static_cast<int32_t*>(d), s; }, &n);
        return n;
    }
};

TEST_F(QxXbAtomicLightingTest, ALightTiedToSeveralSectorsIsTakenOncePerPass) {
    // The light is reached through four sectors, so without a check for lights already taken it
    // would be set four times.
    ASSERT_EQ(SectorsOf(atomic), 4);
    PointLight({60, 60, 32}, 4);  // tied to one sector but out of the cube's reach
    _qvFrameSyncDirty();
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(Log({"D3DDevice_SetLight"}).size(), 1u);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 1);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 1u);

    // Without the light flag every hardware light goes and lighting is off.
    geometry->flags &= ~static_cast<uint32_t>(qpGEOMETRYLIT);
    // The flag is cleared directly, with no lock, so the lights enabled by the previous drawing
    // have to be removed by this one.
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 0);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 0u);
}

TEST_F(QxXbAtomicLightingTest, AWrappingPassCounterDoesNotSkipALight) {
    // A light last taken 65536 passes ago carries the value the counter
    // wraps to.
    lights[0]->lightFrame = 0;
    // One more pass takes the 16-bit counter from 0xFFFF to 0, the very value the light carries,
    // and the light would look already taken. The counter must therefore step past 0, as the last
    // check confirms.
    QVSRCGLOBAL(lightTick) = 0xFFFF;
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 1);
    EXPECT_NE(QVSRCGLOBAL(lightTick), 0);
}

TEST_F(QxXbAtomicLightingTest, NoMoreThanEightLightsAreEnabled) {
    // Nine more lights beside the cube, with the one from SetUp, make ten within reach. Eight are
    // enabled, and the excess is reported once, not once for each light left out.
    for (int i = 0; i < 9; ++i) PointLight({32, 32, 33}, 4);
    _qvFrameSyncDirty();
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 8);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(NodeAsserts(), std::vector<std::string>{"numLights <= qvXBMAXLIGHTS"});
    }
}

}  // namespace
