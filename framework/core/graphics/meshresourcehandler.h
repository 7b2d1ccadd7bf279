#pragma once

// The resource handler of "TOVU_MESH" resources. Until the mesh reader
// exists it takes no mesh: a mesh resource loads as nothing. Main thread
// only.

#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class MeshResourceHandler : public CResourceHandler, public Singleton<MeshResourceHandler> {
public:
    MeshResourceHandler() { Register("TOVU_MESH"); }
    ~MeshResourceHandler() override { Unregister("TOVU_MESH"); }

    void* Load(const char* /*pName*/, const char* /*pTypeName*/, const char* /*pResourcePath*/, QvStream* /*pStream*/,
               uint32_t /*size*/, uint32_t* /*pHandlerData*/) override {
        return nullptr;
    }
    bool Unload(const char* /*pTypeName*/, void* /*pObject*/) override { return true; }
};
