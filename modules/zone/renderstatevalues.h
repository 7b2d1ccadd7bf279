#pragma once

// Engine render-state values (the engine's own numbering, which the driver
// maps to the device's) that the zone and effect passes set and restore.

#include <cstdint>

enum : uint32_t {
    ENGINE_BLEND_ZERO = 1,
    ENGINE_BLEND_ONE = 2,
    ENGINE_BLEND_SRCALPHA = 5,
    ENGINE_BLEND_INVSRCALPHA = 6,
    ENGINE_CULL_NONE = 1,
    ENGINE_FILTER_NEAREST = 1,
    ENGINE_FILTER_LINEAR = 2,
    ENGINE_ADDRESS_CLAMP = 3,
};
