#pragma once

// The vehicle machine's search for a vehicle to enter. It answers false
// until the machine itself lands. Main thread only.

class Player;
class Entity;

namespace TOVU::StateMachineSys {

class PlayerVehicleSM {
public:
    // The vehicle the player may enter now, or null.
    static Entity* FindVehicleToEnter(Player* /*pPlayer*/) { return nullptr; }
};

}  // namespace TOVU::StateMachineSys
