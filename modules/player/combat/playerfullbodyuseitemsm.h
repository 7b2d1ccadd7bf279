#pragma once

// The full-body item use's start test. It answers false
// until the machine itself lands. Main thread only.

class Player;

namespace TOVU::StateMachineSys {

class PlayerFullBodyUseItemSM {
public:
    static bool CanFullBodyUseItem(Player* /*pPlayer*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
