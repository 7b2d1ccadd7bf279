#pragma once

// Light helper of the world toolkit: destroying an engine light cleanly,
// with its frame and out of its world. Main thread only.

struct QpLight;

namespace QVS {
namespace LightHelper {
// The children of the light's frame stay where they are in the world, the
// frame goes when nothing else hangs in it, the light leaves its world and is
// destroyed. Answers the engine's destruction result (false for null).
bool Destroy(QpLight* light);
}  // namespace LightHelper
}  // namespace QVS
