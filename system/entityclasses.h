#pragma once

// The game's entity classes: the 126 class names registered with the class
// factory, each with its create function and object size, and the five
// handlers of packets that configure something instead of creating an
// entity. A class whose code is not built yet is registered as a
// placeholder entity under its name. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/classfactory.h"

enum : uint32_t { NUM_ENTITY_CLASSES = 126, NUM_PACKET_HANDLERS = 5 };

// Registers the classes in their fixed order, then the packet handlers with
// the sim manager (skipped, with the accessor's report, when there is none).
// A name registered already keeps its first create function, so a second
// call changes nothing. The factory is emptied at program exit.
void RegisterEntityClasses();

// The name registered at `index`, in registration order; null past the end.
const char* GetEntityClassName(uint32_t index);
// The packet handler's name at `index`, in registration order; null past the end.
const char* GetPacketHandlerName(uint32_t index);
