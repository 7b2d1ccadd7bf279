#pragma once

// The ground a benchmark of characters in a physics world stands on, built
// first and taken down last: the started engine with the character
// plug-ins, the characters' messages, a sim manager and a group manager of
// 1,024 each, and the physics manager, which the scene destroys once what it
// made in the world is gone. Main thread only.

#include "bench/charactermessages.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "physics/physicsmanager.h"

namespace bench {

struct CharacterScene {
    StartedEngine engine{&heapTable, AttachCharacterPlugins};
    CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    GroupManager groups{1024, 5};
    PhysicsManager* manager = PhysicsManager::Create();
};

}  // namespace bench
