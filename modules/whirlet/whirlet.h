#pragma once

// The remote mini-helicopter gadget. It starts as an item a character picks
// up and carries. Used, it hides, starts its machine on "whirletStateTable"
// (launch animation, flight under the owner's pad, descent once let go,
// landing) and flies through the world on its flight model (AirVehicle)
// inside a sphere phantom, banking towards where it accelerates and where
// the stick points while its flight frame stays level. Flying with an owner
// it checks a box at its rotor for contacts (an impact effect per contact)
// and mixes four looping engine sounds by its speed. Damage and hard impacts
// cost health; at 0 it explodes, hides and deletes itself once the
// explosion effect has ended. Let go, it sinks, lands and becomes a pickup
// item again.
//
// The owner's side (the player's gadget machine and camera) reads it through
// the queries below and ends it with Deactivate or Explode.
//
// Main thread only, inside the logic tick. Preconditions are reported
// through the assert handler; a call whose precondition fails does nothing
// where going on would be unsound (a second launch, relaunching an exploded
// gadget, distance without an owner, a second explosion).

#include <cstdint>
#include <memory>

#include "common/guid.h"
#include "modules/item/item.h"
#include "modules/whirlet/air_vehicle.h"
#include "physics/shapequery.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"
#include "statemachine/statemachinetree.h"
#include "vandre/src/qvmatrix.h"

class DamageData;
namespace PhysicsKit {
class BoxShape;
class SimpleShapePhantom;
}

// What the owner's gadget camera reads, in command order (12-20).
struct WhirletCameraParams {
    float distance = 1.0f;    // behind the gadget along at
    float height = 0.25f;     // above it along up
    float deadBand = 0.015f;  // of the camera lag
    float lagRight = 1.6f;
    float lagUp = 0.2f;
    float lagAt = 0.2f;
    float fieldOfView = 75.0f;  // degrees
    float spare0 = 0.0f;
    float spare1 = 0.0f;
};

// One step of the engine-sound mix: the pitch factor all four sounds take
// and each slot's level.
struct WhirletSoundMix {
    float pitch = 0.0f;
    float level[4] = {};
};

class Whirlet : public Item {
public:
    static const ClassID s_classId;  // "Whirlet"
    static constexpr uint32_t kKindFlags = 0x200A;
    static constexpr uint32_t kUsageFlags = 0xE;
    static constexpr uint32_t kMachineTypeId = 0x7AC36F4C;
    static constexpr const char* kStateTableName = "whirletStateTable";
    static constexpr uint16_t kMsgPriority = 0x8000;
    // The flight phantom and the rotor query: layer 2, material bit 20.
    static constexpr uint32_t kFlightLayer = 2;
    static constexpr uint32_t kFlightMaterial = 20;
    static constexpr float kPhantomRadius = 0.15f;
    static constexpr uint32_t kNumSounds = 4;
    static constexpr uint32_t kDamageTypeImpact = 1;
    static constexpr uint32_t kExplosionDamageType = 8;

    enum WhirletFlag : uint32_t { FLAG_EXPLODED = 0, FLAG_ISITEM = 1, FLAG_ROTORCONTACT = 2 };
    enum SoundSlot : uint32_t { SOUND_ENGINE = 0, SOUND_MOTION = 1, SOUND_SIDEWAYS = 2, SOUND_SCRAPE = 3 };
    enum : uint32_t {
        CMD_Health = 0,
        CMD_ExplosionRadius = 1,
        CMD_ExplosionDamage = 2,
        CMD_Range = 3,
        CMD_OutOfRangeTime = 4,
        CMD_ImpactThreshold = 5,
        CMD_ImpactDamageScale = 6,
        CMD_TiltAccelWeight = 7,
        CMD_MaxTilt = 8,
        CMD_TiltStart = 9,
        CMD_TiltFull = 10,
        CMD_TiltAccelScale = 11,
        CMD_CameraFirst = 12,
        CMD_CameraLast = 20,
        CMD_SoundFirst = 21,
        CMD_SoundLast = 24,
        CMD_ExplosionEffect = 25,
        CMD_FlightEffect = 26,
        CMD_EffectFrame = 27,
        CMD_Command28 = 28,
    };

    explicit Whirlet(const AttributePacket* pPacket);
    ~Whirlet() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // Each also takes the flight matrix from the entity.
    void SetPosition(const QvV3d& position) override;
    void SetMatrix(const QvMatrix& matrix) override;
    void SetMatrixScaled(const QvMatrix& matrix) override;
    float GetHealth() override { return m_health; }
    float GetMaxHealth() override { return m_maxHealth; }
    bool CanBePickedUp() override;
    // Launches the gadget: nothing when a machine runs or it is no item.
    void Use(uint8_t flag) override;
    // The flight model's velocity.
    void GetVelocity(QvV3d& out) override { out = m_airVehicle.GetVelocity(); }

    // One flight step with the machine's controls (called every tick while
    // flying or disengaging).
    void Fly(AirVehicleControls controls, float dt);
    void TakeDamage(const DamageData& damage, uint32_t timeMs, float dt);
    bool IsDestroyed() const { return m_health <= 0.0f || TestWhirletFlag(FLAG_EXPLODED); }
    // The owner's side lets the gadget go: it leaves the owner, its pick-up
    // phantom leaves the world, its flight effect and sounds stop. While the
    // gadget is an item it is only the carried item's deactivation.
    void Deactivate() override;
    void Explode();
    // The landing: the flight phantom and the machine go, the pick-up
    // phantom returns, and it is an item again.
    void ReturnToItem();
    void StartFlightEffect();
    void AddFlightPhantom();
    void RemoveFlightPhantom();
    void StartSounds();
    void StopSounds();
    void CheckRotorContacts();
    void UpdateSounds();
    // The mix for velocity v in the flight frame, with or without a rotor
    // contact; a maximum speed of 0 counts as no load (t = 0).
    static WhirletSoundMix MixSounds(const QvV3d& v, const QvMatrix& frame, bool rotorContact, float maxSpeed,
                                     float maxHorizontalSpeed);

    // Asserts "m_pOwner" and answers 0 without an owner.
    float GetDistanceToOwner();
    bool IsOutOfRange();
    float GetRange() const { return m_range; }
    uint32_t GetOutOfRangeTime() const { return m_outOfRangeTime; }
    const QvMatrix& GetFlightMatrix() const { return m_flightMatrix; }
    const WhirletCameraParams& GetCameraParams() const { return m_camera; }
    bool IsSupported() const { return m_airVehicle.IsSupported(); }
    bool TestWhirletFlag(WhirletFlag flag) const { return (m_whirletFlags >> flag) & 1u; }

    const AirVehicle& GetAirVehicle() const { return m_airVehicle; }
    TOVU::StateMachineSys::StateMachineTree& GetStateMachineTree() { return m_smTree; }
    uint32_t GetSoundHandle(uint32_t slot) const { return slot < kNumSounds ? m_sound[slot] : 0; }
    const QvV3d& GetAccelTilt() const { return m_accelTilt; }
    const QvV3d& GetInputTilt() const { return m_inputTilt; }
    FrameQuery GetEffectFrame() const { return m_effectFrame; }
    PhysicsKit::SimpleShapePhantom* GetFlightPhantom() const { return m_pWhirletPhantomShape; }
    float GetImpactDamageScale() const { return m_impactDamageScale; }

private:
    void SetWhirletFlag(WhirletFlag flag, bool on) {
        m_whirletFlags = on ? (m_whirletFlags | (1u << flag)) : (m_whirletFlags & ~(1u << flag));
    }
    void UpdateFlight(const AirVehicleControls& controls, float dt);
    void DrawDebug();

    TOVU::StateMachineSys::StateMachineTree m_smTree;
    float m_maxHealth = 25.0f;
    float m_health = 25.0f;
    uint32_t m_whirletFlags = 1u << FLAG_ISITEM;
    QvMatrix m_flightMatrix;
    AirVehicle m_airVehicle;
    alignas(16) QvV3d m_accelTilt{0.0f, 0.0f, 0.0f};
    alignas(16) QvV3d m_inputTilt{0.0f, 0.0f, 0.0f};
    PhysicsKit::SimpleShapePhantom* m_pWhirletPhantomShape = nullptr;
    VFXGuid m_explosionEffect{};
    VFXHandle m_explosionHandle;
    float m_explosionRadius = 2.0f;
    float m_explosionDamage = 10.0f;
    float m_range = 50.0f;
    uint32_t m_outOfRangeTime = 1000;
    float m_impactThreshold = 1.0f;
    float m_impactDamageScale = 2.0f;
    float m_tiltAccelWeight = 0.3f;
    float m_maxTilt = 30.0f;
    float m_tiltStart = 0.001f;
    float m_tiltFull = 1.0f;
    float m_tiltAccelScale = 10.0f;
    WhirletCameraParams m_camera;
    Guid m_soundGuid[kNumSounds];
    uint32_t m_sound[kNumSounds] = {};
    VFXGuid m_flightEffect{};
    VFXHandle m_flightHandle;
    FrameQuery m_effectFrame = 0;
    uint32_t m_command28 = 0;
    // The rotor's box query, made on first use and kept: one shape for
    // every step.
    std::unique_ptr<ShapeQueryBase> m_pRotorQuery;
    PhysicsKit::AllCdPointCollector m_rotorContacts;
    bool m_damageLinked = false;
};
