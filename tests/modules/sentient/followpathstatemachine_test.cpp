// The follow-path machine: seeking in the clear, searching and following a
// route, the missing route, the first route index, the strafe rule and the
// closest point on the route.
#include "modules/sentient/followpathstatemachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "statemachine/statemachinebuilder.h"
#include "tests/modules/sentient/pathfixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::TestCharacter;

constexpr float kPi = 3.1415927f;
constexpr uint32_t kParentClass = 0x7E57F011;
constexpr const char* kParentTable = "TestPathParentST";

// How the test configures the child; the child itself once made.
std::function<void(FollowPathStateMachine*)> g_configure;
FollowPathStateMachine* g_child = nullptr;

// A parent as the NPC and scripted tables are: it accepts the no-path
// interrupt and configures its follow-path child from its hook.
class PathParent : public AnimateStateMachine {
public:
    PathParent(uint32_t tableID, const TypedPtrData* pParams) : AnimateStateMachine(tableID, pParams) {}
    static StateMachine* Create(uint32_t tableID, void* pInitData) {
        void* pMemory = Allocate(sizeof(PathParent));
        return pMemory != nullptr ? new (pMemory) PathParent(tableID, static_cast<const TypedPtrData*>(pInitData))
                                  : nullptr;
    }
    uint32_t GetClassID() const override { return kParentClass; }
    void OnChildCreated(StateMachine* pChild) override {
        if (pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
        g_child = static_cast<FollowPathStateMachine*>(pChild);
        if (g_configure) g_configure(g_child);
    }
};

class FollowPathTest : public test::PathWorldTest {
protected:
    void SetUp() override {
        PathWorldTest::SetUp();
        if (HasFatalFailure()) return;
        g_child = nullptr;
        StateMachineBuilder b(kParentTable, &smHeap);
        StateBuilder* walk = b.AddState("walk", -1);
        StateBuilder* noPath = b.AddState("noPath", -1);
        StateBuilder* ended = b.AddState("ended", -1);
        ASSERT_TRUE(walk && noPath && ended);
        walk->AddEnterMessage(SM_MSG_ADD_INTERRUPT_MASK, int32_t{FollowPathStateMachine::kInterruptNoPath});
        walk->AddChildStateMachine(FollowPathStateMachine::kTableName, false);
        walk->AddIntTransition("noPath", SM_COND_INTERRUPT_PENDING, int32_t{FollowPathStateMachine::kInterruptNoPath});
        walk->AddTransition("ended", SM_COND_NO_CHILDREN);
        ASSERT_TRUE(b.RegisterStateMachine(kParentClass, &PathParent::Create, kParentTable));
    }
    void TearDown() override {
        g_configure = nullptr;
        g_child = nullptr;
        PathWorldTest::TearDown();
    }
    // A character at `from`, facing +z, whose first tick makes the parent
    // and a child walking ("walk") to `to`.
    TestCharacter* Walker(const QvV3d& from, const QvV3d& to,
                          std::function<void(FollowPathStateMachine*)> more = nullptr) {
        TestCharacter* c = MakeCharacter(1, from);
        if (c == nullptr) return nullptr;
        c->SetAnimation("idle", false, true);  // standing, its root taken
        params = Params(c);
        RootOnFirstTick(c, kParentTable, &params);
        g_configure = [to, more](FollowPathStateMachine* m) {
            m->SetTargetPosition(to);
            m->SetMoveAnim("walk");
            if (more) more(m);
        };
        return c;
    }
    std::string ParentState(TestCharacter* c) const {
        StateMachine* root = c->GetRootStateMachine();
        return root != nullptr && root->GetStateName() != nullptr ? root->GetStateName() : "";
    }
    // The child's state, or "" once it has gone.
    std::string ChildState(TestCharacter* c) const {
        StateMachine* root = c->GetRootStateMachine();
        StateMachine* child = root != nullptr ? root->FindChildByClassID(FollowPathStateMachine::kClassID) : nullptr;
        return child != nullptr ? child->GetStateName() : "";
    }
    // The frame that makes the parent and its child, then the child's first.
    void Begin(TestCharacter* c) {
        Frame(c);
        Frame(c);
    }
    // Frames until the child has gone (at most `limit`); the frames taken.
    int WalkUntilDone(TestCharacter* c, int limit = 300) {
        for (int i = 1; i <= limit; ++i) {
            Frame(c);
            if (ChildState(c).empty()) return i;
        }
        return -1;
    }

    TypedPtrData params{};
};

TEST_F(FollowPathTest, ATargetInTheClearIsSoughtStraightAndReachedWithin0_3) {
    UseSearcher();
    TestCharacter* c = Walker({0, 0, 0}, {0, 0, 3});
    ASSERT_NE(c, nullptr);
    Begin(c);
    EXPECT_EQ(ChildState(c), "seekToTarget");
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u) << "no search";
    ASSERT_NE(g_child, nullptr);
    EXPECT_TRUE(g_child->GetFlags() & FollowPathStateMachine::FLAG_SEEKING);
    // Each frame tests the distance at its start: the machine ends in the
    // first frame that starts within 0.3, and not in the one before.
    float previous = 0.0f, last = 0.0f;
    for (int i = 0; i < 200 && !ChildState(c).empty(); ++i) {
        previous = last;
        last = c->GetDistanceToPoint({0, 0, 3});
        Frame(c);
    }
    ASSERT_TRUE(ChildState(c).empty());
    EXPECT_EQ(ParentState(c), "ended");
    EXPECT_LT(last, FollowPathStateMachine::kArrivalDistance);
    EXPECT_GE(previous, FollowPathStateMachine::kArrivalDistance);
}

// A wall between the character and its target: the route goes round it
// through three nodes, and the character arrives.
class CorridorTest : public FollowPathTest {
protected:
    void SetUp() override {
        FollowPathTest::SetUp();
        if (HasFatalFailure()) return;
        AddWall({0.8f, 0.0f, 1.8f}, {6.0f, 2.0f, 2.2f});
        ASSERT_NE(ChainGraph({{0, 0, 0.5f}, {0, 0, 4}, {4, 0, 4}}), nullptr);
    }
};

TEST_F(CorridorTest, ASearchFinishedInsideFindPathIsFollowedAtOnceToTheTarget) {
    UseSearcher(50);
    TestCharacter* c = Walker({0, 0, 0}, {4, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    EXPECT_EQ(ChildState(c), "followGraphClient") << "findPath left on its first test";
    ASSERT_NE(g_child, nullptr);
    ASSERT_NE(g_child->GetPath(), nullptr);
    EXPECT_EQ(g_child->GetPath()->GetNodeCount(), 3u);
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
    EXPECT_EQ(g_child->GetFirstRouteIndex(), 0u) << "still before node 0";
    EXPECT_GT(WalkUntilDone(c), 0);
    EXPECT_EQ(ParentState(c), "ended");
    EXPECT_LT(c->GetDistanceToPoint({4, 0, 4}), 0.6f);
    EXPECT_EQ(searcher->GetLivePathCount(), 0u) << "released with the machine";
}

TEST_F(CorridorTest, ASlicedSearchIsPolledUntilItFinishes) {
    UseSearcher(1);
    TestCharacter* c = Walker({0, 0, 0}, {4, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    EXPECT_EQ(ChildState(c), "findPath");
    ASSERT_NE(g_child, nullptr);
    EXPECT_TRUE(g_child->IsSearchPending());
    Frame(c);
    EXPECT_EQ(ChildState(c), "findPath") << "nothing spends the searches' budget";
    searcher->Update(1000);
    Frame(c);
    EXPECT_EQ(ChildState(c), "followGraphClient");
    EXPECT_FALSE(g_child->IsSearchPending());
    // Removed while following, the machine gives its path back.
    EXPECT_EQ(searcher->GetLivePathCount(), 1u);
    c->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(searcher->GetLivePathCount(), 0u);
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
}

TEST_F(CorridorTest, TheDestructorReleasesAPendingSearch) {
    UseSearcher(1);
    TestCharacter* c = Walker({0, 0, 0}, {4, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    ASSERT_EQ(searcher->GetLiveSearchCount(), 1u);
    c->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
}

TEST_F(CorridorTest, ExplicitNodesEndAtTheGoalNodeWithoutSeeking) {
    UseSearcher(50);
    NavGraph* graph = graphs->GetGraphs().empty() ? nullptr : graphs->GetGraphs()[0];
    ASSERT_NE(graph, nullptr);
    const GraphNodeHandle start(graph, graph->GetNode(0)), goal(graph, graph->GetNode(2));
    TestCharacter* c = Walker({0, 0, 0}, {9, 0, 9}, [&](FollowPathStateMachine* m) { m->SetNodes(start, goal); });
    ASSERT_NE(c, nullptr);
    Begin(c);
    EXPECT_EQ(ChildState(c), "followGraphClient");
    ASSERT_GT(WalkUntilDone(c), 0);
    EXPECT_FALSE(g_child == nullptr);
    EXPECT_EQ(ParentState(c), "ended");
    // It stopped at the goal node, far from the unreachable target.
    EXPECT_LT(c->GetDistanceToPoint({4, 0, 4}), 1.5f);
}

// The character and its target share their nearest node: the route from
// that node to itself leads round the wall to it, then straight on.
TEST_F(FollowPathTest, ARouteFromANodeToItselfIsWalkedThenTheTargetSought) {
    UseSearcher();
    AddWall({0.5f, 0.0f, -0.5f}, {1.0f, 2.0f, 0.9f});
    ASSERT_NE(ChainGraph({{0, 0, 1.5f}}), nullptr);
    TestCharacter* c = Walker({0, 0, 0}, {1.5f, 0, 1.5f});
    ASSERT_NE(c, nullptr);
    Begin(c);
    ASSERT_EQ(ChildState(c), "followGraphClient");
    ASSERT_NE(g_child->GetPath(), nullptr);
    EXPECT_EQ(g_child->GetFirstRouteIndex(), 0u) << "its two ends are one node";
    EXPECT_GT(WalkUntilDone(c), 0);
    EXPECT_EQ(ParentState(c), "ended");
    EXPECT_LT(c->GetDistanceToPoint({1.5f, 0, 1.5f}), 0.6f);
}

// A search that fails still gives the route to the node it last took: here
// the start node alone, which the character walks to before it seeks.
TEST_F(FollowPathTest, ARouteOfOneNodeEndsAtThatNode) {
    UseSearcher();
    AddWall({-3.0f, 0.0f, 2.3f}, {3.0f, 2.0f, 2.7f});
    test::GraphImageBuilder g;
    g.guid = Guid(0x6, 0, 0, 1);
    g.nodes = {{0, 0, 1.5f}, {0, 0, 4}};  // not joined
    g.RTreeOver(2);
    ASSERT_NE(test::LoadGraph(*graphs, g), nullptr);
    TestCharacter* c = Walker({0, 0, 0}, {0, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    ASSERT_EQ(ChildState(c), "followGraphClient");
    ASSERT_NE(g_child->GetPath(), nullptr);
    EXPECT_EQ(g_child->GetPath()->GetNodeCount(), 1u);
    for (int i = 0; i < 100 && ChildState(c) == "followGraphClient"; ++i) Frame(c);
    EXPECT_EQ(ChildState(c), "seekToTarget") << "the route ended at its node";
    EXPECT_LT(c->GetDistanceToPoint({0, 0, 1.5f}), 1.2f);
}

TEST_F(FollowPathTest, NoRouteRaisesTheInterruptAtTheRootAndEnds) {
    UseSearcher();
    AddWall({-3.0f, 0.0f, 1.8f}, {3.0f, 2.0f, 2.2f});
    // Nothing of the graph is near the target behind the wall.
    ASSERT_NE(ChainGraph({{0, 0, 0.5f}, {0, 0, 1.2f}}), nullptr);
    TestCharacter* c = Walker({0, 0, 0}, {0, 0, 30});
    ASSERT_NE(c, nullptr);
    Begin(c);
    EXPECT_TRUE(ChildState(c).empty());
    EXPECT_EQ(ParentState(c), "noPath");
}

// Past node 0 toward node 1, following starts at node 1 when the character
// is inside their corridor; before node 0 it starts at node 0.
TEST_F(FollowPathTest, TheFirstRouteIndexSkipsANodeAlreadyPassed) {
    UseSearcher();
    AddWall({-3.0f, 0.0f, 8.8f}, {3.0f, 2.0f, 9.2f});
    ASSERT_NE(ChainGraph({{0, 0, 1}, {0, 0, 6}, {4, 0, 12}}, 1.0f), nullptr);
    const struct {
        QvV3d from;
        uint32_t first;
    } cases[] = {
        {{0.2f, 0, 0.0f}, 0},  // before node 0
        {{0.5f, 0, 2.0f}, 1},  // past it, inside the corridor
    };
    for (const auto& k : cases) {
        TestCharacter* c = Walker(k.from, {4, 0, 12});
        ASSERT_NE(c, nullptr);
        g_child = nullptr;
        Begin(c);
        ASSERT_NE(g_child, nullptr);
        EXPECT_EQ(ChildState(c), "followGraphClient") << k.from.z;
        EXPECT_EQ(g_child->GetFirstRouteIndex(), k.first) << k.from.z;
        EXPECT_EQ(g_child->GetCurrentNodeIndex(), k.first) << k.from.z;
        Discard(c);
    }
}

TEST(CorridorRule, InsideIsBetweenTheTwoEdges) {
    const QvV3d up{0, 1, 0};
    const struct {
        QvV3d x;
        float ra, rb;
        bool inside;
    } cases[] = {
        {{0, 0, 2}, 1, 1, true},
        {{0.9f, 5, 2}, 1, 1, true},  // height does not count
        {{1.1f, 0, 2}, 1, 1, false},
        {{1.5f, 0, 3.5f}, 1, 2, true},  // the corridor widens toward B
        {{0, 0, 2}, 0, 1, false},       // a radius of 0
    };
    for (const auto& k : cases)
        EXPECT_EQ(IsInCorridor(k.x, {0, 0, 0}, k.ra, {0, 0, 4}, k.rb, up), k.inside) << k.x.x << " " << k.x.z;
}

TEST(CorridorRule, ACentreLineAlongUpIsNoCorridor) {
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(IsInCorridor({0, 1, 0}, {0, 0, 0}, 1, {0, 3, 0}, 1, {0, 1, 0}));
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

// Moving toward a destination round a target straight ahead (+z).
TEST_F(FollowPathTest, TheStrafeRuleAndItsTable) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestCharacter* target = MakeCharacter(2, {0, 0, 10});
    ASSERT_TRUE(c && target);
    const float r = std::sqrt(0.5f);
    const struct {
        QvV3d destination;
        uint32_t direction;
        float angle;
    } cases[] = {
        {{0, 0, 5}, 0, 0.0f},          {{0, 0, -5}, 1, kPi},
        {{-5, 0, 0}, 3, kPi / 2},      {{5, 0, 0}, 2, -kPi / 2},
        {{-r, 0, r}, 5, kPi / 4},      {{r, 0, r}, 4, -kPi / 4},
        {{-r, 0, -r}, 7, 3 * kPi / 4}, {{r, 0, -r}, 6, -3 * kPi / 4},
    };
    for (const auto& k : cases) {
        float angle = 99.0f;
        EXPECT_EQ(GetStrafeDirection(c, target, k.destination, &angle), k.direction) << k.destination.x;
        EXPECT_NEAR(angle, k.angle, 1e-5f) << k.destination.x;
    }
    float unchanged = 7.0f;
    EXPECT_EQ(GetStrafeDirection(c, nullptr, {5, 0, 0}, &unchanged), 0u);
    EXPECT_EQ(unchanged, 7.0f);
    EXPECT_STREQ(GetStrafeAnim(c, 0, 0), "strafe_forward_walk");
    EXPECT_STREQ(GetStrafeAnim(c, 1, 1), "pistol_s_aim_run_backward");
    EXPECT_STREQ(GetStrafeAnim(c, 2, 7), "rifle_s_aim_run_backward_right_45");
    EXPECT_EQ(GetStrafeAnim(c, 3, 0), nullptr);
    EXPECT_EQ(GetStrafeAnim(c, 0, 8), nullptr);
}

TEST_F(CorridorTest, TheClosestPointOnTheRoute) {
    UseSearcher(50);
    TestCharacter* c = Walker({0, 0, 0}, {4, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    ASSERT_NE(g_child, nullptr);
    QvV3d out{0, 0, 0};
    // Following: the segment from node 1 to node 2 is nearest to (2, 0, 5).
    ASSERT_TRUE(g_child->GetClosestPointOnRoute(out, 100.0f, {2, 0, 5}));
    EXPECT_NEAR(out.x, 2.0f, 1e-4f);
    EXPECT_NEAR(out.z, 4.0f, 1e-4f);
    // A look-ahead that ends before node 1 keeps to the first segments.
    ASSERT_TRUE(g_child->GetClosestPointOnRoute(out, 1.0f, {2, 0, 5}));
    EXPECT_NEAR(out.x, 0.0f, 1e-4f);
}

TEST_F(FollowPathTest, SeekingTheClosestPointIsOnTheStraightSegment) {
    UseSearcher();
    TestCharacter* c = Walker({0, 0, 0}, {0, 0, 4});
    ASSERT_NE(c, nullptr);
    Begin(c);
    ASSERT_NE(g_child, nullptr);
    QvV3d out{9, 9, 9};
    const QvV3d from = c->GetPosition();
    ASSERT_TRUE(g_child->GetClosestPointOnRoute(out, 0.0f, {3, 0, 2}));
    EXPECT_NEAR(out.x, from.x, 1e-3f);
    EXPECT_NEAR(out.z, 2.0f, 1e-3f);
}

}  // namespace
