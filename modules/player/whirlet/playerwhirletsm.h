#pragma once

// The remote gadget machine's launch test for the held item. It answers false
// until the machine itself lands. Main thread only.

class Player;
class Item;

namespace TOVU::StateMachineSys {

class PlayerWhirletSM {
public:
    static bool CanLaunch(Player* /*pPlayer*/, Item* /*pItem*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
