#pragma once

// PlayerJetpackDeathSM ("playerJetpackDeathStateTable"): the player dies in
// the air. He plays the airborne death, falls at a steady 1 m/s until he
// touches ground, and the view freezes on a death camera that looks at him
// from where the last camera was. When the animation has ended and a little
// over two seconds more have passed he is restored with full health and
// armour at the current checkpoint (where he fell when there is none), and
// the jetpack machine that runs this one flies on.
//
// The deaths metric has the death already (the health record counts every
// death). The machine closes the logical actions; its destruction pops and
// destroys the death camera and reopens logical bit 1, the one the jetpack
// machine leaves open. A second camera push is
// asserted ("!m_pJetpackDeathCameraInfo") and makes none; a death camera
// without a target asserts "m_target" at start. Main thread only, within
// the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Entity;

// The frozen view: it takes the field of view and position of the camera
// before it and looks from there at its target's view point, once.
class JetpackDeathCameraInfo : public CameraInfo {
public:
    JetpackDeathCameraInfo() = default;
    ~JetpackDeathCameraInfo() override = default;
    // Null (asserted, "pJetpackDeathCamera") when none can be made.
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Jetpack Death Camera"; }
    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    Entity* GetTarget() const { return m_target.Get(); }

private:
    SafePtr<Entity> m_target;
};

class JetpackDeathCamera : public Camera {
public:
    explicit JetpackDeathCamera(JetpackDeathCameraInfo* pInfo);
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    // Keeps the look it took at start.
    void Update(float /*frameSeconds*/) override {}

private:
    SafePtr<Entity> m_target;
};

namespace TOVU::StateMachineSys {

class PlayerJetpackDeathSM : public BoundMachine<PlayerJetpackDeathSM, 0x461943D1, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerJetpackDeathStateTable";
    static constexpr const char* kMachineName = "PlayerJetpackDeathSM";
    static constexpr float kFallSpeed = 1.0f;
    static constexpr float kRespawnDelay = 2.0f;
    static constexpr uint32_t kLogicalFlags = 63;
    static constexpr uint32_t kJetpackLogicalFlag = 1;
    enum : uint32_t { kJetpackDeathMsg_Start = 17, kJetpackDeathMsg_Fall = 18, kJetpackDeathMsg_Respawn = 19 };

    PlayerJetpackDeathSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerJetpackDeathSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    JetpackDeathCameraInfo* GetCameraInfo() const { return m_pJetpackDeathCameraInfo; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Start();
    void Respawn();

    JetpackDeathCameraInfo* m_pJetpackDeathCameraInfo = nullptr;
};

}  // namespace TOVU::StateMachineSys
