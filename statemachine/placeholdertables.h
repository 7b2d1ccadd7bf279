#pragma once

// Stand-ins for the game's state tables until their machines exist: one
// table of one bare state, run by InterruptableSM, under each name the
// level's build functions register, in their order. The level services call
// it once per fresh state-machine manager; each owner replaces its names by
// its own build function.
//
// Main thread only. Each level registers them again: a table of the same
// name is replaced and its previous image freed once no machine reads it.

#include <cstdint>

#include "common/allocator.h"

namespace TOVU::StateMachineSys {

enum : uint32_t { kNumLevelStateTables = 3 };
extern const char* const g_levelStateTableNames[kNumLevelStateTables];

// Builds from pAllocator (the game passes the global heap allocator); the
// number of tables registered.
uint32_t RegisterPlaceholderStateTables(IAllocator* pAllocator);

}  // namespace TOVU::StateMachineSys
