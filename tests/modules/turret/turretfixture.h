#pragma once

// Turrets, cameras and switches made from their packets beside players over
// the player fixture's world: their own toolkit character (a yaw bone and a
// pitch bone under the root, a muzzle and aim locator on the pitch bone, a
// seat and a camera locator on the root, five short animations), the turret
// tables, a listener that records the messages they send by name, and
// helpers that tick them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/turret/aiturret/aiturretsm.h"
#include "modules/turret/aiturret/gunturret.h"
#include "modules/turret/aiturret/securitycamera.h"
#include "modules/turret/mounted/turret.h"
#include "modules/turret/switch/switch.h"
#include "physics/physicsproperty.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/fixedbody.h"

namespace test {

using TOVU::StateMachineSys::AITurretMasterSM;
using TOVU::StateMachineSys::AITurretScanSM;
using TOVU::StateMachineSys::AITurretSlaveSM;

inline ChrCntl_Character* g_turretCharacter = nullptr;

// The class over the turret character.
template <class T>
class OnTurretCharacter : public T {
public:
    explicit OnTurretCharacter(const AttributePacket* pPacket) : T(pPacket) { this->m_pChrInfo = g_turretCharacter; }
};

// Records "name(subject)" for each message it hears; the subject is the
// carried object's entity index in `names`, "-" for none.
class MessageLog : public CEventHandler {
public:
    ~MessageLog() override {
        for (auto& id : ids)
            if (id->IsRegistered()) {
                UnLinkMsg(*id);
                UnRegisterMsg(*id);
            }
    }
    void Listen(const char* name) {
        ids.push_back(std::make_unique<CEventId>());
        RegisterAndLinkMsg(*ids.back(), name, kBasePtrMsgFormat);
    }
    void HandleEvents(const CMsg& msg) override {
        BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
        Base* pSubject = pData != nullptr ? pData->m_pBase.Get() : nullptr;
        std::string who = "-";
        for (const auto& [name, base] : names)
            if (base == pSubject && pSubject != nullptr) who = name;
        log += std::string(msg.Id->m_pName) + "(" + who + ") ";
    }
    std::vector<std::unique_ptr<CEventId>> ids;
    std::vector<std::pair<std::string, Base*>> names;
    std::string log;
};

class TurretFixture : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        UseTurretCharacter();
        CClassFactory::Register("SecurityCamera", CreateFromPacket<OnTurretCharacter<SecurityCamera>>,
                                sizeof(OnTurretCharacter<SecurityCamera>));
        CClassFactory::Register("GunTurret", CreateFromPacket<OnTurretCharacter<GunTurret>>,
                                sizeof(OnTurretCharacter<GunTurret>));
        CClassFactory::Register("Turret", CreateFromPacket<OnTurretCharacter<Turret>>,
                                sizeof(OnTurretCharacter<Turret>));
        CClassFactory::Register("Switch", CreateFromPacket<OnTurretCharacter<Switch>>,
                                sizeof(OnTurretCharacter<Switch>));
        ASSERT_TRUE(AITurretScanSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AITurretMasterSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AITurretSlaveSM::BuildStateTable(&smHeap));
        messages = std::make_unique<MessageLog>();
    }
    void TearDown() override {
        messages.reset();
        for (PhysicsKit::RigidBody* body : bodies) {
            world->RemoveEntity(body);
            body->RemoveReference();
        }
        for (AITurretBase* t : turrets) t->GetStateMachineTree().RemoveRoot();
        turrets.clear();
        if (g_turretCharacter != nullptr) ChrCntl_DestroyNameMaps(g_turretCharacter, &cctHeap);
        g_turretCharacter = nullptr;
        PlayerFixture::TearDown();
    }

    // Bones root, yaw (under root) and pitch (under yaw); "aimTAG" and
    // "muzzleTAG" on the pitch bone, "seatTAG" 1 m in front and "camTAG"
    // 2 m up on the root; "idle" loops, the others play once over 5 frames.
    void UseTurretCharacter() {
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}, {"yaw", 0}, {"pitch", 1}};
        skeleton.locators = {{"aimTAG", 2}, {"muzzleTAG", 2}, {"seatTAG", 0}, {"camTAG", 0}};
        skeleton.locators[2].offset[2] = 1.0f;
        skeleton.locators[3].offset[1] = 2.0f;
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(desc)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        std::vector<CctAnimDesc> anims;
        std::vector<std::string> names = {"idle", "on", "off", "limit_min", "limit_max"};
        for (const std::string& name : names) {
            CctAnimDesc anim{name.c_str()};
            anim.looping = name == "idle" ? 1 : 0;
            anim.numFrames = 5;
            anim.data = CctStillCurves(4, 0.0f);
            anims.push_back(anim);
        }
        std::vector<CctNodeDesc> trees;
        for (const CctAnimDesc& anim : anims) {
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim.numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
        }
        CctBankDesc bank{names, anims, trees};
        ChrCntl_BindMotionBank(CctImageMotionBank(Load(BuildCctMotionBank(bank))), c);
        g_turretCharacter = c;
    }

    // An entity of the class (instance {0x7A, 0, 0, n}) at the position,
    // facing +z, its own section filled by `more`; spawned (post-spawn
    // initialised) unless told not to.
    template <class T>
    T* Make(const char* cls, uint32_t n, const QvV3d& pos,
            const std::function<void(AttributePacketBuilder&)>& more = nullptr, bool spawn = true) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create(cls).Instance(Guid(0x7A, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        if (more) more(b);
        Create(b);
        T* made = Find<T>(Guid(0x7A, 0, 0, n));
        if (made == nullptr) return nullptr;
        if constexpr (std::is_base_of_v<AITurretBase, T>) turrets.push_back(made);
        if (spawn) Spawn(made);
        return made;
    }
    static void Spawn(Entity* e) { CEventHandler::SendMsgToEventHandler(CMsg(iMsgPostSpawnInitialize), e); }
    // A camera with a 90-degree yaw sweep on "yaw", a pitch sweep of 40 on
    // "pitch", tracking at 180 degrees per second, looking from "aimTAG".
    static void CameraSection(AttributePacketBuilder& b, const char* cls = "SecurityCamera") {
        b.Section(cls);
        b.Text(SecurityCamera::CMD_YawBone, "yaw");
        b.Text(SecurityCamera::CMD_PitchBone, "pitch");
        b.F32(SecurityCamera::CMD_PitchSweep, 40.0f);
        b.F32(SecurityCamera::CMD_TrackingRate, 180.0f);
        b.F32(SecurityCamera::CMD_YawScanRate, 45.0f);
    }
    // One running tick of every made entity and player.
    void TickWorld(float dt = kFrame) {
        TickAll(dt);
        for (Entity* e : ticked) CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), e);
    }
    static void Hurt(Entity* e, float amount) {
        DamageData d(nullptr, nullptr, amount, 1, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), e);
    }
    // Sends the named message carrying the object.
    static void Send(const char* name, Base* pObject) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, kBasePtrMsgFormat);
        BasePtrMsgData data(pObject);
        CEventHandler::SendMsgIfLinked(CMsg(id, data.AsMsgData()));
        CEventHandler::UnRegisterMsg(id);
    }
    // A fixed box of level geometry on layer 1, which blocks sight.
    void Wall(const QvV3d& centre, const QvV3d& half) { Body(centre, half, CollisionFilter::MakeFilterInfo(1, 0, 0), nullptr); }
    // A body of the character where instant-hit shots hit it (layer 14).
    void HitBox(Entity* owner) {
        const QvV3d at = owner->GetPosition();
        Body({at.x, at.y + 1.0f, at.z}, {0.4f, 1.0f, 0.4f}, CollisionFilter::MakeFilterInfo(14, 0, owner->GetCollisionId()),
             owner);
    }
    void Body(const QvV3d& centre, const QvV3d& half, uint32_t filter, Entity* owner) {
        auto* box = new PhysicsKit::BoxShape({half.x, half.y, half.z, 0.0f});
        PhysicsKit::RigidBody* body = test::AddFixedBody(world, box, centre, filter, owner);
        box->RemoveReference();
        ASSERT_NE(body, nullptr);
        bodies.push_back(body);
    }
    static std::string State(AITurretBase* t) {
        StateMachine* root = t->GetStateMachineTree().GetRoot();
        const char* name = root != nullptr ? root->GetStateName() : nullptr;
        return name != nullptr ? name : "";
    }

    std::vector<AITurretBase*> turrets;
    std::vector<Entity*> ticked;
    std::vector<PhysicsKit::RigidBody*> bodies;
    // Made once the event handlers are open, gone before they close.
    std::unique_ptr<MessageLog> messages;
};

}  // namespace test
