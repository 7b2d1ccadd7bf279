#pragma once

// The entity class registry's start-up and shutdown: start-up's last step
// and shutdown's second. Main thread only.

// The float-math hook, the debug timer counters, then the entity classes
// and the packet handlers.
void InitGameModules();
// The debug timer counters' and the float-math hooks.
void ShutdownGameModules();
