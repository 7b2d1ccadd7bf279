#pragma once

// The throw machine's test for the held item. It answers false
// until the machine itself lands. Main thread only.

class Player;
class Item;

namespace TOVU::StateMachineSys {

class PlayerThrowItemSM {
public:
    static bool CanThrow(Player* /*pPlayer*/, Item* /*pItem*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
