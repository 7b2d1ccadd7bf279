#pragma once

// PlayerUseObjectSM ("playerUseObjectStateTable"): the hero uses an object
// that offers IUsable (a door, a switch, a mounted gun). He walks to the
// object's use spot while both play their enter animations, the use phase
// lasts as the object's use mode says (its use animation, the button held,
// or until a new press), and the exit animations end it; the object hears
// each phase begin and, at the end, that the use is over and it has no
// user. While the use phase lasts the object may show its own camera
// ("Use Object Camera"). State flag 5 is set while the machine lives.
//
// A use that ends without reaching its end (the player died) still tells a
// live object that the use is over and frees it; an object that vanishes
// counts as a finished use in every phase. Asserted misuse (no interface,
// a second camera) changes nothing.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class CameraInfo;
class Entity;
class IUsable;

namespace TOVU::StateMachineSys {

class PlayerUseObjectSM : public BoundMachine<PlayerUseObjectSM, PLAYERSM_UseObject, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerUseObjectStateTable";
    static constexpr const char* kMachineName = "PlayerUseObjectSM";
    static constexpr float kTrackSeconds = 0.16f;
    static constexpr uint32_t kTrackFlags = 2;  // move by the animation's root motion
    enum : uint32_t { STATE_FLAG_USING_OBJECT = 5 };
    enum : uint32_t {
        kUseMsg_Unused = 17,
        kUseMsg_SampleButton,
        kUseMsg_EnterUse,
        kUseMsg_InUse,
        kUseMsg_PushCamera,
        kUseMsg_PopCamera,
        kUseMsg_RootMotion,
        kUseMsg_ExitUse,
        kUseMsg_PlayEnterAnims,
        kUseMsg_PlayUseAnims,
        kUseMsg_PlayExitAnims,
    };
    enum : uint32_t { kUseCond_UseDone = 9, kUseCond_EnterDone = 11, kUseCond_ExitDone = 12 };

    PlayerUseObjectSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerUseObjectSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The object to use; null asserts "pIUsable" and changes nothing.
    void SetUseObject(IUsable* pIUsable);
    // The interface while the object lives, else null.
    IUsable* GetUsable() const;
    CameraInfo* GetUseObjectCameraInfo() const { return m_pUseObjectCameraInfo; }
    uint32_t GetUseStartTime() const { return m_useStartTime; }

    // The usable entity the player is offered answers IUsable (asserted,
    // "pIUsable") and may be used by the player now: the lower body's test.
    static bool CanUseObject(Player* pPlayer, Entity* pUsable);
    // Asks the object again and takes it as the player's: its interface
    // when it accepted the player as user, else null.
    static IUsable* BeginUse(Player* pPlayer, Entity* pUsable);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void PushCamera();
    void PopCamera();
    // The player's animation of a phase, when it has one, with its report.
    void PlayPhaseAnim(const char* name, const char* report);
    // The player's part of a phase is done and the object's own animation
    // (while it ran) has finished.
    bool PhaseDone(const char* animName, uint8_t& objectAnimates);

    SafePtr<Entity> m_useObject;
    CameraInfo* m_pUseObjectCameraInfo = nullptr;
    uint32_t m_useStartTime = 0;
    IUsable* m_pUsable = nullptr;
    uint8_t m_useButtonWasPressed = 0;
    uint8_t m_useButtonPressed = 0;
    uint8_t m_objectAnimatesEnter = 0;
    uint8_t m_objectAnimatesExit = 0;
    // The object has been told that the use is over.
    bool m_useEnded = false;
};

}  // namespace TOVU::StateMachineSys
