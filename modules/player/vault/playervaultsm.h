#pragma once

// The vault machine's entry test and the data it hands the machine. It answers false
// until the machine itself lands. Main thread only.

#include <cstdint>

class Player;
class EnvCollisionCache;

namespace TOVU::StateMachineSys {

class PlayerVaultSM {
public:
    struct VaultData {
        uint32_t words[8] = {};
    };
    static bool CanVault(Player* /*pPlayer*/, EnvCollisionCache* /*pCache*/, VaultData* /*pData*/) { return false; }
};

}  // namespace TOVU::StateMachineSys
