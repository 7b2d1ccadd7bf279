#pragma once

// A user of a pad (the player): it answers its controller id, which every
// controller manager query takes, and the entity that owns it.

#include <cstdint>

class Entity;

class ControllerClient {
public:
    virtual ~ControllerClient() = default;
    virtual uint8_t GetClientId() = 0;
    virtual Entity* GetEntity() = 0;
};
