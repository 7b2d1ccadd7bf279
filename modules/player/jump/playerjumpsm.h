#pragma once

// The jump machine's entry test and the data it hands the machine. It answers false
// until the machine itself lands. Main thread only.

#include <cstdint>

class Player;

namespace TOVU::StateMachineSys {

class PlayerJumpSM {
public:
    struct JumpData {
        uint32_t words[8] = {};
    };
    static bool CanJump(Player* /*pPlayer*/, JumpData* /*pData*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
