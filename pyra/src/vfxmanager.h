#pragma once

// The effect manager: the front of the effects library. It keeps the loaded
// inits (a list in load order, looked up by name, first match wins), takes
// inits from the effect data manager (load, reload from the editor, unload),
// keeps the FX-object table (effect name -> FX object handle), and runs the
// library once per frame: the update pass on the running-post-tick message
// and the render pass on the pre-render message. Main thread only.
//
// Inits are checked before they are patched: a block that is misaligned,
// already loaded or refused by the patcher is not taken, with a warning
// naming it. A manager-owned block that a reload replaces is freed only
// after two purges of dead instances, since released instances may still
// read it until then.

#include <cstdint>

#include "common/allocator.h"
#include "pyra/shared/vfxguid.h"

class FXObjectHandle;
class VFXInit;
struct SplinePath;
struct QvCamera;

// Called with the camera once the effects of that camera have been drawn.
typedef void (*VFXRenderHook)(QvCamera* camera);

class VFXManager {
public:
    // Starts the manager (hub reset, shapes, library, tuning link, random
    // seed, message links), then the effect data manager and the decal
    // manager; Shutdown stops them in reverse. Both are idempotent.
    static void Startup(Zu::Allocator::IAllocator* pAllocator);
    static void Shutdown();
    static bool IsStarted();

    // A 64-byte-aligned init block of `size` bytes loaded from a stream; it
    // stays the loader's. False (with a warning) when it is refused.
    static bool LoadInit(void* block, uint32_t size);
    // A block from AllocData replacing the init of its name; the manager owns
    // it from here on (a refused block is freed at once).
    static bool ReloadInit(void* block, uint32_t size);
    // Takes the init out of the list; the effects made from it go with it.
    static void UnloadInit(void* block);
    // The first loaded init of the name; null for an empty name or none.
    static VFXInit* FindInit(const VFXGuid& name);
    static int32_t NumInits();
    // Once per manager life: the types' post-load step, then, once started,
    // the built-in shapes.
    static void PostLoad();
    // Releases every running effect whose init came by a reload.
    static void ReleaseReloaded();
    // Looks the textures of types, effects and decals up again.
    static void RelinkTextures();
    // Effect data on an alignment (a power of two); null when there is none.
    static void* AllocData(uint32_t size, uint32_t alignment);

    // The two passes; the message handler calls them while enabled.
    static void Update(float dt);
    static void Render();
    static void SetEnabled(bool enabled);
    // The debug menu's "dont draw vfx": effects still update, nothing is drawn.
    static void SetDontDraw(bool dontDraw);
    // The same switch for the debug menu's on/off item.
    static bool* GetDontDrawFlag();

    // Null when no FX object has the name.
    static FXObjectHandle* FindFXObject(const VFXGuid& name);
    // The spline path of that name. The library keeps no spline paths, so
    // there is none: callers go on without.
    static SplinePath* FindSplinePath(const VFXGuid& name);
    // A name taken already keeps its first entry.
    static void AddFXObject(const VFXGuid& name, FXObjectHandle* pHandle);
    static void RemoveFXObject(const VFXGuid& name);
};

// Answers the previous hook.
VFXRenderHook VFXSetRenderHook(VFXRenderHook hook);
VFXRenderHook VFXGetRenderHook();

// The debug tools (pyra/xbox/vfxdebug.h) are built above the library: they
// install what the render pass and the texture refresh call of them. The
// table must outlive its use; a manager restart keeps it.
// A text drawn over the picture at a point in normalised screen units (y
// counted from the bottom): centred below the point, or starting right of it.
struct VFXDebugLabel {
    float x, y;
    bool centred;
    const char* text;
};
struct VFXDebugHooks {
    void (*drawStats)();
    void (*refresh)();
    // In the debug font on the camera's raster; none without that font.
    void (*drawLabels)(QvCamera* camera, const VFXDebugLabel* labels, int32_t count);
};
void VFXSetDebugHooks(const VFXDebugHooks* hooks);
// The debug tools' statistics at the end of a camera's effect layers;
// nothing until they are installed.
void VFXDrawDebugStats();
// Labels through the debug tools; nothing until they are installed.
void VFXDrawDebugLabels(QvCamera* camera, const VFXDebugLabel* labels, int32_t count);

// A test effect of the named init in front of the first camera.
void Test_Create_ByName(const VFXGuid& name, uint32_t flags);
// Stops the test effects (those attached to the test key).
void StopTestEffects();

namespace Pyra {
// For Startup and Shutdown only: the manager comes up first and goes last,
// around the effect data manager.
void StartVFXManagerState();
void StopVFXManagerState();
// Test seam: AllocData answers null while this is set.
void SetVFXManagerAllocRefused(bool refused);
}  // namespace Pyra
