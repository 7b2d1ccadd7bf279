// Waypoint creation packets from level data: the input is checked as a
// creation packet where it enters and, when it passes, read by a waypoint.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/modules/waypoint/waypoint.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // Packets are read in place and 4-aligned.
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    if (!ValidateAttributePacket(words.data(), static_cast<uint32_t>(size), true, 0)) return 0;
    WayPoint point;
    point.HandleAttributes(AttributePacket::FromBytes(words.data()));
    return 0;
}
