// The level services and the local player count.
#include "system/levelservices.h"

#include "common/assert.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/time/gametime.h"

namespace {
LevelServices* s_pLevelServices = nullptr;
uint32_t s_localPlayers = 1;
}  // namespace

LevelServices::LevelServices() {
    InitTime();
    new EventScheduler(MAX_SCHEDULED_EVENTS);
}

LevelServices::~LevelServices() { delete EventScheduler::GetSingletonPtr(); }

bool HasLevelServices() { return s_pLevelServices != nullptr; }

void CreateLevelServices() {
    ZU_ASSERT(!s_pLevelServices);
    if (s_pLevelServices != nullptr) return;
    s_pLevelServices = new LevelServices;
}

void DestroyLevelServices() {
    delete s_pLevelServices;
    s_pLevelServices = nullptr;
}

void LocalPlayerCount::SetCount(uint32_t count) {
    ZU_ASSERT(count >= 1 && count <= MAX_LOCAL_PLAYERS);
    if (count < 1 || count > MAX_LOCAL_PLAYERS) return;
    s_localPlayers = count;
}

uint32_t LocalPlayerCount::GetCount() { return s_localPlayers; }
