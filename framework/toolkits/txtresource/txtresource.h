#pragma once

// The resource handler of "TEXT": a resource's bytes read whole into a block
// of the global allocator. A short read or a length the stream cannot give
// is reported with the resource's name and answers null (nothing is kept).
// Main thread only.

#include "framework/core/resourcemanager/resourcehandler.h"

class CTxtResource : public CResourceHandler {
public:
    static const char* const TypeName;  // "TEXT"

    CTxtResource();
    ~CTxtResource() override;
    // The block of `size` bytes (null for size 0); writes size into
    // *pHandlerData when given.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    // Frees the block; true.
    bool Unload(const char* pTypeName, void* pObject) override;
};
