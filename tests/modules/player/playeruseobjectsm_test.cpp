// Using an object: the interface's calls per phase in order with the time
// reports, the walk to the use spot, use modes 0, 1 and 2, the use camera
// (pushed, popped with the object's blend, its 55-degree preset), a death
// or a vanished object that still ends the use, and the refusals.
#include "modules/player/useobject/playeruseobjectsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/player/useobject/useobjectcamera.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/usabledouble.h"

namespace {

using test::PlayerFixture;
using test::UsableDouble;
using TOVU::StateMachineSys::PlayerUseObjectSM;

using UsableProp = test::UsableEntity;

// The helpers leave the pad released but not yet read, so a test that continues from StartUse sees
// the release in its next tick.
class PlayerUseObjectTest : public PlayerFixture {
protected:
    // Built from a packet and looked up again by its Guid, so a failed creation comes back as
    // null. The number n must differ between objects alive in one test.
    Entity* MakeEntity(const char* cls, uint32_t n) {
        test::AttributePacketBuilder b;
        b.Create(cls).Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        Create(b);
        return Find<Entity>(Guid(0xD, 0, 0, n));
    }
    UsableProp* MakeProp(uint32_t n = 1) {
        // The class name has to be registered before the packet that names it is handled. The cast
        // below relies on this registration, because the factory then builds a UsableProp under
        // that name.
        CClassFactory::Register("UsableProp", CreateFromPacket<UsableProp>, sizeof(UsableProp));
        return static_cast<UsableProp*>(MakeEntity("UsableProp", n));
    }
    // The player offered the prop, then Y pressed for one tick and released.
    Player* StartUse(UsableProp* prop) {
        Player* p = MakePlayer(1);
        if (p == nullptr) return nullptr;
        Ticks(2);
        // The prop is offered by hand, so these tests need no search for a nearby object. It has
        // to be offered before the tick that reads the press.
        p->SetUsableEntity(prop);
        Pad(0, true);
        TickAll();
        Pad(0, false);
        return p;
    }
    // The use machine's state, or "" when none runs.
    static std::string UseState(Player* p) {
        // A machine may run without a state name. The null check matters because a std::string
        // cannot be built from a null pointer.
        StateMachine* m = FindMachine(p, PlayerUseObjectSM::kClassID);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    // Matches how the double writes a time behind a call, for example 1234 gives "(1234)".
    static std::string At(uint32_t ms) { return "(" + std::to_string(ms) + ")"; }
};

TEST_F(PlayerUseObjectTest, AQuickUseWalksToTheSpotThenRunsEveryPhaseInOrderAndReports) {
    reports.writes.clear();
    UsableProp* prop = MakeProp();
    ASSERT_NE(prop, nullptr);
    // The height of 5 is far above the floor on purpose: the check on pos.y further down shows
    // that the walk takes x and z from the spot but not y.
    prop->usable.approachPosition = {1.0f, 5.0f, 0.5f};
    prop->usable.approachFacing = {1, 0, 0};
    Player* p = StartUse(prop);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LowerBodyState(p), "useobject");
    EXPECT_TRUE(p->IsStateFlagSet(PlayerUseObjectSM::STATE_FLAG_USING_OBJECT));
    EXPECT_EQ(prop->usable.user, static_cast<Sentient*>(p));
    auto* use = static_cast<PlayerUseObjectSM*>(FindMachine(p, PlayerUseObjectSM::kClassID));
    ASSERT_NE(use, nullptr);
    // The enter call is compared with the time the machine itself kept, so the two must agree
    // whatever the clock read when the press was handled.
    const uint32_t start = use->GetUseStartTime();
    // The whole list is compared, so an extra, missing or reordered call fails. It ends at
    // GetApproachPoint because the walk is still under way and OnUse has not been called.
    EXPECT_EQ(prop->usable.calls, "CanBeUsedBy CanBeUsedBy SetUser(user) OnUseEnter" + At(start) +
                                      " PlayEnterAnim GetApproachPoint");
    int ticks = 0;
    // The limit of 30 ticks turns a walk that does not finish into a failed check below instead of
    // a hang.
    while (UseState(p) == "enterUseObject" && ticks < 30) {
        TickAll();
        ++ticks;
    }
    // Enter, use and exit pass in the update the walk ends.
    EXPECT_EQ(UseState(p), "");
    const std::string tail = prop->usable.calls.substr(prop->usable.calls.find("GetApproachPoint"));
    // The text is cut before OnUseExit, leaving the use phase. OnUse must carry the time of the
    // last tick run, which holds only if the use began in the very update that ended the loop.
    EXPECT_EQ(tail.substr(0, tail.find(" OnUseExit")),
              "GetApproachPoint OnUse" + At(g_gameTime.gameMs) + " PlayUseAnim GetUseMode PlayExitAnim");
    // Matched as one piece: the exit call comes directly before the user is cleared, and has the
    // same time as OnUse.
    EXPECT_NE(tail.find("OnUseExit" + At(g_gameTime.gameMs) + " SetUser(null)"), std::string::npos);
    EXPECT_EQ(prop->usable.user, nullptr);
    const QvV3d pos = p->GetPosition();
    EXPECT_NEAR(pos.x, 1.0f, 0.05f);
    EXPECT_NEAR(pos.z, 0.5f, 0.05f);
    EXPECT_LT(pos.y, 1.0f) << "the player's own height, not the spot's";
    for (const char* text : {" - EnterUseObject\n", " - InUseObject\n", " - ExitUseObject\n"})
        EXPECT_NE(reports.Text().find(text), std::string::npos) << text;
    // The lower body gets two more ticks to return to idle after the use machine is gone.
    Ticks(2);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_FALSE(p->IsStateFlagSet(PlayerUseObjectSM::STATE_FLAG_USING_OBJECT));
}

TEST_F(PlayerUseObjectTest, UseModesEndOnTheReleaseOrOnASecondPressButNotOnTheFirst) {
    // The mode value also serves as the prop's number and the player's number, which keeps the two
    // rounds apart.
    for (uint32_t mode : {uint32_t{IUsable::USE_MODE_HOLD}, uint32_t{IUsable::USE_MODE_TOGGLE}}) {
        SCOPED_TRACE(mode);
        UsableProp* prop = MakeProp(mode);
        ASSERT_NE(prop, nullptr);
        prop->usable.useMode = mode;
        // One player per mode, each on its own pad.
        const uint32_t port = mode - 1;
        // Mode 1 gives pad 0 and x = 0, mode 2 gives pad 1 and x = 10, so the second player stands
        // clear of the first.
        Player* p = MakePlayer(mode, nullptr, {float(port) * 10.0f, 0, 0});
        ASSERT_NE(p, nullptr);
        Ticks(2);
        p->SetUsableEntity(prop);
        Pad(port, true);
        // The button stays down past the start of the use, so a toggle that took the starting
        // press for the ending one would already be over at the next check.
        Ticks(12);  // held through the walk
        EXPECT_EQ(UseState(p), "usingObject");
        // As a door that is moving: the press that ends the use starts no other.
        prop->usable.canUse = false;
        Pad(port, false);
        TickAll();
        if (mode == IUsable::USE_MODE_HOLD) {
            EXPECT_EQ(UseState(p), "") << "the release ends it";
        } else {
            // In toggle mode the release changes nothing by itself, but it is needed before the
            // next press can count as a new one.
            EXPECT_EQ(UseState(p), "usingObject");
            Pad(port, true);
            TickAll();
            EXPECT_EQ(UseState(p), "") << "a new press ends it";
            Pad(port, false);
        }
        EXPECT_EQ(prop->usable.user, nullptr);
    }
}

TEST_F(PlayerUseObjectTest, ADeathOrAVanishedObjectStillEndsTheUse) {
    UsableProp* prop = MakeProp();
    ASSERT_NE(prop, nullptr);
    // Toggle mode keeps the use running without a button held. In the quick mode it would end in
    // the same update as the walk, leaving nothing for the death to interrupt.
    prop->usable.useMode = IUsable::USE_MODE_TOGGLE;
    Player* p = StartUse(prop);
    ASSERT_NE(p, nullptr);
    Ticks(10);
    ASSERT_EQ(UseState(p), "usingObject");
    Damage(p, 1000.0f);
    Ticks(2);
    EXPECT_EQ(UseState(p), "");
    // The search stops at the opening bracket, so the exit call is required but its time is left
    // open.
    EXPECT_NE(prop->usable.calls.find(" OnUseExit("), std::string::npos) << prop->usable.calls;
    EXPECT_EQ(prop->usable.user, nullptr) << "the object is free for the next user";
    EXPECT_FALSE(p->IsStateFlagSet(PlayerUseObjectSM::STATE_FLAG_USING_OBJECT));
}

TEST_F(PlayerUseObjectTest, AnObjectThatVanishesMidUseEndsItWithoutACall) {
    UsableProp* prop = MakeProp();
    ASSERT_NE(prop, nullptr);
    prop->usable.useMode = IUsable::USE_MODE_TOGGLE;
    Player* p = StartUse(prop);
    ASSERT_NE(p, nullptr);
    Ticks(10);
    ASSERT_EQ(UseState(p), "usingObject");
    // This pointer is good only while the machine runs, so it is read before the ticks that end
    // the use and not after them.
    auto* use = static_cast<PlayerUseObjectSM*>(FindMachine(p, PlayerUseObjectSM::kClassID));
    // The player's own offer is withdrawn first, so what is tested is the machine's hold on the
    // prop alone.
    p->SetUsableEntity(nullptr);
    delete prop;
    // No tick lies between the delete and this check: the machine must lose the object at once,
    // not at its next update. From here on the prop's call list is gone too and cannot be
    // examined.
    EXPECT_EQ(use->GetUsable(), nullptr);
    Ticks(2);
    EXPECT_EQ(UseState(p), "");
    EXPECT_EQ(LowerBodyState(p), "idle");
}

TEST_F(PlayerUseObjectTest, TheUseCameraShowsTheObjectsViewAndIsPoppedWithItsBlend) {
    UsableProp* prop = MakeProp();
    ASSERT_NE(prop, nullptr);
    // Set before the press, because the camera is wanted as part of the use that StartUse begins.
    prop->usable.usesCamera = true;
    prop->usable.useMode = IUsable::USE_MODE_TOGGLE;
    Player* p = StartUse(prop);
    ASSERT_NE(p, nullptr);
    Ticks(10);
    ASSERT_EQ(UseState(p), "usingObject");
    auto* use = static_cast<PlayerUseObjectSM*>(FindMachine(p, PlayerUseObjectSM::kClassID));
    ASSERT_NE(use->GetUseObjectCameraInfo(), nullptr);
    // The prop is still offered, so without this the press that ends the use could begin another.
    prop->usable.canUse = false;
    EXPECT_STREQ(use->GetUseObjectCameraInfo()->GetName(), "Use Object Camera");
    Pad(0, true);
    TickAll();
    Pad(0, false);
    EXPECT_EQ(UseState(p), "");
    // The camera itself: the object's eye, its preset field of view, and
    // angles that look at the target.
    UseObjectCameraInfo info;
    // A separate info object on the same prop, independent of the machine whose use has just
    // ended.
    info.SetUsable(&prop->usable);
    Camera* camera = info.CreateCamera();
    ASSERT_NE(camera, nullptr);
    camera->Start(0, 1);
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), UseObjectCamera::kDefaultFov);
    EXPECT_FLOAT_EQ(camera->GetPosition().z, -3.0f);
    // About 60 degrees in radians, different from the preset so that the change shows. The new
    // values are set after Start and take effect through the Update below.
    prop->usable.cameraFov = 1.0471976f;
    prop->usable.cameraLookAt = 0;
    prop->usable.cameraTarget = {0.1f, 0.2f, 0.3f};
    camera->Update(kFrame);
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 1.0471976f);
    EXPECT_FLOAT_EQ(camera->GetRotation().z, 0.3f) << "without the look-at flag the target is the angles";
    // The test owns the camera it had created and must delete it.
    delete camera;
}

TEST_F(PlayerUseObjectTest, RefusalsAndMisuseStartNothing) {
    // Declared first so that the failed checks provoked below are recorded.
    test::RecordingAssertHandler asserts;
    // A bare Entity without the usable interface. CanUseObject must return false for it in every
    // build, while the message is compared only where checks are reported.
    CClassFactory::Register("PlainProp", CreateFromPacket<Entity>, sizeof(Entity));
    Entity* plain = MakeEntity("PlainProp", 9);
    ASSERT_NE(plain, nullptr);
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(PlayerUseObjectSM::CanUseObject(p, plain));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "pIUsable");
    }
    UsableProp* prop = MakeProp();
    prop->usable.canUse = false;
    Ticks(2);
    p->SetUsableEntity(prop);
    Pad(0, true);
    TickAll();
    EXPECT_NE(LowerBodyState(p), "useobject");
    // Made by hand and not by a press, so the test deletes it at the end.
    auto* use = MakeMachine<PlayerUseObjectSM>(p);
    ASSERT_NE(use, nullptr);
    // Earlier refusals may already have left reports, so the null object is measured by the
    // increase of exactly one.
    const size_t before = asserts.reports.size();
    use->SetUseObject(nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.size(), before + 1);
    }
    EXPECT_EQ(use->GetUsable(), nullptr);
    delete use;
}

}  // namespace
