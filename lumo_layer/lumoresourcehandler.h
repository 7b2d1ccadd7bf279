#pragma once

// The resource handler of the UI layer's two resource types. A "UIX"
// resource is a UI container: its bytes are read into a block of the UI
// allocator, an animation entry is taken and the container loader fills it;
// the block stays with the entry as long as the resource is loaded, since
// the entry's movie image, constants and render units point into it. A
// "UIE" resource is an entity table handed whole to the game's custom
// handler, which reads it in place until the resource goes. A container
// whose resource name begins with "geometry_all" activates the layer in its
// test mode. The one instance lives for the whole program. Main thread only.

#include <cstdint>

#include "framework/core/resourcemanager/resourcehandler.h"

class LumoResourceHandler : public CResourceHandler {
public:
    // Registers "UIX", then "UIE".
    LumoResourceHandler();
    // Unregisters "UIX", then "UIE".
    ~LumoResourceHandler() override;

    // The animation entry for "UIX", the block for "UIE"; null when the
    // bytes cannot be read, no entry is free, the container is refused or
    // no custom handler takes the table. A failed load keeps nothing.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    // "UIE": the custom handler drops the table, then the block is freed.
    // "UIX": the entry is freed for reuse (with its block), at once or with
    // the player's last release of it.
    bool Unload(const char* pTypeName, void* pObject) override;
};
