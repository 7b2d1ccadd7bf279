// The engine plug-ins are each attached through their own module; this unit
// only gathers their attach functions for start-up.
#include "vandre/plugin/pluginattach.h"
