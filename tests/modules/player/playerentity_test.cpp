// The player entity: what a spawn packet makes, its controller binding, its
// damage, its status display and its game-music conditions.
#include "modules/player/player.h"

#include <gtest/gtest.h>

#include "modules/checkpoint/checkpoint.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/gun/gun.h"
#include "modules/hud/debughud.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using test::AttributePacketBuilder;
using test::PlayerFixture;
using test::InterruptableSM;

// It adds nothing to the fixture and only gives these tests a suite name of their own.
class PlayerEntityTest : public PlayerFixture {};

TEST_F(PlayerEntityTest, APacketWithoutSettingsGivesTheDefaultRecordsAndJoinsThePlayersGroups) {
    Player* p = MakePlayer(1);
    Player* q = MakePlayer(2, nullptr, {3, 0, 0});
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    // MakePlayer counts from 1 and the player index from 0, so player 1 has index 0.
    EXPECT_EQ(p->GetPlayerIndex(), 0u);
    EXPECT_EQ(q->GetPlayerIndex(), 1u);
    EXPECT_EQ(q->GetControllerPort(), 1u) << "the port is the index";
    EXPECT_EQ(Base::QueryInterface<BasePlayer>(q, BasePlayer::s_classId)->GetEntity(), q);
    EXPECT_TRUE(groups->IsGroupMember(p, Player::GROUP_PLAYERS));
    EXPECT_TRUE(groups->IsGroupMember(p, Sentient::GetTeamPlayerGroup()));
    EXPECT_EQ(p->GetHostility(q), 0.0f);
    // A null entity counts as fully hostile, while a fellow player is not hostile at all.
    EXPECT_EQ(p->GetHostility(nullptr), 1.0f);

    // Post-spawn reset the health from the settings' defaults.
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 200.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetArmour(), 200.0f);
    EXPECT_EQ(p->GetHealth(), 400.0f) << "health plus armour";
    EXPECT_EQ(p->GetMaxHealth(), 400.0f);
    // These masks are read before the first tick, so no state machine has taken a bit yet.
    EXPECT_EQ(*p->GetLowerBodyInfo(), 0xFFu);
    EXPECT_EQ(*p->GetLogicalInfo(), 0x3Fu);
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags(), 15u);
    const float expected[8] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p->GetCCTVariables()->values[i], expected[i]) << i;
    EXPECT_EQ(p->GetFocusShotStatus()->meter, 1.0f);
    EXPECT_EQ(p->GetFocusShotStatus()->owner, p);
    EXPECT_EQ(p->GetHealthRecord()->GetOwner(), p);
    EXPECT_FALSE(p->IsDead());
    // Post-spawn configured the environment tests: eight through the
    // phantom and one down without it, every four frames.
    ASSERT_TRUE(p->HasEnvCollisionCache());
    const EnvCollisionCache* cache = p->GetEnvCollisionCache();
    EXPECT_EQ(cache->GetOwner(), p);
    ASSERT_EQ(cache->GetNumTests(), 9u);
    EXPECT_EQ(cache->GetNumEnabledTests(), 9u);
    EXPECT_EQ(cache->GetRefreshPeriod(), 4u);
    // With a period of four frames the phases spread the nine tests as 3, 2, 2 and 2, so no frame
    // has to run them all.
    const uint32_t phases[9] = {0, 0, 0, 1, 1, 2, 2, 3, 3};
    for (uint32_t i = 0; i < 9; ++i) {
        // Each test has one direction bit, from 1 up to 256. The last, at index 8, is the downward
        // one that does without the phantom.
        EXPECT_EQ(cache->GetTest(i)->m_dir, 1u << i);
        EXPECT_EQ(cache->GetTest(i)->m_length, 2.0f);
        EXPECT_EQ(cache->GetTest(i)->m_phase, phases[i]);
        EXPECT_EQ((cache->GetTest(i)->m_flags & EnvDirTestInfo::FLAG_USE_PHANTOM) != 0, i < 8) << i;
    }

    // Gone, it leaves the groups and frees its index.
    std::erase(madePlayers, p);
    // The player is off the fixture's list by now, so no pointer to it stays there once it is
    // deleted. Its state machine tree is taken down while the player still exists.
    p->GetStateMachineTree().RemoveRoot();
    sim->DeleteAttributeHandlers(Guid(0x9, 0, 0, 1));
    EXPECT_EQ(players->GetPlayer(0), nullptr);
}

TEST_F(PlayerEntityTest, PostSpawnRunsOnceAndTheDebugSwitchesAreOffWithoutTheirHolder) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    // The armour takes the first 200 and the health the other 50, which leaves 150. A repeated
    // initialisation would show as 200.
    Damage(p, 250.0f);
    CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, p);
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 150.0f) << "a second post-spawn does not reset the health";
    // No PlayerDebug object exists in this test, and the static queries have to answer false
    // without one.
    EXPECT_FALSE(PlayerDebug::IsGodMode());
    EXPECT_FALSE(PlayerDebug::IsDebugFlyOn());
    EXPECT_FALSE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_RAGDOLL_MODE));
    // The respawn resets the health.
    p->Respawn();
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 200.0f);
}

TEST_F(PlayerEntityTest, ControllerCommandsWithoutAConfigurationOrGuidAreReportedAndSkipped) {
    reports.writes.clear();
    // The handler is in place before the player is made, because the commands are handled during
    // creation.
    test::RecordingAssertHandler asserts;
    // This GUID has its full 16 bytes but names no configuration. The U32 command below carries
    // only 4 bytes, too few for a GUID, so the two commands fail in different ways.
    const std::vector<uint8_t> unknown = test::GuidBytes(Guid(0xC0, 0, 0, 1));
    Player* p = MakePlayer(1, [&](test::AttributePacketBuilder& b) {
        b.Section("Player").Command(Player::CMD_ControllerConfig, unknown.data(), 16);
        b.Section("Player").U32(Player::CMD_ControllerConfig, 7);
    });
    ASSERT_NE(p, nullptr);
    EXPECT_NE(reports.Text().find("PLAYER WARNING: There is no controller config defined for player 0"),
              std::string::npos);
    EXPECT_NE(reports.Text().find("Player: command 0 carries no GUID; skipped"), std::string::npos);
    if constexpr (test::kReportsChecks) {
        // Only the short command raises an assertion; the unknown GUID is just written to the
        // report. Builds that do not report checks skip this part.
        ASSERT_EQ(asserts.Expressions(), std::vector<std::string>{"present"});
        EXPECT_EQ(asserts.reports[0].message, "pGuid");
    }
    EXPECT_FALSE(controllers->HasEventConfig(0));
}

TEST_F(PlayerEntityTest, DamageTakesArmourThenHealthAndRaisesPainOrDeath) {
    struct Case {
        float health, armour, amount;
        uint32_t type;
        float wantHealth, wantArmour;
        uint32_t wantBits;
    };
    // In the first row the armour absorbs 20 of the 30 and the health loses the other 10, going
    // from 50 to 40. Type 2 in the third row takes health in the same way but raises no pain.
    const Case cases[] = {
        {50, 20, 30, 1, 40, 0, Player::INTERRUPT_PAIN},   // the armour goes first
        {50, 40, 30, 1, 50, 10, Player::INTERRUPT_PAIN},  // all taken by the armour
        {50, 0, 10, 2, 40, 0, 0},                         // hand-to-hand: no pain
        {50, 0, 80, 1, 0, 0, Player::INTERRUPT_DEATH},    // below 0 is stored as 0
        {0, 0, 10, 1, 0, 0, 0},                           // dead: nothing changes
    };
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    TickAll();  // the tree, so that interrupts have a receiver
    auto* root = static_cast<InterruptableSM*>(p->GetRootStateMachine());
    ASSERT_NE(root, nullptr);
    // The root is set to accept both bits, so pain and death have a receiver in the tree.
    root->SetInterruptMask(Player::INTERRUPT_PAIN | Player::INTERRUPT_DEATH);
    // The bits pending anywhere in the tree, cleared after each look.
    auto pending = [p] {
        // An interrupt may wait in any machine, so this walks the whole tree with its own stack,
        // visiting a machine and then its children through their sibling links.
        uint32_t bits = 0;
        std::vector<StateMachine*> todo{p->GetRootStateMachine()};
        while (!todo.empty()) {
            auto* m = static_cast<InterruptableSM*>(todo.back());
            todo.pop_back();
            bits |= m->GetInterruptFlags();
            // Looking also clears, so the bits found after one hit cannot be counted again for the
            // next.
            m->ClearFlags(0xFFFFFFFF);
            for (StateMachine* c = m->GetFirstChild(); c != nullptr; c = c->GetNext()) todo.push_back(c);
        }
        return bits;
    };
    for (const Case& c : cases) {
        PlayerHealth* h = p->GetHealthRecord();
        // AddHealth takes a difference, so adding the wanted value minus the present one sets it:
        // from 200 to 50 it adds -150.
        h->AddHealth(c.health - h->GetHealth());
        h->AddArmour(c.armour - h->GetArmour());
        // The result is dropped on purpose. The call only clears what earlier steps left pending.
        pending();
        Damage(p, c.amount, c.type);
        EXPECT_EQ(h->GetHealth(), c.wantHealth) << c.amount;
        EXPECT_EQ(h->GetArmour(), c.wantArmour) << c.amount;
        EXPECT_EQ(pending(), c.wantBits) << c.amount;
    }
    EXPECT_TRUE(p->IsDead());

    // God mode: nothing at all.
    p->GetHealthRecord()->AddHealth(100.0f);
    // The debug switches need a living PlayerDebug, so it is created only now and the cases above
    // ran without god mode.
    PlayerDebug debug;
    debug.SetFlag(PlayerDebug::FLAG_GOD_MODE, true);
    Damage(p, 30.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 100.0f);
    EXPECT_EQ(pending(), 0u);
    // Added health never passes the maximum.
    p->GetHealthRecord()->AddHealth(1000.0f);
    // 100 plus 1000 is cut to the maximum of 200.
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 200.0f);
}

TEST_F(PlayerEntityTest, TheMusicConditionsAskPlayerZero) {
    GameMusicEvents music;
    Player::SetMusicConditions(music);
    // The conditions are fetched once and look up player 0 at each call, so the same two can be
    // asked before the player exists, while it lives and after its death.
    GameMusicCondition missingOrDead = music.GetCondition(4);
    GameMusicCondition low = music.GetCondition(5);
    ASSERT_NE(missingOrDead, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(missingOrDead()) << "no player 0";
    // A missing player is not a low one; that case belongs to the other condition.
    EXPECT_FALSE(low());
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    PlayerHealth* h = p->GetHealthRecord();
    h->AddHealth(-150.0f);  // 50 of 200: exactly a quarter
    EXPECT_FALSE(low()) << "exactly 25 per cent";
    // 49.5 of 200 is 24.75 per cent. The limit itself does not count as low, so half a point
    // decides.
    h->AddHealth(-0.5f);
    EXPECT_TRUE(low());
    EXPECT_FALSE(missingOrDead());
    Damage(p, 1000.0f);
    EXPECT_TRUE(missingOrDead());
}

TEST_F(PlayerEntityTest, TheMaximumHealthOfZeroMakesTheLowHealthConditionFalse) {
    Player* p = MakePlayer(1, [](test::AttributePacketBuilder& b) {
        b.Section("PlayerSettings").F32(PlayerSettings::CMD_MaxHealth, 0.0f);
    });
    ASSERT_NE(p, nullptr);
    test::RecordingAssertHandler asserts;
    // The condition compares health with the maximum, and a maximum of 0 leaves no fraction to
    // work out. It reports the check and answers false.
    EXPECT_FALSE(Player::IsPlayerZeroHealthLow());
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.reports.size(), 1u);
        EXPECT_EQ(asserts.reports[0].message, "pPlayerHealth->GetMaxHealth()");
    }
}

TEST_F(PlayerEntityTest, TheStatusDisplayFollowsWhatIsOfferedUnlessItsSwitchIsSet) {
    Player* p = MakePlayer(1);
    Player* other = MakePlayer(2, nullptr, {4, 0, 0});
    ASSERT_NE(p, nullptr);
    ASSERT_NE(other, nullptr);
    Entity* thing = Make(7);
    // The same entity is offered for use and for mounting, so the prompt shows which offer has
    // priority.
    p->SetUsableEntity(thing);
    p->SetMountableEntity(thing);
    p->SetTarget(other);
    TickAll();
    // This is a reference to the player's own display, so the checks after later ticks read the
    // new values through it.
    const Player::StatusDisplay& s = p->GetStatusDisplay();
    EXPECT_STREQ(s.usePrompt, "Press Y to enter vehicle") << "the mount beats the use";
    EXPECT_TRUE(s.aimShown);
    EXPECT_EQ(s.targetNumber, 2u) << "the target's index plus 1";
    EXPECT_TRUE(s.healthShown);
    EXPECT_EQ(s.health, 200.0f);
    p->SetMountableEntity(nullptr);
    p->SetStatusSwitch(Player::STATUS_HEALTH, true);
    // The real health falls to 150 while the display stays at 200, because a set switch stops the
    // update of its part.
    p->GetHealthRecord()->AddHealth(-50.0f);
    TickAll();
    EXPECT_STREQ(s.usePrompt, "Press Y to use object");
    EXPECT_EQ(s.health, 200.0f) << "the switch keeps the meter as it was";
    // Targeted by another player, the debug HUD gets a marker 1.2 above it.
    DebugHUD hud;
    // The HUD object has to exist before the tick that writes the marker. Slot 0 is the index of
    // the targeted player, not of the one targeting it.
    p->SetTargetedBy(other);
    TickAll();
    const DebugHUDMarker* marker = hud.GetPlayerHUD(0);
    EXPECT_EQ(marker->active, 1u);
    EXPECT_FLOAT_EQ(marker->point.y, p->GetPosition().y + 1.2f);
    // A new target empties the targeted-by of the old one.
    other->SetTargetedBy(p);
    // Null counts as a new target too, so the old target must still lose its link back.
    p->SetTarget(nullptr);
    EXPECT_EQ(other->GetTargetedBy(), nullptr);
}

TEST_F(PlayerEntityTest, ASecondFireFunctorIsRefused) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    int calls = 0;
    // The functor is a plain function with an object pointer. The lambda captures nothing, so it
    // converts to one, and the counter travels as the object.
    auto count = [](void* object) { ++*static_cast<int*>(object); };
    EXPECT_TRUE(p->SetFireCCTEventFunctor(&calls, count));
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(p->SetFireCCTEventFunctor(&calls, count));
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    p->UseActiveItem();
    // One call, not two: the refused functor was not added beside the first.
    EXPECT_EQ(calls, 1);
    // Clearing frees the single place, after which a functor is accepted again.
    p->ClearFireCCTEventFunctor();
    EXPECT_TRUE(p->SetFireCCTEventFunctor(&calls, count));
}

TEST_F(PlayerEntityTest, WithoutACheckpointThePlayerKeepsItsSpawnPosition) {
    Player* p = MakePlayer(1, nullptr, {2, 0, 3});
    ASSERT_NE(p, nullptr);
    // Emptied here so that the warning found below can only come from InitFromCheckpoint.
    reports.writes.clear();
    p->InitFromCheckpoint();
    EXPECT_NE(reports.Text().find("Warning no Checkpoint to initialize player!  Using default position/angles.\n"),
              std::string::npos);
    EXPECT_EQ(p->GetPosition().x, 2.0f);
    EXPECT_EQ(p->GetPosition().z, 3.0f);
}

// The checkpoint's matrix comes ortho-normalised by the engine's estimate,
// its axes a hair off unit length. The player takes it keeping its own
// scale, so turning it by its own matrix (as root motion does every frame)
// leaves its size alone; taking the checkpoint's axes as its scale would
// grow it a little every turn.
TEST_F(PlayerEntityTest, AtTheStartCheckpointThePlayerTakesItsPlaceAndKeepsItsScale) {
    // The factory's registrations outlast a single test, so the class is registered only if it is
    // not there yet.
    if (!CClassFactory::IsRegistered("Checkpoint"))
        CClassFactory::Register("Checkpoint", CreateFromPacket<Checkpoint>, sizeof(Checkpoint));
    // Each group of four is one axis and the last is the position: right is (0, 0, -1), up is (0,
    // 1, 0), at is (1, 0, 0) and the place is (4, 0, 6).
    const float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 0, 6, 1};  // facing +x
    AttributePacketBuilder b;
    const Guid checkpoint(0xC4, 0, 0, 1);
    b.Create("Checkpoint").Instance(checkpoint).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, turned, sizeof turned);
    b.Section("Checkpoint").U32(Checkpoint::CMD_Flags, Checkpoint::FLAG_DEFAULT);
    Create(b);
    ASSERT_NE(Checkpoint::FindStartCheckpoint(), nullptr);
    Player* p = MakePlayer(1, nullptr, {2, 0, 3});
    ASSERT_NE(p, nullptr);
    reports.writes.clear();
    p->InitFromCheckpoint();
    EXPECT_EQ(reports.Text().find("no Checkpoint"), std::string::npos);
    EXPECT_EQ(p->GetPosition().x, 4.0f);
    EXPECT_EQ(p->GetPosition().z, 6.0f);
    // The axes went through the estimated normalisation, so they are compared with a tolerance.
    // The scale below is the player's own and has to be exactly 1.
    EXPECT_NEAR(p->GetMatrix()->at.x, 1.0f, 1e-3f);
    const QvV3d scale = p->GetScale();
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_EQ(scale.z, 1.0f);
    // Repeating the turn makes a small error visible: a growth of 0.0001 per turn would reach
    // about 2 per cent after 200 turns, far beyond the tolerance of 0.001.
    for (int turn = 0; turn < 200; ++turn) p->SetOrientation(*p->GetMatrix());
    EXPECT_NEAR(QvV3dLengthOf(p->GetMatrix()->right), 1.0f, 1e-3f);
    EXPECT_NEAR(QvV3dLengthOf(p->GetMatrix()->up), 1.0f, 1e-3f);
    // The checkpoint is removed so that no start checkpoint is left to be found afterwards.
    sim->DeleteAttributeHandlers(checkpoint);
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), nullptr);
}

}  // namespace

// This test stands after the unnamed namespace, whose names are still visible in the rest of the
// same source file.
TEST_F(PlayerEntityTest, ClearingAGunEndsItsInfiniteAmmoAndTheHandToHandUnitTakesThePlayersOptions) {
    CClassFactory::Register("Gun", CreateFromPacket<Gun>, sizeof(Gun));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    AttributePacketBuilder b;
    const std::vector<uint8_t> m = test::LoadMatrix({0, 1, 0});
    b.Create("Gun").Instance(Guid(0xA, 0, 0, 1)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
    Create(b);
    Gun* gun = Find<Gun>(Guid(0xA, 0, 0, 1));
    ASSERT_TRUE(gun != nullptr && gun->PickUp(p, false));
    p->SetActiveItem(gun);
    gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
    // The item is cleared only if it is the one passed in. The infinite ammo belongs to the gun's
    // options, so it has to be taken off the gun as well.
    p->ClearActiveItemIf(gun);
    EXPECT_FALSE(gun->HasInfiniteAmmo());
    EXPECT_EQ(p->GetActiveItem(), nullptr);

    test::RecordingAssertHandler asserts;  // the test body has no hit-test bones
    auto* unit = new HandToHand();
    p->AttachHandToHand(unit);
    // Both options come from the player during the attach, since the test sets none on the unit.
    EXPECT_EQ(unit->GetOptions(), uint32_t{HandToHand::OPTION_USE_OPPONENT_MOVES | HandToHand::OPTION_SHOW_FINISH_WINDOW});

    // The packet names no model: every index is out of range.
    EXPECT_FALSE(p->CreateModelInstance(0));
    // This index is one past the last possible slot, so it is refused whatever models a packet
    // names.
    EXPECT_FALSE(p->CreateModelInstance(Player::MAX_MODEL_RESOURCES));
}
