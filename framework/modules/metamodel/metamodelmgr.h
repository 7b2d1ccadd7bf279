#pragma once

// The metamodel manager: the resource handler of "MetaModel" blocks, the
// list of loaded metamodels, the allocator of blocks and instances, and the
// state factories by which the game attaches its code to metamodel states.
//
// Load reads the resource's bytes whole into a 16-aligned block, validates it
// (metamodel.h) and binds every asset whose resource is already loaded, by
// resource id; a short read, a refused block or a failed allocation answers
// null and keeps no block. Unload frees the block and its view, listed or not.
//
// One manager at a time (a Singleton). Main thread only.

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/array.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/modules/metamodel/metamodel.h"

class IMetaModelOwner;
class MetaModelState;

using MetaModelStateFactoryFn = MetaModelState* (*)(const MM_State& record, IMetaModelOwner* pOwner);

class MetaModelMgr : public Singleton<MetaModelMgr>, public CResourceHandler {
public:
    enum : uint32_t { INITIAL_CAPACITY = 32 };

    explicit MetaModelMgr(Zu::Allocator::IAllocator* pAllocator);
    ~MetaModelMgr() override;

    Zu::Allocator::IAllocator* GetAllocator() const;

    // Answers the loaded MetaModel, or null; the handler-data word gets the size.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // False for null; otherwise the model leaves the list (first match) and is freed.
    bool Unload(const char* pTypeName, void* pObject) override;

    // A second registration of an id, or a null factory, asserts; the later
    // factory replaces the earlier one.
    void RegisterStateFactory(uint32_t stateClassId, MetaModelStateFactoryFn factoryFn);
    void UnregisterStateFactory(uint32_t stateClassId);
    // The factory's state for the record, or null (reported) without a factory.
    MetaModelState* CreateState(const MetaModel* pMetaModel, const MM_State& record, IMetaModelOwner* pOwner);

    uint32_t GetNumLoaded() const { return m_loaded.Size(); }
    const MetaModel* GetLoaded(uint32_t idx) const { return idx < m_loaded.Size() ? m_loaded[idx] : nullptr; }
    uint32_t GetLoadedCapacity() const { return m_loaded.Capacity(); }

private:
    void Free(MetaModel* pModel);

    Zu::Allocator::IAllocator* m_pAllocator;
    Array<MetaModel*> m_loaded;
    std::map<uint32_t, MetaModelStateFactoryFn> m_stateFactoryMap;
};
