#pragma once

// Doors and hand-used objects made from their packets beside players over
// the player fixture's world: a door body of 1 x 2 x 0.2 metres from its
// physics resource, the toolkit character that animated doors and tippable
// blocks share (use, approach, exit and clearing locators on both sides,
// four animations that play once), named messages the tests send, and a
// tick that drives a door as the game does (the door's tick, then the
// world's step).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "modules/doors/animateddoor.h"
#include "modules/doors/door.h"
#include "modules/tippable/tippableblock.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/player/playerfixture.h"
#include "physics/physicsproperty.h"
#include "tests/support/physicsdatabuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/src/qvstream.h"

namespace test {

inline ChrCntl_Character* g_usableCharacter = nullptr;

class TestAnimatedDoor : public AnimatedDoor {
public:
    explicit TestAnimatedDoor(const AttributePacket* pPacket) : AnimatedDoor(pPacket) { m_pChrInfo = g_usableCharacter; }
};

class TestTippableBlock : public TippableBlock {
public:
    explicit TestTippableBlock(const AttributePacket* pPacket) : TippableBlock(pPacket) {
        m_pChrInfo = g_usableCharacter;
    }
};

// A message registered by name for the test's life, sent to whoever links it.
class NamedMsg {
public:
    explicit NamedMsg(const char* name) { CEventHandler::RegisterMsg(id, name, kBasePtrMsgFormat); }
    ~NamedMsg() { CEventHandler::UnRegisterMsg(id); }
    // With the sender as its data, or none.
    void Send(Base* pSender = nullptr) {
        if (pSender == nullptr) {
            CEventHandler::SendMsg(CMsg(id));
            return;
        }
        BasePtrMsgData data(pSender);
        CEventHandler::SendMsg(CMsg(id, data.AsMsgData()));
    }
    CEventId id;
};

// Counts the messages of one name that reach it.
class MsgCounter : public CEventHandler {
public:
    explicit MsgCounter(const char* name) { RegisterAndLinkMsg(id, name, kBasePtrMsgFormat); }
    ~MsgCounter() override {
        UnLinkMsg(id);
        UnRegisterMsg(id);
    }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(id)) ++count;
    }
    CEventId id;
    int count = 0;
};

class DoorTest : public PlayerFixture {
protected:
    static inline const Guid kDoorBody{0xD0, 0, 0, 1};
    static inline const Guid kNoModel{0xD0, 0, 0, 2};

    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Door", CreateFromPacket<Door>, sizeof(Door));
        CClassFactory::Register("SlidingDoor", CreateFromPacket<SlidingDoor>, sizeof(SlidingDoor));
        CClassFactory::Register("RotatingDoor", CreateFromPacket<RotatingDoor>, sizeof(RotatingDoor));
        CClassFactory::Register("AnimatedDoor", CreateFromPacket<TestAnimatedDoor>, sizeof(TestAnimatedDoor));
        CClassFactory::Register("TippableBlock", CreateFromPacket<TestTippableBlock>, sizeof(TestTippableBlock));
        const std::vector<uint8_t> body = PhysicsDataBuilder(PhysicsDataBuilder::Format::kBinary, true)
                                              .Box("slab", {0.5f, 1.0f, 0.1f, 0})
                                              .Body("DynamicObject", "slab", 10.0f, {0, 0, 0, 1})
                                              .Build();
        QvMemoryBlock block = {const_cast<uint8_t*>(body.data()), uint32_t(body.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(CResourceManager::OnLoadResource("slab", &kDoorBody, "HKO", "levels\\doors\\slab.hko", stream,
                                                   uint32_t(body.size())),
                  nullptr);
        QvStreamClose(stream, nullptr);
        UseUsableCharacter();
    }
    void TearDown() override {
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        if (machines != nullptr)
            for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();  // the objects go before their resources and the world
        CResourceManager::RemoveAll();
        if (g_usableCharacter != nullptr) {
            ChrCntl_DestroyNameMaps(g_usableCharacter, &cctHeap);
            Animated::UnregisterEventMessages();
        }
        g_usableCharacter = nullptr;
        PlayerFixture::TearDown();
    }

    // Locators one metre up: "use" at the object; "approach0"/"exit1" at
    // +1.5 along its right axis (side 0), "approach1"/"exit0" at -1.5;
    // "clear<n><side>" for the n-th character cleared to that side at
    // (+-3, 0, +-2n). The approach locators face across the door. The
    // animations "door0", "door1", "tip0" and "tip1" play once.
    void UseUsableCharacter() {
        ChrCntl_SetAllocator(&cctHeap);
        Animated::RegisterEventMessages();
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}};
        auto at = [](const char* name, float x, float y, float z, bool faceMinusX = false) {
            CctLocatorDesc l{name, 0};
            l.offset[0] = x, l.offset[1] = y, l.offset[2] = z;
            // A quarter turn about y points the at axis along -x or +x.
            l.quat[1] = faceMinusX ? -0.70710678f : 0.70710678f;
            l.quat[3] = 0.70710678f;
            return l;
        };
        skeleton.locators = {at("use", 0, 1, 0),          at("approach0", 1.5f, 0, 0, true),
                             at("approach1", -1.5f, 0, 0), at("exit0", -1.5f, 0, 0),
                             at("exit1", 1.5f, 0, 0),      at("clear00", 3, 0, 0),
                             at("clear10", 3, 0, 2),       at("clear01", -3, 0, 0),
                             at("clear11", -3, 0, 2)};
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(desc)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        const std::vector<std::string> names = {"door0", "door1", "tip0", "tip1"};
        std::vector<CctAnimDesc> anims;
        std::vector<CctNodeDesc> trees;
        for (const std::string& name : names) {
            CctAnimDesc anim{name};
            anim.looping = 0;
            anim.numFrames = 5;
            anim.data = CctStillCurves(2, 0.0f);
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim.numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
            anims.push_back(anim);
        }
        CctBankDesc bank{names, anims, trees};
        ChrCntl_BindMotionBank(CctImageMotionBank(Load(BuildCctMotionBank(bank))), c);
        g_usableCharacter = c;
    }

    // A physics door (instance {0xD0, 0, 0, n}) of the class with its body,
    // at the position, turned `yawDegrees` about y; `own` writes the
    // "Door" section's commands and `sub` the subclass's.
    template <class T>
    T* MakeDoor(const char* cls, uint32_t n, const QvV3d& pos, const std::function<void(AttributePacketBuilder&)>& own,
                const std::function<void(AttributePacketBuilder&)>& sub = nullptr, float yawDegrees = 0.0f) {
        AttributePacketBuilder b;
        b.Create(cls).Instance(Guid(0xD0, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands");
        b.Command(0, GuidBytes(kNoModel).data(), 16);  // a model not loaded: the door keeps its own frame
        b.Command(0, GuidBytes(kDoorBody).data(), 16);
        const float yaw = yawDegrees * 3.14159265f / 180.0f, c = std::cos(yaw), s = std::sin(yaw);
        const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, pos.x, pos.y, pos.z, 0};
        b.Command(1, m, sizeof m);
        b.Section("Door");
        if (own) own(b);
        if (sub) {
            b.Section(cls);
            sub(b);
        }
        Create(b);
        return Find<T>(Guid(0xD0, 0, 0, n));
    }
    SlidingDoor* MakeSliding(uint32_t n, float distance, uint32_t axis,
                             const std::function<void(AttributePacketBuilder&)>& own = nullptr,
                             const QvV3d& pos = {0, 1, 5}, float yaw = 0.0f) {
        return MakeDoor<SlidingDoor>(
            "SlidingDoor", n, pos, own,
            [&](AttributePacketBuilder& b) {
                b.F32(SlidingDoor::CMD_SlideDistance, distance).U32(SlidingDoor::CMD_SlideAxis, axis);
            },
            yaw);
    }

    // A hand-used object (instance {0xD1, 0, 0, n}) of the class at the
    // position, facing +z, its own section written by `own`.
    template <class T>
    T* MakeUsable(const char* cls, uint32_t n, const QvV3d& pos, const std::function<void(AttributePacketBuilder&)>& own) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create(cls).Instance(Guid(0xD1, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section(cls);
        if (own) own(b);
        Create(b);
        return Find<T>(Guid(0xD1, 0, 0, n));
    }

    // One game tick of dt for the door, then the world's step.
    void TickDoor(Door* door, float dt = 1.0f / 30.0f) {
        g_gameTime.gameDeltaSeconds = dt;
        g_gameTime.gameMs += static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), door);
        if (dt > 0.0f) world->StepDeltaTime(dt);
    }
    void TickDoorFor(Door* door, float seconds, float dt = 1.0f / 30.0f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) TickDoor(door, dt);
    }
    static bool InWorld(Door* door) { return door->GetTrigger() != nullptr && door->GetTrigger()->GetWorld() != nullptr; }
    static PhysicsKit::Vector4 BodyPos(Door* door) { return door->GetRigidBody()->GetPosition(); }
};

}  // namespace test
