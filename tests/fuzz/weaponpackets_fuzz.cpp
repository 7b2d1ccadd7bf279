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

HALDEN_FUZZ_CHARACTER_PACKETS(Gun, Grenade, Projectile, AmmoItem)
