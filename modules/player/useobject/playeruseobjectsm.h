#pragma once

// The use-object machine's test of the object the player is offered. It answers false
// until the machine itself lands. Main thread only.

class Player;
class Entity;

namespace TOVU::StateMachineSys {

class PlayerUseObjectSM {
public:
    // Whether the offered object can be used by the player now.
    static bool CanUseObject(Player* /*pPlayer*/, Entity* /*pUsable*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
