#pragma once

// PlayerHandToHandSM: the player's side of hand-to-hand combat, over the
// character base's attack, combo and defence machines. "PlayerHTHOffenseST"
// chooses a stealth attack (an unalerted NPC seen from behind) or a combo,
// whose further blows each press of button 5 requests once (interrupt 256);
// "PlayerHTHDefenseST" runs the defence. Either hands the opponent (the
// player's hand-to-hand candidate) to its child and leaves the tree as soon
// as the child has ended. While it lives the upper body's use, reload,
// switch and pain layers are off.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Entity;

namespace TOVU::StateMachineSys {

class PlayerHandToHandSM : public BoundMachine<PlayerHandToHandSM, 0xC881415E, PlayerSM> {
public:
    static constexpr const char* kOffenseTableName = "PlayerHTHOffenseST";
    static constexpr const char* kDefenseTableName = "PlayerHTHDefenseST";
    static constexpr const char* kMachineName = "PlayerHandToHandSM";
    static constexpr int32_t kAttackButton = 5;
    enum : uint32_t { kHTHMsg_Stealth = 17, kHTHMsg_ComboUpdate, kHTHMsg_Done };
    enum : uint32_t {
        kHTHCond_Stealth = 9,
        kHTHCond_Combo,
        kHTHCond_StealthDone,
        kHTHCond_ComboDone,
        kHTHCond_DefenseDone,
    };
    enum : uint32_t { UPPER_BODY_FLAGS = 15 };

    PlayerHandToHandSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerHandToHandSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool IsStealth() const { return m_stealth != 0; }
    // An unalerted combat NPC (alert state 0) that the player is behind.
    static bool CanStealthAttack(Player* pPlayer, Entity* pCandidate);

    // Both tables, over the one machine class.
    static bool BuildStateTable(IAllocator* pAllocator);
    static constexpr const char* kTableName = kOffenseTableName;

private:
    uint32_t m_stealth = 0;
};

}  // namespace TOVU::StateMachineSys
