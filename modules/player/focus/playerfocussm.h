#pragma once

// The focus machines' entry tests. It answers false
// until the machine itself lands. Main thread only.

class Player;

namespace TOVU::StateMachineSys {

class PlayerFocusSM {
public:
    static bool CanFocus(Player* /*pPlayer*/) { return false; }
    // The locked focus machine's entry test.
    static bool CanFocusLock(Player* /*pPlayer*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
