#pragma once

// The resource handler of "TOVU_MESH": each resource becomes a TOVU::Mesh.
// A mesh that cannot be read is reported with the resource's name and
// answers null. While it lives it gives the scene manager the meshes'
// clumps, where the zones find their world atomics. Main thread only.

#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

// One instance, made during start-up and reachable as the singleton.
class MeshResourceHandler : public CResourceHandler, public Singleton<MeshResourceHandler> {
public:
    static const char* const TypeName;  // "TOVU_MESH"

    MeshResourceHandler();
    ~MeshResourceHandler() override;
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;
};
