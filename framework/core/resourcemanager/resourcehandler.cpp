#include "framework/core/resourcemanager/resourcehandler.h"

#include <algorithm>

#include "common/assert.h"
#include "common/hash.h"
#include "vandre/src/qvstream.h"

namespace {

uint32_t BadHashFunc(const CResourceHandler* /*pHandler*/) {
    ZU_FATAL("BadHashFunc called in error.");
    return 0;
}

}  // namespace

CResourceHandlerHash::CResourceHandlerHash() : HashTable<CResourceHandler>(NUM_BINS, BadHashFunc) {}

CResourceHandlerHash& GetCResourceHandlerHash() {
    static CResourceHandlerHash s_hash;
    return s_hash;
}

std::vector<CResourceHandler*>& GetCResourceHandlerList() {
    static std::vector<CResourceHandler*> s_list;
    return s_list;
}

CResourceHandler::CResourceHandler() { GetCResourceHandlerList().push_back(this); }

CResourceHandler::~CResourceHandler() {
    std::vector<CResourceHandler*>& list = GetCResourceHandlerList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool CResourceHandler::Register(const char* pTypeName) {
    // A refused name stays with the handler that has it, and the caller hears so.
    const int added = GetCResourceHandlerHash().Add(CommonHash(pTypeName), this);
    ZU_ASSERT_MSG(added == CResourceHandlerHash::ADD_OK,
                  "GetCResourceHandlerHash().Add(CommonHash(pTypeName), this) == "
                  "CResourceHandlerHash::ADD_OK");
    return added == CResourceHandlerHash::ADD_OK;
}

bool CResourceHandler::Unregister(const char* pTypeName) {
    ZU_VERIFY(GetCResourceHandlerHash().Remove(CommonHash(pTypeName)) == CResourceHandlerHash::REM_OK);
    return true;
}

CResourceHandler* CResourceHandler::FindHandler(const char* pTypeName) {
    return GetCResourceHandlerHash().Find(CommonHash(pTypeName));
}

// By index, so that a hook which creates or destroys a handler cannot leave
// the walk on a stale position.
void CResourceHandler::InitAll() {
    std::vector<CResourceHandler*>& list = GetCResourceHandlerList();
    for (size_t i = 0; i < list.size(); ++i) list[i]->Init();
}

void CResourceHandler::ShutdownAll() {
    std::vector<CResourceHandler*>& list = GetCResourceHandlerList();
    for (size_t i = 0; i < list.size(); ++i) list[i]->Shutdown();
}

LoadInfo::LoadInfo(QvStream* pStream, uint32_t size, Zu::Allocator::IAllocator* pAllocator,
                   const Zu::Allocator::AllocParam& allocParam)
    : m_pStream(pStream),
      m_readSize(size),
      m_pAllocator(pAllocator),
      m_allocSize(size),
      m_allocParam(allocParam),
      m_pData(nullptr) {
    if (m_pAllocator) m_pAllocator->AddRef();
}

LoadInfo::~LoadInfo() {
    if (m_pAllocator) m_pAllocator->Release();
}

uint32_t GetDataFromStream(LoadInfo& loadInfo) {
    if (loadInfo.m_pAllocator == nullptr) return RET_NO_MEMORY;
    loadInfo.m_pData = loadInfo.m_pAllocator->Alloc(loadInfo.m_allocSize, &loadInfo.m_allocParam);
    if (loadInfo.m_pData == nullptr) return RET_NO_MEMORY;
    // Never more than the block holds, whatever the record was changed to.
    const uint32_t wanted = std::min(loadInfo.m_readSize, loadInfo.m_allocSize);
    const uint32_t read = wanted ? QvStreamRead(loadInfo.m_pStream, loadInfo.m_pData, wanted) : 0;
    return (read == loadInfo.m_readSize) ? RET_SUCCESS : RET_SHORT_READ;
}

void FreeStreamData(void* pData, Zu::Allocator::IAllocator* pAllocator) {
    if (pAllocator) pAllocator->Free(pData, 0);
}
