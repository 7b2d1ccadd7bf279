// Attribute packets from outside read by the NPC classes: a packet that
// passes the packet check configures a combat NPC (its own section, its
// perception's and every base's) and an AI scripted sequence, twice, as a
// level that sends an update would; each is then destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/combatnpc.h"
#include "tests/fuzz/characterpacketfuzz.h"

namespace {
bool g_ready = false;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartCharacterWorld();
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words;
    const AttributePacket* packet = g_ready ? fuzz::CheckedPacket(data, size, words) : nullptr;
    if (packet == nullptr) return 0;
    fuzz::ConfigureTwice<CombatNPC>(packet);
    fuzz::ConfigureTwice<AIScriptedSequence>(packet);
    return 0;
}
