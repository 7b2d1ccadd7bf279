#pragma once

// The resource handler of the engine's graphics resources. It serves nine
// type names; so far it reads worlds, clumps and atomics out of a resource's
// chunks (every other chunk is skipped) and destroys them again. A resource
// whose chunks cannot be read answers null, with a report naming it; a
// reader never runs past its chunk. Main thread only.

#include "framework/core/resourcemanager/resourcehandler.h"

class CVandreResource : public CResourceHandler {
public:
    // Registered in this order by the constructor, unregistered in the same
    // order by the destructor.
    static const char* const TypeNames[9];

    CVandreResource();
    ~CVandreResource() override;

    // The object of the last chunk read, or null: for an empty resource, a
    // resource without a readable chunk, or when a reader refuses. Objects of
    // earlier chunks, which nothing else holds, are destroyed. A given
    // resource path becomes the engine's image path.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    // Destroys a world, clump or atomic by the type name (compared after
    // "qvID_"); false for any other type, or for an object that is not of
    // the kind its type names (it is left alone).
    bool Unload(const char* pTypeName, void* pObject) override;
};
