#pragma once

// The effect manager's entries that the framework calls: inits loaded from
// streams, replaced from the effect editor and unloaded; the one-time
// preparation; effect data from its allocator; the FX-object table (effect
// name -> FX object handle); and the editor's test effects. So far the
// manager keeps the table and the inits it was given, and records every
// call, in order, for the callers' tests. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "pyra/shared/vfxguid.h"

class FXObjectHandle;

class VFXManager {
public:
    // Creates the manager's state, then the effect data manager on the
    // allocator; Shutdown destroys them in reverse. Both are idempotent.
    static void Startup(Zu::Allocator::IAllocator* pAllocator);
    static void Shutdown();
    static bool IsStarted();

    // A 64-byte-aligned init block loaded from a stream; it stays the loader's.
    static void LoadInit(void* block);
    // A block from AllocData replacing the init of its GUID; the manager owns it.
    static void ReloadInit(void* block);
    // Takes the init out of the list; the effects made from it go with it.
    static void UnloadInit(void* block);
    // The first call prepares the effect types and the built-in shapes.
    static void InitOnce();
    // Effect data on an alignment (a power of two); null when there is none.
    static void* AllocData(uint32_t size, uint32_t alignment);

    // Null when no FX object has the name.
    static FXObjectHandle* FindFXObject(const VFXGuid& name);
    // A name taken already keeps its first entry.
    static void AddFXObject(const VFXGuid& name, FXObjectHandle* pHandle);
    static void RemoveFXObject(const VFXGuid& name);
};

// A test effect of the named init in front of the current camera.
void Test_Create_ByName(const VFXGuid& name, int32_t flag);
// Marks every live effect of a test init as finished.
void StopTestEffects();

namespace Pyra {
// One recorded call: its name ("LoadInit", "ReloadInit", "UnloadInit",
// "InitOnce", "Test_Create_ByName", "StopTestEffects"), the block, and the
// effect id and flag where given.
struct VFXManagerCall {
    std::string what;
    const void* block;
    VFXGuid name;
    int32_t flag;
};
std::vector<VFXManagerCall>& GetVFXManagerCalls();
// Test seam: AllocData answers null while this is set.
void SetVFXManagerAllocRefused(bool refused);
// How many times InitOnce prepared the effect types (0 or 1).
uint32_t GetVFXManagerPreparations();
// For Startup and Shutdown only: the manager's own state comes up first and
// goes last, around the effect data manager.
void StartVFXManagerState();
void StopVFXManagerState();
}  // namespace Pyra
