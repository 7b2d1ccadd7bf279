#pragma once

// PlayerJetpackSM ("playerJetpackStateTable"): the player walks to a jetpack
// lying in the level, straps it on, takes off, flies it (hover, climb,
// descend, strafe, turn, lock-on), fires its gun and rockets, bumps into
// walls and roofs, takes hits, lands, takes it off again, or dies in the air
// (the child "playerJetpackDeathStateTable", PlayerJetpackDeathSM) and flies
// on after the respawn. The lower-body machine starts it and hands it the
// jetpack (SetJetpack) before its first update; in "end" it removes itself.
//
// While the machine lives the player carries state flag 18 and the upper
// body and logical actions are closed; its destruction, whatever state it is
// in, pops its cameras, unstraps, drops the jetpack back into the level and
// reopens them. The character proxy's gravity is off from the put-on to the
// drop: the flight law alone moves the player.
//
// Asserted misuse (a missing jetpack, a second camera or phantom, a missing
// one, a rocket without a projectile, message 32 without integer data, a
// missing joypad record) skips that step and changes nothing else; a missing
// joypad reads as no input. Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/jetpack/jetpack_audio.h"
#include "modules/player/jetpack/jetpackflight.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "pyra/src/vfxhandle.h"
#include "vandre/src/qvvector.h"

class CameraInfo;
class Entity;
class Jetpack;
class JetpackCameraInfo;
class TargetingCameraInfo;
struct JetpackSettings;
class CharacterProxyPhantom;

namespace TOVU::StateMachineSys {

class PlayerJetpackSM : public BoundMachine<PlayerJetpackSM, PLAYERSM_Jetpack, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerJetpackStateTable";
    static constexpr const char* kMachineName = "PlayerJetpackSM";
    enum : uint32_t {
        kJetpackMsg_ApplyVelocity = 17,
        kJetpackMsg_Fly = 18,
        kJetpackMsg_UpdateEffects = 19,
        kJetpackMsg_UpdateAudio = 20,
        kJetpackMsg_PutOn = 21,
        kJetpackMsg_StrapOn = 22,
        kJetpackMsg_PushCamera = 23,
        kJetpackMsg_PopCameras = 24,
        kJetpackMsg_Land = 25,
        kJetpackMsg_ApplyAnimMotion = 26,
        kJetpackMsg_TakeOff = 27,
        kJetpackMsg_Drop = 28,
        kJetpackMsg_HaltProxy = 29,
        kJetpackMsg_ResetVerticalSpeed = 30,
        kJetpackMsg_PlayPain = 31,
        kJetpackMsg_SetAudioMode = 32,
        kJetpackMsg_StopMovement = 33,
        kJetpackMsg_PlayFlightAnim = 34,
        kJetpackMsg_PlayHitWallAnim = 35,
        kJetpackMsg_ClearHitWall = 36,
    };
    enum : uint32_t {
        kJetpackCond_MoveStickActive = 9,
        kJetpackCond_MoveStickIdle = 10,
        kJetpackCond_LandRequested = 11,
        kJetpackCond_TakeOffRequested = 12,
        kJetpackCond_HitWall = 13,
    };
    enum : uint32_t {
        FLAG_VERTICAL_INPUT = 1,
        FLAG_BOOST = 2,
        FLAG_CRUISE = 4,
        FLAG_HOVER_EFFECT = 8,
        FLAG_GROUND_EFFECT = 16,
        FLAG_HOVERING = 32,
        FLAG_HIT_WALL_RIGHT = 64,
        FLAG_HIT_WALL_LEFT = 128,
        FLAG_HIT_ROOF = 256,
        FLAGS_HIT = FLAG_HIT_WALL_RIGHT | FLAG_HIT_WALL_LEFT | FLAG_HIT_ROOF,
    };
    enum : uint32_t { WEAPON_GUN = 0, WEAPON_ROCKET_LAUNCHER = 1, NUM_WEAPONS = 2 };
    enum : uint32_t { STATE_FLAG_ON_JETPACK = 18 };
    // Logical buttons of the player's port while flying.
    enum : int32_t {
        kHoverButton = 3,
        kFireButton = 5,
        kSwitchWeaponButton = 10,
        kDescendButton = 11,
        kLandButton = 12,
        kClimbButton = 13,
    };
    static constexpr float kPhantomHeight = 2.0f;
    static constexpr uint32_t kPhantomLayer = 2;
    static constexpr uint32_t kPhantomMaterial = 19;
    static constexpr float kShotDistance = 50.0f;
    static constexpr uint32_t kGunDamageType = 4;
    static constexpr uint32_t kRocketDamageType = 8;
    static constexpr uint32_t kBigHitDamageType = 8;
    static constexpr uint32_t kDownTest = 256;
    static constexpr uint32_t kAllTests = 511;
    static constexpr float kHoverAnimSpeed = 0.2f;
    static constexpr uint32_t kStuckMs = 250;
    static constexpr uint32_t kTrackMoveFlags = 12;
    static constexpr float kTrackSeconds = 0.16f;
    static constexpr const char* kGunName = "Jetpack Gun";
    static constexpr const char* kRocketName = "Jetpack Rockets";
    static constexpr const char* kLandPrompt = "Press Y to land the jetpack";

    PlayerJetpackSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerJetpackSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The jetpack the lower body offers: the entity's "Jetpack" interface.
    static Jetpack* GetMountableJetpack(Entity* pMountable);
    // Asserted non-null ("pJetpack"); takes its settings.
    void SetJetpack(Jetpack* pJetpack);

    // Standing on landable ground: supported for more than an instant and a
    // fresh downward hit whose surface has flag 1 (any surface under the
    // "Jetpack land anywhere" debug flag).
    bool CanLand();
    // Whether the player hit a wall or the roof since the last test (sets
    // the side flags); keeps the current velocity for the next test.
    bool HitWall();
    // One update of the flight law with the frame time in seconds.
    void Fly(float t);

    Jetpack* GetJetpack() const;
    uint32_t GetFlags() const { return m_flight.flags; }
    const QvV3d& GetDesiredVelocity() const { return m_desiredVelocity; }
    float GetVerticalSpeed() const { return m_flight.verticalSpeed; }
    float GetHorizontalSpeed() const { return m_flight.horizontalSpeed; }
    float GetTurnRate() const { return m_flight.turnRate; }
    uint32_t GetWeaponIndex() const { return m_weaponIndex; }
    const JetpackAudioRecord& GetAudioRecord() const { return m_audio; }
    JetpackCameraInfo* GetCameraInfo() const { return m_pJetpackCameraInfo; }
    TargetingCameraInfo* GetLockOnCameraInfo() const { return m_pTargetingCameraInfo; }
    bool IsLockOnCameraPushed() const { return m_lockOnCameraPushed != 0; }
    CharacterProxyPhantom* GetPhantom() const { return m_pPlayerJetpackPhantom; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Stop();
    void StrapOn();
    void Unstrap();
    void PutOn();
    void TakeOff();
    void Drop();
    void PushCamera();
    void PopCamera();
    void PopLockOnCamera();
    void LockOn(float t);
    void Weapons(uint32_t nowMs);
    void Fire(uint32_t gun, uint32_t nowMs);
    void UpdateHUD(bool on);
    void UpdateEffects();
    void StartEffect(uint32_t flag, const void* pEffect);
    void StopEffect(uint32_t flag);
    void StopEffects();
    void UpdateAudio();
    void PlayPain();
    void PlayHitWall();
    bool LockedOn() const;

    QvV3d m_desiredVelocity{0.0f, 0.0f, 0.0f};
    // The law's speeds, turn rate, smoothed acceleration and the flag word
    // (whose other bits are the effects' and the wall hits').
    JetpackFlightState m_flight{.verticalSpeed = 1.0f};
    QvV3d m_previousVelocity{0.0f, 0.0f, 0.0f};
    SafePtr<Entity> m_jetpack;
    const JetpackSettings* m_pJetpackSettings = nullptr;
    JetpackCameraInfo* m_pJetpackCameraInfo = nullptr;
    uint8_t m_lockOnCameraPushed = 0;
    TargetingCameraInfo* m_pTargetingCameraInfo = nullptr;
    Entity* m_pLockOnTarget = nullptr;
    uint32_t m_lastFireTime[NUM_WEAPONS] = {0, 0};
    VFXHandle m_thrustEffect[2];
    VFXHandle m_groundEffect;
    JetpackAudioRecord m_audio{0, 0, 0, 0, 0};
    uint32_t m_weaponIndex = WEAPON_GUN;
    uint32_t m_weaponSwitchTime = 0;
    CharacterProxyPhantom* m_pPlayerJetpackPhantom = nullptr;
};

}  // namespace TOVU::StateMachineSys
