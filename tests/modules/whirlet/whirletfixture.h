#pragma once

// Remote gadgets made from their packets beside a player over the player
// fixture's world: the gadget's own toolkit character (a root bone with the
// rotor locator, the two launch animations and the idle), its machine's
// table, and helpers that tick a gadget, read its machine's state and
// launch one from a player's hands.

#include <functional>
#include <string>
#include <vector>

#include "modules/whirlet/whirlet.h"
#include "modules/whirlet/whirletsm.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/bynamecalls.h"

namespace test {

using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::WhirletSM;

// The gadget's own toolkit character while a test runs.
inline ChrCntl_Character* g_whirletCharacter = nullptr;

class TestWhirlet : public Whirlet {
public:
    explicit TestWhirlet(const AttributePacket* pPacket) : Whirlet(pPacket) { m_pChrInfo = g_whirletCharacter; }
};

class WhirletTest : public PlayerFixture {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        test::PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        UseWhirletCharacter();
        CClassFactory::Register("Whirlet", CreateFromPacket<TestWhirlet>, sizeof(TestWhirlet));
        ASSERT_TRUE(WhirletSM::BuildStateTable(&smHeap));
    }
    void TearDown() override {
        for (Whirlet* w : gadgets) w->GetStateMachineTree().RemoveRoot();
        gadgets.clear();
        // The character's images go with the fixture: its name maps first.
        if (g_whirletCharacter != nullptr) ChrCntl_DestroyNameMaps(g_whirletCharacter, &cctHeap);
        g_whirletCharacter = nullptr;
        test::PlayerFixture::TearDown();
    }

    // A root bone with the rotor locator; the two launch animations play
    // once over five frames, the idle loops.
    void UseWhirletCharacter() {
        using namespace test;
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}};
        skeleton.locators = {{"rotorTAG", 0}};
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(desc)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        std::vector<CctAnimDesc> anims;
        for (const char* name : {WhirletSM::kStandLaunchAnim, WhirletSM::kCrouchLaunchAnim, WhirletSM::kIdleAnim}) {
            CctAnimDesc anim{name};
            anim.looping = name == WhirletSM::kIdleAnim ? 1 : 0;
            anim.numFrames = 5;
            anim.data = CctStillCurves(2, 0.0f);  // root motion and the root bone
            anims.push_back(anim);
        }
        std::vector<CctNodeDesc> trees;
        for (const CctAnimDesc& anim : anims) {
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim.numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
        }
        CctBankDesc bank{{WhirletSM::kStandLaunchAnim, WhirletSM::kCrouchLaunchAnim, WhirletSM::kIdleAnim}, anims,
                         trees};
        ChrCntl_BindMotionBank(CctImageMotionBank(Load(BuildCctMotionBank(bank))), c);
        g_whirletCharacter = c;
    }

    // A gadget (instance {0x3A, 0, 0, n}) lying at the position with a
    // flight model that climbs 2, flies 4 and sinks 1 per second.
    Whirlet* MakeWhirlet(uint32_t n, const QvV3d& pos,
                         const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("Whirlet").Instance(Guid(0x3A, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("PickupItem").Text(0, "whirlet");
        b.Section("AirVehicle");
        const float flight[] = {4.0f, 8.0f, 4.0f, 2.0f, 4.0f, 2.0f, 4.0f, 1.0f, 2.0f, 90.0f, 180.0f};
        for (uint32_t i = 0; i < 11; ++i) b.F32(i, flight[i]);
        b.Section("Whirlet").Text(Whirlet::CMD_EffectFrame, "rotorTAG");
        if (more) more(b);
        Create(b);
        auto* w = Find<Whirlet>(Guid(0x3A, 0, 0, n));
        if (w != nullptr) gadgets.push_back(w);
        return w;
    }
    // One running tick of the gadget, the pads read first.
    void TickWhirlet(Whirlet* w, float dt = kFrame) {
        g_gameTime.gameDeltaSeconds = dt;
        g_gameTime.gameMs += static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        input->Update(dt);
        controllers->Update();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), w);
    }
    static std::string State(Whirlet* w) {
        StateMachine* root = w->GetStateMachineTree().GetRoot();
        const char* name = root != nullptr ? root->GetStateName() : nullptr;
        return name != nullptr ? name : "";
    }
    // Ticks until the machine is in the state (at most `limit` ticks).
    bool TickUntil(Whirlet* w, const char* state, int limit = 120) {
        for (int i = 0; i < limit && State(w) != state; ++i) TickWhirlet(w);
        return State(w) == state;
    }
    // The test gadget has no model, so hiding it shows nowhere and the
    // launch's visibility check reports.
    static void Use(Whirlet* w) {
        test::RecordingAssertHandler asserts;
        w->Use(0);
        EXPECT_EQ(AssertTexts(asserts), test::Reported({"!m_pWhirlet->IsVisible()"}));
    }
    static void Damage(Whirlet* w, float amount) {
        DamageData d(nullptr, nullptr, amount, 1, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), w);
    }
    // A launched gadget in the hands of player 1, its machine in "flying".
    Whirlet* Launched(Player*& owner, const QvV3d& pos = {0.0f, 0.0f, 0.0f},
                      const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        owner = MakePlayer(1, nullptr, pos);
        Whirlet* w = MakeWhirlet(1, {3.0f, 0.2f, 0.0f}, more);
        if (owner == nullptr || w == nullptr || !w->PickUp(owner, false)) return nullptr;
        Use(w);
        return TickUntil(w, "flying") ? w : nullptr;
    }

    std::vector<Whirlet*> gadgets;
};

}  // namespace test
