// Disturbances: sharing one event, reference counts, the pool of ten, and
// the search pattern around the nearest graph node.
#include "modules/npc/disturbance.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/rand.h"
#include "graph/graphmanager.h"
#include "modules/npc/npc.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/recording.h"

namespace {

class BareNPC : public NPC {
public:
    explicit BareNPC(const AttributePacket* pPacket) : NPC(pPacket) {}
};

class DisturbanceTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("BareNPC", CreateFromPacket<BareNPC>, sizeof(BareNPC));
        manager = std::make_unique<DisturbanceManager>();
    }
    void TearDown() override {
        manager.reset();
        graphs.reset();
        test::SentientTest::TearDown();
    }
    DisturbanceManager& M() { return *manager; }
    // An NPC placed at `pos` (and so with its proxy), facing +z.
    BareNPC* MakeNPC(uint32_t n, const QvV3d& pos) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("BareNPC").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        return Find<BareNPC>(Guid(0xE, 0, 0, n));
    }

    std::unique_ptr<DisturbanceManager> manager;
    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
};

TEST_F(DisturbanceTest, OneEventIsSharedAndLivesWhileReferenced) {
    const QvV3d at{1.0f, 0.0f, 2.0f};
    Disturbance* a = M().AddDisturbance(10, at, 3.5f);
    ASSERT_NE(a, nullptr);
    M().AddRef(a);
    Disturbance* b = M().AddDisturbance(10, at, 3.5f);
    EXPECT_EQ(b, a);
    M().AddRef(b);
    EXPECT_EQ(a->GetRefCount(), 2u);
    // Another frame, kind or place is another event.
    EXPECT_NE(M().AddDisturbance(10, at, 3.5333f), a);
    EXPECT_NE(M().AddDisturbance(3, at, 3.5f), a);
    EXPECT_NE(M().AddDisturbance(10, {1.0f, 0.0f, 2.001f}, 3.5f), a);
    EXPECT_EQ(M().GetCount(), 4u);
    M().Release(a);
    EXPECT_EQ(M().FindDisturbance(a), a);
    M().Release(a);
    EXPECT_EQ(M().FindDisturbance(a), nullptr);
    EXPECT_EQ(M().GetCount(), 3u);
}

TEST_F(DisturbanceTest, KindsAlarmAndTurn) {
    struct Case { uint32_t kind; bool alarming; bool turn; };
    const Case cases[] = {{2, false, true}, {3, false, true}, {9, true, false}, {10, true, true}, {11, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        const Disturbance d(c.kind, {0, 0, 0}, 0.0f);
        EXPECT_EQ(d.IsAlarmingKind(), c.alarming) << c.kind;
        EXPECT_EQ(d.IsTurnTowardsKind(), c.turn) << c.kind;
    }
}

TEST_F(DisturbanceTest, AnEleventhIsRefusedWithTheReportAndUnlistedRecordsAreLeftAlone) {
    std::vector<Disturbance*> held;
    for (uint32_t i = 0; i < DisturbanceManager::kPoolSize; ++i) {
        held.push_back(M().AddDisturbance(3, {0, 0, 0}, static_cast<float>(i)));
        ASSERT_NE(held.back(), nullptr);
    }
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(M().AddDisturbance(3, {0, 0, 0}, 99.0f), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "ERROR: out of memory in Pool::Allocate\n");
    }
    EXPECT_EQ(M().GetCount(), 10u);

    Disturbance stranger(3, {0, 0, 0}, 0.0f);
    M().AddRef(&stranger);
    M().Release(&stranger);
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].message, "FindDisturbance(pDisturbance)");
    }
    EXPECT_EQ(stranger.GetRefCount(), 0u);
    EXPECT_EQ(M().GetCount(), 10u);

    // Freeing one gives its record back for the next event.
    M().Release(held[4]);
    EXPECT_NE(M().AddDisturbance(3, {0, 0, 0}, 99.0f), nullptr);
    EXPECT_EQ(asserts.reports.size(), test::Reported(3));
    // The manager frees the rest whatever their counts.
}

// A 3 x 3 grid: node 4 at (1, 0, 1) has four ways out. The NPC faces +z,
// so the way to (1, 0, 0) is the one behind it.
TEST_F(DisturbanceTest, SearchesTakeEachWayOnceAndNeverTheOneBehind) {
    graphs = std::make_unique<GraphManager>(&graphHeap, 100);
    test::GraphImageBuilder grid = test::GridGraph(Guid(0x6, 0, 0, 1), 3, 3);
    grid.RTreeOver(2);
    ASSERT_NE(test::LoadGraph(*graphs, grid), nullptr);
    BareNPC* npc = MakeNPC(1, {1.0f, 0.0f, 0.6f});
    ASSERT_NE(npc, nullptr);
    ASSERT_TRUE(npc->HasCharacterProxy());
    const QvV3d facing = npc->GetAt();
    ASSERT_FLOAT_EQ(facing.z, 1.0f);
    Disturbance* d = M().AddDisturbance(10, {1.0f, 0.0f, 1.0f}, 1.0f);
    ASSERT_NE(d, nullptr);
    ConsoleSRand(1);
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        GraphNodeHandle out;
        ASSERT_TRUE(d->GetNextSearchNode(out, npc).IsValid());
        QvV3d p;
        ASSERT_TRUE(out.GetPosition(&p));
        EXPECT_FALSE(p.x == 1.0f && p.z == 0.0f) << "went back the way the NPC faces away from";
        seen.insert(std::to_string(p.x) + "," + std::to_string(p.z));
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(d->GetSearchedConnections(), 0xFu);
    // All chosen: the fourth answers the connection of its random start.
    GraphNodeHandle fourth;
    EXPECT_TRUE(d->GetNextSearchNode(fourth, npc).IsValid());
    // The nearest node is kept: a second NPC continues the same pattern.
    QvV3d nearest;
    ASSERT_TRUE(d->GetNearestNode(nullptr).GetPosition(&nearest));
    EXPECT_FLOAT_EQ(nearest.x, 1.0f);
    EXPECT_FLOAT_EQ(nearest.z, 1.0f);
}

TEST_F(DisturbanceTest, WithoutAGraphTheSearchIsEmpty) {
    auto* npc = MakeAs<BareNPC>("BareNPC", 1);
    ASSERT_NE(npc, nullptr);
    Disturbance* d = M().AddDisturbance(3, {50.0f, 0.0f, 50.0f}, 1.0f);
    ASSERT_NE(d, nullptr);
    GraphNodeHandle out;
    EXPECT_FALSE(d->GetNextSearchNode(out, npc).IsValid());
    EXPECT_FALSE(d->GetNearestNode(npc).IsValid());
    // A level with graphs but none of them searchable: still empty.
    graphs = std::make_unique<GraphManager>(&graphHeap, 100);
    EXPECT_FALSE(d->GetNextSearchNode(out, npc).IsValid());
}

}  // namespace
