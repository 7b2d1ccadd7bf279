// Attribute packets from outside read by the doors, the animated door, the
// tippable block and the scriptable prop: a packet that passes the packet check configures one
// of each twice, as a level that sends an update would; each is then
// destroyed.
#include <cstddef>
#include <cstdint>

#include "modules/doors/animateddoor.h"
#include "modules/doors/door.h"
#include "modules/props/scriptableprop.h"
#include "modules/tippable/tippableblock.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(Door, SlidingDoor, RotatingDoor, AnimatedDoor, TippableBlock, ScriptableProp)
