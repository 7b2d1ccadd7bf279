#pragma once

// Effects by name, in the least form the animated entity needs until the
// effect system exists: no effect init is known, so creation makes no
// effect and every call is recorded, in order, for the caller's tests.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "vandre/src/qvmatrix.h"

class Entity;
struct EffectInit;

// A handle on a created effect; releasing it does not stop the effect.
struct VFXHandle {
    uint32_t m_id = 0;
};

// An effect's name: up to 15 characters kept as text.
struct VFXName {
    char m_text[16] = {};
    static VFXName FromGuidText(const char* text);
};

// Creates an effect by name at the matrix, owned by the entity at the attach
// index; reports "Create_ByName cannot find init" for an unknown name.
VFXHandle* Create_ByName(VFXHandle* pHandle, const VFXName& name, const QvMatrix* pMatrix, uint32_t word,
                         Entity* pOwner, int32_t attachIndex, uint32_t word2);
// The effect init of a name, or null.
const EffectInit* FindEffectInitByName(const VFXName& name);
// Stops the effects of the init (null: any) on the entity at the attach
// index (-1: any).
void VFXStopByAttachment(const EffectInit* pInit, Entity* pOwner, int32_t attachIndex);

namespace Pyra {
struct ByNameCall {
    std::string op;  // "create" or "stop"
    std::string name;
    const Entity* owner;
    int32_t attachIndex;
};
std::vector<ByNameCall>& GetByNameCalls();
}  // namespace Pyra
