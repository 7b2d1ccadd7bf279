#pragma once

// The player's focus-shot status: how much focus time is left, the shot's
// charge, whether the indicator shows and how long the charge has been
// full. The focus machines run it; the player's status display reads it.
// Main thread only.

#include <cstdint>

class Player;

struct PlayerFocusShotStatus {
    float meter = 1.0f;   // focus time left, 0 to 1
    float charge = 0.0f;  // 0 after each gun shot and when focus ends
    uint32_t indicator = 0;
    uint32_t fullChargeTicks = 0;
    Player* owner = nullptr;
};
