#pragma once

// The test car of kitcar.h as an entity packet's sections: a car placed at
// (x, 1, z), facing `yaw` about y (0 faces +z), with the spec's steering, wheels, chassis and suspension. The
// caller has begun the packet (class, instance, flags) and may add sections
// after these.

#include <cmath>
#include <cstdint>

#include "modules/vehicles/wheeledkinds.h"
#include "tests/support/kitcar.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace test {

inline AttributePacketBuilder& KitCarSections(AttributePacketBuilder& b, float x, float z, float yaw = 0.0f) {
    using S = KitCarSpec;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, 1.0f, z, 0};
    b.Section("CSystemCommands").Command(1, m, sizeof(m));
    b.Section("DefaultSteering").F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
        .Section("DefaultWheels").F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
        .Section("DefaultChassis").F32(0, S::kMass)
        .Section("DefaultSuspension").F32(0, S::kStrength).F32(1, S::kStrength);
    b.Section(Automobile::kSuspensionClass);
    for (int w = 0; w < S::kWheels; ++w) {
        const PhysicsKit::Vector4 hp = S::Hardpoint(w);
        const float v[3] = {hp.x, hp.y, hp.z}, end[3] = {hp.x, hp.y - S::kRestLength, hp.z};
        b.Command(uint32_t(w), v, sizeof(v));
        b.Command(uint32_t(4 + w), end, sizeof(end));
    }
    return b;
}

}  // namespace test
