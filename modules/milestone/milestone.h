#pragma once

// The milestone state class of the metamodels: registered with the metamodel
// manager while the game services live. Until milestones are built the
// class makes no state. Main thread only.

#include <cstdint>

#include "common/hash.h"
#include "framework/modules/metamodel/metamodelmgr.h"

namespace Milestone {
inline uint32_t GetStateClassId() { return CommonHash("Milestone"); }
inline MetaModelState* CreateState(const MM_State& /*record*/, IMetaModelOwner* /*pOwner*/) { return nullptr; }
}  // namespace Milestone
