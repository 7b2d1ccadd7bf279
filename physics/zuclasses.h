#pragma once

// The layer's own storable classes: the surface material, the storage mesh
// shape and the binding data, with the binding entry structure. Their class
// records exist from program start; the physics manager registers them, in
// this order, before the kit's own classes.
//
// Main thread only.

namespace PhysicsKit {
class NameRegistry;
}

// Registers "ZuMaterial", "ZuStorageMeshShape" and "ZuBinding".
void RegisterZuClasses(PhysicsKit::NameRegistry& registry);
