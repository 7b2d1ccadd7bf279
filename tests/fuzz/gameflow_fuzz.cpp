// Flow files through the game-flow database: validation, then a walk over
// every entry, game and mission that a held image designates.
#include "system/gameflowdatabase.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void Walk(const GameFlowEntry* entry, int depth) {
    if (entry == nullptr || depth > 4) return;
    (void)entry->GetName();
    (void)entry->GetMapName();
    (void)entry->GetStartStream();
    for (int32_t i = 0; i < entry->NumEntries(); ++i) Walk(entry->GetEntry(i), depth + 1);
    for (int32_t i = 0; i < entry->NumMissions(); ++i) Walk(entry->GetMission(i), depth + 1);
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameFlowDatabase db;
    if (!db.LoadImage("flow.flo", data, static_cast<uint32_t>(size))) return 0;
    Walk(db.GetRootMenu(), 0);
    for (int32_t id = -1; id < 3; ++id) Walk(db.GetGame(id), 0);
    GameFlowUpgrade upgrade;
    for (int32_t i = 0; i < db.GetNumUpgrades() && i < 64; ++i) db.GetUpgrade(i, &upgrade);
    return 0;
}
