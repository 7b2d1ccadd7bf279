// Attribute packets from outside read by the checkpoints, spawn points,
// destructibles and multiplayer objects: a packet that passes the packet
// check configures one of each twice, as a level that sends an update
// would; each is then destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/checkpoint/checkpoint.h"
#include "modules/checkpoint/mpspawnpoint.h"
#include "modules/destructible/destructible.h"
#include "modules/multiplayer/mpgadgetmanager.h"
#include "modules/multiplayer/mppickup.h"
#include "modules/multiplayer/mpspawnmanager.h"
#include "modules/multiplayer/mpspawnobj.h"
#include "modules/multiplayer/mpvehiclemanager.h"
#include "modules/multiplayer/multiplayer.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(Checkpoint, MPSpawnpoint, Destructible, MPGadgetManager, MPVehicleManager, MPSpawnManager,
                              MPSpawnObj, MPPickup, Multiplayer)
