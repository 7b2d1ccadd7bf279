// Attribute packets from outside read by the NPC classes: a packet that
// passes the packet check configures a combat NPC (its own section, its
// perception's and every base's), an abseiling NPC, an AI scripted sequence and an abseil
// hint node, twice, as a level that sends an update would; each is then
// destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/npc/abseilhintnode.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/npcvariants.h"
#include "tests/fuzz/characterpacketfuzz.h"

HALDEN_FUZZ_CHARACTER_PACKETS(CombatNPC, NPCAbseil, AIScriptedSequence, AbseilHintNode)
