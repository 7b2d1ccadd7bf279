/*
 * Builds Xbox instanced blocks from hand-made mesh headers and checks their layout, index order,
 * failure handling and release. Each test fills a MeshBlock, passes it with an owner to
 * _qxXBInstance and reads the result through QxXboxInstancedHeaderOf. Blocks made in the resource
 * arena go into the shared entry field, which TearDown frees; plain blocks are kept in a local and
 * released by hand. The last test leaves instancing aside and checks how callbacks are stored in a
 * pipeline node.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmesh.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

namespace gfx = platform::gfx;

namespace {

using Lists = std::vector<std::vector<uint16_t>>;

// A mesh-header block of the given type over index lists.
struct MeshBlock {
    std::vector<uint64_t> storage;  // 8-aligned for the mesh records
    // Points into storage, so storage must not be resized once the constructor has run.
    QpMeshHeader* header;

    // Lays out the header, then one record per list, then all indices in a single run. Each record
    // points at its own part of that run, so an empty list shares its address with the list after
    // it.
    MeshBlock(int32_t primType, const Lists& lists, uint16_t serial = 7) {
        uint64_t total = 0;
        for (const auto& list : lists) total += list.size();
        // Dividing by 8 and adding one always covers the byte count: 60 bytes give 8 words, or 64
        // bytes. The zero fill leaves unset fields at zero.
        storage.assign(_qpMeshHeaderBlockSize(lists.size(), total) / 8 + 1, 0);
        header = reinterpret_cast<QpMeshHeader*>(storage.data());
        header->numMeshes = static_cast<uint16_t>(lists.size());
        header->serialNum = serial;
        header->totalIndicesInMesh = static_cast<uint32_t>(total);
        QpMeshHeaderSetPrimType(header, primType);
        QpMesh* meshes = _qpMeshHeaderMeshes(header);
        uint16_t* indices = reinterpret_cast<uint16_t*>(meshes + lists.size());
        for (size_t m = 0; m < lists.size(); ++m) {
            meshes[m].indices = indices;
            meshes[m].numIndices = static_cast<uint32_t>(lists[m].size());
            // Made-up addresses, 0x100, 0x110 and so on, that differ per mesh so a test can tell
            // which record got which material. They must not be dereferenced.
            meshes[m].material = reinterpret_cast<QpMaterial*>(0x100 + 0x10 * m);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!lists[m].empty()) std::memcpy(indices, lists[m].data(), 2 * lists[m].size());
            indices += lists[m].size();
        }
    }
};

std::vector<uint16_t> ListOf(const QxXboxInstancedMesh& mesh) {
    return {mesh.indexBuffer, mesh.indexBuffer + mesh.numIndices};
}

// The expected block size: a fixed 52 bytes, 24 per mesh, and each list's bytes rounded up to a
// multiple of 16. Lists of 9, 0 and 4 indices give 52 + 72 + 32 + 0 + 16 = 172.
uint32_t StoredSize(const Lists& lists) {
    uint32_t size = 52 + 24 * static_cast<uint32_t>(lists.size());
    for (const auto& list : lists) size += (2 * static_cast<uint32_t>(list.size()) + 15) & ~15u;
    return size;
}

// A world sector stands in as the owner whose triangle count decides strips.
QpWorldSector Sector(uint16_t numTriangles) {
    QpWorldSector sector{};
    // The owner is passed on as an untyped pointer, so this tag is what identifies it as a sector.
    sector.type = qpWORLDSECTORTYPE;
    sector.numTriangles = numTriangles;
    return sector;
}

class QxXbInstanceTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        ASSERT_TRUE(QvResourcesSetArenaSize(1u << 16));
    }
    void TearDown() override {
        // Freed before the base class shuts the device down, because destroying the entry can also
        // release its vertex buffer.
        if (entry != nullptr) QvResourcesFreeResEntry(entry);
        test::XbStartedDeviceTest::TearDown();
    }
    QvResEntry* entry = nullptr;
};

// Triangles move as whole units: 2, 0, 6 goes ahead of 5, 3, 4 but keeps its own vertex order, so
// the winding is unchanged. The empty list still gets a record.
TEST_F(QxXbInstanceTest, ListsAreSortedWithTheirWindingAndLaidOutOn16ByteAddresses) {
    const Lists lists = {{0, 1, 2, 5, 3, 4, 2, 0, 6}, {}, {9, 8, 7, 9}};
    MeshBlock mesh(qvPRIMTYPETRILIST, lists);
    QpWorldSector sector = Sector(3);
    ASSERT_NE(_qxXBInstance(&sector, &sector, &entry, mesh.header, 10, nullptr, false), nullptr);
    ASSERT_EQ(sector.repEntry, nullptr);  // the test's own field holds it
    const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
    EXPECT_EQ(header->size, StoredSize(lists));
    EXPECT_EQ(header->serialNumber, 7);
    EXPECT_EQ(header->numMeshes, 3);
    EXPECT_EQ(header->numVertices, 10u);
    EXPECT_EQ(header->primType, static_cast<uint32_t>(gfx::D3DPT_TRIANGLELIST));
    EXPECT_EQ(header->vertexBuffer, nullptr);
    ASSERT_EQ(header->end - header->begin, 3);
    const QxXboxInstancedMesh* records = header->begin;
    EXPECT_EQ(ListOf(records[0]), (std::vector<uint16_t>{0, 1, 2, 2, 0, 6, 5, 3, 4}));
    EXPECT_EQ(ListOf(records[2]), (std::vector<uint16_t>{9, 8, 7, 9}));  // a stray index stays
    struct Expected {
        uint32_t minVert, span;
    };
    // Lowest index and span of each list: 0 to 6 spans 7, the empty list gives zero for both, and
    // 7 to 9 spans 3.
    const Expected expected[] = {{0, 7}, {0, 0}, {7, 3}};
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(records[m].minVert, expected[m].minVert) << m;
        EXPECT_EQ(records[m].numVertices, expected[m].span) << m;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(records[m].indexBuffer) % 16, 0u) << m;
        EXPECT_EQ(records[m].vertexShader, 0u);
        EXPECT_EQ(records[m].material, reinterpret_cast<QpMaterial*>(0x100 + 0x10 * m));
    }
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QxXbInstanceTest, StripsConvertOnlyWhenAListIsCheaper) {
    // Three strips, 20 indices for 5 triangles: 3 x (5 + 1) = 18 < 20.
    const Lists strips = {{0, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {3, 4, 5, 6}, {7, 7, 7, 8, 9, 10}};
    struct Case {
        uint16_t numTriangles;
        bool converted;
    };
    // With 6 triangles the estimate is 3 x (6 + 1) = 21, which is not below 20, so the strip is
    // kept.
    for (const Case c : {Case{5, true}, Case{6, false}}) {
        debug.reports.clear();
        MeshBlock mesh(qvPRIMTYPETRISTRIP, strips);
        QpWorldSector sector = Sector(c.numTriangles);
        ASSERT_NE(_qxXBInstance(&sector, &sector, &entry, mesh.header, 11, nullptr, false), nullptr);
        const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
        EXPECT_EQ(header->size, StoredSize(strips)) << "S counts the unconverted lists";
        const QxXboxInstancedMesh* records = header->begin;
        if (c.converted) {
            EXPECT_EQ(header->primType, static_cast<uint32_t>(gfx::D3DPT_TRIANGLELIST));
            // Degenerate triangles dropped, odd ones reversed.
            EXPECT_EQ(ListOf(records[0]), (std::vector<uint16_t>{0, 1, 2}));
            // The second triangle of the strip is 4, 5, 6; being odd, it is written backwards as
            // 6, 5, 4.
            EXPECT_EQ(ListOf(records[1]), (std::vector<uint16_t>{3, 4, 5, 6, 5, 4}));
            // Dropped triangles still count towards the parity. 7, 7, 7 and 7, 7, 8 are numbers 0
            // and 1, so 7, 8, 9 is even and stays, while 8, 9, 10 is odd and is reversed.
            EXPECT_EQ(ListOf(records[2]), (std::vector<uint16_t>{7, 8, 9, 10, 9, 8}));
            EXPECT_EQ(records[0].minVert, 0u);  // from the unconverted list
            EXPECT_EQ(records[0].numVertices, 3u);
            EXPECT_EQ(records[2].minVert, 7u);
            EXPECT_EQ(records[2].numVertices, 4u);
            if constexpr (test::kReportsChecks) {
                // The three converted lists hold 3 + 6 + 6 = 15 indices, 5 fewer than the 20 in
                // the strips.
                EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE,
                                       "Detected inefficient triangle strip, converted to triangle "
                                       "list. Saved 5 indices."))
                    << ::testing::PrintToString(Messages());
            }
        } else {
            EXPECT_EQ(header->primType, static_cast<uint32_t>(gfx::D3DPT_TRIANGLESTRIP));
            EXPECT_EQ(ListOf(records[2]), strips[2]) << "a kept strip is not sorted";
            EXPECT_TRUE(Messages().empty());
        }
        // Freed and cleared on each pass, so the next case starts without a block and TearDown
        // does not free this one again.
        QvResourcesFreeResEntry(entry);
        entry = nullptr;
    }
}

TEST_F(QxXbInstanceTest, AnUnknownOwnerNeverConvertsAStripWithoutWrapping) {
    // 0x55555555 triangles: 3 x (count + 1) wraps to 2 in 32 bits.
    MeshBlock mesh(qvPRIMTYPETRISTRIP, {{0, 1, 2, 3, 4}});
    // The first byte is a type that is not a sector's. A product wrapped to 2 would be below the 5
    // indices and convert the strip; the full product keeps it.
    uint8_t unknownOwner[16] = {42};
    ASSERT_NE(_qxXBInstance(nullptr, unknownOwner, &entry, mesh.header, 5, nullptr, false), nullptr);
    EXPECT_EQ(QxXboxInstancedHeaderOf(entry)->primType,
              static_cast<uint32_t>(gfx::D3DPT_TRIANGLESTRIP));
}

bool Refuse(void*, QxXboxInstancedHeader*, bool) { return false; }
// Gives the block a vertex buffer to own, and checks that a first build is not announced as a
// reinstance.
bool MakeBuffer(void*, QxXboxInstancedHeader* header, bool reinstance) {
    EXPECT_FALSE(reinstance);
    header->vertexBuffer = QvXbCreateVertexBuffer(64);
    return header->vertexBuffer != nullptr;
}

// Covers both kinds of allocation. A refusing callback must leave the number of live blocks as it
// was, and a failed allocation must clear the caller's pointer.
TEST_F(QxXbInstanceTest, RefusalsAndFailuresLeaveNoEntry) {
    MeshBlock mesh(qvPRIMTYPETRILIST, {{0, 1, 2}});
    QpWorldSector sector = Sector(1);
    for (bool plain : {false, true}) {
        const size_t live = memory.live.size();
        EXPECT_EQ(_qxXBInstance(&sector, &sector, &entry, mesh.header, 3, Refuse, plain), nullptr);
        EXPECT_EQ(entry, nullptr) << plain;
        EXPECT_EQ(memory.live.size(), live) << plain;
        // Zero makes the next allocation fail; -1 lifts the limit again for the following pass.
        memory.allowed = 0;
        // Starting from a non-null pointer shows that the failure path itself writes null.
        entry = reinterpret_cast<QvResEntry*>(&sector);  // stale
        EXPECT_EQ(_qxXBInstance(&sector, &sector, &entry, mesh.header, 3, nullptr, true), nullptr);
        EXPECT_EQ(entry, nullptr);
        memory.allowed = -1;
    }
}

TEST_F(QxXbInstanceTest, PlainBlocksAndTheirDestroyReleaseTheVertexBuffer) {
    MeshBlock mesh(qvPRIMTYPETRILIST, {{0, 1, 2}});
    QpWorldSector sector = Sector(1);
    // Kept out of the entry field because TearDown would free it as an arena entry, while a plain
    // block has no owner and no arena links.
    QvResEntry* plain = nullptr;
    ASSERT_NE(_qxXBInstance(&sector, &sector, &plain, mesh.header, 3, MakeBuffer, true), nullptr);
    EXPECT_EQ(plain->owner, nullptr);
    EXPECT_EQ(plain->ownerSlot, nullptr);
    EXPECT_EQ(plain->links.next, nullptr);
    QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(plain);
    ASSERT_NE(header->vertexBuffer, nullptr);
    // Destroying releases the vertex buffer but not the block's memory, so the header can still be
    // read until QvFree. The order matters: freeing first would lose the buffer pointer.
    plain->onDestroy(plain);
    EXPECT_EQ(header->vertexBuffer, nullptr);
    QvFree(plain);

    ASSERT_NE(_qxXBInstance(&sector, &sector, &entry, mesh.header, 3, MakeBuffer, false), nullptr);
    EXPECT_NE(QxXboxInstancedHeaderOf(entry)->vertexBuffer, nullptr);
    // TearDown frees the arena entry: a leaked buffer would show as a live block.
}

TEST_F(QxXbInstanceTest, CallBacksAreKeptInTheNodesRecord) {
    QxXboxAllInOneCallBacks record{};
    QxPipelineNode node{};
    node.privateData = &record;
    auto render = [](QxXboxInstancedHeader*, void*, uint8_t, uint32_t) {};
    auto light = [](void*) {};
    auto reinstance = [](void*, QxXboxInstancedHeader*) { return true; };
    _qxXboxAllInOneSetInstanceCallBack(&node, Refuse);
    _qxXboxAllInOneSetReinstanceCallBack(&node, reinstance);
    QxXboxAllInOneSetLightingCallBack(&node, light);
    QxXboxAllInOneSetRenderCallBack(&node, render);
    EXPECT_EQ(_qxXboxAllInOneGetInstanceCallBack(&node), &Refuse);
    EXPECT_EQ(_qxXboxAllInOneGetReinstanceCallBack(&node), +reinstance);
    EXPECT_EQ(QxXboxAllInOneGetLightingCallBack(&node), +light);
    EXPECT_EQ(QxXboxAllInOneGetRenderCallBack(&node), +render);
    // Without private data there is nowhere to store a callback: the setter drops it and the
    // getter returns null, with one assert from each.
    QxPipelineNode bare{};
    QxXboxAllInOneSetRenderCallBack(&bare, render);
    EXPECT_EQ(QxXboxAllInOneGetRenderCallBack(&bare), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts().size(), 2u);
    }
}

}  // namespace
