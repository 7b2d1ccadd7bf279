#pragma once

// Characters as the NPC code makes them, over a live physics world, for the
// character base's and the items' tests.

#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/sentientservices.h"
#include "rt_cct/highlevel/cctimage.h"
#include "modules/sentient/sentient.h"
#include "physics/collisionfilter.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {


// A character as the NPC code makes one: its filter before placement, a
// team of its own, and a record of the damage it receives.
class TestCharacter : public Sentient {
public:
    explicit TestCharacter(const AttributePacket* pPacket) : Sentient(pPacket) {
        SetCollisionFilter(4, 0x4053E, 0x20000);
        LinkMsg(iMsgDamage, kDamageMsgFormat, 0x8000);
    }
    ~TestCharacter() override { UnLinkMsg(iMsgDamage); }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDamage)) damage.push_back(*DamageData::FromMsg(msg));
        Sentient::HandleEvents(msg);
    }
    float GetHostility(Entity* pOther) override {
        auto* other = Base::QueryInterface<TestCharacter>(pOther, Sentient::s_classId);
        return other != nullptr && other->team == team ? 0.0f : 1.0f;
    }
    bool IsDead() override { return dead; }
    void InitStateMachine() override { ++inits; }
    float GetHealth() override { return 42.0f; }
    using Sentient::RunTick;

    int team = 0;
    bool dead = false;
    int inits = 0;
    std::vector<DamageData> damage;
};

inline std::vector<uint8_t> LoadMatrix(const QvV3d& pos, float rightScale = 1.0f) {
    const float w[16] = {rightScale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 0};
    std::vector<uint8_t> bytes(sizeof w);
    std::memcpy(bytes.data(), w, sizeof w);
    return bytes;
}

class SentientTest : public EntityPhysicsTest {
protected:
    // Characters are animated entities: their frames carry the animation
    // hierarchy's extension.
    void RegisterExtensions() override {
        test::EntityPhysicsTest::RegisterExtensions();
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterDamageMsg();
        RegisterSentientMessages();
        CClassFactory::Register("TestCharacter", CreateFromPacket<TestCharacter>, sizeof(TestCharacter));
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = 1.0f / 30.0f;
    }
    void TearDown() override {
        sim.reset();  // the characters go while the physics world and the message exist
        UnregisterDamageMsg();
        UnregisterSentientMessages();
        test::EntityPhysicsTest::TearDown();
    }
    TestCharacter* MakeCharacter(uint32_t n, const QvV3d& pos, int team = 0) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("TestCharacter").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        auto* c = Find<TestCharacter>(Guid(0xE, 0, 0, n));
        if (c != nullptr) c->team = team;
        return c;
    }
};

}  // namespace test
