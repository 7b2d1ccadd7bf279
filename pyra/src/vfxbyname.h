#pragma once

// Effects by name: the effect manager's init search (a test may install a
// finder in its place), and creation; while a test asks, the latest
// creations are recorded, in order, for the callers' tests. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/tfxsequencer.h"

class Entity;
class VFXHandle;
class VFXInit;
struct QvMatrix;

// The init of an effect name, or null.
VFXInit* FindEffectInitByName(const VFXGuid& name);

// Spawns the named effect at the matrix into *pHandle, attached to the owner
// at the attach index and the offset (x, y, z; null: none); reports
// "Create_ByName cannot find init" for an unknown name and leaves the handle
// null. Answers pHandle.
VFXHandle* Create_ByName(VFXHandle* pHandle, const VFXGuid& name, QvMatrix* pMatrix, uint32_t spawnFlags,
                         Entity* pOwner, int32_t attachIndex, const float* offset = nullptr);

// A sequencer of the named init spawned at the matrix (Spawn's rules), or
// null with the warning "SpawnByName: Unable to find init" and the name.
TFXSequencer* SpawnByName(const VFXGuid& name, const mat44flt* matrix, uint32_t spawnFlags, VFXAttachKey key,
                          const vec4flt* offset);

namespace Pyra {
struct ByNameCall {
    // In place: names run to 23 characters, past a string's own buffer.
    char name[VFXName::TEXTSIZE];
    const Entity* owner;
    int32_t attachIndex;
    // The matrix's position (zeros without a matrix).
    float pos[3];
};
// The record of creations, for tests: off unless a test switches it on (the
// program never does, so a creation there records nothing). Either switch
// empties the record.
void RecordByNameCalls(bool on);
// While recording, the latest kByNameCallsKept creations, oldest first: a run
// that spawns effects by name all the time (bullets, explosions) keeps no
// more than that.
constexpr size_t kByNameCallsKept = 64;
std::vector<ByNameCall>& GetByNameCalls();

// Finds the init of a name, or null; answers the previous finder (null removes it).
using InitByNameFinder = VFXInit* (*)(const VFXGuid& name);
InitByNameFinder SetInitByNameFinder(InitByNameFinder finder);
}  // namespace Pyra
