#pragma once

// Characters as the NPC code makes them, over a live physics world, for the
// character base's and the items' tests.

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/sentientservices.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/cctstride.h"
#include "tests/support/recording.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/sentient/sentient.h"
#include "physics/collisionfilter.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {

using TOVU::StateMachineSys::StateMachineBuilder;
using TOVU::StateMachineSys::StateMachineCreateFn;
using TOVU::StateMachineSys::StateMachineManager;

// The toolkit character that TestCharacters are built on while it is set.
inline ChrCntl_Character* g_sentientCharacter = nullptr;


// A character as the NPC code makes one: its filter before placement, a
// team of its own, and a record of the damage it receives.
class TestCharacter : public Sentient {
public:
    explicit TestCharacter(const AttributePacket* pPacket) : Sentient(pPacket) {
        m_pChrInfo = g_sentientCharacter;
        SetCollisionFilter(4, 0x4053E, 0x20000);
        LinkMsg(iMsgDamage, kDamageMsgFormat, 0x8000);
    }
    ~TestCharacter() override { UnLinkMsg(iMsgDamage); }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDamage)) damage.push_back(*DamageData::FromMsg(msg));
        if (onMessage) onMessage(msg);
        Sentient::HandleEvents(msg);
    }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (player && classId != nullptr && std::strcmp(classId, "Player") == 0) {
            *ppInterface = this;
            return true;
        }
        return Sentient::QueryInterface(classId, ppInterface);
    }
    float GetHostility(Entity* pOther) override {
        // Any other kind of character (an NPC) is of another team.
        auto* other = dynamic_cast<TestCharacter*>(pOther);
        return other != nullptr && other->team == team ? 0.0f : 1.0f;
    }
    bool IsDead() override { return dead; }
    void InitStateMachine() override {
        ++inits;
        if (makeMachine) makeMachine(this);
    }
    float GetHealth() override { return health; }
    const char* GetScriptedMoveAnim() override { return scriptedMove; }
    const char* GetScriptedIdleAnim() override { return scriptedIdle; }
    void Remove(const DamageData&, uint32_t, float) override { removals.push_back(damage.size()); }
    using Sentient::RunTick;

    int team = 0;
    bool dead = false;
    bool player = false;  // answers the class id "Player"
    // What a sequence's machine plays for it while it walks and waits.
    const char* scriptedMove = nullptr;
    const char* scriptedIdle = nullptr;
    float health = 42.0f;
    // Sees every message before the character does.
    std::function<void(const CMsg&)> onMessage;
    int inits = 0;
    std::vector<DamageData> damage;
    // The damage count at each Remove.
    std::vector<size_t> removals;
    // Runs when the tick finds no root machine.
    std::function<void(TestCharacter*)> makeMachine;
};

// An animation event with its parameter block.
inline void SendEvent(Sentient* c, CEventId& id, const ChrCntl_EventParam* params, uint8_t count) {
    ChrCntl_EventParamBlock block{};
    block.numParams = count;
    block.params = params;
    CEventHandler::SendMsgToEventHandler(CMsg(id, &block), c);
}

inline ChrCntl_EventParam Int(int32_t v) {
    ChrCntl_EventParam p{};
    p.type = CHRCNTL_EVENT_PARAM_INT;
    p.value.i = v;
    return p;
}

inline ChrCntl_EventParam Float(float v) {
    ChrCntl_EventParam p{};
    p.type = CHRCNTL_EVENT_PARAM_FLOAT;
    p.value.f = v;
    return p;
}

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
        CClassFactory::Register("ScriptedSequence", CreateFromPacket<ScriptedSequence>, sizeof(ScriptedSequence));
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = 1.0f / 30.0f;
    }
    void TearDown() override {
        // A character's machines go before it, and the manager after them.
        if (machines != nullptr)
            for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        sim.reset();  // the characters go while the physics world and the message exist
        machines.reset();
        UnregisterDamageMsg();
        UnregisterSentientMessages();
        if (g_sentientCharacter != nullptr) {
            ChrCntl_DestroyNameMaps(g_sentientCharacter, &cctHeap);
            g_sentientCharacter = nullptr;
            ChrCntl_SetAllocator(nullptr);
            Animated::UnregisterEventMessages();
        }
        images.clear();
        test::EntityPhysicsTest::TearDown();
    }
    // From here on characters are made over a toolkit character: bones
    // "root" and "m_chest2"; on the chest the locators "r_handTAG",
    // "l_handTAG" and "m_head", the head 1.7 up and turned a quarter round y;
    // a still looping "idle" and a looping "walk" whose root moves `stride`
    // along the character's right axis (or `strideAxis`: 2 its at axis)
    // every frame; `wave` adds a still "wave" of ten frames that plays once.
    // `feet` adds the locators "r_foot" and "l_foot" on the root, which the
    // hand-to-hand unit's hit test needs besides the hands; `moreBones`
    // adds bones under the chest; each name of `once` is one more still
    // state of ten frames that plays once, like "wave"; each name of
    // `walks` one more looping state that moves as "walk" does.
    void UseToolkitCharacter(float stride, bool feet = false, const std::vector<std::string>& moreBones = {},
                             int strideAxis = 0, bool wave = false, const std::vector<std::string>& once = {},
                             const std::vector<std::string>& walks = {}) {
        ChrCntl_SetAllocator(&cctHeap);
        Animated::RegisterEventMessages();
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}, {"m_chest2", 0}};
        for (const std::string& bone : moreBones) skeleton.bones.push_back({bone, 1});
        skeleton.locators = {{"r_handTAG", 1}, {"l_handTAG", 1}, {"m_head", 1}};
        if (feet) {
            skeleton.locators.push_back({"r_foot", 0});
            skeleton.locators.push_back({"l_foot", 0});
        }
        CctLocatorDesc& head = skeleton.locators[2];
        head.offset[1] = 1.7f;
        head.quat[1] = head.quat[3] = 0.70710678f;
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(desc)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        CctAnimDesc idle{"idle"};
        idle.data = CctStillCurves(3, 0.0f);
        CctAnimDesc walk{"walk"};
        walk.data = CctStillCurves(3, stride, strideAxis);
        CctAnimDesc onceWave{"wave"};
        onceWave.looping = 0;
        onceWave.numFrames = 10;
        onceWave.data = CctStillCurves(3, 0.0f);
        std::vector<const CctAnimDesc*> anims = {&idle, &walk};
        if (wave || !once.empty()) anims.push_back(&onceWave);
        std::vector<CctNodeDesc> trees;
        for (const CctAnimDesc* anim : anims) {
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim->numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
        }
        std::vector<std::string> onceNames = once;
        if (wave) onceNames.insert(onceNames.begin(), "wave");
        for (size_t i = 1; i < onceNames.size(); ++i) {
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(onceWave.numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
        }
        CctBankDesc bank{{"idle", "walk"}, {idle, walk}, trees};
        for (const std::string& name : onceNames) {
            bank.states.push_back(name);
            bank.anims.push_back(onceWave);
        }
        for (const std::string& name : walks) {
            bank.states.push_back(name);
            bank.anims.push_back(walk);
            bank.trees.push_back(trees[1]);  // the walk's clip
        }
        ChrCntl_BindMotionBank(CctImageMotionBank(Load(BuildCctMotionBank(bank))), c);
        g_sentientCharacter = c;
    }
    // A whole tick as the logic poll delivers it: the character's and its
    // animation's.
    static void Tick(Sentient* c) { CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), c); }

    // A state-machine manager for the test's tables.
    void UseMachines() {
        machines = std::make_unique<StateMachineManager>(StateMachineManager::kGameCapacity,
                                                         StateMachineManager::kGameCapacity, &smHeap);
    }
    // A table of one state that sends `update` every tick.
    void OneStateTable(const char* name, uint32_t classId, StateMachineCreateFn create, uint32_t update) {
        StateMachineBuilder b(name, &smHeap);
        b.AddState("run", -1)->AddUpdateMessage(update);
        ASSERT_TRUE(b.RegisterStateMachine(classId, create, name));
    }
    // The character's first tick roots a machine of the table, made with
    // the init data (the character itself when none is given).
    static void RootOnFirstTick(TestCharacter* c, const char* table, const void* pInitData = nullptr) {
        c->makeMachine = [table, pInitData](TestCharacter* t) {
            const uint32_t id = StateMachineManager::GetStateTableIDFromName(table);
            StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
                id, pInitData != nullptr ? const_cast<void*>(pInitData) : t);
            ASSERT_NE(m, nullptr);
            t->GetStateMachineTree().Insert(GetGameTimeMs(), GetGameDeltaSeconds(), m, nullptr, false);
        };
    }

    RecordingAllocator cctHeap;
    std::vector<std::unique_ptr<std::pair<std::vector<uint8_t>, CctImage>>> images;
    RecordingAllocator smHeap;
    std::unique_ptr<StateMachineManager> machines;
    std::vector<TestCharacter*> made;

    TestCharacter* MakeCharacter(uint32_t n, const QvV3d& pos, int team = 0) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("TestCharacter").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        auto* c = Find<TestCharacter>(Guid(0xE, 0, 0, n));
        if (c != nullptr) {
            c->team = team;
            made.push_back(c);
        }
        return c;
    }

    // A scripted sequence (instance {0x5E, 0, 0, n}) with the flags, placed
    // at `pos`, facing +z; `more` adds its own commands to its section.
    ScriptedSequence* MakeSequence(uint32_t n, uint32_t flags, const QvV3d& pos = {0, 0, 0},
                                   const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("ScriptedSequence").Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("ScriptedSequence").U32(ScriptedSequence::CMD_Flags, flags);
        if (more) more(b);
        Create(b);
        return Find<ScriptedSequence>(Guid(0x5E, 0, 0, n));
    }

    // A toolkit image kept for the test's life, its pointers fixed up.
    CctImage* Load(std::vector<uint8_t> bytes) {
        images.push_back(std::make_unique<std::pair<std::vector<uint8_t>, CctImage>>());
        auto& loaded = *images.back();
        loaded.first = std::move(bytes);
        loaded.second.base = loaded.first.data();
        loaded.second.size = static_cast<uint32_t>(loaded.first.size());
        loaded.second.name = "character";
        EXPECT_EQ(ChrCntl_FixupPointers(&loaded.second), 1) << loaded.second.error;
        return &loaded.second;
    }
};

}  // namespace test
