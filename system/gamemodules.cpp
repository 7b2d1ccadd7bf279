// The entity class registry's entry points.
#include "system/gamemodules.h"

#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "system/gameflowmanager.h"

void InitGameModules() {
    TI_vInit();
    // Packets of these classes configure a manager instead of creating an entity.
    if (SimManager* sim = SimManager::GetSingletonPtr())
        sim->RegisterClassHandler("GameFlowManager", GameFlowManager::HandlePacket);
}

void ShutdownGameModules() { TI_vShutdown(); }
