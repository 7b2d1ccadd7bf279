#pragma once

// Helicopter: the enemy and civilian helicopter flown by a helicopter
// brain, over the air vehicles' flight model. It adds a capsule phantom
// (layer 5, material bit 22) that the flight model's controller moves;
// health with messages as it falls below 75, 50 and 25 % and when it is
// destroyed; hit reactions by side (front, back, left, right) played
// through its own small machine ("helicopterTable"); an explosion with its
// effect and ownerless area damage that spares itself; engine effects at
// two frames and a ground-dust effect under it; and a shown matrix that
// leans the body into its thrust and acceleration.
//
// Once exploded it leaves the physics world, ignores damage and deletes
// itself when its explosion effect ends; an effect that never ends (a
// looping one) is stopped 10 s of game time after the explosion, so the
// helicopter still goes. A tilt with no time step, or with the full tilt
// equal to the tilt start, leaves the body level. A GUID command without
// its data asserts "pGUID" and is skipped.
//
// Main thread only, inside the logic tick; the brain attached through
// SetBrain is detached and deleted with the helicopter.

#include <cstdint>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/vehicles/baseairvehicle.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

class DamageData;
class VehicleBrain;

namespace PhysicsKit {
class SimpleShapePhantom;
}

class Helicopter : public BaseAirVehicle {
public:
    static const ClassID s_classId;  // "Helicopter", also the attribute class
    enum : uint32_t { FLAG_EXPLODED = 0x1 };
    enum : uint32_t {
        CMD_Health = 0,
        CMD_ExplosionEffect = 1,
        CMD_ExplosionRadius = 2,
        CMD_ExplosionDamage = 3,
        CMD_EngineEffect = 4,
        CMD_EngineFrame1 = 5,
        CMD_EngineFrame2 = 6,
        CMD_GroundEffect = 7,
        CMD_Message75 = 8,
        CMD_Message50 = 9,
        CMD_Message25 = 10,
        CMD_MessageDestroyed = 11,
        CMD_MaxTilt = 12,
        CMD_TiltStart = 13,
        CMD_FullTilt = 14,
    };
    static constexpr uint16_t kRenderPriority = 0x8000;
    static constexpr uint32_t kPhantomLayer = 5;
    static constexpr uint32_t kPhantomMaterial = 22;
    static constexpr float kPhantomRadius = 2.0f;
    static constexpr uint32_t kExplosionDamageType = 8;
    // The ground ray: layer 1, straight down this far.
    static constexpr uint32_t kGroundLayerMask = 2;
    static constexpr uint32_t kGroundMaterialMask = 0x400000;
    static constexpr float kGroundRayLength = 10.0f;
    static constexpr float kGroundNormalY = 0.5f;
    // An explosion effect still running this long after the explosion is
    // stopped, and the helicopter goes.
    static constexpr uint32_t kExplosionWaitMs = 10000;
    static constexpr uint32_t kNoHit = 0xFFFFFFFFu;

    explicit Helicopter(const AttributePacket* pPacket);
    // Phantom out and released, brain detached and deleted, effects
    // stopped, damage messages unregistered.
    ~Helicopter() override;

    // The flight model's, then commands 0-14 of "Helicopter".
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // BaseVehicle's, then the debug drawing on iMsgDoRender.
    void HandleEvents(const CMsg& msg) override;
    // The flight model's, then the tilt is level again.
    void ResetMotion() override;
    void UpdateFlight(float dt) override;
    void OnDamage(DamageData* pDamage) override;
    void StartStateMachine() override;
    // False here: a plain helicopter has no weapons.
    virtual bool FireWeapons(Entity* pTarget, uint32_t weaponMask);
    virtual void SetBrain(VehicleBrain* pBrain) { m_pBrain = pBrain; }

    bool IsDead() const { return m_health <= 0.0f || TestHelicopterFlag(FLAG_EXPLODED); }
    bool TestHelicopterFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    // Asserts "!TestHelicopterFlag(FLAG_EXPLODED)".
    void Explode();

    float GetHealth() override { return m_health; }
    float GetMaxHealth() override { return m_maxHealth; }
    VehicleBrain* GetBrain() const { return m_pBrain; }
    const QvV3d& GetTilt() const { return m_tilt; }
    PhysicsKit::SimpleShapePhantom* GetHelicopterPhantom() const { return m_pHelicopterPhantomShape; }
    const VFXHandle& GetExplosionHandle() const { return m_explosionHandle; }
    const VFXHandle& GetGroundHandle() const { return m_groundHandle; }
    const VFXHandle& GetEngineHandle(uint32_t i) const { return m_engineHandles[i < 2 ? i : 1]; }

    // Builds "helicopterTable" when it is not registered yet; whether it is.
    static bool BuildStateTable();

private:
    void CreatePhantom();
    void RemovePhantom();
    void UpdateTilt(float dt);
    void UpdateEffects();
    void UpdateGroundEffect();
    void StopEffects();
    void SendLevelMessage(CEventId& id);
    void SetPendingHit(const char* name);
    void DebugDraw();

    uint32_t m_flags = 0;
    float m_health = 100.0f;
    float m_maxHealth = 100.0f;
    PhysicsKit::SimpleShapePhantom* m_pHelicopterPhantomShape = nullptr;
    VehicleBrain* m_pBrain = nullptr;
    CEventId m_msg75;
    CEventId m_msg50;
    CEventId m_msg25;
    CEventId m_msgDestroyed;
    VFXGuid m_explosionEffect{};
    VFXHandle m_explosionHandle;
    float m_explosionRadius = 2.0f;
    float m_explosionDamage = 10.0f;
    VFXGuid m_engineEffect{};
    FrameQuery m_engineFrames[2] = {};
    VFXHandle m_engineHandles[2];
    VFXGuid m_groundEffect{};
    VFXHandle m_groundHandle;
    QvV3d m_tilt{0.0f, 0.0f, 0.0f};
    float m_maxTilt = 30.0f;
    float m_tiltStart = 0.001f;
    float m_fullTilt = 1.0f;
    uint32_t m_explodedAtMs = 0;
    bool m_deletionRequested = false;
};

namespace TOVU::StateMachineSys {

// The hit reactions: "idle" flies until a hit is pending, "hit" plays it
// once and goes back.
class HelicopterStateMachine : public AnimateStateMachine {
public:
    static constexpr uint32_t kClassID = 0xa4ebb6cb;
    static constexpr const char* kTableName = "helicopterTable";
    static constexpr const char* kMachineName = "HelicopterStateMachine";
    static constexpr const char* kFlyAnim = "fly";
    enum : uint32_t { MSG_PLAY_HIT = 11, MSG_CLEAR_HIT = 12, COND_HIT_PENDING = 9 };

    HelicopterStateMachine(uint32_t tableID, const TypedPtrData* pSMParams) : AnimateStateMachine(tableID, pSMParams) {}
    static StateMachine* Create(uint32_t tableID, void* pInitData);

    uint32_t GetClassID() const override { return kClassID; }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The name hash of a hit animation, or Helicopter::kNoHit.
    uint32_t m_pendingHitAnim = Helicopter::kNoHit;
};

}  // namespace TOVU::StateMachineSys
