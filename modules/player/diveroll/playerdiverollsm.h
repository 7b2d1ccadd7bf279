#pragma once

// The dive roll's start test. It answers false
// until the machine itself lands. Main thread only.

#include <cstdint>

class Player;

namespace TOVU::StateMachineSys {

class PlayerDiveRollSM {
public:
    // Fills the dive-roll flags for the machine when it holds.
    static bool CanDiveRoll(Player* /*pPlayer*/, uint32_t* /*pFlags*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
