// The terrain bodies' contact listener.

#include "physics/terrainlistener.h"

void TerrainListener::ContactPointAdded(PhysicsKit::ContactPointAddedEvent&) {}
