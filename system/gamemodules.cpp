// The entity class registry's entry points.
#include "system/gamemodules.h"

#include "framework/toolkits/debugtools/timingsystem.h"

void InitGameModules() { TI_vInit(); }

void ShutdownGameModules() { TI_vShutdown(); }
