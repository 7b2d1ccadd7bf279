// The table-driven random source.
#include "modules/vehicleai/randomfloat.h"

namespace {

// Serves pseudo-random numbers by stepping a shared counter through a fixed table.
constexpr float kRandomTable[1024] = {
#include "modules/vehicleai/randomtable.inc"
};

}  // namespace

uint32_t g_randomFloatCounter = 0;
uint32_t g_randomFloatMask = 1023;

float RandomFloat() {
    // The constant 1023 keeps the index inside the table even if the global mask is set wider.
    const float value = kRandomTable[g_randomFloatCounter & g_randomFloatMask & 1023u];
    ++g_randomFloatCounter;
    return value;
}

uint32_t RandomIndex(uint32_t count) {
    const uint32_t index = static_cast<uint32_t>(RandomFloat() * static_cast<float>(count));
    return index < count ? index : count - 1;
}
