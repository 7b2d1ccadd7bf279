// The level services.
#include "system/levelservices.h"

#include "common/assert.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/time/gametime.h"

namespace {
LevelServices* s_pLevelServices = nullptr;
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
