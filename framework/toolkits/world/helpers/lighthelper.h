#pragma once

// Light helper of the world toolkit: placing an engine light by a packet,
// and destroying it cleanly, with its frame and out of its world. Main
// thread only.

struct QpLight;
class AttributePacket;

namespace QVS {
namespace LightHelper {
// The children of the light's frame stay where they are in the world, the
// frame goes when nothing else hangs in it, the light leaves its world and is
// destroyed. Answers the engine's destruction result (false for null).
bool Destroy(QpLight* light);
// Applies each load-matrix command of the packet's "CSystemCommands" to the
// light's frame; a light without a frame is left alone.
void HandleSystemCommands(QpLight* light, const AttributePacket* pPacket);
}  // namespace LightHelper
}  // namespace QVS
