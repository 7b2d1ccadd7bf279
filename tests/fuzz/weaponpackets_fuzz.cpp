// Attribute packets from outside read by the weapon classes: a packet that
// passes the packet check configures a gun, a grenade, a projectile and an
// ammunition pick-up (their own sections and every base's), twice, as a
// level that sends an update would; each is then destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/gun/gun.h"
#include "modules/gun/projectile.h"
#include "modules/item/ammoitem.h"
#include "modules/item/grenade.h"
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
    fuzz::ConfigureTwice<Gun>(packet);
    fuzz::ConfigureTwice<Grenade>(packet);
    fuzz::ConfigureTwice<Projectile>(packet);
    fuzz::ConfigureTwice<AmmoItem>(packet);
    return 0;
}
