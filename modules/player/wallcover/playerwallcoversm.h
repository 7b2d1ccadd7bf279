#pragma once

// The wall-cover machine's entry test and the data it hands the machine. It answers false
// until the machine itself lands. Main thread only.

#include <cstdint>

class Player;
class EnvCollisionCache;

namespace TOVU::StateMachineSys {

class PlayerWallCoverSM {
public:
    struct EntryData {
        uint32_t words[8] = {};
    };
    // Fills the entry data for the machine when it holds.
    static bool CanEnterCover(Player* /*pPlayer*/, EnvCollisionCache* /*pCache*/, EntryData* /*pData*/) {
        return false;
    }
};

}  // namespace TOVU::StateMachineSys
