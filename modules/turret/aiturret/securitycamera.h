#pragma once

// SecurityCamera ("SecurityCamera"): the watching turret. A yaw bone and a
// pitch bone, each turned by a bone rotator, sweep its view; the turret
// base's search offers it the hostile characters it can see, it takes the
// nearest as its candidate and locks it, and the master turret machine
// latches, tracks, searches and resets. Acquisition, loss and its own
// destruction go out as messages named by the level data (alarms, doors,
// gun turrets), each carrying one entity.
//
// Main thread only, inside the logic tick. A frame name the entity lacks
// marks the frame invalid; a rotator whose bone does not bind is deleted
// and its axis answers 0.

#include <cstdint>
#include <memory>

#include "common/safeptr.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/aiturret/aiturretbase.h"
#include "modules/turret/bonerotator/bonerotator.h"
#include "modules/turret/turretutil.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

namespace TOVU::StateMachineSys {
class AITurretMasterSM;
}

class SecurityCamera : public AITurretBase {
public:
    static const ClassID s_classId;  // "SecurityCamera"
    // Targeting: registered as a target of this type while active.
    static constexpr uint32_t kTargetType = 0;
    static constexpr float kDefaultConeCosine = 0.98480775f;  // cos 10 degrees
    // What a latched target turns at when the packet gives no tracking rate.
    static constexpr float kDefaultTrackingRate = 90.0f;
    // How long a search lasts when the packet gives no search time.
    static constexpr uint32_t kDefaultSearchTimeMs = 3000;
    static constexpr uint32_t kMachineSecondTimeMs = 1000;
    enum : uint32_t { EFFECT_TRACKING = 0, EFFECT_LOST = 1, EFFECT_ACTIVE = 2, NUM_EFFECTS = 3 };
    enum : uint32_t { TARGETING_REGISTER = 0x1 };
    enum : uint32_t {
        CMD_YawBone = 0,
        CMD_YawSweep = 1,
        CMD_YawRest = 2,
        CMD_YawScanRate = 3,
        CMD_TrackingRate = 4,
        CMD_PitchBone = 5,
        CMD_PitchSweep = 6,
        CMD_PitchRest = 7,
        CMD_PitchRate = 8,
        CMD_AimFrame = 9,
        CMD_FocusTime = 10,
        CMD_ScanPause = 11,
        CMD_SearchTime = 12,
        CMD_Animation = 13,
        CMD_DestroyedMsg = 14,
        CMD_AcquiredMsg = 15,
        CMD_LostMsg = 16,
        CMD_AlarmMsg = 17,
        CMD_AlarmInterval = 18,
        CMD_TargetingFlags = 19,
        CMD_TrackingEffect = 20,
        CMD_LostEffect = 21,
        CMD_ActiveEffect = 22,
    };

    explicit SecurityCamera(const AttributePacket* pPacket);
    ~SecurityCamera() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    void GetAimDirection(QvV3d& out) override;
    void GetAimMatrix(QvMatrix& out) override;
    void GetRestAngles(float (&out)[3]) override;
    void GetAimPosition(QvV3d& out) override;
    float AimAtPoint(uint32_t axis, const QvV3d& point, float dt) override;
    float AimAt(uint32_t axis, Entity* pEntity, float dt) override;
    float Scan(uint32_t axis, float dt, float direction) override;
    bool RotateTo(uint32_t axis, float dt, float angleDegrees) override;
    void SetAxisAngles(uint32_t axis, const float (&degrees)[3]) override;
    Entity* GetTarget() override { return m_lockedTarget.Get(); }
    void GetTargetAimPoint(QvV3d& out) override;
    bool IsFocused(Entity*) override { return true; }
    bool IsTargetInCone(Entity* pEntity) override;
    void SetTarget(Entity* pEntity) override;
    uint32_t GetFocusTime() override { return m_focusTime; }
    void StartBrain() override;
    bool OfferTarget(Sentient* pCandidate) override;
    void Activate(Entity* pWaker) override;
    void Deactivate() override;
    void Update(uint32_t timeMs, float dt) override;
    void OnDeath(const DamageData& damage, uint32_t timeMs) override;

    // 0 without a sighting, a locked target or an update stamp; else the
    // fraction of the alert time since the sighting, at most 1.
    virtual float GetAlertLevel();
    virtual void UpdateAlarm(uint32_t timeMs, float dt);
    virtual bool IsFrameValid() const { return IsFrameQueryValid(m_aimFrame); }
    virtual void InvalidateFrame() { m_aimFrame = FRAMEQUERY_OWN; }

    Entity* GetCandidate() const { return m_candidate.Get(); }
    bool IsLatched() const { return m_latched != 0; }
    uint32_t GetSightingStart() const { return m_sightingStart; }
    uint32_t GetAlarmStamp() const { return m_alarmStamp; }
    BoneRotator* GetRotator(uint32_t axis) const { return axis == 1 ? m_pYaw.get() : axis == 0 ? m_pPitch.get() : nullptr; }
    bool IsRegisteredTarget() const { return m_registered != 0; }
    const VFXHandle& GetEffectHandle(uint32_t i) const { return m_effects[i].handle; }
    TOVU::StateMachineSys::AITurretMasterSM* GetMachine();

protected:
    // Removes a root machine and inserts a new one of the class on the
    // table, configured with this camera's timing.
    void StartMachine(uint32_t classID, const char* tableName);
    void StartEffect(uint32_t index);
    void StopEffect(uint32_t index);
    // The aim frame's world matrix (the entity's when it is invalid).
    void AimFrameWorldMatrix(QvMatrix& out);
    // The turret base's axis sound follows a motion: on while moving.
    void FollowMotion(uint32_t axis, bool moving);
    void Unregister();

    float m_nonPlayerAlertTime = 0.0f;
    uint8_t m_latched = 0;
    SafePtr<Entity> m_lockedTarget;
    SafePtr<Entity> m_candidate;
    float m_bestDistance = 3.4028235e38f;
    uint32_t m_sightingStart = 0;
    float m_yawSweep = 90.0f;
    float m_yawScanRate = 5.0f;
    float m_coneCosine = kDefaultConeCosine;
    float m_pitchRate = 90.0f;
    CEventId m_destroyedMsg;
    CEventId m_alarmMsg;
    CEventId m_acquiredMsg;
    CEventId m_lostMsg;
    uint32_t m_targetingFlags = TARGETING_REGISTER;
    uint32_t m_alarmStamp = 0;
    uint32_t m_alarmInterval = 10;
    uint8_t m_registered = 0;
    struct Effect {
        VFXHandle handle;
        VFXGuid name{};
    };
    Effect m_effects[NUM_EFFECTS];
    FrameQuery m_aimFrame = 0;
    std::unique_ptr<BoneRotator> m_pYaw;
    std::unique_ptr<BoneRotator> m_pPitch;
    uint32_t m_searchTime = kDefaultSearchTimeMs;
    uint32_t m_focusTime = 0;
    uint32_t m_scanPause = 2;
    float m_yawRest = 0.0f;
    float m_pitchRest = 0.0f;
    float m_trackingRate = kDefaultTrackingRate;
    float m_pitchSweep = 0.0f;
    TargetingInfo m_targetInfo;
};
