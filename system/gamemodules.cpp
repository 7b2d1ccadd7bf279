// The entity class registry's entry points.
#include "system/gamemodules.h"

#include "framework/toolkits/debugtools/timercounters.h"
#include "rt_math/umatflt.h"
#include "system/entityclasses.h"

void InitGameModules() {
    InitFloatMath();
    TI_vInit();
    RegisterEntityClasses();
}

// The class registrations stay: they go at program exit.
void ShutdownGameModules() {
    TI_vTerm();
    ShutdownFloatMath();
}
