// The AI turrets over the player fixture's world: the base's activation,
// update stamp, damage and team; the perception's cone and sight; the
// target search; the master, slave and scan machines; the security
// camera's choice, latch, alert and death; the gun turret's modes and shots.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/turret/turretutil.h"
#include "tests/modules/turret/turretfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::TurretFixture;
using TOVU::StateMachineSys::AITurretScanSM;

// Shared base of the turret tests: it builds a camera with known limits and message names, then
// drives it one frame at a time. A test names its entities in messages->names, and those words
// stand in brackets in the log.
class AITurretTest : public TurretFixture {
protected:
    // A camera at the origin facing +z, aim frame invalid (the entity's own
    // eye and forward), sight range 20, field of view 60.
    SecurityCamera* MakeCamera(uint32_t n = 1, const std::function<void(test::AttributePacketBuilder&)>& more = nullptr,
                               const QvV3d& pos = {0, 1, 0}) {
        // CameraSection leaves the SecurityCamera section open, so the commands after it land
        // there. The range of 20, the view of 60 and the search time of 0.5 s are figures the
        // tests below count on.
        return Make<SecurityCamera>("SecurityCamera", n, pos, [&](test::AttributePacketBuilder& b) {
            b.Section("IAITurretBasePerception").F32(1, 20.0f).F32(2, 60.0f);
            b.Section("AITurretBase").Text(AITurretBase::CMD_WakeMsg, "camWake").Text(AITurretBase::CMD_SleepMsg, "camSleep");
            CameraSection(b);
            b.Text(SecurityCamera::CMD_AimFrame, "");
            b.Text(SecurityCamera::CMD_AcquiredMsg, "camAcquired").Text(SecurityCamera::CMD_LostMsg, "camLost");
            b.Text(SecurityCamera::CMD_DestroyedMsg, "camDestroyed");
            b.F32(SecurityCamera::CMD_SearchTime, 0.5f);
            // Runs last, with the SecurityCamera section still open. A caller can add camera
            // commands straight away, but must open another section first for anything else, and a
            // text given twice takes the later value.
            if (more) more(b);
        });
    }
    // Messages sent before this call are not logged, so a test calls it ahead of the step whose
    // messages it compares.
    void Listen() {
        for (const char* name : {"camAcquired", "camLost", "camDestroyed"}) messages->Listen(name);
    }
    // One frame is a world tick followed by the running tick sent to the camera itself; the state
    // machine needs both. The frame counts in the tests suit a step of about a thirtieth of a
    // second, so 16 frames pass 0.5 s and 31 pass one second.
    void Run(SecurityCamera* c, int frames) {
        for (int i = 0; i < frames; ++i) {
            TickAll();
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), c);
        }
    }
};

TEST_F(AITurretTest, SecondsBecomeMillisecondsClampedIntoTheUnsignedRange) {
    // Fractions are cut, not rounded: 0.0005 s is half a millisecond and gives 0, and 1.5 s gives
    // 1000 in whole seconds. Negative and NaN inputs give 0, too large ones the maximum. The last
    // row needs a product wider than float: 4294967 * 1000 is 4294967000, but the nearest float is
    // 4294967040.
    const struct {
        float seconds;
        uint32_t ms, whole;
    } cases[] = {{1.5f, 1500, 1000}, {0.0005f, 0, 0}, {-2.0f, 0, 0}, {5e9f, UINT32_MAX, UINT32_MAX},
                 {std::nanf(""), 0, 0}, {4294967.0f, 4294967000u, 4294967000u}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.seconds);
        EXPECT_EQ(SecondsToMs(k.seconds), k.ms);
        EXPECT_EQ(WholeSecondsToMs(k.seconds), k.whole);
    }
}

TEST_F(AITurretTest, SpawnWakesOrSleepsByFlagBitZeroAndTheMessagesSwitch) {
    SecurityCamera* awake = MakeCamera(1);
    SecurityCamera* asleep = MakeCamera(2, [](test::AttributePacketBuilder& b) {
        // Bit 0 set means the turret spawns asleep. Its own wake text replaces camWake, so the
        // first camera cannot be confused with it; camSleep stays shared by both.
        b.Section("AITurretBase").U32(AITurretBase::CMD_Flags, 1).Text(AITurretBase::CMD_WakeMsg, "wake2");
    });
    ASSERT_NE(awake, nullptr);
    ASSERT_NE(asleep, nullptr);
    // Being active shows in four places that must change together: the flag, the damage link, the
    // state machine tree and the phantom placed in a world.
    EXPECT_TRUE(awake->IsActive());
    EXPECT_TRUE(awake->IsLinkedToMsg(iMsgDamage));
    EXPECT_EQ(State(awake), "wakeup");
    ASSERT_NE(awake->GetPhantom(), nullptr);
    EXPECT_NE(awake->GetPhantom()->GetWorld(), nullptr);
    EXPECT_FALSE(asleep->IsActive());
    EXPECT_FALSE(asleep->IsLinkedToMsg(iMsgDamage));
    // A sleeping turret has no tree at all, so code that asks for its root must expect null.
    EXPECT_EQ(asleep->GetStateMachineTree().GetRoot(), nullptr);
    Send("wake2", nullptr);
    EXPECT_TRUE(asleep->IsActive());
    EXPECT_EQ(State(asleep), "wakeup");
    // Going to sleep takes the tree down again rather than pausing it, so the next waking starts
    // from a new root.
    Send("camSleep", nullptr);
    EXPECT_FALSE(awake->IsActive());
    EXPECT_EQ(awake->GetStateMachineTree().GetRoot(), nullptr);
}

TEST_F(AITurretTest, AShortGuidIsSkippedAndAnUnboundRotatorLeavesItsAxisStill) {
    // Must exist before the camera is made, because the short GUID is reported while the packet is
    // read.
    test::RecordingAssertHandler asserts;
    const uint8_t shortGuid[2] = {1, 2};
    // Built without MakeCamera, so the camera section holds just the two bone names and the pitch
    // limits stay at their defaults.
    SecurityCamera* c = Make<SecurityCamera>("SecurityCamera", 1, {0, 1, 0}, [&](test::AttributePacketBuilder& b) {
        b.Section("AITurretBase").Command(AITurretBase::CMD_Axis1Sound, shortGuid, sizeof(shortGuid));
        b.Section("SecurityCamera").Text(SecurityCamera::CMD_YawBone, "noSuchBone").Text(SecurityCamera::CMD_PitchBone, "pitch");
    });
    ASSERT_NE(c, nullptr);
    // One report and no more: the bad command is passed over and the camera is still created.
    EXPECT_EQ(test::AssertTexts(asserts), test::Reported({"pGuid"}));
    // A bone name the model lacks leaves the axis without a rotator. Scan and AimAtPoint then
    // answer 0, while RotateTo answers true, so a state waiting for the turn to finish does not
    // wait for ever.
    EXPECT_EQ(c->GetRotator(1), nullptr);
    EXPECT_EQ(c->Scan(1, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(c->AimAtPoint(1, {5, 0, 5}, 1.0f), 0.0f);
    EXPECT_TRUE(c->RotateTo(1, 1.0f, 30.0f)) << "an axis that cannot move is done";
    // Without command 6 the pitch bone cannot move.
    ASSERT_NE(c->GetRotator(0), nullptr);
    // The bound pitch axis answers 1 where the unbound yaw answered 0, though its angle does not
    // change either. The return value alone therefore does not prove movement.
    EXPECT_EQ(c->Scan(0, 1.0f, 1.0f), 1.0f);
    float yaw, pitch, roll;
    c->GetRotator(0)->GetAngles(yaw, pitch, roll);
    EXPECT_EQ(pitch, 0.0f);
}

TEST_F(AITurretTest, TheUpdateStampRefreshesOnlyAfterMoreThanFiveSeconds) {
    SecurityCamera* c = MakeCamera(1, [](test::AttributePacketBuilder& b) {
        b.Section("AITurretBase").U32(AITurretBase::CMD_Flags, 1);
    });
    ASSERT_NE(c, nullptr);
    // The gap is measured from the last stamp and must exceed 5000. From 0, time 5000 is not
    // enough and 5001 is; from 5001, time 10001 is again exactly 5000 and leaves the stamp, and
    // 10002 moves it.
    const struct {
        uint32_t time, stamp;
    } steps[] = {{4000, 0}, {5000, 0}, {5001, 5001}, {10001, 5001}, {10002, 10002}};
    for (const auto& s : steps) {
        // Update is called directly on a sleeping camera, so the times are exact and no world tick
        // adds to them.
        c->Update(s.time, 0.0f);
        EXPECT_EQ(c->GetUpdateStamp(), s.stamp) << s.time;
    }
}

TEST_F(AITurretTest, DamageInterruptsWithPainUntilHealthReachesZeroThenUnlinks) {
    SecurityCamera* c = MakeCamera();
    ASSERT_NE(c, nullptr);
    auto* root = static_cast<TOVU::StateMachineSys::InterruptableSM*>(c->GetStateMachineTree().GetRoot());
    ASSERT_NE(root, nullptr);
    Run(c, 1);  // "wakeup" accepts the pain bit
    // Leaves half a point of the starting 100, which shows that health is kept as a fraction and
    // that a turret just above zero is still alive.
    Hurt(c, 99.5f);
    EXPECT_EQ(c->GetHealth(), 0.5f);
    Listen();
    messages->names = {{"camera", c}};
    // Brings health to exactly zero, which already counts as death. The camera goes inactive and
    // drops its damage link, so later damage messages no longer reach it.
    Hurt(c, 0.5f);
    EXPECT_EQ(c->GetHealth(), 0.0f);
    EXPECT_FALSE(c->IsLinkedToMsg(iMsgDamage));
    EXPECT_FALSE(c->IsActive());
    // The lost message goes out on death even though nothing was ever acquired, and it comes
    // before the destroyed message.
    EXPECT_EQ(messages->log, "camLost(-) camDestroyed(camera) ");
}

TEST_F(AITurretTest, ACameraKilledWhileTrackingSendsLostOnceThenDestroyed) {
    SecurityCamera* c = MakeCamera();
    Player* p = MakePlayer(1, nullptr, {0, 0, 8});
    ASSERT_NE(p, nullptr);
    Listen();
    // Both entities are named here, so the dash in the log shows that camLost carries neither of
    // them.
    messages->names = {{"camera", c}, {"player", p}};
    // Three frames take the camera from wakeup through scan to track, with the player already
    // standing in view.
    Run(c, 3);
    ASSERT_EQ(State(c), "track");
    // Far more than the health left, in one blow. Death from track must not send camLost a second
    // time, once for leaving the state and once for dying.
    Hurt(c, 500.0f);
    EXPECT_EQ(messages->log, "camAcquired(player) camLost(-) camDestroyed(camera) ");
    EXPECT_FALSE(c->IsActive());
    // A dead camera must also leave the registered targets, or others could go on choosing it.
    EXPECT_FALSE(c->IsRegisteredTarget());
}

TEST_F(AITurretTest, TheDefaultTeamIsTeamOneWithoutMembershipAndCommandSixJoins) {
    GroupManager& groups = GroupManager::GetSingleton();
    SecurityCamera* plain = MakeCamera(1);
    // Of the two values given to command 6, 2 selects the player team and joins its group; 3 is
    // treated like no command at all.
    SecurityCamera* odd = MakeCamera(2, [](test::AttributePacketBuilder& b) { b.Section("AITurretBase").U32(6, 3); });
    SecurityCamera* player = MakeCamera(3, [](test::AttributePacketBuilder& b) { b.Section("AITurretBase").U32(6, 2); });
    ASSERT_NE(player, nullptr);
    for (SecurityCamera* c : {plain, odd}) {
        EXPECT_EQ(c->GetTeamGroup(), Sentient::GetTeamOneGroup());
        // GetTeamGroup names the team, but the camera is not in that group. Code that finds team
        // members through the group manager will not find such a turret.
        EXPECT_FALSE(groups.IsGroupMember(c, Sentient::GetTeamOneGroup()));
    }
    EXPECT_EQ(player->GetTeamGroup(), Sentient::GetTeamPlayerGroup());
    EXPECT_TRUE(groups.IsGroupMember(player, Sentient::GetTeamPlayerGroup()));
}

TEST_F(AITurretTest, TheViewConeIsInclusiveAndTheSightRangeTestIsStrict) {
    // Placed at height 0 instead of the usual 1, so that points with y = 0 lie on the view axis
    // and the distances are exact.
    SecurityCamera* c = MakeCamera(1, nullptr, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    IAITurretBasePerception& eye = c->GetPerception();
    // Half of the 60 degree view, in radians, for a point exactly on the edge of the cone.
    const float half = 30.0f * 0.017453292f;
    const struct {
        QvV3d point;
        bool inCone, seen;
    } cases[] = {
        {{0, 0, 10}, true, true},
        {{0, 0, 20}, true, false},  // exactly at the range
        {{20.0f * std::sin(half) * 0.5f, 0, 20.0f * std::cos(half) * 0.5f}, true, true},  // exactly half the view
        {{0, 0, 0}, true, true},    // at the eye
        {{0, 0, -5}, false, false},
        {{0, 0, 21}, false, false},
    };
    // At distance 20 the two tests part: the cone accepts range 20 but sight does not. The edge
    // point lies at distance 10 and 30 degrees and passes both. The point at the eye has no
    // direction and still counts as inside.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.point.x << " " << k.point.z);
        EXPECT_EQ(eye.IsInViewCone(k.point, false), k.inCone);
        EXPECT_EQ(eye.CanSeePoint(k.point, false, nullptr), k.seen);
    }
    // With the second argument true the range is left out of the cone test: 50 ahead passes
    // although the range is 20.
    EXPECT_TRUE(eye.IsInViewCone({0, 0, 50}, true));
    // A wall on layer 1 between the eye and the point blocks the ray.
    Wall({0, 0, 5}, {2, 2, 0.2f});
    // The same point was visible at distance 10 before the wall stood at z = 5. The point at 4
    // lies in front of the wall and stays visible.
    EXPECT_FALSE(eye.CanSeePoint({0, 0, 10}, false, nullptr));
    EXPECT_TRUE(eye.CanSeePoint({0, 0, 4}, false, nullptr));
}

// A camera that records what the search offers and accepts the second.
class OfferLog : public test::OnTurretCharacter<SecurityCamera> {
public:
    explicit OfferLog(const AttributePacket* p) : OnTurretCharacter(p) {}
    // True ends the search. The answer depends on the length of the list, so the list must be
    // cleared before another scan, or the count goes on from the old offers.
    bool OfferTarget(Sentient* s) override {
        offered.push_back(s);
        return offered.size() == 2;
    }
    std::vector<Sentient*> offered;
};

TEST_F(AITurretTest, TheSearchOffersSeenHostilesInGroupOrderAndStopsAtTheFirstAcceptance) {
    // The class name must be registered before Make can create the entity by that name.
    CClassFactory::Register("OfferLog", CreateFromPacket<OfferLog>, sizeof(OfferLog));
    auto* log = Make<OfferLog>("OfferLog", 1, {0, 0, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("IAITurretBasePerception").F32(1, 30.0f);
        b.Section("SecurityCamera").Text(SecurityCamera::CMD_AimFrame, "");
    });
    ASSERT_NE(log, nullptr);
    Player* a = MakePlayer(1, nullptr, {0, 0, 5});
    Player* behind = MakePlayer(2, nullptr, {0, 0, -5});
    ASSERT_NE(MakePlayer(3, nullptr, {1, 0, 8}), nullptr);
    ASSERT_NE(MakePlayer(4, nullptr, {-1, 0, 8}), nullptr);
    GroupManager& groups = GroupManager::GetSingleton();
    // The seen hostiles in the group's own order.
    auto seenInOrder = [&] {
        // The expected order is read from the group itself, so the test does not rely on members
        // being kept in the order they joined. The cast to Player holds because the sentient group
        // contains just the players here.
        std::vector<Sentient*> order;
        for (Entity* e : groups.GetGroupMembers(AITurretBase::kSentientGroup))
            if (e != behind && !groups.IsGroupMember(e, log->GetTeamGroup())) order.push_back(static_cast<Player*>(e));
        return order;
    };
    // Joining the turret's team makes player 1 a friend, which leaves players 3 and 4 to be
    // offered.
    groups.AddToGroup(a, log->GetTeamGroup());  // a friend
    log->ScanForTargets();
    EXPECT_EQ(log->offered, seenInOrder()) << "not the friend, not the unseen";
    EXPECT_EQ(log->offered.size(), 2u);
    log->offered.clear();
    groups.RemoveFromGroup(a, log->GetTeamGroup());
    // With player 1 hostile again there are three candidates. The second is accepted, so the
    // expected list is the first two and the third must not be offered.
    std::vector<Sentient*> firstTwo = seenInOrder();
    ASSERT_EQ(firstTwo.size(), 3u);
    firstTwo.pop_back();
    log->ScanForTargets();
    EXPECT_EQ(log->offered, firstTwo) << "the second acceptance ends the search";
}

TEST_F(AITurretTest, TheMasterScansTracksASeenPlayerSearchesResetsAndScansAgain) {
    SecurityCamera* c = MakeCamera();
    ASSERT_NE(c, nullptr);
    Listen();
    // The first frames pass through wakeup; the sweep starts once scan is reached.
    Run(c, 2);
    EXPECT_EQ(State(c), "scan");
    // The sweep turns the yaw bone toward its negative limit.
    Run(c, 3);
    float yaw, pitch, roll;
    c->GetRotator(1)->GetAngles(yaw, pitch, roll);
    EXPECT_LT(yaw, 0.0f);
    // Three frames of sweep have turned the head only a little, so a player straight ahead is
    // still within the view.
    Player* p = MakePlayer(1, nullptr, {0, 0, 8});
    ASSERT_NE(p, nullptr);
    // Must be set before the next frames, since acquiring him is logged with his name.
    messages->names = {{"player", p}};
    Run(c, 2);
    EXPECT_EQ(State(c), "track");
    EXPECT_EQ(c->GetTarget(), p);
    EXPECT_TRUE(c->IsLatched());
    EXPECT_EQ(messages->log, "camAcquired(player) ");
    Run(c, 10);
    c->GetRotator(1)->GetAngles(yaw, pitch, roll);
    EXPECT_NEAR(yaw, 0.0f, 0.02f) << "tracking turns back to the player ahead";
    // Out of range: dropped, searched for 0.5 s, then rest and scan.
    p->SetPosition({0, 0, 40});
    // One frame is enough: 40 is beyond the range of 20, so the same tick clears the target, sends
    // camLost and moves to search.
    Run(c, 1);
    EXPECT_EQ(State(c), "search");
    EXPECT_EQ(c->GetTarget(), nullptr);
    EXPECT_EQ(messages->log, "camAcquired(player) camLost(-) ");
    // Just over the 0.5 s search time at about 33 ms a frame.
    Run(c, 16);
    EXPECT_EQ(State(c), "reset");
    Run(c, 60);
    EXPECT_EQ(State(c), "scan");
}

TEST_F(AITurretTest, PainNeedsATargetAndTwoSecondsSinceTheLastCheckAndLastsOneSecond) {
    SecurityCamera* c = MakeCamera();
    Player* p = MakePlayer(1, nullptr, {0, 0, 8});
    ASSERT_NE(p, nullptr);
    Run(c, 3);
    ASSERT_EQ(State(c), "track");
    // Moves the clock well past two seconds since the last pain check, so the first hit is allowed
    // to cause pain.
    g_gameTime.gameMs = 10000;
    Hurt(c, 1.0f);
    Run(c, 1);
    EXPECT_EQ(State(c), "pain");
    EXPECT_EQ(c->GetTarget(), p) << "leaving track for pain keeps the target";
    // Slightly more than the one second that pain lasts; the kept target then leads straight back
    // to track.
    Run(c, 31);
    EXPECT_EQ(State(c), "track");
    auto* master = c->GetMachine();
    ASSERT_NE(master, nullptr);
    // Because an ignored hit moves this time too, hits that keep coming less than two seconds
    // apart hold off pain instead of causing it after two seconds.
    const uint32_t check = master->GetLastPainCheck();
    Hurt(c, 1.0f);  // under 2 s later: ignored, but the check moves
    Run(c, 1);
    EXPECT_EQ(State(c), "track");
    EXPECT_GT(master->GetLastPainCheck(), check);
    // No target: the bit is consumed where tested, and no pain follows.
    p->SetPosition({0, 0, 40});
    Run(c, 2);
    ASSERT_EQ(State(c), "search");
    // Rules out the two second limit, so the missing target is what prevents pain. The jump can
    // also end the search, hence the test asks only that the state is not pain.
    g_gameTime.gameMs += 5000;
    Hurt(c, 1.0f);
    Run(c, 1);
    EXPECT_NE(State(c), "pain");
}

TEST_F(AITurretTest, TheScanMachineReturnsToTheNegativeSweepAfterThePositiveLimitAndPause) {
    SecurityCamera* c = MakeCamera(1, [](test::AttributePacketBuilder& b) {
        // A fast yaw rate and a short pause let several sweeps fit into the 90 frames below.
        b.F32(SecurityCamera::CMD_ScanPause, 0.2f).F32(SecurityCamera::CMD_YawScanRate, 900.0f);
    });
    ASSERT_NE(c, nullptr);
    // The scan machine is looked up in the tree, so the master must have reached scan first.
    Run(c, 2);
    auto* scan = static_cast<TOVU::StateMachineSys::AITurretScanSM*>(
        c->GetStateMachineTree().FindByClassID(AITurretScanSM::kClassID));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->GetPauseTime(), 200u);
    std::string seen = scan->GetStateName();
    for (int i = 0; i < 90; ++i) {
        Run(c, 1);
        const std::string s = scan->GetStateName();
        // Adds a name only when it differs from the last one. With a single name there is no
        // space, rfind gives npos, and adding 1 wraps to 0, so the whole string is compared.
        if (seen.substr(seen.rfind(' ') + 1) != s) seen += " " + s;
    }
    // Searched for as a part of the record, because the recording may begin or end in the middle
    // of a sweep.
    EXPECT_NE(seen.find("scanright_start scanpause scanleft scanpause scanright_start scanpause"), std::string::npos)
        << seen;
}

TEST_F(AITurretTest, TheNearerHostileIsTheCandidateButALatchedTargetStays) {
    SecurityCamera* c = MakeCamera();
    Player* far = MakePlayer(1, nullptr, {0.5f, 0, 12});
    ASSERT_NE(far, nullptr);
    Run(c, 3);
    ASSERT_EQ(c->GetTarget(), far);
    // At distance 4 against 12 this player would win a fresh choice. The offsets of half a unit to
    // either side keep the two from standing in one line.
    Player* near = MakePlayer(2, nullptr, {-0.5f, 0, 4});
    ASSERT_NE(near, nullptr);
    Run(c, 3);
    EXPECT_EQ(c->GetTarget(), far) << "the latched target stays while in view";
    EXPECT_EQ(c->GetCandidate(), far);
}

TEST_F(AITurretTest, TheAlertLevelOfAPlayerRisesOverTheFocusTime) {
    SecurityCamera* c = MakeCamera(1, [](test::AttributePacketBuilder& b) { b.F32(SecurityCamera::CMD_FocusTime, 2.0f); });
    ASSERT_NE(c, nullptr);
    g_gameTime.gameMs = 6000;  // the update stamp is set from here on
    EXPECT_EQ(c->GetAlertLevel(), 0.0f);
    Player* p = MakePlayer(1, nullptr, {0, 0, 8});
    ASSERT_NE(p, nullptr);
    Run(c, 1);
    // Zero means no sighting, so the start must be non-zero before times are counted from it.
    const uint32_t start = c->GetSightingStart();
    ASSERT_NE(start, 0u);
    for (uint32_t ms : {0u, 500u, 1000u, 2000u, 3000u}) {
        // The level is worked out from the clock when asked, with no tick between. With a focus
        // time of 2 s, 500 ms gives 0.25 and 1000 ms gives 0.5; 3000 ms is held at 1.
        g_gameTime.gameMs = start + ms;
        EXPECT_NEAR(c->GetAlertLevel(), std::min(1.0f, float(ms) / 2000.0f), 1e-6f) << ms;
    }
}

TEST_F(AITurretTest, AGunTurretFiresInsideItsConeAtMostOncePerInterval) {
    auto* g = Make<GunTurret>("GunTurret", 1, {0, 1, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("IAITurretBasePerception").F32(1, 30.0f);
        CameraSection(b);
        b.Text(SecurityCamera::CMD_AimFrame, "");
        b.Section("GunTurret").F32(GunTurret::CMD_FireInterval, 0.1f).Text(GunTurret::CMD_MuzzleFrame, "");
    });
    ASSERT_NE(g, nullptr);
    Player* p = MakePlayer(1, nullptr, {0, 0, 8});
    ASSERT_NE(p, nullptr);
    // Gives the player a body that shots can hit; the health check after the loop depends on it.
    HitBox(p);
    std::vector<int> shotFrames;
    uint32_t last = g->GetLastShot();
    for (int frame = 0; frame < 30; ++frame) {
        TickAll();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), g);
        // A shot is recognised by its changed time stamp, so the list holds the frames in which
        // the turret fired.
        if (g->GetLastShot() != last) shotFrames.push_back(frame);
        last = g->GetLastShot();
    }
    ASSERT_GE(shotFrames.size(), 6u);
    for (size_t i = 1; i < shotFrames.size(); ++i) {
        // An interval of 0.1 s does not divide evenly into frames, so the gap is three or four
        // frames depending on rounding.
        const int gap = shotFrames[i] - shotFrames[i - 1];
        EXPECT_TRUE(gap == 3 || gap == 4) << gap;
    }
    EXPECT_LT(p->GetHealth(), p->GetMaxHealth());
    // Outside the cone it tracks without firing.
    p->SetPosition({20, 0, 8});
    last = g->GetLastShot();
    // The new place is about 21.5 away, inside the range of 30, but some 68 degrees off the +z
    // axis. Few frames are run, as tracking would turn the gun toward him.
    for (int frame = 0; frame < 2; ++frame) {
        TickAll();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), g);
    }
    EXPECT_EQ(g->GetLastShot(), last);
}

TEST_F(AITurretTest, ASlaveFiresOnlyAtWhatWokeItAndSleepOnlyDropsItsTarget) {
    auto* g = Make<GunTurret>("GunTurret", 1, {0, 1, 0}, [](test::AttributePacketBuilder& b) {
        // Commands 0, 2 and 3 are given by number: start asleep, the wake text and the sleep text.
        b.Section("AITurretBase").U32(0, 1).Text(2, "slaveWake").Text(3, "slaveSleep");
        b.Section("IAITurretBasePerception").F32(1, 30.0f);
        CameraSection(b);
        b.Text(SecurityCamera::CMD_AimFrame, "");
        b.Section("GunTurret").U32(GunTurret::CMD_Mode, 1).Text(GunTurret::CMD_MuzzleFrame, "");
    });
    ASSERT_NE(g, nullptr);
    Player* seen = MakePlayer(1, nullptr, {0, 0, 8});
    Player* waker = MakePlayer(2, nullptr, {0.6f, 0, 9});
    ASSERT_NE(waker, nullptr);
    // Woken without a sender, the slave becomes active but has nothing to aim at, and it stays in
    // wakeup instead of going on to scan.
    Send("slaveWake", nullptr);
    ASSERT_TRUE(g->IsActive());
    for (int i = 0; i < 10; ++i) {
        TickAll();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), g);
    }
    EXPECT_EQ(State(g), "wakeup");
    EXPECT_EQ(g->GetTarget(), nullptr) << "a slave never locks what it sees";
    EXPECT_EQ(g->GetLastShot(), 0u);
    // A second wake message reaches the slave although it is already active, and its sender
    // becomes the target. The other player stands nearer, so distance plays no part.
    Send("slaveWake", waker);
    for (int i = 0; i < 10; ++i) {
        TickAll();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), g);
    }
    EXPECT_EQ(g->GetTarget(), waker);
    EXPECT_NE(g->GetLastShot(), 0u);
    EXPECT_EQ(seen->GetHealth(), seen->GetMaxHealth());
    // For a camera the sleep message ends activity and removes the tree; a slave stays active and
    // waits for its next waker.
    Send("slaveSleep", nullptr);
    EXPECT_TRUE(g->IsActive());
    EXPECT_EQ(g->GetTarget(), nullptr);
}

}  // namespace
