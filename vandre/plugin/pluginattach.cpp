// Attach functions of the engine plug-ins that are not built yet.
#include "vandre/plugin/pluginattach.h"

bool QpPTankPluginAttach() { return true; }
