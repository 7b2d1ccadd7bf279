// Zone images through the scene manager's handler (validation, mesh
// binding, the zone limit, unload), and the filing of atomics into zone
// leaves, limbo and back.
#include "framework/core/scenemanager/scenemanager.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "tests/framework/core/scenemanager/scenefixture.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpmodels.h"

namespace {

using test::BspWriter;

// Builds zone images in memory with BspWriter, loads them through the scene manager and checks
// either a null result with its report text or the returned ImportBSPData, whose nodes and records
// are read directly. Filing is seen from two sides: the KdNodeLink list in an atomic's plugin data
// names its nodes, and a node's m_numObjects counts what is filed there. The fixture remembers the
// zones from LoadZone and the atomics from Sphere and frees them at teardown, so a test that drops
// a zone early goes through UnloadZone, which also takes it off that list. The mesh tests add a
// fixture that registers meshes with CResourceManager, because zone records find their atomics by
// the mesh GUID.
class SceneManagerTest : public test::SceneTest {};

TEST_F(SceneManagerTest, OtherVersionsLoadNothingAndReportTheMismatch) {
    for (uint32_t version : {4u, 6u}) {
        BspWriter w = Box(0, 0, 0, 1, 1, 1);
        w.version = version;
        reports.writes.clear();
        EXPECT_EQ(LoadZone(w), nullptr);
        EXPECT_NE(reports.Text().find("ERROR [BSP Import]: BSP version mismatch.  Expected: 5  Found: " +
                                      std::to_string(version) + "  Assets probably needs rebuilding"),
                  std::string::npos);
    }
    // A refused image leaves nothing behind in the tree, not even an empty zone.
    EXPECT_EQ(scene->GetYggdrasil()->GetNumZones(), 0u);
}

// Each breaks one rule of the image; every one is refused with a report
// naming the resource, and the zones already loaded stay.
TEST_F(SceneManagerTest, MalformedImagesAreRefusedNamingTheResource) {
    // A bystander zone: it must survive every refusal below, which is why the count in the loop
    // stays at 2 (this one and "good").
    ImportBSPData* kept = LoadZone(Box(0, 0, 0, 10, 10, 10, 7));
    ASSERT_NE(kept, nullptr);
    // A root split at x = 2 into two leaves. Node 1 carries the atomic list naming records 0 and
    // 1, node 2 carries the occluder list, so each table in the image has a user that a case can
    // damage.
    auto tree = [] {
        BspWriter w = Box(0, 0, 0, 4, 4, 4);
        w.records = {{0, 0, 0, 1, 1, 1}, {2, 2, 2, 3, 3, 3}};
        w.lists = {{0, 1}};
        w.Split(0, {0, 0, 0, 2, 4, 4}, {2, 0, 0, 4, 4, 4});
        w.nodes[1].worldAtomicList = 0;
        w.hasOccluderSet = true;
        w.guidLists = {1, 0};
        w.occluderGuids = {0, 0x55};
        w.nodes[2].occluderList = 0;
        return w;
    };
    // Loading the undamaged image first shows that a refusal further down comes from the damage of
    // that case and not from the tree itself.
    ASSERT_NE(LoadZone(tree(), "good"), nullptr);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> breakIt;
    };
    // Stores v low byte first, over bytes that already exist; the image is never grown, so at + 4
    // must not pass its end.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Byte offset of the node array in the built image. The nodes lie 52 bytes apart, so node 1
    // starts at 192 and node 2 at 244; a change in the writer's layout has to be followed here.
    const uint32_t nodes = 140;
    // The offsets are those of the tree above. For example, "child names no node" stores 145,
    // which lies inside node 0 and so is no node's start, while "cycle" gives node 1 the root and
    // node 2 as children.
    const Case cases[] = {
        {"short", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"no nodes", [](std::vector<uint8_t>& b) { b[0x58] = b[0x59] = 0; }},
        {"node array past the end", [&](std::vector<uint8_t>& b) { put32(b, 0x68, uint32_t(b.size()) - 8); }},
        {"node array misaligned", [&](std::vector<uint8_t>& b) { put32(b, 0x68, nodes + 1); }},
        {"too many world atomics", [](std::vector<uint8_t>& b) { b[0x5a] = 1; b[0x5b] = 1; }},
        {"child names no node", [&](std::vector<uint8_t>& b) { put32(b, nodes + 4, nodes + 5); }},
        {"one child", [&](std::vector<uint8_t>& b) { put32(b, nodes + 8, 0); }},
        {"cycle", [&](std::vector<uint8_t>& b) { put32(b, nodes + 52 + 4, nodes); put32(b, nodes + 52 + 8, nodes + 104); }},
        {"root with a parent", [&](std::vector<uint8_t>& b) { put32(b, nodes, nodes + 52); }},
        {"wrong parent", [&](std::vector<uint8_t>& b) { put32(b, nodes + 52, nodes + 104); }},
        {"leaf list index past the table", [&](std::vector<uint8_t>& b) { b[nodes + 52 + 0x2c] = 1; }},
        {"atomic index past the records", [&](std::vector<uint8_t>& b) {
             // Follows the image's own offsets, taking the low 16 bits of each, which is enough
             // while the image is smaller than 64 KB.
             const uint32_t table = uint32_t(b[0x70] | b[0x71] << 8);
             const uint32_t indices = uint32_t(b[table + 4] | b[table + 5] << 8);
             // The list held 0 and 1. Turning its first entry into 2 names the record just past
             // the two that exist.
             b[indices] = 2;
         }},
        {"occluder list names no GUID", [&](std::vector<uint8_t>& b) {
             // Reaches the occluder lists in two steps, from the header to the set and from the
             // set to its lists, so the case does not depend on where the writer puts them.
             const uint32_t set = uint32_t(b[0x84] | b[0x85] << 8);
             const uint32_t lists = uint32_t(b[set + 4] | b[set + 5] << 8);
             b[lists] = 2;
         }},
        {"inline occluder list names no GUID", [&](std::vector<uint8_t>& b) { put32(b, nodes + 104 + 0x30, 0x83000000u); }},
        {"occluder list offset outside", [&](std::vector<uint8_t>& b) { put32(b, nodes + 104 + 0x30, 0x7000); }},
        {"node box not finite", [&](std::vector<uint8_t>& b) { put32(b, nodes + 104 + 0x14, 0x7FC00000u); }},
        {"record box not finite", [&](std::vector<uint8_t>& b) {
             const uint32_t records = uint32_t(b[0x6c] | b[0x6d] << 8);
             // These are the bits of float infinity; the node box case above uses those of a NaN,
             // so both kinds of non-finite value are covered.
             put32(b, records + 4, 0x7F800000u);
         }},
        {"GUID array past the end", [&](std::vector<uint8_t>& b) {
             const uint32_t set = uint32_t(b[0x84] | b[0x85] << 8);
             b[set + 2] = 0xFF;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for every case, so that damage never adds up and each refusal has a single
        // cause.
        std::vector<uint8_t> bytes = tree().Build();
        c.breakIt(bytes);
        reports.writes.clear();
        // Calls LoadResource directly, since LoadZone takes a BspWriter and builds the bytes
        // itself, leaving no moment to damage them.
        EXPECT_EQ(test::LoadResource(*scene, bytes, "broken", "BSP"), nullptr);
        EXPECT_NE(reports.Text().find("BSP broken: "), std::string::npos) << reports.Text();
        EXPECT_EQ(scene->GetYggdrasil()->GetNumZones(), 2u);
    }
    // A tree as deep as a zone walk can hold loads; one level more is refused.
    auto chain = [](uint32_t levels) {
        // Starts with one level and splits levels - 1 times, going on from the leaf that Split
        // returns. Every child has its parent's box, so depth is the one thing that varies.
        BspWriter w = Box(0, 0, 0, 1, 1, 1);
        uint32_t leaf = 0;
        for (uint32_t i = 1; i < levels; ++i) leaf = w.Split(leaf, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1});
        return w;
    };
    EXPECT_NE(LoadZone(chain(ImportBSPData::MAX_DEPTH), "deep"), nullptr);
    // The report is looked up by the name "deeper", so the texts left over from the earlier loads
    // cannot satisfy the check.
    EXPECT_EQ(LoadZone(chain(ImportBSPData::MAX_DEPTH + 1), "deeper"), nullptr);
    EXPECT_NE(reports.Text().find("BSP deeper: the tree is 32 or more levels deep."), std::string::npos);
}

// Adds meshes that zone records can bind to. A bound record holds a plain pointer to an atomic of
// the mesh, so a test unloads the zone before it removes the mesh.
class ZoneMeshTest : public SceneManagerTest {
protected:
    // Takes the meshes out of the resource manager while the scene manager still exists; the base
    // TearDown destroys it.
    void TearDown() override {
        for (auto& m : meshes) Remove(m);
        meshes.clear();
        SceneManagerTest::TearDown();
    }
    // A mesh of `n` atomics registered under the GUID.
    QpClump* AddMesh(const Guid& id, int32_t n, const char* type = "TOVU_MESH") {
        // This clump is just the source for the resource bytes and is destroyed once they are
        // written. The clump returned at the end is another one, loaded from those bytes and
        // belonging to the mesh.
        QpClump* clump = models::SharedGeometryClump(n);
        bool ok = false;
        meshes.push_back(Load(models::MeshResourceBytes(clump), &ok));
        QpClumpDestroy(clump);
        EXPECT_TRUE(ok);
        // The type string is free, so a genuine mesh can be registered under a foreign type. The
        // manager gets the bare pointer; ownership stays in `meshes`.
        CResourceManager::Add("mesh", &id, type, meshes.back().get(), 0);
        return meshes.back()->GetClump();
    }
    // Removes the mesh's record; a mesh the record's handler unloaded is
    // the handler's to delete, so the test lets go of it.
    static void Remove(std::unique_ptr<TOVU::Mesh>& mesh) {
        // On null the unique_ptr keeps the mesh and deletes it when the vector entry goes.
        // Releasing in that case would leak it, and not releasing in the other would delete it
        // twice.
        if (CResourceManager::Remove(mesh.get()) != nullptr) (void)mesh.release();
    }
    // The clump hands out its newest atomic first, so each one is put at the front: atomics added
    // as 0, 1, 2 are visited as 2, 1, 0 and end up as 0, 1, 2.
    static std::vector<QpAtomic*> InAddOrder(QpClump* clump) {
        std::vector<QpAtomic*> all;
        QpClumpForAllAtomics(
            clump, [](QpAtomic* a, void* d) { static_cast<std::vector<QpAtomic*>*>(d)->insert(static_cast<std::vector<QpAtomic*>*>(d)->begin(), a); return a; },
            &all);
        return all;
    }
    // Owns what AddMesh registered. An entry must pass through Remove before it is erased, or the
    // resource manager would keep a pointer to a deleted mesh.
    std::vector<std::unique_ptr<TOVU::Mesh>> meshes;
    // Gives the scene manager the meshes' clumps, as in the game.
    MeshResourceHandler meshHandler;
};

TEST_F(ZoneMeshTest, RecordsBindTheMeshAtomicsInAddOrderAndCountsAreReported) {
    const Guid id(0x11, 0x22, 0x33, 0x44);
    struct Case {
        int32_t atomics;
        uint32_t records;
        bool mismatch;
    } cases[] = {{3, 3, false}, {2, 3, true}, {4, 3, true}};
    // A wrong count is reported but does not stop the load. With 2 atomics for 3 records the last
    // record stays null; with 4 the surplus atomic is bound to nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atomics);
        QpClump* clump = AddMesh(id, c.atomics);
        // The record boxes are left at their defaults, because binding goes by position in the
        // list and not by place in the world.
        BspWriter w = BspWriter::SingleLeaf(id, {0, 0, 0, 10, 10, 10}, std::vector<BspWriter::Box>(c.records));
        reports.writes.clear();
        ImportBSPData* zone = LoadZone(w);
        ASSERT_NE(zone, nullptr);
        const std::vector<QpAtomic*> atomics = InAddOrder(clump);
        for (uint32_t i = 0; i < c.records; ++i)
            EXPECT_EQ(zone->GetRecords()[i].atomic, i < atomics.size() ? atomics[i] : nullptr);
        // The expected amount can be a fixed 3 because every case has three records; the retrieved
        // amount is what varies.
        const std::string expected = "Num of world atomics retrieved( " + std::to_string(c.atomics) +
                                     " ) does not match expected amount( 3 ).  Resource GUID( {00000011-";
        EXPECT_EQ(reports.Text().find(expected) != std::string::npos, c.mismatch) << reports.Text();
        // Zone first, then mesh: the records point at the mesh's atomics. The mesh must go too,
        // since the next pass registers a new one under the same GUID.
        UnloadZone(zone);
        Remove(meshes.back());
        meshes.pop_back();
    }
}

TEST_F(ZoneMeshTest, AMissingOrForeignMeshLoadsTheZoneWithoutAtomics) {
    const Guid id(0x99, 0, 0, 0);
    BspWriter w = BspWriter::SingleLeaf(id, {0, 0, 0, 10, 10, 10}, {{0, 0, 0, 1, 1, 1}});
    ImportBSPData* zone = LoadZone(w);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetRecords()[0].atomic, nullptr);
    EXPECT_NE(reports.Text().find("Unable to fetch world atomics for fixup, Resource GUID( {00000099-"), std::string::npos);
    // The zone is loaded again below, because records are bound at load time and the mesh is
    // registered just after this.
    UnloadZone(zone);
    // The contents are a proper mesh with the right number of atomics, so the type name alone is
    // what keeps it from being bound.
    AddMesh(id, 1, "TEXT");
    zone = LoadZone(w);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetRecords()[0].atomic, nullptr);
    EXPECT_NE(reports.Text().find("World atomic resource type is TEXT instead of TOVU_MESH."), std::string::npos);
}

TEST_F(SceneManagerTest, TheSixtyFifthZoneIsRejectedAndTheOthersStay) {
    // Zone i covers x from 10i to 10i + 5, which leaves a gap of 5 between neighbours; the last
    // one, zone 63, covers 630 to 635.
    for (uint32_t i = 0; i < Yggdrasil::MAX_ZONES; ++i)
        ASSERT_NE(LoadZone(Box(float(i) * 10, 0, 0, float(i) * 10 + 5, 5, 5, i + 1)), nullptr);
    reports.writes.clear();
    EXPECT_EQ(LoadZone(Box(0, 0, 0, 1, 1, 1, 100)), nullptr);
    EXPECT_NE(reports.Text().find("Warning: Exceeded maximum number of zones: 64. This zone will be ignored"),
              std::string::npos);
    EXPECT_EQ(scene->GetYggdrasil()->GetNumZones(), 64u);
    // The deepest kd leaf still answers a search, and a sphere reaching it is filed.
    QpAtomic* atomic = Sphere(632, 2, 2, 1);
    EXPECT_TRUE(scene->AddAtomic(atomic, 0));
    ASSERT_EQ(NodesOf(atomic).size(), 1u);
    // LoadZone does not record a null result, so the refused zone is not in `zones` and entry 63
    // is the last accepted one.
    EXPECT_EQ(NodesOf(atomic)[0], static_cast<ImportBSPData*>(zones[63])->GetRoot());
}

// Zones at x = 2^k: every split separates only the farthest, so the kd-tree
// is as deep as 64 zones can make it.
TEST_F(SceneManagerTest, KdWalksHoldTheDeepestTreeOfSixtyFourZones) {
    for (uint32_t k = 0; k < Yggdrasil::MAX_ZONES; ++k) {
        // Worked for the zones at 1, 2, 4 and 8: the common box runs from 0.75 to 8.25 with its
        // middle at 4.5, so just the zone at 8 lies above it, and the same holds again for the
        // rest. From k = 23 on, 0.25 is lost in float rounding and the box is flat on x, which the
        // loader must accept.
        const float x = std::ldexp(1.0f, int(k));
        ASSERT_NE(LoadZone(Box(x - 0.25f, 0, 0, x + 0.25f, 1, 1, k + 1)), nullptr);
    }
    uint32_t depth = 0;
    // The near zones collect on the back side, so following m_pBack counts the splits: 63 of them
    // peel off one zone each and leave zone 0 at the bottom.
    for (WorldTreeNode* n = scene->GetYggdrasil()->GetRoot(); n->m_pBack != nullptr; n = n->m_pBack) ++depth;
    EXPECT_EQ(depth, 63u);
    // Lies within zone 0, from x = 0.9 to 1.1, so filing it has to walk down through all 63
    // levels.
    QpAtomic* atomic = Sphere(1, 0.5f, 0.5f, 0.1f);
    EXPECT_TRUE(scene->AddAtomic(atomic, 0));
    EXPECT_EQ(NodesOf(atomic), std::vector<BSPNode*>{static_cast<ImportBSPData*>(zones[0])->GetRoot()});
    const float point[3] = {1, 0.5f, 0.5f};
    const OccluderListSet* set;
    int32_t index;
    const AABox* box;
    // The camera search goes down the same tree by its own walk, so it is tried at full depth as
    // well.
    EXPECT_TRUE(scene->GetYggdrasil()->FindCameraLeaf(point, &set, &index, &box));
}

TEST_F(SceneManagerTest, AddAtomicFlagRuleAndLinksIntoEveryLeafItReaches) {
    BspWriter w = Box(0, 0, 0, 10, 10, 10);
    w.Split(0, {0, 0, 0, 5, 10, 10}, {5, 0, 0, 10, 10, 10});
    ImportBSPData* zone = LoadZone(w);
    ASSERT_NE(zone, nullptr);
    // With flag 1 the call still returns true, so success does not mean that the atomic was filed;
    // inScene and links tell that.
    QpAtomic* flagged = Sphere(5, 5, 5, 1);
    EXPECT_TRUE(scene->AddAtomic(flagged, 1));
    EXPECT_EQ(Data(flagged)->inScene, 0);
    EXPECT_EQ(Data(flagged)->links, nullptr);

    // Baselines of the two pools, taken so that the checks after RemoveAtomic show that every
    // object node and link was given back.
    const uint32_t objs = KdObjNodesInUse(), links = KdNodeLinksInUse();
    QpAtomic* both = Sphere(5, 5, 5, 1);
    EXPECT_TRUE(scene->AddAtomic(both, 0));
    // The sphere spans x 4 to 6 across the split at 5 and so is linked into both leaves. The order
    // matters in this comparison: the list reads leaf 2 first, then leaf 1.
    EXPECT_EQ(NodesOf(both), (std::vector<BSPNode*>{&zone->GetNodes()[2], &zone->GetNodes()[1]}));
    EXPECT_EQ(Data(both)->inScene, 1);
    EXPECT_EQ(KdObjNodesInUse(), objs + 2);
    scene->RemoveAtomic(both);
    EXPECT_EQ(Data(both)->inScene, 0);
    EXPECT_EQ(KdObjNodesInUse(), objs);
    EXPECT_EQ(KdNodeLinksInUse(), links);
    EXPECT_EQ(zone->GetNodes()[1].m_numObjects, 0u);

    // Far from every zone: limbo.
    QpAtomic* far = Sphere(100, 100, 100, 1);
    EXPECT_TRUE(scene->AddAtomic(far, 0));
    EXPECT_EQ(NodesOf(far), std::vector<BSPNode*>{scene->GetLimbo()});
}

TEST_F(SceneManagerTest, ASphereReachingAKdLeafButNoZoneBoxIsFiledNowhere) {
    // Two zones share one kd leaf (both centres on z, the longest axis, at or
    // below the middle); the sphere lies in the gap between them on x.
    ASSERT_NE(LoadZone(Box(0, 0, 0, 1, 1, 1, 1)), nullptr);
    // The common box is 8 long on z, from -3 to 5, with its middle at 1. The centres are 0.5 and
    // 1, both counted as low, so the tree is not split.
    ASSERT_NE(LoadZone(Box(3, 0, -3, 4, 1, 5, 2)), nullptr);
    ASSERT_EQ(scene->GetYggdrasil()->GetRoot()->m_axis, uint32_t(WorldTreeNode::NO_AXIS));
    // Spans x 1.6 to 2.4, while the boxes end at 1 and begin at 3. Limbo takes atomics that reach
    // no kd leaf; this one reaches the leaf, so it gets neither a link nor limbo.
    QpAtomic* atomic = Sphere(2, 0.5f, 0.5f, 0.4f);
    EXPECT_TRUE(scene->AddAtomic(atomic, 0));
    EXPECT_EQ(Data(atomic)->links, nullptr);
    EXPECT_EQ(scene->GetLimbo()->m_numObjects, 0u);
}

// The wide zone B puts the middle of the common box at B's own centre, so
// both centres count as low unless A lies above it.
TEST_F(SceneManagerTest, KdSplitRules) {
    struct Case {
        const char* what;
        float a0, a1, b0, b1;  // x extents; x is the longest axis
        bool split;
    } cases[] = {
        {"both low, 8.0 apart", 1, 3, -30, 50, false},
        {"both low, 8.5 apart", 0.5f, 2.5f, -30, 50, true},
        {"either side of the middle", -1, 1, 29, 31, true},
    };
    // In the first two cases the middle is (-30 + 50) / 2 = 10, which is B's centre. A's centre is
    // 2 or 1.5, so the distance is 8.0 or 8.5, and the larger one splits. In the third the centres
    // 0 and 30 lie on both sides of 15.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportBSPData* a = LoadZone(Box(c.a0, 0, 0, c.a1, 1, 1, 1));
        ImportBSPData* b = LoadZone(Box(c.b0, 0, 0, c.b1, 1, 1, 2));
        const WorldTreeNode* root = scene->GetYggdrasil()->GetRoot();
        if (c.split) {
            EXPECT_EQ(root->m_axis, 0u);
            ASSERT_NE(root->m_pBack, nullptr);
            // The zone with the lower centre goes to the back child, the other to the front.
            EXPECT_EQ(root->m_pBack->zones->zone, a);
            EXPECT_EQ(root->m_pFront->zones->zone, b);
            EXPECT_EQ(root->m_pBack->m_pBack, nullptr);
        } else {
            EXPECT_EQ(root->m_axis, uint32_t(WorldTreeNode::NO_AXIS));
            EXPECT_EQ(root->numZones, 2u);
        }
        // Both zones go, so that the next pair meets an empty tree and the root describes that
        // pair alone.
        UnloadZone(a);
        UnloadZone(b);
    }
}

TEST_F(SceneManagerTest, MovedAtomicsAreRefiledAboveTheThresholdOnly) {
    ASSERT_NE(LoadZone(Box(0, 0, 0, 10, 10, 10)), nullptr);
    QpAtomic* atomic = Sphere(5, 5, 5, 1);
    ASSERT_TRUE(scene->AddAtomic(atomic, 0));
    QpClump* clump = QpClumpCreate();
    QpClumpAddAtomic(clump, atomic);
    float last[4] = {5, 5, 5, 1};
    // Seeds the sphere that the sync compares with, so that the distance under test is exactly the
    // dx of the case.
    std::memcpy(Data(atomic)->lastWorldSphere, last, sizeof last);
    struct Case {
        float dx;
        bool refiled;
    } cases[] = {{0.001f, false}, {0.0011f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        std::memcpy(Data(atomic)->lastWorldSphere, last, sizeof last);
        Move(atomic, 5 + c.dx, 5, 5, 1);
        scene->UpdateClump(clump);
        // UpdateClump marks the atomic in both cases; whether the move is large enough is decided
        // later, in the sync, which clears the mark either way.
        EXPECT_EQ(Data(atomic)->moved, 1);
        // Re-filing replaces the links, so an unchanged first link shows that the atomic was left
        // where it was.
        const KdNodeLink* before = Data(atomic)->links;
        // Moving it out of the zone shows the re-filing.
        if (c.refiled) Move(atomic, 50 + c.dx, 5, 5, 1);
        if (c.refiled) last[0] = 50;
        SceneManager::AtomicSyncCallback(&atomic->object);
        EXPECT_EQ(Data(atomic)->moved, 0);
        if (c.refiled) {
            EXPECT_EQ(NodesOf(atomic), std::vector<BSPNode*>{scene->GetLimbo()});
            EXPECT_EQ(Data(atomic)->lastWorldSphere[0], 50 + c.dx);
        } else {
            EXPECT_EQ(Data(atomic)->links, before);
        }
    }
    // The fixture owns the atomic and destroys it at teardown, so it has to leave the clump before
    // the clump is destroyed.
    QpClumpRemoveAtomic(clump, atomic);
    QpClumpDestroy(clump);
}

TEST_F(SceneManagerTest, ZoneUnloadHandsAtomicsToLimboAndLoadTakesThemBack) {
    ImportBSPData* zone = LoadZone(Box(0, 0, 0, 10, 10, 10));
    ASSERT_NE(zone, nullptr);
    QpAtomic* a = Sphere(2, 2, 2, 1);
    QpAtomic* b = Sphere(8, 8, 8, 1);
    ASSERT_TRUE(scene->AddAtomic(a, 0));
    ASSERT_TRUE(scene->AddAtomic(b, 0));
    UnloadZone(zone);
    for (QpAtomic* atomic : {a, b}) {
        EXPECT_EQ(NodesOf(atomic), std::vector<BSPNode*>{scene->GetLimbo()});
        // The move to limbo also changes the stored flag from 0 to 1. That flag is what the next
        // sync would pass on.
        EXPECT_EQ(Data(atomic)->insertFlags, 1);
    }
    EXPECT_EQ(scene->GetLimbo()->m_numObjects, 2u);
    // Only a covers the new zone.
    ImportBSPData* again = LoadZone(Box(0, 0, 0, 5, 5, 5, 2));
    ASSERT_NE(again, nullptr);
    // a spans 1 to 3 on each axis and touches the new box of 0 to 5; b spans 7 to 9 and misses it.
    // Being taken back into a zone also resets the flag to 0.
    EXPECT_EQ(NodesOf(a), std::vector<BSPNode*>{again->GetRoot()});
    EXPECT_EQ(Data(a)->insertFlags, 0);
    EXPECT_EQ(NodesOf(b), std::vector<BSPNode*>{scene->GetLimbo()});
    EXPECT_EQ(scene->GetLimbo()->m_numObjects, 1u);
}

// The sync re-adds with the flag it was filed with; limbo's flag 1 makes
// AddAtomic link nothing, so the atomic leaves the scene.
TEST_F(SceneManagerTest, AnAtomicMovingInLimboWithFlagOneLeavesTheScene) {
    ImportBSPData* zone = LoadZone(Box(0, 0, 0, 10, 10, 10));
    QpAtomic* atomic = Sphere(2, 2, 2, 1);
    ASSERT_TRUE(scene->AddAtomic(atomic, 0));
    UnloadZone(zone);
    ASSERT_EQ(Data(atomic)->insertFlags, 1);
    Move(atomic, 3, 2, 2, 1);
    // The sync needs the moved mark to act, and the step from 2 to 3 is far above the threshold,
    // so the atomic really is taken out and added again.
    scene->MarkAtomicMoved(atomic);
    SceneManager::AtomicSyncCallback(&atomic->object);
    EXPECT_EQ(Data(atomic)->links, nullptr);
    EXPECT_EQ(Data(atomic)->inScene, 0);
    EXPECT_EQ(scene->GetLimbo()->m_numObjects, 0u);
}

TEST_F(SceneManagerTest, SetZoneActiveFindsTheZoneByItsMeshGuid) {
    ImportBSPData* a = LoadZone(Box(0, 0, 0, 1, 1, 1, 5));
    // The same box as the first zone, so the mesh GUID is all that tells the two apart.
    ImportBSPData* b = LoadZone(Box(0, 0, 0, 1, 1, 1, 6));
    scene->SetZoneActive(Guid(6, 0, 0, 0), false);
    EXPECT_EQ(a->m_active, 1u);
    EXPECT_EQ(b->m_active, 0u);
    scene->SetZoneActive(Guid(6, 0, 0, 0), true);
    // A GUID that no zone has must change nothing: b was just switched on and has to stay on.
    scene->SetZoneActive(Guid(9, 0, 0, 0), false);
    EXPECT_EQ(b->m_active, 1u);
}

}  // namespace
