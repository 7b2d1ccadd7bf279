// Shape resources, the node rule, the manager's containers and node sets,
// and the built-in shapes.
#include "pyra/shapes/shapemanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "pyra/shapes/builtinshapes.h"
#include "pyra/shapes/shapenodeset.h"
#include "tests/support/pyra/shapeblock.h"

namespace {

using test::ShapeBlockWriter;

VFXGuid Id(const std::string& name) { return VFXName::FromText(name.c_str()); }

struct Xyz {
    float x, y, z;
};

// The position is compared within 1e-5, but w must be exactly 1, so a scale applied to all four
// components fails here, as does the zeroed point that At returns on failure.
void ExpectPoint(const ShapePoint& p, Xyz want, const char* what) {
    EXPECT_NEAR(p.position[0], want.x, 1e-5f) << what;
    EXPECT_NEAR(p.position[1], want.y, 1e-5f) << what;
    EXPECT_NEAR(p.position[2], want.z, 1e-5f) << what;
    EXPECT_EQ(p.position[3], 1.0f) << what;
}

// Copies the bytes instead of casting the pointer, which keeps the read valid whatever the
// alignment or the type of the underlying storage.
uint32_t U32(const uint8_t* block, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
}

float F32(const uint8_t* block, uint32_t at) {
    float v;
    std::memcpy(&v, block + at, 4);
    return v;
}

// The shape manager published with the built-ins registered.
class BuiltinShapesTest : public ::testing::Test {
protected:
    // The manager is published first because CreateBuiltinShapes takes no argument and registers
    // into the published instance. TearDown undoes the two steps in reverse, so the release still
    // finds a manager.
    void SetUp() override {
        ShapeManager::SetInstance(&shapes);
        CreateBuiltinShapes();
    }
    void TearDown() override {
        ReleaseBuiltinShapes();
        ShapeManager::SetInstance(nullptr);
    }
    // Samples a built-in by name. ASSERT macros cannot be used in a function that returns a value,
    // so a missing shape is reported and then skipped by hand, leaving the point all zeros.
    ShapePoint At(const char* name, float t, float scale = 1.0f) {
        ShapePoint p{};
        const ShapeResource* r = shapes.FindResource(Id(name));
        EXPECT_NE(r, nullptr) << name;
        if (r != nullptr) {
            EXPECT_TRUE(r->GetPointAt(&p, t, scale)) << name;
        }
        return p;
    }
    ShapeManager shapes{25};
};

// The rows are in registration order: row i is compared with BuiltinShapeBlock(i), so reordering
// the built-ins means reordering this table and the literal block indices used further down.
TEST_F(BuiltinShapesTest, TheTenBlocksAreLaidOutByteForByte) {
    struct Case {
        const char* name;
        uint32_t type, size, chains, count;
    } cases[] = {
        {"res_square", 0, 192, 0, 5},     {"res_cross", 0, 160, 0, 4},      {"res_circle", 3, 64, 0, 0},
        {"res_wave", 1, 64, 0, 0},        {"res_skel_full", 4, 152, 5, 25}, {"res_skel_back", 4, 56, 1, 5},
        {"res_skel_larm", 4, 56, 1, 5},   {"res_skel_rarm", 4, 56, 1, 5},   {"res_skel_lleg", 4, 56, 1, 5},
        {"res_skel_rleg", 4, 56, 1, 5},
    };
    // These counts are fatal when wrong, because the loop below indexes ten blocks and
    // dereferences each lookup.
    ASSERT_EQ(NumBuiltinShapes(), 10);
    ASSERT_EQ(shapes.NumShapes(), 10);
    for (int i = 0; i < 10; ++i) {
        const Case& c = cases[i];
        const uint8_t* b = BuiltinShapeBlock(i);
        ASSERT_EQ(shapes.FindResource(Id(c.name))->Block(), b) << c.name;
        EXPECT_EQ(U32(b, 0), 0u) << c.name;  // no object over the block
        EXPECT_EQ(U32(b, 4), c.type) << c.name;
        EXPECT_EQ(std::memcmp(b + 8, Id(c.name).u.ui8, 16), 0) << c.name;
        EXPECT_EQ(U32(b, 24), c.chains) << c.name;
        EXPECT_EQ(U32(b, 28), c.count) << c.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << c.name;
    }
    // The square's first and last nodes, the cross's segment table.
    const uint8_t* square = BuiltinShapeBlock(0);
    // One 32-byte node in little-endian bytes: position (-0.5, 0, -0.5), two zero bytes, strip
    // length 5, kind 1, then the normal (0, 1, 0) and the segment entry 4. Nodes start at byte 32
    // of the block, after the header.
    const uint8_t node0[32] = {0, 0, 0, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0, 0, 5, 1,
                               0, 0, 0, 0,    0, 0, 0x80, 0x3F, 0, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(std::memcmp(square + 32, node0, 32), 0);
    EXPECT_EQ(F32(square, 32 + 4 * 32), -0.5f);
    EXPECT_EQ(square[32 + 4 * 32 + 15], 2);
    const uint8_t* cross = BuiltinShapeBlock(1);
    // Entry 0 holds the number of segments and entry n the node that ends segment n. The cross has
    // two separate strokes, so its 2 segments end at nodes 1 and 3, with no segment from node 1 to
    // node 2.
    const uint8_t table[4] = {2, 1, 3, 0};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(cross[32 + 32 * n + 28], table[n]) << n;
    EXPECT_EQ(cross[32 + 64 + 14], 2);
    EXPECT_EQ(cross[32 + 64 + 15], 1);  // the second strip starts
    // Generated figures: up vector, then their parameters.
    const uint8_t* wave = BuiltinShapeBlock(3);
    EXPECT_EQ(F32(wave, 36), 1.0f);
    EXPECT_EQ(F32(wave, 48), -2.0f);
    EXPECT_EQ(F32(wave, 56), 3.1415927f);
    EXPECT_EQ(F32(BuiltinShapeBlock(2), 52), 0.5f);
    // Chains: a count, then the bone name hashes.
    const uint8_t* full = BuiltinShapeBlock(4);
    EXPECT_EQ(U32(full, 32), 5u);
    EXPECT_EQ(U32(full, 36), CommonHash("m_jaw"));
    // A chain takes 6 words, its count and 5 hashes, so the fifth chain starts at word 24 of the
    // data and its last hash is word 29, at byte 32 + 116 = 148, the final word of the chains.
    EXPECT_EQ(U32(full, 32 + 4 * 6 * 4), 5u);
    EXPECT_EQ(U32(full, 32 + 4 * (6 * 4 + 5)), CommonHash("r_toe"));
    EXPECT_EQ(U32(BuiltinShapeBlock(6), 40), CommonHash("l_upArm"));
}

TEST_F(BuiltinShapesTest, PointsFollowTheNodeRuleAndTheFormulas) {
    // The square's 5 nodes make 4 segments, so t = 0.125 gives 0.125 * 4 = 0.5, half of the first
    // side from z = -0.5 to z = 0.5.
    ExpectPoint(At("res_square", 0.125f), {-0.5f, 0.0f, 0.0f}, "halfway along the first side");
    ExpectPoint(At("res_square", -3.0f), {-0.5f, 0.0f, -0.5f}, "below 0: the first point");
    ExpectPoint(At("res_square", 7.0f), {-0.5f, 0.0f, -0.5f}, "above 1: the last segment's end");
    ExpectPoint(At("res_square", 1.0f, 2.0f), {-1.0f, 0.0f, -1.0f}, "scale 2");
    ExpectPoint(At("res_square", 0.3f, 2.0f), {At("res_square", 0.3f).position[0] * 2, 0.0f,
                                               At("res_square", 0.3f).position[2] * 2}, "scale 2 doubles");
    ExpectPoint(At("res_cross", 0.5f), {0.0f, 0.0f, -0.5f}, "the second strip's start");
    // 0.4999 * 2 = 0.9998, still on the first segment and just short of its end at x = 0.5. The z
    // check is exact because any blend towards the second strip, which starts at z = -0.5, would
    // move it off 0.
    const ShapePoint below = At("res_cross", 0.4999f);
    EXPECT_NEAR(below.position[0], 0.5f, 1e-3f);
    EXPECT_EQ(below.position[2], 0.0f);  // never between the strips
    ExpectPoint(At("res_circle", 0.0f), {0.0f, 0.0f, 0.5f}, "circle start");
    ExpectPoint(At("res_circle", 0.25f), {0.5f, 0.0f, 0.0f}, "a quarter turn");
    ExpectPoint(At("res_wave", 0.5f), {0.0f, 0.0f, 0.0f}, "wave middle");
    EXPECT_EQ(At("res_wave", 0.5f).normal[1], 1.0f);
    ShapePoint p;
    // A skeleton block holds bone hashes instead of positions, so the resource alone has no point
    // to give.
    EXPECT_FALSE(shapes.FindResource(Id("res_skel_back"))->GetPointAt(&p, 0.5f, 1.0f));
}

TEST_F(BuiltinShapesTest, ReleasedShapesAreNoLongerFound) {
    // TearDown releases once more after this, so ReleaseBuiltinShapes has to accept being called
    // when nothing is left.
    ReleaseBuiltinShapes();
    EXPECT_EQ(shapes.NumShapes(), 0);
    EXPECT_EQ(NumBuiltinShapes(), 0);
    for (const char* name : {"res_square", "res_circle", "res_skel_full", "res_skel_rleg"})
        EXPECT_EQ(shapes.FindResource(Id(name)), nullptr) << name;
}

// The codes in use are 0, 1, 3 and 4. The loop tries the gap at 2, the first value past the end
// and the largest one; each must yield null instead of a resource of some default kind.
TEST(ShapeResourceTest, OnlyTheFourTypeCodesMakeResources) {
    for (uint32_t type : {2u, 5u, 0xFFFFFFFFu}) {
        ShapeBlockWriter w(type, "bad", 64);
        EXPECT_EQ(ShapeManager::CreateResource(w.Data()), nullptr) << type;
    }
    ShapeBlockWriter w(ShapeResource::SHAPERESOURCETYPE_SKELETON, "skel", 64);
    ShapeResource* r = ShapeManager::CreateResource(w.Data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetNodes(), nullptr);
    ShapeNode out[4];
    EXPECT_FALSE(r->Interpolate(out, 4, 1.0f));
    ShapeManager::DestroyResource(r);
}

TEST(ShapeResourceTest, GeneratedNodesKeepEightBitEntriesAndHalfCirclesSampleTheFullTurn) {
    // With 300 nodes over x = 0 to 299, node i lies at x = i. The count no longer fits in a byte,
    // so the entries wrap (299 to 43, 300 to 44, 257 to 1) while the positions must not.
    ShapeBlockWriter wave = ShapeBlockWriter::Wave("w", 0.0f, 299.0f, 0.0f, 0.0f);
    ShapeResource* r = ShapeManager::CreateResource(wave.Data());
    std::vector<ShapeNode> nodes(300);
    ASSERT_TRUE(r->Interpolate(nodes.data(), 300, 1.0f));
    EXPECT_EQ(nodes[0].segment, 299 & 0xFF);
    EXPECT_EQ(nodes[0].stripLength, 300 & 0xFF);
    EXPECT_EQ(nodes[0].kind, ShapeNode::kStripStart);
    EXPECT_EQ(nodes[257].segment, 1);
    EXPECT_EQ(nodes[299].kind, ShapeNode::kContinues);
    EXPECT_FLOAT_EQ(nodes[299].position[0], 299.0f);
    ShapeManager::DestroyResource(r);

    ShapeBlockWriter half(ShapeResource::SHAPERESOURCETYPE_CIRCLE, "half", ShapeBlock::kCircleSize);
    // Half a turn at radius 1. Interpolate spreads its nodes over that half, so node 2 of 5 is at
    // a quarter turn, x = 1. GetPointAt ignores the turns: 0.75 means 270 degrees and x = -1,
    // where 0.75 of the half turn would give about 0.71.
    half.Put(ShapeBlock::kParamsAt, 0.5f).Put(ShapeBlock::kParamsAt + 4, 1.0f);
    r = ShapeManager::CreateResource(half.Data());
    ShapeNode arc[5];
    ASSERT_TRUE(r->Interpolate(arc, 5, 1.0f));
    EXPECT_NEAR(arc[4].position[2], -1.0f, 1e-6f);  // half a turn ends opposite the start
    EXPECT_NEAR(arc[2].position[0], 1.0f, 1e-6f);
    ShapePoint p;
    ASSERT_TRUE(r->GetPointAt(&p, 0.75f, 1.0f));
    EXPECT_NEAR(p.position[0], -1.0f, 1e-6f);  // the full circle, whatever the turns
    ShapeManager::DestroyResource(r);
}

TEST(ShapeManagerTest, TheTableHoldsTwentyFiveAndRemovalKeepsTheOrder) {
    ShapeManager shapes(25);
    std::vector<ShapeBlockWriter> blocks;
    // All blocks are in the vector before any address is taken, because growing it relocates the
    // writers and the resources refer to the block data.
    for (int i = 0; i < 26; ++i) blocks.push_back(ShapeBlockWriter::Wave(("s" + std::to_string(i)).c_str(), 0, 1, 1, 1));
    std::vector<ShapeResource*> made;
    for (auto& b : blocks) made.push_back(ShapeManager::CreateResource(b.Data()));
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(shapes.AddResource(made[i]));
    EXPECT_FALSE(shapes.AddResource(made[25]));
    EXPECT_EQ(shapes.FindResource(Id("s25")), nullptr);
    shapes.RemoveResource(made[12]);
    // Removing an unknown resource must not shift or shorten the table: the count stays at 24,
    // which is the first removal alone.
    shapes.RemoveResource(made[25]);  // never registered: nothing changes
    EXPECT_EQ(shapes.NumShapes(), 24);
    EXPECT_EQ(shapes.FindResource(Id("s12")), nullptr);
    for (int i : {0, 11, 13, 24}) EXPECT_EQ(shapes.FindResource(Id("s" + std::to_string(i))), made[i]) << i;
    EXPECT_TRUE(shapes.AddResource(made[25]));
    // The table does not own its entries. The test destroys all 26 itself, whether they were
    // registered, removed or refused.
    for (ShapeResource* r : made) ShapeManager::DestroyResource(r);
}

class ShapeContainerTest : public ::testing::Test {
protected:
    ShapeContainerTest() : wave(ShapeBlockWriter::Wave("w", -2.0f, 2.0f, 3.1415927f, 0.5f)) {
        resource = ShapeManager::CreateResource(wave.Data());
    }
    // The body runs before the members are destroyed, so the block inside wave still exists while
    // its resource is being destroyed.
    ~ShapeContainerTest() override { ShapeManager::DestroyResource(resource); }
    ShapeContainer* Place(const VFXGuid& key, float x, float radius = 1.0f, float scale = 1.0f) {
        mat44flt m;
        mat44flt_Identity(&m);
        // Element 12 is the x translation, so containers can be lined up along x at known
        // distances.
        m.m[12] = x;
        return shapes.CreateContainer(resource, key, scale, &m, radius, nullptr);
    }
    ShapeManager shapes{25};
    ShapeBlockWriter wave;
    ShapeResource* resource;
};

TEST_F(ShapeContainerTest, SearchesMatchTheWholeKeyAndTheStrictDistance) {
    VFXGuid key = Id("fx"), other = key;
    key.u.ui32[3] = 7;
    other.u.ui32[3] = 8;  // same name, another sequence
    std::vector<ShapeContainer*> placed;
    for (int i = 0; i < 12; ++i) placed.push_back(Place(key, static_cast<float>(i)));
    Place(other, 0.0f);
    placed[11]->flags |= ShapeContainer::kFlag_Dead;
    EXPECT_EQ(placed[11]->inverseMatrix.m[12], -11.0f);
    // Eleven live containers share the key, yet 10 come back: a search returns at most 10. A limit
    // of 0 asks for that maximum, and 11 is cut down to it. A null position turns the distance
    // test off.
    EXPECT_EQ(shapes.FindContainers(key, 0, nullptr, 0.0f), 10);
    EXPECT_EQ(shapes.Found()[0], placed[10]);  // newest first, the dead skipped
    EXPECT_EQ(shapes.FindContainers(key, 11, nullptr, 0.0f), 10);
    EXPECT_EQ(shapes.FindContainers(key, 3, nullptr, 0.0f), 3);
    // From x = 0 with radius 2 and container radius 1: reach 3, strictly.
    const vec4flt at = {{0.0f, 0.0f, 0.0f}, 1.0f};
    EXPECT_EQ(shapes.FindContainers(key, 0, &at, 2.0f), 3);  // x = 0, 1, 2; x = 3 is not closer
    EXPECT_EQ(shapes.FindContainers(other, 0, &at, 2.0f), 1);
    shapes.Update();
    // Update drops the dead container, and the result is unchanged because the search was already
    // skipping it.
    EXPECT_EQ(shapes.FindContainers(key, 0, nullptr, 0.0f), 10);
}

TEST_F(ShapeContainerTest, NodeSetsLiveWhileAnEffectHoldsThem) {
    ShapeContainer* c = Place(Id("a"), 0.0f);
    ShapeNodeSet* lone = shapes.CreateNodeSet(c);
    // New sets go to the head of the list, so this one comes before lone. Neither holds a
    // reference yet, and a set without one is removed by the next Update; lone must therefore not
    // be read after that call.
    ShapeNodeSet* held = shapes.CreateNodeSet(c);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(shapes.NodeSets(), held);
    held->AddRef();
    EXPECT_EQ(lone->count, 0);
    EXPECT_EQ(lone->owned, 1);  // a wave has no nodes of its own
    shapes.Update();
    EXPECT_EQ(shapes.NodeSets(), held);
    EXPECT_EQ(held->next, nullptr);
    // The container dies: the set forgets it and answers no point.
    c->flags |= ShapeContainer::kFlag_Dead;
    // Update removes the container, so c is dangling from here on. The set survives through its
    // reference, and its container pointer has to be cleared for GetPointAt to fail cleanly
    // instead of following it.
    shapes.Update();
    EXPECT_EQ(shapes.Containers(), nullptr);
    EXPECT_EQ(held->container, nullptr);
    ShapePoint p;
    EXPECT_FALSE(held->GetPointAt(&p, 0.5f));
    held->Release();
    shapes.Update();
    EXPECT_EQ(shapes.NodeSets(), nullptr);
}

TEST_F(ShapeContainerTest, SampledSetsFollowTheNodeRuleAndAreScaledOnce) {
    ShapeContainer* unit = Place(Id("a"), 0.0f);
    ShapeContainer* doubled = Place(Id("b"), 0.0f, 1.0f, 2.0f);
    ShapeNodeSet* a = shapes.CreateNodeSet(unit);
    ShapeNodeSet* b = shapes.CreateNodeSet(doubled);
    ShapePoint direct;
    // The wave runs from x = -2 to 2, so t = 0.25 gives -2 + 4 * 0.25 = -1.
    ASSERT_TRUE(a->GetPointAt(&direct, 0.25f));  // no nodes: the container's formula
    EXPECT_NEAR(direct.position[0], -1.0f, 1e-6f);
    a->Interpolate(16);
    b->Interpolate(16);
    ASSERT_EQ(a->count, 16);
    ShapePoint pa, pb, rule;
    ASSERT_TRUE(a->GetPointAt(&pa, 0.3f));
    // The scale passed is 1 because the sampled nodes already carry the container's scale.
    ASSERT_TRUE(ShapeNodes_GetPointAt(a->m_pInterpolatedNodes, 16, 0.3f, 1.0f, &rule));
    ExpectPoint(pa, {rule.position[0], rule.position[1], rule.position[2]}, "the node rule on 16 nodes");
    // 15 segments: t = 0.3 is halfway along segment 5, from node 4 to node 5.
    EXPECT_NEAR(pa.position[0], -2.0f + 4.0f * 4.5f / 15.0f, 1e-5f);
    EXPECT_NE(pa.position[2], 0.0f);
    ASSERT_TRUE(b->GetPointAt(&pb, 0.3f));
    // The doubled container must give -1.6. Scaling once while sampling and again while reading
    // would give -3.2.
    EXPECT_NEAR(pb.position[0], 2.0f * pa.position[0], 1e-5f);
    EXPECT_NEAR(pb.position[2], 2.0f * pa.position[2], 1e-5f);
    // Fewer than two nodes: one node at the figure's start.
    a->Interpolate(1);
    ASSERT_EQ(a->count, 1);
    ASSERT_TRUE(a->GetPointAt(&pa, 0.7f));
    ExpectPoint(pa, {-2.0f, 0.0f, 0.0f}, "one node");
}

TEST_F(ShapeContainerTest, ASkeletonWithoutAnActorDiesAtTheNextUpdate) {
    ShapeBlockWriter skel(ShapeResource::SHAPERESOURCETYPE_SKELETON, "sk", 56);
    // A single chain of 5 bones: 32 header bytes, the chain's count and 5 hashes fill the 56
    // bytes. The hashes do not matter here.
    skel.Put(ShapeBlock::kChainsAt, 1u).Put(ShapeBlock::kCountAt, 5u).Put(ShapeBlock::kDataAt, 5u);
    ShapeResource* r = ShapeManager::CreateResource(skel.Data());
    ShapeContainer* c = shapes.CreateContainer(r, Id("s"), 1.0f, nullptr, 1.0f, nullptr);
    ASSERT_NE(c, nullptr);
    // Creation still returns a container, already marked dead. Searches skip it at once, but it
    // stays in the list, and can even be given a node set, until Update removes it.
    EXPECT_TRUE(c->flags & ShapeContainer::kFlag_Dead);
    EXPECT_EQ(shapes.FindContainers(Id("s"), 0, nullptr, 0.0f), 0);
    ShapeNodeSet* set = shapes.CreateNodeSet(c);
    set->Interpolate(8);  // a skeleton cannot be sampled
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->m_pInterpolatedNodes, nullptr);
    shapes.Update();
    EXPECT_EQ(shapes.Containers(), nullptr);
    // Destroyed only after Update has removed the container that was created from it.
    ShapeManager::DestroyResource(r);
}

}  // namespace
