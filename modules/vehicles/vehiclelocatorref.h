#pragma once

// The reference by which vehicles name their seat and entry (door) locators:
// the locator's number in the vehicle's locator table and the frame word the
// vehicle resolved for it, of which only the two low flag bits are used. A
// fresh reference names locator 0 with both flags clear. Plain data, copied
// freely; any thread.

#include <cstdint>

struct VehicleLocatorRef {
    uint32_t m_LocatorID = 0;
    uint32_t m_FrameRef = 0;
};

// The name the physics-side vehicle interfaces use for the same record.
using PhysicsQueryResult = VehicleLocatorRef;

static_assert(sizeof(VehicleLocatorRef) == 8, "a locator reference stays two 32-bit words");
