// Attribute packets from outside read by the player: a packet that passes
// the packet check configures a player (its own section, its settings' and
// every base's) twice, as a level that sends an update would; it is then
// destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/player/player.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(Player)
