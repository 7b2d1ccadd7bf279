// Attribute packets from outside read by the remote gadget: a packet that
// passes the packet check configures a gadget (its own section, its flight
// model's and every base's), twice, as a level that sends an update would;
// it is then destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/whirlet/whirlet.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(Whirlet)
