#pragma once

// The resource handler of the engine's graphics resources. It serves nine
// type names and reads worlds, clumps, atomics, texture dictionaries,
// hierarchical animations, multitexture effect dictionaries, 2D fonts and
// image texture dictionaries out of a resource's chunks (every other chunk
// is skipped). Texture and effect dictionaries become the current ones for
// the data read after them. A resource whose chunks cannot be read answers
// null, with a report naming it, and keeps nothing it made; a reader never
// runs past its chunk. Main thread only.

#include "framework/core/resourcemanager/resourcehandler.h"

class CVandreResource : public CResourceHandler {
public:
    // Registered in this order by the constructor, unregistered in the same
    // order by the destructor.
    static const char* const TypeNames[9];

    CVandreResource();
    ~CVandreResource() override;

    // The object of the last chunk read, or null: for an empty resource, a
    // resource without a readable chunk, or when a chunk is refused (then
    // every object of the resource goes again). A world, clump or atomic that
    // a later chunk replaces is destroyed. A given resource path becomes the
    // engine's image path.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    // Destroys the object by the type name (compared after "qvID_"): false
    // for a type it does not know ("2DMAESTRO"), or for a world, clump or
    // atomic that is not of the kind its type names (it is left alone). Fonts
    // stay (true). After a dictionary goes the effects look their textures up
    // again.
    bool Unload(const char* pTypeName, void* pObject) override;
};
