// Loading and unloading "SHK" vibration profiles.
#include "modules/controllervibration/shockprofilemanager.h"

#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "modules/controllervibration/shockmanager.h"
#include "modules/controllervibration/shockresource.h"
#include "vandre/src/qvstream.h"

ShockProfileManager::ShockProfileManager(Zu::Allocator::IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register("SHK");
}

ShockProfileManager::~ShockProfileManager() {
    Unregister("SHK");
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* ShockProfileManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                                QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pStream == nullptr || size == 0 || m_pAllocator == nullptr) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Shock profile", name,
                           "the resource is larger than its stream");
        return nullptr;
    }
    Zu::Allocator::AllocParam none;
    auto* block = static_cast<uint8_t*>(m_pAllocator->Alloc(size, &none));
    if (block == nullptr) {
        ReportError("Shock profile %s: no memory for %u bytes\n", name, size);
        return nullptr;
    }
    const char* fault = QvStreamRead(pStream, block, size) == size ? ShockResource::Check(block, size)
                                                                    : "the data could not be read";
    ShockResource* profile = fault == nullptr ? new (std::nothrow) ShockResource(block, size) : nullptr;
    if (profile == nullptr) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Shock profile", name, "%s",
                           fault != nullptr ? fault : "no memory");
        m_pAllocator->Free(block, size);
        return nullptr;
    }
    if (pHandlerData != nullptr) *pHandlerData = size;
    const bool bCorrectVersion = profile->GetVersion() == static_cast<int16_t>(ShockResource::kVersion);
    ZU_WARNING(bCorrectVersion, "Error processing shock profile %s.", name);
    if (bCorrectVersion) {
        ShockManager* pShock = ShockManager::GetSingletonPtr();
        ZU_ASSERT(pShock);
        if (pShock != nullptr) pShock->AddProfile(profile);
    }
    return profile;
}

bool ShockProfileManager::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_ASSERT_MSG(pObject, "pResource");
    if (pObject == nullptr) return true;
    auto* profile = static_cast<ShockResource*>(pObject);
    if (ShockManager* pShock = ShockManager::GetSingletonPtr()) pShock->RemoveProfile(profile);
    const uint8_t* block = profile->GetBlock();
    delete profile;
    m_pAllocator->Free(const_cast<uint8_t*>(block), 0);
    return true;
}
