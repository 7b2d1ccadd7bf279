// The "TEXT" resource handler.
#include "framework/toolkits/txtresource/txtresource.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/memory/globalheapallocator.h"
#include "vandre/src/qvstream.h"

// Reads a text resource whole from its stream into a block of the global allocator, and gives that
// block back when the resource is unloaded. Constructing the handler registers the type name and
// destroying it unregisters it, so the resource type is served just as long as the object exists.
const char* const CTxtResource::TypeName = "TEXT";

CTxtResource::CTxtResource() { Register(TypeName); }

CTxtResource::~CTxtResource() { Unregister(TypeName); }

void* CTxtResource::Load(const char* pName, const char*, const char* pResourcePath, QvStream* pStream, uint32_t size,
                         uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pHandlerData != nullptr) *pHandlerData = size;
    if (pStream == nullptr || size == 0) return nullptr;
    LoadInfo loadInfo(pStream, size, GetGlobalAllocator(), Zu::Allocator::AllocParam());
    // A length the stream cannot give is refused before the block is taken.
    const bool fits = size <= _qvStreamBytesLeft(pStream);
    // A length that does not fit takes the same failure path as a read that fails.
    const uint32_t result = fits ? GetDataFromStream(loadInfo) : uint32_t(RET_SHORT_READ);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result == RET_SUCCESS) return loadInfo.m_pData;
    // A short block would hand its reader bytes the stream never gave.
    if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, GetGlobalAllocator());
    ReportError("TEXT %s (%s): %u bytes cannot be read\n", pName != nullptr ? pName : "?",
                pResourcePath != nullptr ? pResourcePath : "?", size);
    // Undoes the size stored at the start, so a failed load never reports bytes without a block.
    if (pHandlerData != nullptr) *pHandlerData = 0;
    return nullptr;
}

bool CTxtResource::Unload(const char*, void* pObject) {
    if (pObject != nullptr) FreeStreamData(pObject, GetGlobalAllocator());
    return true;
}
