// Attribute packets from outside read by the jetpack: a packet that passes
// the packet check configures a jetpack (its own section, its sound
// companion's and every base's), twice, as a level that sends an update
// would; it is then destroyed.
#include <cstddef>
#include <cstdint>

#include "modules/jetpack/jetpack.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(Jetpack)
