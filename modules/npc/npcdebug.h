#pragma once

// The NPCs' debug display. So far only its place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class NPCDebug : public Singleton<NPCDebug> {
public:
    NPCDebug() {}
    ~NPCDebug() override = default;
};
