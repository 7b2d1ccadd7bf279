// The targeting manager over real entities and a live physics world: the
// node pool and registration, candidate tests, scores, the sort, selection
// with the next-target walk, maintaining and losing a target, line of sight
// and its traces, and the viewer.
#include "modules/targeting/targetingmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/npcmaths.h"
#include "modules/player/player.h"
#include "modules/player/playerdebug.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using Mode = TargetingModeParameters;
using test::Point;

constexpr float kPi = 3.14159265f;

// An entity that says it is a player, with the index the camera code reads.
class PlayerDouble : public Entity, public BasePlayer {
public:
    explicit PlayerDouble(const AttributePacket* pPacket) : Entity(pPacket) {}
    // BasePlayer is a second base class, so its part of the object lies at another address than
    // the Entity part. The cast makes that adjustment before the pointer is stored as void*. All
    // other ids are left to Entity.
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == BasePlayer::s_classId) {
            *ppInterface = static_cast<BasePlayer*>(this);
            return true;
        }
        return Entity::QueryInterface(classId, ppInterface);
    }
    // Selects camera 1, the one the viewer test compares with.
    uint32_t GetControllerPort() override { return 1; }
    Entity* GetEntity() override { return this; }
};

// A mode that lets almost anything through: a negative range means no limit, both angles are pi,
// the lose time is 0 and no comparison is set. Tests tighten one field at a time from here.
Mode WideMode(uint32_t flags = Mode::TARGETING_NO_LINE_OF_SIGHT) {
    return {0, -1.0f, kPi, kPi, 0, Mode::SCORE_DISTANCE, flags, nullptr};
}

// Holds one manager, one user at the origin and one TargetingState that persists between calls to
// Update, as it would between frames. Tests place entities with Target and obstacles with Ball,
// move g_gameTime by hand and read the outcome from state.
class TargetingTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("PlayerDouble", CreateFromPacket<PlayerDouble>, sizeof(PlayerDouble));
        // A start other than 0 keeps a real sighting apart from the 0 that m_lastSeenTime holds
        // while there is no target.
        g_gameTime.gameMs = 1000;
        // Six target types, so 0 to 5 are valid. The first test shows that these sizes give 125
        // usable records.
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
        // Far above the ids handed out from next, which start at 1, so the user and the targets
        // don't collide.
        user = Make(1000);
        ASSERT_NE(user, nullptr);
        // The state points at the fixture's mode, so a change to mode takes effect at the next
        // Update without setting the pointer again.
        state.m_modeParameters = &mode;
        state.m_pUser = user;
    }
    void TearDown() override {
        SetSystemFlag(0, 0);
        ClearDebugDraw();
        // The bodies leave the world before the base fixture takes it down. A test that removes a
        // ball itself must also take it out of bodies, or it would be removed twice.
        for (PhysicsKit::RigidBody* body : bodies) world->RemoveEntity(body);
        targeting.reset();
        test::EntityPhysicsTest::TearDown();
    }
    // An entity at the point, registered under type 0 unless told otherwise.
    Entity* Target(const QvV3d& at, TargetingInfo::FilterFn filter = nullptr, int32_t type = 0) {
        Entity* e = Make(next++);
        e->SetPosition(at);
        // A negative type makes the entity without registering it, and the filter is then ignored.
        if (type >= 0) {
            // The record is a local that ends with this block, which works because the manager
            // keeps its own copy.
            TargetingInfo info(e);
            info.pfnFilter = filter;
            EXPECT_TRUE(targeting->AddTarget(info, static_cast<uint32_t>(type)));
        }
        return e;
    }
    // A fixed ball of the world layer, bound to the entity when one is given.
    void Ball(const QvV3d& at, Entity* owner = nullptr) {
        // With a radius of 0.5, a ball at z = 3 blocks a ray along z from 2.5 to 3.5.
        PhysicsKit::RigidBody* body = test::AddSphere(*world, Point(at.x, at.y, at.z), 0.5f,
                                                      CollisionFilter::MakeFilterInfo(1, 0, 0),
                                                      PhysicsKit::MOTION_FIXED);
        // The binding lets a ray hit be recognised as the target's own body instead of an
        // obstacle.
        if (owner != nullptr) PhysicsProperty::SetEntityPtr(*body, owner);
        bodies.push_back(body);
    }
    uint32_t Candidate(Entity* e, bool* passes) {
        // Builds a bare record from the entity, so no filter takes part. The flags start at 0, so
        // what returns was set by this one call.
        TargetingInfo info(e);
        uint32_t flags = 0;
        *passes = targeting->IsCandidate(state, info, &flags);
        return flags;
    }
    void Update(uint32_t requests = 0) {
        // Requests are overwritten at every call, so a plain Update() also clears a next-target
        // request left from the one before.
        state.m_requests = requests;
        targeting->UpdateTargeting(state);
    }

    std::unique_ptr<TargetingManager> targeting;
    Entity* user = nullptr;
    Mode mode = WideMode();
    TargetingState state;
    std::vector<PhysicsKit::RigidBody*> bodies;
    uint32_t next = 1;
};

TEST_F(TargetingTest, ThePoolHolds125RecordsAndRegistrationKeepsCopiesDuplicatesAndFirstMatchRemoval) {
    EXPECT_EQ(targeting->GetFreeNodeCount(), 125u);
    Entity* a = Make(next++);
    {
        TargetingInfo temporary(a);
        ASSERT_TRUE(targeting->AddTarget(temporary, 0));
        // The same entity under the same type is accepted twice and takes two records.
        ASSERT_TRUE(targeting->AddTarget(temporary, 0));
    }
    Update();
    ASSERT_TRUE(state.HasTarget());
    EXPECT_EQ(state.GetTarget(), a);
    EXPECT_EQ(targeting->GetCulledTargets().size(), 2u);  // a duplicate is a candidate twice

    // Removing the held record empties the state's record; the duplicate stays.
    EXPECT_TRUE(targeting->RemoveTarget(a, 0));
    // The state keeps the entity and the record separately. Removing the record clears only the
    // latter, so HasTarget is false while GetTarget still gives the entity.
    EXPECT_FALSE(state.HasTarget());
    EXPECT_EQ(state.GetTarget(), a);
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    // Removal looks only in the list of the type it is given, and the duplicate is under type 0.
    EXPECT_FALSE(targeting->RemoveTarget(a, 1));
    EXPECT_TRUE(targeting->RemoveTarget(a, 0));
    EXPECT_FALSE(targeting->RemoveTarget(a, 0));
    EXPECT_EQ(targeting->GetTargetCount(), 0u);

    // Full: the 126th record is refused and reported; the others stay.
    for (uint32_t i = 0; i < 125; ++i) ASSERT_TRUE(targeting->AddTarget(TargetingInfo(a), i % 6));
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(targeting->AddTarget(TargetingInfo(a), 0));
    EXPECT_EQ(targeting->GetTargetCount(), 125u);
    // The expected number goes through test::Reported because not all builds report checks; the
    // message itself is examined only in those that do.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("out of memory in Pool::Allocate"), std::string::npos);
    }
    EXPECT_TRUE(targeting->RemoveTarget(a, 5));
    // The record freed from type 5 can be used again under type 3, so capacity belongs to the pool
    // and not to a type.
    EXPECT_TRUE(targeting->AddTarget(TargetingInfo(a), 3));
}

TEST_F(TargetingTest, ATypeOutOfRangeOrAMissingModeIsRefusedAndChangesNothing) {
    Entity* a = Target({0, 0, 5});
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(targeting->AddTarget(TargetingInfo(a), 6));
    EXPECT_FALSE(targeting->RemoveTarget(a, 6));
    Mode bad = WideMode();
    bad.targetType = 6;
    state.m_modeParameters = &bad;
    Update();
    EXPECT_FALSE(state.HasTarget());
    state.m_modeParameters = nullptr;
    Update();
    targeting->PrepareTargeting(user, state);
    // One report for each refused call: the add, the removal, the update with type 6, the update
    // without a mode and the preparation without a mode.
    EXPECT_EQ(asserts.reports.size(), test::Reported(5));
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    EXPECT_EQ(state.m_resultFlags, 0u);
}

// The viewer at the origin looking along +z, up +y.
TEST_F(TargetingTest, CandidateTestsRangeAnglesSidesAndFilter) {
    // The last field is the expected culled flags, where 1 marks a target behind the viewer.
    struct Case {
        const char* what;
        QvV3d at;
        float range, scale, maxH, maxV;
        uint32_t flags;
        bool passes;
        uint32_t culled;
    };
    const float deg = kPi / 180.0f;
    // A negative scale leaves the range alone. Otherwise they multiply: 5 x 2 = 10 admits a target
    // at 9, and 5 x 0 admits nothing at 0.5. With both the front and behind flags the angle is
    // taken from the nearer direction: (1, 0, -5) is about 11 degrees off straight back, within
    // the 20 allowed.
    const Case cases[] = {
        {"in range", {0, 0, 5}, 5.0f, -1.0f, kPi, kPi, 0, true, 0},
        {"out of range", {0, 0, 5.01f}, 5.0f, -1.0f, kPi, kPi, 0, false, 0},
        {"range scaled", {0, 0, 9}, 5.0f, 2.0f, kPi, kPi, 0, true, 0},
        {"range scaled by 0", {0, 0, 0.5f}, 5.0f, 0.0f, kPi, kPi, 0, false, 0},
        {"no range limit", {0, 0, 1e4f}, -1.0f, 0.5f, kPi, kPi, 0, true, 0},
        {"30 degrees right, 40 allowed", {5 * std::tan(30 * deg), 0, 5}, -1, -1, 40 * deg, kPi, 0, true, 0},
        {"30 degrees right, 20 allowed", {5 * std::tan(30 * deg), 0, 5}, -1, -1, 20 * deg, kPi, 0, false, 0},
        {"behind, front mode", {0, 0, -5}, -1, -1, 90 * deg, kPi, Mode::TARGETING_FRONT, false, 1},
        {"behind, behind mode", {0, 0, -5}, -1, -1, 10 * deg, kPi, Mode::TARGETING_BEHIND, true, 1},
        {"behind, vertical measured forward", {0, 0, -5}, -1, -1, 10 * deg, 170 * deg, Mode::TARGETING_BEHIND,
         false, 1},
        {"front, behind mode", {0, 0, 5}, -1, -1, 10 * deg, kPi, Mode::TARGETING_BEHIND, false, 0},
        {"behind, both", {1, 0, -5}, -1, -1, 20 * deg, kPi, Mode::TARGETING_FRONT | Mode::TARGETING_BEHIND, true, 1},
        {"front, both", {1, 0, 5}, -1, -1, 20 * deg, kPi, Mode::TARGETING_FRONT | Mode::TARGETING_BEHIND, true, 0},
        {"straight above is 90 across", {0, 5, 0}, -1, -1, 89 * deg, kPi, 0, false, 0},
        {"straight above, 90 allowed", {0, 5, 0}, -1, -1, 90.5f * deg, kPi, 0, true, 0},
        {"40 degrees up, 45 allowed", {0, 5 * std::tan(40 * deg), 5}, -1, -1, kPi, 45 * deg, 0, true, 0},
        {"40 degrees up, 30 allowed", {0, 5 * std::tan(40 * deg), 5}, -1, -1, kPi, 30 * deg, 0, false, 0},
    };
    for (const Case& c : cases) {
        mode = {0, c.range, c.maxH, c.maxV, 0, Mode::SCORE_ANGLE, c.flags, nullptr};
        state.m_rangeScale = c.scale;
        // Type -1 keeps the targets of earlier cases out of the manager's lists; IsCandidate is
        // asked about this one directly.
        Entity* e = Target(c.at, nullptr, -1);
        bool passes = false;
        const uint32_t flags = Candidate(e, &passes);
        EXPECT_EQ(passes, c.passes) << c.what;
        // The flags are compared only for a candidate that passes, since a rejected one isn't used
        // any further.
        if (c.passes) {
            EXPECT_EQ(flags, c.culled) << c.what;
        }
    }

    // The user is never a candidate; a filter rejects or asks for no ray.
    bool passes = true;
    Candidate(user, &passes);
    EXPECT_FALSE(passes);
    mode = WideMode();
    state.m_rangeScale = -1.0f;
    // Static, because a lambda that captures anything can't be converted to a plain function
    // pointer, and this one has to record what it was given.
    static Entity* s_seenUser;
    static const Mode* s_seenMode;
    const TargetingInfo::FilterFn skip = [](Entity*, Entity* u, const Mode* m, bool* skipRay) {
        s_seenUser = u;
        s_seenMode = m;
        *skipRay = true;
        return true;
    };
    EXPECT_EQ(Candidate(Target({0, 0, 5}, skip, -1), &passes) & 2u, 0u);  // no filter in a bare record
    TargetingInfo filtered(Target({0, 0, 5}, nullptr, -1));
    // Set on the record by hand, because the record decides whether a filter runs, not the entity.
    filtered.pfnFilter = skip;
    uint32_t flags = 0;
    EXPECT_TRUE(targeting->IsCandidate(state, filtered, &flags));
    EXPECT_EQ(flags, uint32_t{CulledTarget::CULLED_SKIP_LINE_OF_SIGHT});
    EXPECT_EQ(s_seenUser, user);
    EXPECT_EQ(s_seenMode, &mode);
    // Rejection wins: asking to skip the ray doesn't save a record whose filter returns false.
    filtered.pfnFilter = [](Entity*, Entity*, const Mode*, bool* skipRay) {
        *skipRay = true;
        return false;
    };
    flags = 0;
    EXPECT_FALSE(targeting->IsCandidate(state, filtered, &flags));
}

// The angle score is 0 straight ahead, 1 to the side and 2 behind, as 1 minus the cosine gives.
// The distance score adds the distance, its horizontal part and twice the height: (3, 0, 4) gives
// 5 + 5 + 0 = 10, and (0, 3, 4) gives 5 + 4 + 6 = 15. An unknown score type gives 0.
TEST_F(TargetingTest, ScoresByAngleOrDistanceWithHeightCountingDouble) {
    struct Case {
        uint32_t scoreType;
        QvV3d at;
        float score;
    };
    const Case cases[] = {
        {Mode::SCORE_ANGLE, {0, 0, 5}, 0.0f},
        {Mode::SCORE_ANGLE, {5, 0, 0}, 1.0f},
        {Mode::SCORE_ANGLE, {0, 0, -5}, 2.0f},
        {Mode::SCORE_DISTANCE, {3, 0, 4}, 10.0f},
        {Mode::SCORE_DISTANCE, {0, 3, 4}, 5.0f + 4.0f + 6.0f},
        {7, {3, 0, 4}, 0.0f},
    };
    for (const Case& c : cases) {
        mode.scoreType = c.scoreType;
        TargetingInfo info(Target(c.at, nullptr, -1));
        EXPECT_NEAR(targeting->ScoreTarget(state, info), c.score, 1e-5f) << c.scoreType;
    }
}

// The default comparison puts a nearer target behind and a farther one in
// front each before the other; the sort stays in the list and keeps every
// entry, and a mode's own comparison replaces it.
TEST_F(TargetingTest, TheSortKeepsEveryEntryWhateverTheComparisonAnswers) {
    std::vector<Entity*> made;
    // The remainders by 7 and 11 first repeat together after 77 steps, so the 40 positions are all
    // different. They lie on both sides of the viewer, which brings the contradictory comparisons
    // into play.
    for (int32_t i = 0; i < 40; ++i) made.push_back(Target({float(i % 7) - 3.0f, 0, float((i * 13) % 11) - 5.0f}));
    Update();
    // A reference to the manager's own list, so the checks after later updates see the newly
    // sorted entries.
    const std::vector<CulledTarget>& culled = targeting->GetCulledTargets();
    ASSERT_EQ(culled.size(), 40u);
    std::vector<Entity*> seen;
    for (const CulledTarget& c : culled) seen.push_back(c.pInfo->pTarget.Get());
    // Counting each entity catches both ways a sort can go wrong under a bad comparison: an entry
    // lost and an entry doubled.
    for (Entity* e : made) EXPECT_EQ(std::count(seen.begin(), seen.end(), e), 1);
    // Within each side, a lower score comes first.
    for (size_t i = 1; i < culled.size(); ++i)
        if ((culled[i].flags & 1) == (culled[i - 1].flags & 1)) {
            EXPECT_LE(culled[i - 1].score, culled[i].score);
        }

    // Always true, never true, and farthest first.
    const CompareCulledTargetsFn compares[] = {
        [](const CulledTarget&, const CulledTarget&) { return true; },
        [](const CulledTarget&, const CulledTarget&) { return false; },
        [](const CulledTarget& a, const CulledTarget& b) { return a.score > b.score; },
    };
    for (CompareCulledTargetsFn compare : compares) {
        mode.pfnCompare = compare;
        // Without this the update would hold on to the former target. Cleared, it selects anew,
        // and the final check can expect the first entry of the new order.
        state.m_target = nullptr;
        Update();
        EXPECT_EQ(culled.size(), 40u);
    }
    // The list still holds the result of the last comparison, farthest first, so that one has to
    // stay at the end of the array.
    for (size_t i = 1; i < culled.size(); ++i) EXPECT_GE(culled[i - 1].score, culled[i].score);
    EXPECT_EQ(state.GetTarget(), culled[0].pInfo->pTarget.Get());
}

TEST_F(TargetingTest, TheNextTargetWalkWrapsAndStopsBeforeTheCurrentTarget) {
    Entity* near = Target({0, 0, 2});
    Entity* middle = Target({0, 0, 4});
    Entity* far = Target({0, 0, 6});
    Update();
    EXPECT_EQ(state.GetTarget(), near);
    // Seen but not changed: taking a first target when there was none before doesn't count as a
    // change.
    EXPECT_EQ(state.m_resultFlags, uint32_t{TargetingState::TARGET_SEEN});
    g_gameTime.gameMs = 1010;
    Update(TargetingState::REQUEST_NEXT_TARGET);
    EXPECT_EQ(state.GetTarget(), middle);
    EXPECT_EQ(state.m_resultFlags, uint32_t{TargetingState::TARGET_CHANGED | TargetingState::TARGET_SEEN});
    Update(TargetingState::REQUEST_NEXT_TARGET);
    EXPECT_EQ(state.GetTarget(), far);
    Update(TargetingState::REQUEST_NEXT_TARGET);
    EXPECT_EQ(state.GetTarget(), near);  // wrapped
    // Nearest comes first, so index 2 is the record of far. It is kept in order to put far back by
    // hand as the held target further down.
    TargetingInfo* farInfo = targeting->GetCulledTargets()[2].pInfo;
    ASSERT_EQ(farInfo->pTarget.Get(), far);

    // Only the current target visible: it stays, unconfirmed.
    mode.flags = 0;
    // Clearing the flags switches the line-of-sight test on. The ball covers z from 2.5 to 3.5 and
    // hides the targets at 4 and 6, but not the one at 2.
    Ball({0, 0, 3});
    g_gameTime.gameMs = 1020;
    Update(TargetingState::REQUEST_NEXT_TARGET);
    EXPECT_EQ(state.GetTarget(), near);
    // The walk stops before it reaches the current target, so that one isn't tested and its last
    // sighting stays at 1010 although the clock says 1020.
    EXPECT_EQ(state.m_lastSeenTime, 1010u);
    EXPECT_EQ(state.m_resultFlags, 0u);

    // The current target out of the culled list: a walk from the start
    // without wrapping; with nothing visible the target stays.
    mode.range = 3.5f;
    state.m_target = far;
    state.m_targetInfo = farInfo;
    Update(TargetingState::REQUEST_NEXT_TARGET);
    EXPECT_EQ(state.GetTarget(), near);
    // Now near and middle are both in range, and the new ball at z = 1 hides the two of them.
    mode.range = 5.0f;
    state.m_target = far;
    state.m_targetInfo = farInfo;
    Ball({0, 0, 1});
    Update(TargetingState::REQUEST_NEXT_TARGET);
    // A request for the next target doesn't give up the present one when the walk finds nothing,
    // even if the present one is no longer a candidate.
    EXPECT_EQ(state.GetTarget(), far);
    EXPECT_EQ(targeting->GetCulledTargets().size(), 2u);
    (void)middle;
}

TEST_F(TargetingTest, AHeldTargetIsConfirmedOrLostAfterTheLoseTimeUnsigned) {
    mode.flags = 0;
    mode.loseTargetTime = 100;
    Entity* a = Target({0, 0, 5});
    Update();
    ASSERT_EQ(state.GetTarget(), a);
    g_gameTime.gameMs = 1050;
    Update();
    EXPECT_EQ(state.m_lastSeenTime, 1050u);
    EXPECT_EQ(state.m_resultFlags, uint32_t{TargetingState::TARGET_SEEN});

    // Hidden: held without confirmation up to the lose time, then dropped.
    Ball({0, 0, 2.5f});
    // The last sighting was at 1050, so the wait is exactly 100 and the target is kept. One
    // millisecond later it is 101, above the lose time, and the target is dropped.
    g_gameTime.gameMs = 1150;
    Update();
    EXPECT_EQ(state.GetTarget(), a);
    EXPECT_EQ(state.m_resultFlags, 0u);
    g_gameTime.gameMs = 1151;
    Update();
    EXPECT_FALSE(state.HasTarget());
    EXPECT_EQ(state.m_lastSeenTime, 0u);
    EXPECT_EQ(state.m_resultFlags, 0u);

    // A clock behind the last sighting reads as a long wait (unsigned).
    world->RemoveEntity(bodies.back());
    bodies.pop_back();
    Update();
    ASSERT_EQ(state.GetTarget(), a);
    Ball({0, 0, 2.5f});
    // 1100 - 1151 wraps to 4294967245, far above 100, so the hidden target is dropped at once.
    g_gameTime.gameMs = 1100;
    Update();
    EXPECT_FALSE(state.HasTarget());

    // Lose time 0: a target out of sight is dropped and another one taken
    // in the same update.
    mode.loseTargetTime = 0;
    // The ball still hides a, so b is the one visible target and gets selected.
    Entity* b = Target({3, 0, 0});
    Update();
    ASSERT_EQ(state.GetTarget(), b);
    world->RemoveEntity(bodies.back());
    bodies.pop_back();
    // The obstacle changes sides: a is visible again and b, at x = 3, is hidden.
    Ball({1.5f, 0, 0});
    g_gameTime.gameMs = 1101;
    Update();
    EXPECT_EQ(state.GetTarget(), a);
    // The drop and the new selection fall within one update, and the former target is remembered
    // across them, so this counts as a change.
    EXPECT_EQ(state.m_resultFlags, uint32_t{TargetingState::TARGET_CHANGED | TargetingState::TARGET_SEEN});
}

TEST_F(TargetingTest, LineOfSightIsTheRayToTheTargetOrItsOwnBodyAndTheSkipBitOnlyActsOnSelection) {
    mode.flags = 0;
    Entity* hidden = Target({0, 0, 6});
    Ball({0, 0, 3});
    Entity* bodied = Target({4, 0, 0});
    // The ray to this target ends on a ball at the same place. Since the ball is bound to the
    // entity, the hit counts as seeing it.
    Ball({4, 0, 0}, bodied);
    TargetingInfo hiddenInfo(hidden), bodiedInfo(bodied);
    EXPECT_FALSE(targeting->HasLineOfSight(state, hiddenInfo));
    EXPECT_TRUE(targeting->HasLineOfSight(state, bodiedInfo));
    mode.flags = Mode::TARGETING_NO_LINE_OF_SIGHT;
    // With this flag the answer is yes without regard to the ball in between.
    EXPECT_TRUE(targeting->HasLineOfSight(state, hiddenInfo));
    mode.flags = 0;

    // Traces only with the player debug option 128 (and debug drawing on).
    SetSystemFlag(0, 1);
    targeting->HasLineOfSight(state, hiddenInfo);
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    PlayerDebug debug;
    debug.m_flags.Set(PlayerDebug::FLAG_TARGETING_TRACES);
    targeting->HasLineOfSight(state, hiddenInfo);
    size_t lines = 0, markers = 0;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        lines += r.shape == DebugDrawKind::Line;
        markers += r.shape == DebugDrawKind::Ellipsoid;
    }
    // Without development tools nothing is drawn, whatever the options say.
    EXPECT_EQ(lines, test::kDevelopmentTools ? 1u : 0u);
    EXPECT_EQ(markers, test::kDevelopmentTools ? 3u : 0u);  // the hit, the start and the ball that was hit

    // Selection without a ray for a filter's record; maintaining it needs one.
    EXPECT_TRUE(targeting->RemoveTarget(bodied, 0));
    EXPECT_TRUE(targeting->RemoveTarget(hidden, 0));
    TargetingInfo skipping(hidden);
    skipping.pfnFilter = [](Entity*, Entity*, const Mode*, bool* skipRay) {
        *skipRay = true;
        return true;
    };
    ASSERT_TRUE(targeting->AddTarget(skipping, 0));
    Update();
    EXPECT_EQ(state.GetTarget(), hidden);
    g_gameTime.gameMs = 1001;
    // Maintaining ignores the filter's wish and casts the ray, which fails. The wait of 1 exceeds
    // the lose time of 0, so the target is dropped, and the selection that follows takes it back
    // without a ray.
    Update();
    EXPECT_EQ(state.m_lastSeenTime, 1001u);  // lose time 0: dropped, then taken again
    mode.loseTargetTime = 50;
    g_gameTime.gameMs = 1002;
    Update();
    // With a lose time of 50 the wait of 1 is short enough to keep the target. The ray still
    // fails, so the time and the flags show no new sighting.
    EXPECT_EQ(state.m_lastSeenTime, 1001u);
    EXPECT_EQ(state.m_resultFlags, 0u);
}

TEST_F(TargetingTest, AnEmptyListLeavesNoTargetAndAHeldTargetWhoseEntityDiesIsReplaced) {
    Update();
    EXPECT_FALSE(state.HasTarget());
    EXPECT_EQ(state.m_resultFlags, 0u);
    EXPECT_EQ(state.m_lastSeenTime, 0u);

    Entity* a = Target({0, 0, 2});
    Entity* b = Target({0, 0, 4});
    Update();
    ASSERT_EQ(state.GetTarget(), a);
    // A record whose entity is gone is no candidate, and says so.
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    EXPECT_FALSE(state.HasTarget());
    test::RecordingAssertHandler asserts;
    Update();
    EXPECT_EQ(state.GetTarget(), b);
    // The dead entity reads as no target, so there is no former one to compare b with and the
    // change bit stays clear.
    EXPECT_EQ(state.m_resultFlags, uint32_t{TargetingState::TARGET_SEEN});  // nothing noted: no change
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
}

TEST_F(TargetingTest, TheViewerIsTheUsersBodyOrThePlayersCamera) {
    QvMatrix turned = *user->GetMatrix();
    // A quarter turn about the vertical axis takes the forward direction from +z to +x and right
    // from +x to -z; up stays as it was.
    const QvV3d yaw = {0.0f, kPi / 2, 0.0f};
    EulerToMatrix(&turned, &yaw);
    turned.pos = {1, 2, 3};
    user->SetMatrix(turned);
    targeting->PrepareTargeting(user, state);
    EXPECT_EQ(state.m_pUser, user);
    EXPECT_NEAR(state.m_position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(state.m_at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(state.m_right.z, -1.0f, 1e-5f);
    EXPECT_NEAR(state.m_up.y, 1.0f, 1e-5f);

    // The camera of a user that is no player: refused, nothing changes.
    mode.flags = Mode::TARGETING_FROM_CAMERA;
    CameraManager::Create();
    Entity* other = Make(2000);
    {
        test::RecordingAssertHandler asserts;
        targeting->PrepareTargeting(other, state);
        EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    }
    // The refusal comes before anything is written: the state still holds the user and the
    // direction from the preparation before.
    EXPECT_EQ(state.m_pUser, user);
    EXPECT_NEAR(state.m_at.x, 1.0f, 1e-5f);

    auto* player = MakeAs<PlayerDouble>("PlayerDouble", 2001);
    ASSERT_NE(player, nullptr);
    // The double answers the BasePlayer query, and its port of 1 chooses the camera whose position
    // and angles now fill the state.
    targeting->PrepareTargeting(player, state);
    CameraManager& cameras = CameraManager::GetSingleton();
    QvMatrix expected = {};
    // Built from the same camera angles with the same function as the yaw above, which is why the
    // axes can be compared exactly.
    EulerToMatrix(&expected, cameras.GetCameraAt(1));
    EXPECT_EQ(state.m_pUser, player);
    EXPECT_EQ(state.m_position.x, cameras.GetCameraPosition(1)->x);
    EXPECT_EQ(state.m_at.z, expected.at.z);
    EXPECT_EQ(state.m_right.x, expected.right.x);
    CameraManager::Destroy();
}

}  // namespace
