// Sequence actors over real animated entities and the sim manager:
// possession and dispossession, the tick's steps, walking, settling and
// turning, lip-sync and head tracking, animations, reports and the pool.
#include "sequa/sequaactor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/eventhandler/eventhandler.h"
#include "tests/sequa/sequaobjectsfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;

using test::TestAnimated;

// Must give the same identifier that MakeAnimated(n) and StorePacket(n) use, since the tests
// create entities by number and find them by this Guid.
Guid CharacterGuid(uint32_t n) { return Guid(0xA, 0, 0, n); }

// A position with w = 1, the form used for actor positions, targets and ray hits alike.
vec4flt Point(float x, float y, float z) {
    vec4flt p;
    vec4flt_Set(x, y, z, 1.0f, &p);
    return p;
}

// A rotation about the y axis alone, so only y and w differ from zero and the yaw can be read back
// from those two.
vec4flt YawQuat(float yaw) {
    vec4flt q;
    QuatFromAngleY(yaw, &q);
    return q;
}

// The yaw of a matrix's forward (z) axis.
float Heading(const mat44flt& m) { return std::atan2(m.m[8], m.m[10]); }

// Hands out actors that already hold an entity, and builds walk targets with common defaults, so a
// test states only what it varies.
class SequaActorTest : public test::SequaObjectsTest {
protected:
    // A possessed actor on a fresh entity; its calls forgotten.
    SequaActor* Possessed(uint32_t n = 1) {
        // An entity that already exists is used again, so a test may possess the same number
        // twice, provided the earlier actor was dispossessed first.
        if (sim->FindEntity(CharacterGuid(n), nullptr) == nullptr) MakeAnimated(n);
        PostSpawn();
        SequaActor* actor = allocSequaActor();
        EXPECT_NE(actor, nullptr);
        // The ASSERT macros need a function returning void, so this helper checks with EXPECT and
        // leaves by itself before a null actor is used.
        if (actor == nullptr) return nullptr;
        // The motion scale of 0 leaves the entity's own scale alone, and the last argument says
        // not to keep an entity that had to be spawned.
        EXPECT_TRUE(actor->initActor(CharacterGuid(n), &sequence, 0.0f, false, false));
        game.Take();
        return actor;
    }
    static TargetPositionParams Target(vec4flt at, float radius = 1.0f, const char* walk = "walk",
                                       const char* arrival = nullptr) {
        // Value initialisation leaves settling and ground follow off until a test turns them on.
        // An empty walk name, as some tests pass, still asks whether the actor is possessed but
        // plays nothing.
        TargetPositionParams p{};
        p.mPosition = at;
        p.mpWalkAnimName = walk;
        p.mpArrivalAnimName = arrival;
        p.mArrivalRadius = radius;
        p.mSettleTime = 0.25f;
        return p;
    }
};

// Pins the order of the fields after the base, so moving, adding or removing one in SequaActor has
// to be matched in this list.
TEST(SequaActorLayout, FieldsFollowTheTransformBaseInOrder) {
    const SequaActor a;
    EXPECT_TRUE((test::FieldsFollowInOrder<SequaTransformBase>(
        a, a.mpNext, a.mActorFlags, a.mpAnimated, a.mTargetPosition, a.mTargetRotation, a.mArrivalRadiusSq,
        a.mSettleTime, a.mpArrivalAnimName, a.mJawModifier, a.mLipSyncTrack, a.mHeadTrackTrack, a.mSettleKeys,
        a.mAnimRate, a.mSavedAnimSpeed, a.mTurnRate, a.mArrivalAnimParams, a.mpTimedKeys, a.mNumTimedKeys,
        a.mTimedKeysTime, a.mLipSyncScale, a.mSavedMotionScale)));
    // The settle buffer holds exactly two position keys: the start and the end of the slide that
    // arrival may build.
    static_assert(sizeof(SequaActor::mSettleKeys) == 2 * SequenceBin::kKey3dSize);
    static_assert(alignof(SequaActor) == 16);
}

// Possession may take over an entity or spawn one from a stored packet. The table pairs each way
// with whether dispossession then deletes the entity, which depends on who brought it into being
// and on the keep flag.
TEST_F(SequaActorTest, PossessionFindsOrSpawnsAndDispossessionDeletesOnlyWhatItSpawned) {
    enum Setup { EXISTS, PACKET_ONLY, BEING_DELETED };
    struct Case {
        const char* what;
        Setup setup;
        bool keep;
        bool deletedAfter;
    } cases[] = {
        {"an existing entity stays", EXISTS, false, false},
        {"a spawned entity is deleted", PACKET_ONLY, false, true},
        {"a kept spawned entity stays", PACKET_ONLY, true, false},
        {"an entity being deleted is replaced", BEING_DELETED, false, true},
    };
    std::vector<TestAnimated*> olds;
    uint32_t n = 1;
    // All entities are prepared before the single PostSpawn() call, hence the two loops. Numbers
    // start at 2 in both, so olds[n - 2] is the entity of the current case.
    for (const Case& c : cases) {
        ++n;
        olds.push_back(c.setup == PACKET_ONLY ? nullptr : MakeAnimated(n));
        if (c.setup == PACKET_ONLY) StorePacket(n);
        if (c.setup == BEING_DELETED) olds.back()->Delete();
    }
    PostSpawn();
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        TestAnimated* old = olds[n - 2];
        SequaActor* actor = allocSequaActor();
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(actor->initActor(CharacterGuid(n), &sequence, 0.0f, false, c.keep));
        Animated* entity = actor->getAnimated();
        ASSERT_NE(entity, nullptr);
        // For a packet-only case old is null, and for an entity being deleted it is the dying one;
        // in both, the possessed entity has to be a different object.
        EXPECT_EQ(entity == old, c.setup == EXISTS);
        EXPECT_EQ(actor->getActorGuid(), CharacterGuid(n));
        EXPECT_EQ((actor->mActorFlags & SequaActor::ACTOR_EXISTING) != 0, c.setup == EXISTS);
        EXPECT_EQ((actor->mActorFlags & SequaActor::ACTOR_KEEP) != 0, c.keep);
        // While possessed, the entity names the actor as its update owner and is off the running
        // tick, so it is not updated a second time beside the actor. Dispossession reverses both.
        EXPECT_EQ(entity->GetUpdateOwner(), actor);
        EXPECT_FALSE(entity->IsLinkedToMsg(iMsgRunningTick));
        actor->dispossess();
        EXPECT_EQ(entity->GetUpdateOwner(), nullptr);
        EXPECT_TRUE(entity->IsLinkedToMsg(iMsgRunningTick));
        // Deletion shows as a link to the delete message, not as a vanished object, so the entity
        // can still be examined here.
        EXPECT_EQ(entity->IsLinkedToMsg(CEventHandler::iMsgDeleteEntity), c.deletedAfter);
        EXPECT_TRUE(freeSequaActor(actor));
    }
    EXPECT_TRUE(Messages().empty());
}

// Runs possession with and without a motion scale. What was changed must come back on release: the
// speed of 1.5 in both cases, the motion scale of 0.75 only where it had been replaced by 2.
TEST_F(SequaActorTest, PossessionSetsItsDefaultsAndSavesWhatItChanges) {
    struct Case {
        float motionScale;
        const char* possessCalls;
        const char* dispossessCalls;
    } cases[] = {
        {2.0f, "getAnimSpeed; addJawModifier; getMotionScale; setMotionScale 2; onActorPossessed",
         "setAnimSpeed 1.5; setMotionScale 0.75; stopHeadTrack; removeJawModifier; onActorDispossessed"},
        {0.0f, "getAnimSpeed; addJawModifier; onActorPossessed",
         "setAnimSpeed 1.5; stopHeadTrack; removeJawModifier; onActorDispossessed"},
    };
    game.animSpeed = 1.5f;
    game.motionScale = 0.75f;
    MakeAnimated(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motionScale);
        SequaActor* actor = allocSequaActor();
        // Filled with leftovers on purpose: initActor has to overwrite the flags and the turn
        // rate, because actors come from a pool and may have been used before.
        actor->mActorFlags = 0xFFFFFFFFu;
        actor->setTurnRate(1.0f);
        ASSERT_TRUE(actor->initActor(CharacterGuid(1), &sequence, c.motionScale, true, false));
        EXPECT_EQ(game.Take(), c.possessCalls);
        // Only the low twelve bits are compared. The three done flags start out set because no
        // track has been given yet, so a tick has nothing to run for them.
        EXPECT_EQ(actor->mActorFlags & 0xFFFu, SequaActor::ACTOR_EXISTING | SequaActor::ACTOR_HEADTRACK_DONE |
                                                   SequaActor::ACTOR_LIPSYNC_DONE | SequaActor::ACTOR_TIMEDKEYS_DONE);
        // The default turn rate is pi radians, or 180 degrees, per second.
        EXPECT_EQ(actor->mTurnRate, 3.1415927f);
        EXPECT_EQ(actor->mArrivalAnimParams[1], 8);
        EXPECT_EQ(actor->mArrivalRadiusSq, 1.0f);
        EXPECT_EQ(actor->mSettleTime, 0.25f);
        EXPECT_EQ(actor->mTargetRotation.w, 1.0f);
        EXPECT_EQ(actor->mpSequence, &sequence);
        actor->dispossess();
        EXPECT_EQ(game.Take(), c.dispossessCalls);
        freeSequaActor(actor);
    }
}

TEST_F(SequaActorTest, FailedPossessionsReportAndHoldNothing) {
    // Only the address of this variable matters: it stands for some other owner of the entity,
    // which the actor must not push aside.
    int other = 0;
    MakeAnimated(1)->TakeUpdateControl(&other);
    StorePacket(2);
    struct Case {
        const char* what;
        uint32_t n;
        bool withInterface;
        const char* message;
    } cases[] = {
        {"no entity, no packet", 9, true, "ERROR : SequaActor::initActor : Unable to spawn actor"},
        {"held by another owner", 1, true, "ERROR : SequaActor::initActor : Trying to possess already possessed actor"},
        {"no interface", 2, false, "SequaActor::initActor : SequaInterface not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequaActor* actor = allocSequaActor();
        // The interface is absent for initActor alone. It is back before dispossess(), whose
        // silence can then be put down to the actor holding nothing, not to a missing interface.
        if (!c.withInterface) SequaInterface::smpInterface = nullptr;
        EXPECT_FALSE(actor->initActor(CharacterGuid(c.n), &sequence, 1.0f, false, false));
        SequaInterface::smpInterface = &game;
        EXPECT_EQ(Messages(), test::Reported({c.message}));
        // A failed possession leaves the actor with a null entity and an all-zero Guid, the state
        // that makes the following dispossess() do nothing.
        EXPECT_EQ(actor->getAnimated(), nullptr);
        EXPECT_EQ(actor->getActorGuid(), Guid(0, 0, 0, 0));
        actor->dispossess();
        EXPECT_EQ(game.Take(), "");
        freeSequaActor(actor);
    }
    // The entity spawned before the interface was found missing stays.
    EXPECT_NE(sim->FindEntity(CharacterGuid(2), nullptr), nullptr);
    // The refused attempt leaves the earlier owner in control.
    EXPECT_EQ(static_cast<TestAnimated*>(sim->FindEntity(CharacterGuid(1), nullptr))->GetUpdateOwner(), &other);
}

// Steps 1 to 9 of a tick with every track running, in their order.
TEST_F(SequaActorTest, TheTickRunsItsStepsInOrder) {
    SequaActor* actor = Possessed();
    const Bytes translate = KeyArray<Key3>({{0, 0, 0, 0}, {1, 10, 0, 0}});
    const Bytes rotate = KeyArray<Key4>({{0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}});
    const Bytes head = KeyArray<Key3>({{0, 1, 2, 3}, {1, 1, 2, 3}});
    const Bytes jaw = KeyArray<Key1>({{0, 0}, {1, 0}});
    const Bytes timed = KeyArray<Key3>({{0.25f, 0, 0, 0}});
    actor->setTranslateKeys(2, translate.data());
    actor->setRotateKeys(2, rotate.data());
    actor->setHeadTrackKeys(2, head.data());
    actor->setLipSyncKeys(1.0f, 2, jaw.data());
    actor->setTimedKeys(0, 1, timed.data());
    actor->setTargetPosition(Target(Point(100, 0, 0), 1.0f, ""));
    actor->setTargetRotation(YawQuat(0.5f));
    // startHeadTrack comes from setting the head keys. The other two come from the target
    // position, whose empty walk name stops after the possession query, so no animation speed is
    // set.
    EXPECT_EQ(game.Take(), "startHeadTrack; getActorPosition; isActorPossessed");
    // Halfway between x = 0 and x = 10 the translation gives 5. Then follow rotation, head
    // tracking, the walk's position query, the turn's matrix read and write, and the entity's
    // update last, so it works on the final transform.
    actor->tick(0.5f);
    EXPECT_EQ(game.Take(),
              "setActorPosition 5 0 0; getActorPosition; setActorMatrix 5 0 0; setHeadTrackTarget 1 2 3; "
              "getActorPosition; getActorMatrix; setActorMatrix 5 0 0; updateActor 0.5 0 0");
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_TIMEDKEYS_DONE, 0u);

    // The start tick forces the update although no time passes; ground
    // follow waits for time to pass; ended translation keys hand the
    // entity's movement to its root motion.
    sequence.mFlags |= SEQ_STARTING;
    // Walking and turning are switched off so that the next traces contain only the key tracks,
    // the update and ground follow.
    actor->mActorFlags &= ~(SequaActor::ACTOR_MOVING | SequaActor::ACTOR_TURNING);
    actor->mActorFlags |= SequaActor::ACTOR_GROUND_FOLLOW;
    actor->tick(0.0f);
    EXPECT_EQ(game.Take(), "setActorPosition 5 0 0; getActorPosition; setActorMatrix 5 0 0; setHeadTrackTarget 1 2 3; "
                           "updateActor 0 0 1");
    sequence.mFlags &= ~SEQ_STARTING;
    game.castRayHit = true;
    game.hitPosition = Point(10, -1, 0);
    // The keys reach their end at 1 second: x is 10, the head track stops, and the first flag of
    // updateActor changes to 1. Ground follow comes after the update and reads the position again,
    // because root motion may have moved the actor.
    actor->tick(0.5f);
    EXPECT_EQ(game.Take(), "setActorPosition 10 0 0; getActorPosition; setActorMatrix 10 0 0; "
                           "setHeadTrackTarget 1 2 3; stopHeadTrack; updateActor 0.5 1 0; getActorPosition; "
                           "castRay 10 2 0 10 -30 0; setActorPosition 10 -1 0");
    actor->tick(0.5f);
    // The ray runs from 2 above the actor to 30 below. From y = -1 that is 1 to -31, where the
    // tick before cast from 2 to -30.
    EXPECT_EQ(game.Take(), "updateActor 0.5 1 0; getActorPosition; castRay 10 1 0 10 -31 0; setActorPosition 10 -1 0");
}

// The first target is 10 units away and outside the radius, so the walk starts; the second lies
// inside, so it does not. Arrival is decided by the tick in both cases, not by
// setTargetPosition().
TEST_F(SequaActorTest, WalkingPlaysTheWalkOnlyOutsideTheRadiusAndArrivesWithItsAnimation) {
    SequaActor* actor = Possessed();
    Animated* entity = actor->getAnimated();
    actor->setAnimRate(0.5f);
    actor->setTargetPosition(Target(Point(10, 0, 0), 1.0f, "walk", "wave"));
    EXPECT_EQ(game.Take(), "getActorPosition; isActorPossessed; setAnimSpeed 0.5");
    EXPECT_TRUE(entity->IsAnimPlaying("walk"));
    actor->tick(0.1f);
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_TURNING, 0u);
    // Facing the target: a quarter turn to +x.
    EXPECT_NEAR(std::atan2(2 * actor->mTargetRotation.y * actor->mTargetRotation.w,
                           1 - 2 * actor->mTargetRotation.y * actor->mTargetRotation.y),
                kHalfPi, 1e-5f);
    // Horizontally this is 0.5 from the target and inside the radius of 1. Counting the height of
    // 3, the distance would be about 3.04 and the walk would go on.
    game.actorPosition = Point(9.5f, 3, 0);  // height does not count
    game.Take();
    actor->tick(0.1f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
    EXPECT_TRUE(entity->IsAnimPlaying("wave"));
    // Arrival puts the rate back to 1, so the 0.5 chosen for the walk does not carry over to later
    // animations.
    EXPECT_EQ(actor->mAnimRate, 1.0f);

    // Already inside the radius: no walk, and the next tick arrives.
    game.Take();
    // From (9.5, 3, 0) the horizontal distance is about 0.71, less than 1. "wave" goes on playing,
    // and the moving flag stays up until the next tick finds the actor arrived.
    actor->setTargetPosition(Target(Point(9, 3, 0.5f), 1.0f, "walk"));
    EXPECT_EQ(game.Take(), "getActorPosition");
    EXPECT_TRUE(entity->IsAnimPlaying("wave"));
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
    actor->tick(0.1f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
}

// The actor stands 0.4 from the target, inside the radius, so the first tick arrives. A settle
// time of 0 puts it on the end point within that tick; 0.25 builds a slide that the following
// ticks play.
TEST_F(SequaActorTest, ArrivalSettlesAtOnceOrSlidesOverTheSettleTime) {
    struct Case {
        const char* what;
        float settleTime;
        bool hit;
        bool placed;
        vec4flt end;
    } cases[] = {
        {"at once onto the ground", 0.0f, true, false, Point(0, -1, 0)},
        {"at once onto the target when the ray misses", 0.0f, false, false, Point(0, 0, 0)},
        {"sliding onto the ground", 0.25f, true, false, Point(0, -1, 0)},
        {"sliding in a placed sequence", 0.25f, true, true, Point(10, -1, 0)},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last case is placed, so the others run unplaced whatever this call leaves
        // behind. The placement moves the sequence's origin to x = 10, so a target of (0, 0, 0)
        // lies there in the world.
        if (c.placed) Place();
        SequaActor* actor = Possessed(++n);
        game.actorPosition = Point(c.placed ? 10.4f : 0.4f, 0, 0);
        game.castRayHit = c.hit;
        game.hitPosition = c.end;
        TargetPositionParams target = Target(Point(0, 0, 0));
        target.mSettle = true;
        target.mSettleTime = c.settleTime;
        actor->setTargetPosition(target);
        game.Take();
        actor->tick(0.1f);
        // The ray is cast through the target, not through the actor: x is 0 or 10 here, while the
        // actor stands at 0.4 or 10.4.
        const std::string ray = c.placed ? "castRay 10 2 0 10 -30 0" : "castRay 0 2 0 0 -30 0";
        if (c.settleTime == 0.0f) {
            char set[64];
            // %g prints whole numbers without decimals, the form the recorded calls have, so -1
            // reads "-1".
            std::snprintf(set, sizeof set, "setActorPosition %g %g %g", c.end.x, c.end.y, c.end.z);
            EXPECT_EQ(game.Take(), "getActorPosition; " + ray + "; " + set + "; updateActor 0.1 1 0");
        } else {
            // The second position query gives the slide its starting point. The update's first
            // flag is 0 because the slide, not root motion, now moves the actor.
            EXPECT_EQ(game.Take(), "getActorPosition; " + ray + "; getActorPosition; updateActor 0.1 0 0");
            actor->tick(0.125f);
            // The arriving tick's 0.1 s does not count towards the slide. After 0.125 of 0.25 s it
            // is half done: x has gone from 0.4 to 0.2, and y from 0 to -0.5 on the way to -1.
            EXPECT_NEAR(game.actorPosition.x, (c.placed ? 10.2f : 0.2f), 1e-5f);
            EXPECT_NEAR(game.actorPosition.y, -0.5f, 1e-5f);
            actor->tick(0.125f);
            EXPECT_NEAR(game.actorPosition.x, c.end.x, 1e-5f);
            EXPECT_NEAR(game.actorPosition.y, c.end.y, 1e-5f);
            EXPECT_NEAR(game.actorPosition.z, c.end.z, 1e-5f);
            EXPECT_NE(actor->mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
        }
        actor->dispossess();
        freeSequaActor(actor);
    }
}

// Standing right over or under the target there is no heading to face: the
// rotation stays what it was instead of becoming NaN, and a radius of 0
// never arrives.
TEST_F(SequaActorTest, AWalkWithNoHorizontalDirectionKeepsTheLastTargetRotation) {
    // Ground follow is tried both ways, so neither form of walking may divide by the zero
    // horizontal distance.
    for (bool groundFollow : {false, true}) {
        SCOPED_TRACE(groundFollow);
        SequaActor* actor = Possessed();
        actor->setTargetRotation(YawQuat(0.5f));
        // setTargetRotation() raises the turning flag itself. Clearing it means that a flag found
        // set after the ticks could only have come from the walk.
        actor->mActorFlags &= ~SequaActor::ACTOR_TURNING;
        const vec4flt before = actor->mTargetRotation;
        game.actorPosition = Point(3, 5, 4);
        TargetPositionParams target = Target(Point(3, 0, 4), 0.0f);
        target.mGroundFollow = groundFollow;
        actor->setTargetPosition(target);
        // Several ticks show that the state holds: still walking, because a distance of 0 is not
        // less than a radius of 0, and still not turning.
        for (int i = 0; i < 3; ++i) actor->tick(0.1f);
        EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
        EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_TURNING, 0u);
        EXPECT_EQ(actor->mTargetRotation.y, before.y);
        EXPECT_EQ(actor->mTargetRotation.w, before.w);
        actor->dispossess();
        freeSequaActor(actor);
    }
}

TEST_F(SequaActorTest, TurningAtTheTurnRateEndsAtTheTargetRotation) {
    SequaActor* actor = Possessed();
    game.actorPosition = Point(7, 0, 0);
    actor->setTargetRotation(YawQuat(kHalfPi));
    // At pi radians per second, 0.25 s turns the actor by a quarter of pi, half the way. Two such
    // steps cover the whole turn, and the flag is looked at again after a third tick.
    actor->tick(0.25f);
    EXPECT_NEAR(Heading(game.actorMatrix), kHalfPi / 2, 1e-5f);
    // The turn writes a whole matrix, so the translation is checked as well: x must still be 7.
    EXPECT_EQ(game.actorMatrix.m[12], 7.0f);
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_TURNING, 0u);
    actor->tick(0.25f);
    EXPECT_NEAR(Heading(game.actorMatrix), kHalfPi, 1e-5f);
    actor->tick(0.25f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_TURNING, 0u);

    // A turn smaller than one tick's step ends in that tick; a roll about the
    // forward axis does not hold it up.
    vec4flt small;
    // The heading is 0.1 radians away while a tick of 0.1 s can turn about 0.31, so the turn ends
    // at once. The roll of 1 radian is there to show that only the heading decides.
    EulerToQuatZXY(kHalfPi + 0.1f, 0.0f, 1.0f, &small);
    actor->setTargetRotation(small);
    actor->tick(0.1f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_TURNING, 0u);
    // Quaternions are normalised with a reciprocal square root estimate.
    EXPECT_NEAR(Heading(game.actorMatrix), kHalfPi + 0.1f, 1e-3f);
    // No time, no turn.
    actor->setTargetRotation(YawQuat(0.0f));
    game.Take();
    actor->tick(0.0f);
    // The turn is pending, yet no matrix is read or written; only the update runs.
    EXPECT_EQ(game.Take(), "updateActor 0 1 0");
}

TEST_F(SequaActorTest, LipSyncTurnsTheJawAboutXAndHeadTrackingFollowsThePlacedPoint) {
    SequaActor* actor = Possessed();
    const Bytes jaw = KeyArray<Key1>({{0, 0}, {1, 2}});
    actor->setLipSyncKeys(0.5f, 2, jaw.data());
    actor->tick(0.5f);
    // Halfway the key value is 1, and the scale of 0.5 makes it an angle of 0.5 radians. A
    // quaternion holds half the angle, hence sin(0.25) and cos(0.25).
    EXPECT_FLOAT_EQ(actor->mJawModifier.rotation.x, std::sin(0.25f));
    EXPECT_FLOAT_EQ(actor->mJawModifier.rotation.w, std::cos(0.25f));
    EXPECT_EQ(actor->mJawModifier.rotation.y, 0.0f);
    EXPECT_EQ(game.Take(), "updateActor 0.5 1 0");
    actor->tick(1.0f);
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_LIPSYNC_DONE, 0u);
    // The time of 1.5 s is past the last key, so the value stays at 2: scaled to 1 radian, halved
    // to 0.5.
    EXPECT_FLOAT_EQ(actor->mJawModifier.rotation.x, std::sin(0.5f));

    // A count of 65536 or more is reported and its low 16 bits are used.
    Place();
    const Bytes head = KeyArray<Key3>({{0, 1, 0, 0}, {1, 1, 0, 0}});
    // 65538 in 16 bits is 2, the number of keys really present, so the track still runs correctly
    // after the report.
    actor->setHeadTrackKeys(65536 + 2, head.data());
    EXPECT_EQ(Messages(), test::Reported({"numKeys < 65536"}));
    EXPECT_EQ(actor->mHeadTrackTrack.mNumKeys, 2u);
    game.Take();
    actor->tick(0.5f);
    actor->tick(0.5f);
    // (1, 0, 0) turned a quarter about y and moved by (10, 0, 0).
    EXPECT_EQ(game.Take(), "setHeadTrackTarget 10 0 -1; updateActor 0.5 1 0; setHeadTrackTarget 10 0 -1; "
                           "stopHeadTrack; updateActor 0.5 1 0");
}

TEST_F(SequaActorTest, TimedKeysRunOutAfterTheirLastKeyAndOnlyModeZeroIsTaken) {
    SequaActor* actor = Possessed();
    const Bytes keys = KeyArray<Key3>({{0.5f, 0, 0, 0}, {1.0f, 0, 0, 0}});
    // Mode 1 and a count of 0 are both ignored without starting anything, so the done flag from
    // possession is still set.
    actor->setTimedKeys(1, 2, keys.data());
    actor->setTimedKeys(0, 0, keys.data());
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_TIMEDKEYS_DONE, 0u);
    actor->setTimedKeys(0, 2, keys.data());
    actor->tick(0.0f);
    actor->tick(0.6f);
    // The time is now exactly 1.0, equal to the last key, and the keys still count as running. It
    // takes a time beyond the last key, 1.01 in the next step, to finish them.
    actor->tick(0.4f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_TIMEDKEYS_DONE, 0u);
    actor->tick(0.01f);
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_TIMEDKEYS_DONE, 0u);
    EXPECT_FLOAT_EQ(actor->mTimedKeysTime, 1.01f);
}

TEST_F(SequaActorTest, PlayAnimCancelsTheWalkAndPlaysByNameOrAsARange) {
    SequaActor* actor = Possessed();
    Animated* entity = actor->getAnimated();
    actor->setTargetPosition(Target(Point(100, 0, 0), 1.0f, ""));
    game.Take();
    // Even an empty name cancels the walk: the moving flag is cleared although nothing is played.
    actor->playAnim("", false, 0, 0, 0, 0);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
    EXPECT_EQ(game.Take(), "isActorPossessed");
    actor->setAnimRate(2.0f);
    // Plays a range from 0 to 9, whereas the call for "walk" below gives no range. The animation
    // rate set before is applied when the animation starts.
    actor->playAnim("wave", true, 0, 9, 0, 0);
    EXPECT_EQ(game.Take(), "isActorPossessed; setAnimSpeed 2");
    EXPECT_TRUE(entity->IsAnimPlaying("wave"));
    actor->playAnim("walk", false, 0, 0, 0, 0);
    EXPECT_TRUE(entity->IsAnimPlaying("walk"));
    game.possessed = false;
    // An actor that is not possessed gets a report and no change: the walk goes on playing.
    actor->playAnim("wave", false, 0, 0, 0, 0);
    EXPECT_EQ(Messages(), test::Reported({"ERROR : SequaActor::playAnim : actor isn't possessed\n"}));
    EXPECT_TRUE(entity->IsAnimPlaying("walk"));
    // The finished flag follows the entity's animation each tick.
    game.possessed = true;
    actor->playAnim("wave", false, 0, 0, 0, 0);
    actor->tick(0.0f);
    EXPECT_EQ(actor->mActorFlags & SequaActor::ACTOR_ANIM_DONE, 0u);
    // The entity is off the running tick while possessed, so the message is sent to it directly to
    // advance its animation, and the actor's tick then picks up the result. The limit of 12 rounds
    // turns an animation that never ends into a failed check instead of an endless loop.
    for (int i = 0; i < 12 && (actor->mActorFlags & SequaActor::ACTOR_ANIM_DONE) == 0; ++i) {
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, 0), entity);
        actor->tick(1.0f / 59.94f);
    }
    EXPECT_NE(actor->mActorFlags & SequaActor::ACTOR_ANIM_DONE, 0u);
}

TEST_F(SequaActorTest, WithoutTheInterfaceEveryOperationReportsAndDoesNothing) {
    const Bytes keys3 = KeyArray<Key3>({{0, 0, 0, 0}, {1, 1, 1, 1}});
    const Bytes keys4 = KeyArray<Key4>({{0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}});
    // prepare runs while the interface is present and run after it is gone, so a step can be set
    // up normally and then fail. The lambdas capture nothing, as plain function pointers require,
    // and so receive the keys as arguments.
    struct Case {
        const char* what;
        void (*prepare)(SequaActor*, const uint8_t* keys3, const uint8_t* keys4);
        void (*run)(SequaActor*, const uint8_t* keys3);
        std::vector<std::string> messages;
    } cases[] = {
        {"dispossess", nullptr, [](SequaActor* a, const uint8_t*) { a->dispossess(); },
         {"SequaActor::dispossess : SequaInterface not set"}},
        {"tick", nullptr, [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tick : SequaInterface not set"}},
        {"translate", [](SequaActor* a, const uint8_t* k3, const uint8_t*) { a->setTranslateKeys(2, k3); },
         [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tickTranslate : SequaInterface not set", "SequaActor::tick : SequaInterface not set"}},
        {"rotate", [](SequaActor* a, const uint8_t*, const uint8_t* k4) { a->setRotateKeys(2, k4); },
         [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tickRotate : SequaInterface not set", "SequaActor::tick : SequaInterface not set"}},
        {"head track", [](SequaActor* a, const uint8_t* k3, const uint8_t*) { a->setHeadTrackKeys(2, k3); },
         [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tickHeadTrack : SequaInterface not set", "SequaActor::tick : SequaInterface not set"}},
        {"walking",
         [](SequaActor* a, const uint8_t*, const uint8_t*) { a->mActorFlags |= SequaActor::ACTOR_MOVING; },
         [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tickTargetPos : SequaInterface not set", "SequaActor::tick : SequaInterface not set"}},
        {"turning",
         [](SequaActor* a, const uint8_t*, const uint8_t*) { a->mActorFlags |= SequaActor::ACTOR_TURNING; },
         [](SequaActor* a, const uint8_t*) { a->tick(0.1f); },
         {"SequaActor::tickTargetRot : SequaInterface not set", "SequaActor::tick : SequaInterface not set"}},
        {"head track keys", nullptr, [](SequaActor* a, const uint8_t* k3) { a->setHeadTrackKeys(2, k3); },
         {"SequaActor::setHeadTrackKeys : SequaInterface not set"}},
        {"target position", nullptr,
         [](SequaActor* a, const uint8_t*) { a->setTargetPosition(TargetPositionParams{}); },
         {"SequaActor::setTargetPosition : SequaInterface not set"}},
        {"play", nullptr, [](SequaActor* a, const uint8_t*) { a->playAnim("walk", false, 0, 0, 0, 0); },
         {"ERROR : SequaActor::playAnim : SequaInterface not set"}},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new entity for each case: an actor whose release failed for lack of the interface
        // still holds its own, so that one could not be possessed again.
        SequaActor* actor = Possessed(++n);
        if (c.prepare != nullptr) c.prepare(actor, keys3.data(), keys4.data());
        game.Take();
        SequaInterface::smpInterface = nullptr;
        c.run(actor, keys3.data());
        SequaInterface::smpInterface = &game;
        EXPECT_EQ(Messages(), test::Reported(c.messages));
        EXPECT_EQ(game.Take(), "");
    }
    // Without an entity, the key setters that need one say so.
    SequaActor* empty = allocSequaActor();
    EXPECT_FALSE(empty->initActor(CharacterGuid(99), &sequence, 0.0f, false, false));
    // Discards the report of the failed spawn, leaving only those of the two key setters to
    // compare.
    Messages();
    const Bytes keys1 = KeyArray<Key1>({{0, 0}});
    empty->setHeadTrackKeys(1, keys3.data());
    empty->setLipSyncKeys(1.0f, 1, keys1.data());
    EXPECT_EQ(Messages(), test::Reported({"SequaActor::setHeadTrackKeys : pAnimated is NULL",
                                          "SequaActor::setLipSyncKeys : pAnimated is NULL"}));
}

TEST_F(SequaActorTest, DebugDisplaysDrawTheirAxes) {
    SequaActor* actor = Possessed();
    const Bytes translate = KeyArray<Key3>({{0, 4, 5, 6}});
    actor->setTranslateKeys(1, translate.data());
    // The single key at time 0 puts the actor at (4, 5, 6) and ends the track, so the two kinds of
    // actor axes have a known place, distinct from the target at (7, 8, 9).
    actor->tick(0.0f);
    actor->setTargetPosition(Target(Point(7, 8, 9), 1.0f, ""));
    SequaActor::smbDisplayActorAxis = true;
    SequaActor::smbDisplayActorTransformAxis = true;
    SequaActor::smbDisplayTargetPosition = true;
    game.Take();
    actor->tick(0.1f);
    // These switches are static and would make later tests draw, so they go off before the
    // comparison.
    SequaActor::smbDisplayActorAxis = false;
    SequaActor::smbDisplayActorTransformAxis = false;
    SequaActor::smbDisplayTargetPosition = false;
    // The target's axes are drawn in the walking step, ahead of the turn; the actor's and its
    // transform's follow the update and show where the actor ended up.
    EXPECT_EQ(game.Take(), "getActorPosition; drawAxes 7 8 9; getActorMatrix; setActorMatrix 4 5 6; "
                           "updateActor 0.1 1 0; getActorMatrix; drawAxes 4 5 6; drawAxes 4 5 6");
}

TEST_F(SequaActorTest, ThePoolHoldsThirtyTwoAndAnswersNullWithoutAReport) {
    std::vector<SequaActor*> taken;
    for (int i = 0; i < 32; ++i) taken.push_back(allocSequaActor());
    for (SequaActor* a : taken) EXPECT_NE(a, nullptr);
    // The 33rd request answers null and nothing is reported, so callers have to check the pointer
    // themselves.
    EXPECT_EQ(allocSequaActor(), nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Reported("starved"));
    EXPECT_TRUE(freeSequaActor(taken.back()));
    // With 31 actors out, the one just returned is the only free one, so it must be handed out
    // again.
    EXPECT_EQ(allocSequaActor(), taken.back());
    // The reset takes back all 32 at once, including those not freed one by one; pointers in taken
    // must not be used after it.
    resetSequaActorPool();
    EXPECT_EQ(numFreeSequaActors(), 32u);
}

}  // namespace
