// The metamodel manager: loading and unloading blocks, and the state factories.
#include "framework/modules/metamodel/metamodelmgr.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "vandre/src/qvstream.h"

namespace {
// The constructor and destructor both use this one name, so the handler is removed under exactly
// the type it was registered for.
constexpr const char* kTypeName = "MetaModel";
}  // namespace

MetaModelMgr::MetaModelMgr(Zu::Allocator::IAllocator* pAllocator)
    : m_pAllocator(pAllocator), m_loaded(pAllocator, nullptr) {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    // This reference pairs with the Release in the destructor. It keeps the allocator alive for as
    // long as the manager may still allocate or free blocks through it.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    m_loaded.Reserve(INITIAL_CAPACITY);
    Register(kTypeName);
}

MetaModelMgr::~MetaModelMgr() {
    // Unregistering comes first, so the type name no longer leads to this handler while its map
    // and list are being torn down.
    Unregister(kTypeName);
    m_stateFactoryMap.clear();
    // Metamodels still loaded belong to their resources; only the list goes.
    m_loaded.Free();
    // The list was constructed on this allocator, so its storage is given back before the
    // reference is dropped.
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

Zu::Allocator::IAllocator* MetaModelMgr::GetAllocator() const {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    return m_pAllocator;
}

void* MetaModelMgr::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                         QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    // The size is written before any check, so a caller that passes a pointer gets it even when
    // the load answers null.
    if (pHandlerData != nullptr) *pHandlerData = size;
    if (pStream == nullptr || m_pAllocator == nullptr || size == 0) return nullptr;
    // A declared size the stream cannot give is refused before anything is allocated.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "ERROR: MetaModel", pName != nullptr ? pName : "",
                           "%u bytes declared, the stream holds fewer", size);
        return nullptr;
    }
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, MetaModel::BLOCK_ALIGNMENT);
    void* pBlock = m_pAllocator->Alloc(size, &alignment);
    if (pBlock == nullptr) return nullptr;
    // A short read would leave the tail of the block uninitialised, so the block goes back before
    // the validation could look at it.
    if (QvStreamRead(pStream, pBlock, size) != size) {
        m_pAllocator->Free(pBlock, size);
        return nullptr;
    }
    MetaModel* pModel = MetaModel::FixupPointers(pBlock, size, pName);
    if (pModel == nullptr) {
        m_pAllocator->Free(pBlock, size);
        return nullptr;
    }
    // An asset whose resource id is not found is simply passed over here; it does not make the
    // load fail.
    for (uint32_t i = 0; i < pModel->GetNumAssets(); ++i) {
        const MM_Asset asset = pModel->GetAsset(i);
        if (void* pResource = CResourceManager::Find(asset.GetResourceId(), nullptr, nullptr, nullptr))
            asset.SetResource(pResource);
    }
    // The model is listed only after the last failure exit, so the list gets no null and no model
    // whose block was given back.
    m_loaded.PushBack(pModel);
    return pModel;
}

void MetaModelMgr::Free(MetaModel* pModel) {
    // The block's address and size are read from the model, so this has to happen before Destroy
    // takes the model away.
    m_pAllocator->Free(const_cast<void*>(pModel->GetBlock()), pModel->GetBlockSize());
    MetaModel::Destroy(pModel);
}

bool MetaModelMgr::Unload(const char* /*pTypeName*/, void* pObject) {
    if (pObject == nullptr) return false;
    auto* pModel = static_cast<MetaModel*>(pObject);
    for (uint32_t i = 0; i < m_loaded.Size(); ++i)
        if (m_loaded[i] == pModel) {
            m_loaded.RemoveAt(i);
            break;
        }
    if (m_pAllocator != nullptr) Free(pModel);
    return true;
}

void MetaModelMgr::RegisterStateFactory(uint32_t stateClassId, MetaModelStateFactoryFn factoryFn) {
    ZU_ASSERT_MSG(m_stateFactoryMap.find(stateClassId) == m_stateFactoryMap.end(),
                  "m_stateFactoryMap.find(stateClassID) == m_stateFactoryMap.end()");
    ZU_ASSERT_MSG(factoryFn, "factoryFN");
    m_stateFactoryMap[stateClassId] = factoryFn;
}

void MetaModelMgr::UnregisterStateFactory(uint32_t stateClassId) {
    const auto i = m_stateFactoryMap.find(stateClassId);
    ZU_ASSERT_MSG(i != m_stateFactoryMap.end(), "i != m_stateFactoryMap.end()");
    // The lookup is tested again after the assertion because erasing the end iterator is
    // undefined; an unknown id leaves the map as it was.
    if (i != m_stateFactoryMap.end()) m_stateFactoryMap.erase(i);
}

MetaModelState* MetaModelMgr::CreateState(const MetaModel* pMetaModel, const MM_State& record,
                                          IMetaModelOwner* pOwner) {
    const auto i = m_stateFactoryMap.find(record.GetStateClassId());
    // Registration stores a null factory after asserting, so a found entry can still hold null and
    // has to be refused here like a missing one.
    if (i == m_stateFactoryMap.end() || i->second == nullptr) {
        // Printing a null pointer with %s is undefined, so missing names and paths become empty
        // text in the report.
        auto text = [](const char* p) { return p != nullptr ? p : ""; };
        ReportError("No MetaModel State Factory found for mm state %s (classID 0x%08x) on metamodel %s (%s)\n",
                    text(record.GetName()), record.GetStateClassId(),
                    text(pMetaModel != nullptr ? pMetaModel->GetName() : nullptr),
                    text(pMetaModel != nullptr ? pMetaModel->GetPath() : nullptr));
        return nullptr;
    }
    return i->second(record, pOwner);
}
