#pragma once

// An entity made straight from its packet, outside the sim manager, placed
// at a point by the packet's system commands. The packet is kept in
// `packets`, as the entity reads it for as long as it lives.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvvector.h"

namespace bench {

template <class T>
T* MakePlaced(std::vector<std::vector<uint8_t>>& packets, const char* className, const Guid& id, const QvV3d& at) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
    test::AttributePacketBuilder b;
    b.Create(className).Instance(id).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, m, sizeof(m));
    packets.push_back(b.Build());
    const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
    auto* made = new T(packet);
    made->HandleAttributes(packet);
    return made;
}

}  // namespace bench
