#pragma once

// PlayerPainSM ("playerPainStateTable"): the player's flinch. The lower body
// runs it whole-body (pain mode 1), the upper body layered from the waist
// (pain mode 0); the parent gives the mode in its child-created hook. The
// animation follows the held item's class and whether the blow's source
// stood behind the player. A class without a pain animation asserts
// "pAnimName" and plays nothing: the whole-body flinch then waits for the
// current animation to end. Main thread only.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerPainSM : public BoundMachine<PlayerPainSM, PLAYERSM_Pain, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerPainStateTable";
    static constexpr const char* kMachineName = "PlayerPainSM";
    enum : uint32_t { PAIN_LAYERED = 0, PAIN_WHOLE_BODY = 1 };
    enum : uint32_t {
        kPainMsg_FindDirection = 17,
        kPainMsg_PlayWholeBody = 18,
        kPainMsg_PlayLayered = 19,
        kPainMsg_StopLayered = 20,
        kPainMsg_Move = 21,
    };
    enum : uint32_t { kPainCond_WholeBody = 9, kPainCond_Layered = 10 };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetPainMode(uint32_t mode) { m_painMode = mode; }
    uint32_t GetPainMode() const { return m_painMode; }
    bool IsHitFromBehind() const { return m_hitFromBehind != 0; }

    // The flinch for an animation class; null for a class without one.
    static const char* PainAnimFor(uint32_t animClass, bool fromBehind);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void FindDirection();
    const char* PainAnim() const;

    uint32_t m_painMode = PAIN_LAYERED;
    uint32_t m_hitFromBehind = 0;
};

}  // namespace TOVU::StateMachineSys
