#pragma once

// The jetpack machine's test of the entity the player is offered to mount. It answers false
// until the machine itself lands. Main thread only.

class Entity;

namespace TOVU::StateMachineSys {

class PlayerJetpackSM {
public:
    // The mountable entity's jetpack interface, or null.
    static void* GetMountableJetpack(Entity* /*pMountable*/) { return nullptr; }
};

}  // namespace TOVU::StateMachineSys
