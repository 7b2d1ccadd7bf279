#pragma once

// What the material and texture effect entities share: a walk over every
// material of every atomic of a clump, the render message they follow
// (replaceable by name, always "QvCamera*" at priority 0x8000), and binding
// a clump's animation hierarchy to its skinned atomics. Main thread only.

#include <cstdint>

#include "framework/core/eventhandler/eventhandler.h"

struct QpAtomic;
struct QpClump;
struct QpMaterial;

namespace materialfx {

enum : uint16_t { RENDER_PRIORITY = 0x8000 };
extern const char* const kCameraFormat;  // "QvCamera*"

// Calls `visit(material)` for each material of each atomic's geometry, in
// atomic then material order; atomics without a geometry have none. False
// for a null clump.
template <class Visit>
bool ForEachMaterial(QpClump* clump, Visit&& visit);

// Calls `visit(atomic)` for each atomic of the clump. False for a null clump.
bool ForEachAtomic(QpClump* clump, void (*visit)(QpAtomic* atomic, void* data), void* data);

// Unlinks and unregisters the handler's current message when it has one,
// then registers `name` and links it at RENDER_PRIORITY.
void ReplaceRenderMessage(CEventHandler& handler, CEventId& id, const char* name);
// Unlinks and unregisters the message when registered.
void ReleaseRenderMessage(CEventHandler& handler, CEventId& id);

// When the clump's frame tree carries an animation hierarchy: the hierarchy
// takes the default pose of the clump's first skin (when one has a skin),
// then is bound to every skinned atomic.
void BindHierarchy(QpClump* clump);

}  // namespace materialfx

#include "modules/fx/materialfx/materialwalk_inl.h"
