#pragma once

// Engine lights as the device's fixed-function lights. The world's global
// lights give the ambient render state (the sum of every non-directional
// one) and numbered directional lights; point, spot and soft-spot lights near
// an object follow as further numbered lights; a last call enables exactly
// the lights set up and switches lighting on or off. Which lights apply is
// the lighting callbacks' choice.
//
// Main thread, render pass. The device enables at most 8 lights: a larger
// count is reported and capped.

#include <cstdint>

struct QpLight;

constexpr int32_t qvXBMAXLIGHTS = 8;

// The current world's global lights sharing a bit with flagMask: directional
// ones (when wanted) as lights *index, *index + 1, ...; the others summed into
// the ambient render state, which is always written. True when any matched.
bool _qvXBLightsGlobalEnable(int32_t* index, uint32_t flagMask, bool directional);
// A point, spot or soft-spot light as light *index (then incremented); false
// for any other type, which sets nothing.
bool _qxXBLightLocalEnable(const QpLight* light, int32_t* index);
// Exactly lights 0 to numLights - 1 enabled and lighting on; or, with enable
// false, no light enabled and lighting off.
void QvXboxLightsEnable(int32_t numLights, bool enable);
// Starts a lighting pass: the next value of the engine's 16-bit pass counter,
// against which lights mark that a pass has taken them. When the counter
// wraps, every local light of the current world forgets its mark and the
// counter skips 0, so that no mark from 65536 passes ago matches.
uint16_t _qvXBLightsNextPass();
// The number of lights the device has enabled, for tests and tools.
int32_t _qvXBLightsEnabledCount();
