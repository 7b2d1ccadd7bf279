// Attribute packets from outside read by the turrets, cameras and switches:
// a packet that passes the packet check configures a security camera, a gun
// turret, a mounted turret and a switch (their own sections and every
// base's), each twice, as a level that sends an update would; each is then
// destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/turret/aiturret/gunturret.h"
#include "modules/turret/aiturret/securitycamera.h"
#include "modules/turret/mounted/turret.h"
#include "modules/turret/switch/switch.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(SecurityCamera, GunTurret, Turret, Switch)
