// The player's machine tree: the shared permission messages, the master
// table's debug exits, and the lower body's choices, pain gate and camera.
#include "modules/player/playersm.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/camera/camerablender.h"
#include "modules/gun/gun.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::StateMachineManager;
using test::InterruptableSM;
using test::PlayerIdleSM;
using test::PlayerLogicalSM;
using test::PlayerLowerBodySM;
using test::PlayerMasterSM;
using TOVU::StateMachineSys::MessageData;
using TOVU::StateMachineSys::c_SMIntDataID;

// The fixture starts a player with its machine tree built and hands single messages straight to a
// chosen machine, so a test can look at the result without another tick.
class PlayerSMTest : public PlayerFixture {
protected:
    // The tree is built by the first tick, not by MakePlayer, so one tick runs here before a test
    // looks up any machine. A failed MakePlayer comes back as null, which each caller asserts on
    // first.
    Player* Started() {
        Player* p = MakePlayer(1);
        if (p != nullptr) TickAll();
        return p;
    }
    // Calls the machine's HandleMessage directly, so the effect is visible on return. The type id
    // must name the integer kind, because the bits travel in m_int.
    static void Send(StateMachine* m, uint32_t id, int32_t bits) {
        MessageData data{};
        data.m_typeID = c_SMIntDataID;
        data.m_int = bits;
        m->HandleMessage(GetGameTimeMs(), kFrame, 0, id, &data);
    }
};

TEST_F(PlayerSMTest, TheFirstTickBuildsTheTreeMainRunsThreeLayersAndTheLowerBodyIdles) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    StateMachine* root = p->GetRootStateMachine();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetClassID(), PlayerMasterSM::kClassID);
    EXPECT_STREQ(root->GetStateName(), "main");
    // The root is in main after the first tick; the layer machines and the lower body's idle state
    // are looked up only after this second one.
    TickAll();
    ASSERT_NE(FindMachine(p, PlayerLogicalSM::kClassID), nullptr);
    ASSERT_NE(FindMachine(p, PlayerLowerBodySM::kClassID), nullptr);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_NE(FindMachine(p, PlayerIdleSM::kClassID), nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerIdleSM::STATE_FLAG_IDLE));
    // 14 is binary 1110: bits 1 to 3 are set and bit 0 is clear.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags(), 14u) << "item use is the lower body's while idle";
}

// A state's transitions as "target:condition[/bits]" joined by spaces.
std::string Transitions(TOVU::StateMachineSys::StateArray states, uint32_t state) {
    std::string out;
    // The transition list is an array of pointers ended by a null, so the walk needs no count. Its
    // order is kept in the string, which makes a reordered table fail the comparison.
    for (const TOVU::StateMachineSys::TransitionRecord* const* t = states[state]->m_ppTransitions; *t != nullptr; ++t) {
        out += std::string(out.empty() ? "" : " ") + states[(*t)->m_targetState]->m_pName + ":" +
               std::to_string((*t)->m_condition);
        // Only condition 6 has its data read, as an integer of bits. Idle's first record therefore
        // reads "death:6/64", while its last, without data, reads "pain:26".
        if ((*t)->m_condition == 6) out += "/" + std::to_string((*t)->m_pData->m_int);
    }
    return out;
}

TEST_F(PlayerSMTest, TheLowerBodyTableHasItsTwentyStatesAndTransitionOrders) {
    const auto* table = StateMachineManager::GetSingleton().GetStateTableFromID(
        StateMachineManager::GetStateTableIDFromName(PlayerLowerBodySM::kTableName));
    ASSERT_NE(table, nullptr);
    const char* const names[] = {"idle", "walkRun", "targetLockedOn", "useItem", "useItemIdle", "diveRoll", "wallCover",
                                 "handToHandOffense", "handToHandDefense", "vault", "jump", "vehicle", "jetpack",
                                 "useobject", "focus", "focusLocked", "whirlet", "throwItem", "pain", "death"};
    // The position in this list is the state's index, which the checks below rely on: 11 is
    // vehicle, 15 is focusLocked and 18 is pain.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_STREQ(table->m_pStateArr[i]->m_pName, names[i]) << i;
    EXPECT_EQ(Transitions(table->m_pStateArr, 0),
              "death:6/64 handToHandOffense:22 handToHandDefense:6/128 whirlet:21 diveRoll:17 wallCover:16 vault:18 "
              "jump:19 targetLockedOn:12 vehicle:10 jetpack:11 useobject:20 focus:13 throwItem:23 walkRun:9 "
              "useItem:24 pain:26");
    // Differs from idle in more than its targets: throwItem comes straight after whirlet instead
    // of after focus, item use goes to useItemIdle by condition 25, and there is no pain
    // transition.
    EXPECT_EQ(Transitions(table->m_pStateArr, 1),
              "death:6/64 handToHandOffense:22 handToHandDefense:6/128 whirlet:21 throwItem:23 diveRoll:17 "
              "wallCover:16 vault:18 jump:19 targetLockedOn:12 vehicle:10 jetpack:11 useobject:20 focus:13 "
              "useItemIdle:25 idle:1");
    EXPECT_EQ(Transitions(table->m_pStateArr, 18), "useItemIdle:1") << "pain ends in useItemIdle";
    EXPECT_EQ(Transitions(table->m_pStateArr, 11), "idle:1") << "no death transition in a vehicle";
    EXPECT_EQ(Transitions(table->m_pStateArr, 15), "death:6/64 focus:15 idle:1");
}

TEST_F(PlayerSMTest, PermissionMessagesChangeTheFlagWordsFromAnyMachine) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    StateMachine* lower = FindMachine(p, PlayerLowerBodySM::kClassID);
    StateMachine* root = p->GetRootStateMachine();
    ASSERT_NE(lower, nullptr);
    struct Case {
        StateMachine* machine;
        uint32_t message;
        int32_t bits;
        // The flag word this row's message should change, with want as its value afterwards. Rows
        // on the same word build on each other, so their order matters.
        uint32_t* word;
        uint32_t want;
    };
    uint32_t* upper = &p->GetUpperBodyInfo()->Flags();
    // Messages 11, 13 and 15 set bits in the upper, logical and lower words; 12, 14 and 16 clear
    // them. For the logical word, clearing 0x3 leaves 0x3C, then setting 0x40 gives 0x7C. For the
    // upper word, -16 is 0xFFFFFFF0, so clearing it from all ones leaves 15.
    const Case cases[] = {
        {root, 12, 0, upper, *upper},                  // clearing nothing changes nothing
        {lower, 11, -1, upper, 0xFFFFFFFFu},           // every bit
        {root, 12, -16, upper, 15u},  // all but the low four
        {lower, 14, 0x3, p->GetLogicalInfo(), 0x3Cu},
        {root, 13, 0x40, p->GetLogicalInfo(), 0x7Cu},
        {root, 16, 0x81, p->GetLowerBodyInfo(), 0x7Eu},
        {lower, 15, 0x1, p->GetLowerBodyInfo(), 0x7Fu},
    };
    for (const Case& c : cases) {
        Send(c.machine, c.message, c.bits);
        EXPECT_EQ(*c.word, c.want) << c.message;
    }
}

TEST_F(PlayerSMTest, AMachineOnAnEntityThatIsNoPlayerAssertsAndItsAccessorsAnswerNull) {
    test::TestCharacter* c = MakeCharacter(5, {5, 0, 0});
    ASSERT_NE(c, nullptr);
    // The parameter pairs a type id with a pointer, so the character is first converted to its
    // Animated base, the type the id stands for.
    TOVU::StateMachineSys::TypedPtrData params = {
        TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(c)};
    test::RecordingAssertHandler asserts;
    StateMachine* m =
        PlayerLogicalSM::Create(StateMachineManager::GetStateTableIDFromName(PlayerLogicalSM::kTableName), &params);
    ASSERT_NE(m, nullptr);
    auto* machine = static_cast<test::PlayerSM*>(m);
    EXPECT_EQ(machine->GetHealth(), nullptr);
    EXPECT_EQ(machine->GetUpperBodyInfo(), nullptr);
    Send(m, 11, 1);  // changes nothing, reaches nothing
    if constexpr (test::kReportsChecks) {
        // The failed Player lookup reports first, then each of the two accessors reports once. The
        // permission message adds no fourth report.
        ASSERT_EQ(asserts.reports.size(), 3u);
        EXPECT_EQ(asserts.reports[0].message,
                  "TOVU::Framework::_GetInterface<Player>(m_pAnimated.GetPtr(), (Player::pPlayerClassID))");
        EXPECT_EQ(asserts.reports[1].message, "m_player.m_pHealth");
        EXPECT_EQ(asserts.reports[2].message, "m_player.m_pUpperBodyInfo");
    }
    // The machine was created directly and never put into a tree, so the test owns it and must
    // delete it.
    delete m;
}

TEST_F(PlayerSMTest, DebugFlyLeavesMainAndReturnsWhenItsMachineEnds) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    PlayerDebug debug;
    debug.SetDebugFlyMode(PlayerDebug::FLY_NO_COLLISION);
    TickAll();
    EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "debugFly");
    EXPECT_EQ(FindMachine(p, PlayerLowerBodySM::kClassID), nullptr) << "the layers went with main";
    ASSERT_NE(p->GetRootStateMachine()->GetFirstChild(), nullptr);
    // The fly machine ends itself at the next update.
    debug.SetDebugFlyMode(PlayerDebug::FLY_OFF);
    TickAll();
    // The first tick lets the fly machine end; the second gives the root its chance to see that
    // and go back to main.
    TickAll();
    EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "main");
}

TEST_F(PlayerSMTest, RagdollModeNeedsTheFlagAndAFreshPressOfTheActionButton) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Pad(0, true);
    TickAll();
    EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "main") << "no ragdoll flag";
    PlayerDebug debug;
    // The flag is turned on while the button is still down from before, so the next tick has the
    // flag but no new press.
    debug.SetFlag(PlayerDebug::FLAG_RAGDOLL_MODE, true);
    TickAll();
    EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "main") << "held, not pressed";
    Pad(0, false);
    // A tick has to see the button up, or the following press would look like the same long hold.
    TickAll();
    Pad(0, true);
    TickAll();
    EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "ragdollState");
}

TEST_F(PlayerSMTest, ThePainGateIsThreeSecondsAndCrouchingRefusesPain) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    TickAll();
    ASSERT_EQ(LowerBodyState(p), "idle");
    auto* lower = static_cast<InterruptableSM*>(FindMachine(p, PlayerLowerBodySM::kClassID));
    ASSERT_NE(lower, nullptr);
    // The last pain reaction is "now": no pain reaction yet.
    p->GetHealthRecord()->SetLastPainTime(GetGameTimeMs());
    Damage(p, 10.0f);
    EXPECT_TRUE(lower->TestFlags(Player::INTERRUPT_PAIN)) << "the lower body received it";
    // No time has passed since the recorded pain, so the gate is still closed: the interrupt has
    // arrived, yet the state stays idle.
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "idle");
    // Crouched, the machine stops accepting it at its next update.
    p->SetCrouched(true);
    TickAll();
    EXPECT_EQ(lower->GetInterruptMask() & Player::INTERRUPT_PAIN, 0u);
    p->SetCrouched(false);
    // The accepted interrupts are refreshed during an update, so standing up needs a tick before
    // the next blow can be taken.
    TickAll();
    // Past the gate the next pain is taken.
    g_gameTime.gameMs += PlayerLowerBodySM::kPainGateMs;
    // The blow comes after the clock has moved by the full gate, so the time since the last pain
    // is long enough when the tick weighs it.
    Damage(p, 10.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "pain");
}

TEST_F(PlayerSMTest, ALethalBlowReachesDeathAndTheChaseCameraIsPushedAndPopped) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    TickAll();
    auto* lower = static_cast<PlayerLowerBodySM*>(FindMachine(p, PlayerLowerBodySM::kClassID));
    ASSERT_NE(lower, nullptr);
    CameraBlender* blender = CameraManager::GetSingleton().GetBlender(0);
    ASSERT_NE(blender, nullptr);
    ASSERT_NE(lower->GetChaseCameraInfo(), nullptr);
    EXPECT_EQ(blender->GetStackEntry(uint32_t(blender->GetStackTop())), lower->GetChaseCameraInfo());
    // Taken while the chase camera is on top, so the last check can tell that exactly one entry
    // has gone.
    const int32_t top = blender->GetStackTop();
    Damage(p, 1000.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
    EXPECT_TRUE(p->IsDead());
    // Taking down the root destroys the lower body with it, so lower must not be used after this
    // line.
    p->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(blender->GetStackTop(), top - 1) << "popped with the lower body";
}

TEST_F(PlayerSMTest, AHeldBlowCarriesOnOnlyWhileAGunThatDoesNotRepeatFires) {
    CClassFactory::Register("Gun", CreateFromPacket<Gun>, sizeof(Gun));
    struct Case {
        bool automatic;
        const char* expected;
    };
    const Case cases[] = {{false, "handToHandOffense"}, {true, "idle"}};
    uint32_t n = 0;
    for (const Case& c : cases) {
        // The counter keeps the cases apart: it gives each one its own player number, gun id and
        // place, at x = 10 and then x = 20.
        ++n;
        Player* p = MakePlayer(n, nullptr, {float(n) * 10.0f, 0, 0});
        ASSERT_NE(p, nullptr);
        TickAll();
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix({float(n) * 10.0f, 1, 0});
        b.Create("Gun").Instance(Guid(0xA, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("Item").U32(Item::CMD_PlayerWeaponClass, 0);  // the test body's unarmed animations
        Create(b);
        Gun* gun = Find<Gun>(Guid(0xA, 0, 0, n));
        ASSERT_TRUE(gun != nullptr && gun->PickUp(p, false));
        p->SetActiveItem(gun);
        if (c.automatic) gun->AddUsageFlags(Item::USAGE_AUTOMATIC);
        {
            // The handler lives only for this block, so it takes in the asserts from attaching and
            // none from the ticks that follow.
            test::RecordingAssertHandler bones;  // the test body has no hit-test bones
            p->AttachHandToHand(new HandToHand());
        }
        // Pressed with no one in reach, then held once someone is.
        platform::input::PadState state;
        // The trigger is fully down and is not touched again until the end of the case, so the
        // first tick sees a press and the second sees a hold.
        state.analog[platform::input::kAnalogRightTrigger] = 255;
        const uint32_t port = p->GetControllerPort();
        ASSERT_TRUE(platform::input::SetPadState(port, state));
        p->SetStateFlag(1);
        // The passive search rests, so the candidate stays the one set here.
        *p->GetLogicalInfo() &= ~0xEu;
        // This tick uses up the fresh press while there is no target, which is why the state must
        // still be idle.
        TickAll();
        ASSERT_EQ(LowerBodyState(p), "idle");
        // The player is its own target, which spares the test a second character.
        p->SetHandToHandTarget(p);
        p->SetStateFlag(1);
        TickAll();
        // With the target now set, the held trigger starts the blow for the gun without the
        // automatic flag and leaves the automatic one in idle.
        EXPECT_EQ(LowerBodyState(p), c.expected) << "automatic " << c.automatic;
        p->SetHandToHandTarget(nullptr);
        Pad(port, false);
        TickAll();
        // Each case ends by taking down its player's tree and emptying the list, so the next case
        // begins with only its own player there.
        for (Player* q : madePlayers) q->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
    }
}

}  // namespace
