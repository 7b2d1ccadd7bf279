// The hand-to-hand manager: loading, validating and unloading "HTH" images.
#include "modules/sentient/handtohandmanager.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "vandre/src/qvstream.h"

namespace {

// What Load answers: the view first, so a pointer to the record is one to
// the view.
struct HthResource {
    HthView view;
    // The block from the manager's allocator that `view` points into. It must outlive the view, so
    // the record carries both and Unload gives both up together.
    void* pImage = nullptr;
};

}  // namespace

HandToHandManager::HandToHandManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT_MSG(pAllocator, "pAllocator");
    // The reference keeps the allocator alive until the destructor, because Unload returns each
    // image's block through it.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register(kTypeName);
    CEventHandler::RegisterMsg(iMsgHTHDefend, "iMsgHTHDefend", nullptr);
}

HandToHandManager::~HandToHandManager() {
    CEventHandler::UnRegisterMsg(iMsgHTHDefend);
    Unregister(kTypeName);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* HandToHandManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                              QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    // Written before the checks below, so the caller gets the declared size even when the load
    // answers null.
    if (pHandlerData != nullptr) *pHandlerData = size;
    ZU_ASSERT(pStream);
    if (pStream == nullptr || m_pAllocator == nullptr) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // A declared size the stream cannot give is refused before allocating it.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Hand-to-hand data", name,
                           "the resource is larger than its stream.");
        return nullptr;
    }
    LoadInfo loadInfo(pStream, size, m_pAllocator, Zu::Allocator::AllocParam());
    if (GetDataFromStream(loadInfo) != RET_SUCCESS) {
        // A failed read can still leave a block behind, which has no other owner at this point.
        if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Hand-to-hand data", name, "the data could not be read.");
        return nullptr;
    }
    // Open reports its own refusals, so this path only cleans up. An image of 59 bytes that reads
    // well still ends here, being shorter than the 60-byte header. Deleting a null record does
    // nothing, so one branch serves both failures.
    auto* pResource = new (std::nothrow) HthResource;
    if (pResource == nullptr ||
        !pResource->view.Open(name, static_cast<const uint8_t*>(loadInfo.m_pData), size)) {
        delete pResource;
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    // From here the record owns the block, and Unload frees it.
    pResource->pImage = loadInfo.m_pData;
    return &pResource->view;
}

bool HandToHandManager::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_CHECK_MSG(pObject, false, "pResource");
    // Load answered the address of the record's first member, so the same address is cast back to
    // the whole record. The block is freed before the record, since the record holds the pointer
    // to it.
    auto* pResource = reinterpret_cast<HthResource*>(static_cast<HthView*>(pObject));
    FreeStreamData(pResource->pImage, m_pAllocator);
    delete pResource;
    return true;
}

const HthView* HandToHandManager::FindData(const Guid& guid) const {
    const char* pType = nullptr;
    void* pObject = CResourceManager::Find(&guid, &pType, nullptr, nullptr);
    // Another type's object under the GUID is not fight data.
    if (pObject == nullptr || pType == nullptr || CommonHash(pType) != CommonHash(kTypeName)) return nullptr;
    return static_cast<const HthView*>(pObject);
}
