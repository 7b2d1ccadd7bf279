// The resource registry: records, their stream references, loading, lookups
// and removal.
#include "framework/core/resourcemanager/resourcemanager.h"

#include <cstring>
#include <string>

#include "common/assert.h"
#include "common/report.h"
#include "common/string.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "platform/debugmon/debugmon.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

struct ResourceRegistry {
    CResource* pHead = nullptr;
    // Records released by a stream unload, until their deletion.
    CResource* pReleased = nullptr;
    bool verbose = false;
};
ResourceRegistry g_registry;

bool Verbose() { return g_registry.verbose; }

// Owned copy of exactly length + 1 bytes; null for a null or empty text.
char* CopyText(const char* text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Names, types and paths come from a stream's or a caller's bytes: a damaged
// one is shown escaped, so that no control byte reaches the terminal and the
// report keeps its lines.
constexpr size_t kShownText = 200;
std::string Shown(const char* text) {
    return platform::debugmon::PrintableBytes(text, kShownText);
}

bool IsZeroId(const Guid& id) { return id.IsNull(); }

// Records walked from the head, newest first, skipping none: released
// records are no longer in the list.
template <typename Fn>
CResource* FirstRecord(Fn matches) {
    for (CResource* p = g_registry.pHead; p != nullptr; p = p->GetNext())
        if (matches(*p)) return p;
    return nullptr;
}

CResource* FirstHolding(const void* object) {
    return FirstRecord([object](const CResource& r) { return r.GetResource() == object; });
}

}  // namespace

// A stream that goes without unloading (StreamManager::Reset drops the
// dispatched ones) takes its references on every record with it; what it
// loaded stays until a removal or the next stream that loads it.
void CResource::ForgetStream(HStream streamHandle) {
    for (CResource* p = g_registry.pHead; p != nullptr; p = p->GetNext()) {
        std::vector<StreamReference>& streams = p->m_streams;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].handle != streamHandle) continue;
            const uint32_t count = streams[i].count;
            p->m_refCount = count < p->m_refCount ? p->m_refCount - count : 0;
            streams.erase(streams.begin() + static_cast<ptrdiff_t>(i));
            if (Verbose()) {
                guidstr_t text;
                ReportPrintf(CResourceManager::RESOURCE_REPORT_INFO, "CResource::ForgetStream(%u) %s count %d\n",
                             streamHandle, p->m_id.ToString(text).c_str(), static_cast<int32_t>(p->m_refCount));
            }
            break;
        }
    }
}

// ---- records ----

CResource::CResource() {
    m_pNext = g_registry.pHead;
    if (m_pNext != nullptr) m_pNext->m_pPrev = this;
    g_registry.pHead = this;
    m_bListed = true;
}

CResource::~CResource() {
    if (Verbose()) {
        guidstr_t text;
        ReportPrintf(CResourceManager::RESOURCE_REPORT_INFO, "CResource::~CResource ptr %p %s\n",
                     static_cast<void*>(this), m_id.ToString(text).c_str());
    }
    // No stream may deliver to a record that is gone.
    UnregisterFromStreams();
    m_pResource = nullptr;
    SetName(nullptr);
    SetType(nullptr);
    Unlink();
}

void CResource::Unlink() {
    if (!m_bListed && !m_bReleased) return;
    CResource*& head = m_bListed ? g_registry.pHead : g_registry.pReleased;
    if (m_pPrev != nullptr) m_pPrev->m_pNext = m_pNext;
    else head = m_pNext;
    if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
    m_pNext = m_pPrev = nullptr;
    m_bListed = false;
    m_bReleased = false;
}

void CResource::MoveToReleased() {
    Unlink();
    m_pNext = g_registry.pReleased;
    if (m_pNext != nullptr) m_pNext->m_pPrev = this;
    g_registry.pReleased = this;
    m_bReleased = true;
}

void CResource::SetName(const char* pName) {
    delete[] m_pName;
    m_pName = CopyText(pName);
}

void CResource::SetType(const char* pType) {
    delete[] m_pType;
    m_pType = CopyText(pType);
}

void CResource::AddStreamReference() {
    ++m_refCount;
    StreamManager* pManager = StreamManager::GetSingletonPtr();
    const HStream handle =
        pManager != nullptr ? pManager->GetDispatchingStreamHandle() : HStream{Framework::STREAM_HANDLE_INVALID};
    if (handle == Framework::STREAM_HANDLE_INVALID) return;
    for (StreamReference& reference : m_streams) {
        if (reference.handle != handle) continue;
        ++reference.count;
        return;
    }
    pManager->SetForgetStreamHook(&CResource::ForgetStream);
    pManager->RegisterStreamEventHandler(handle, CResourceManager::RESOURCE_STREAM_EVENTS, this);
    m_streams.push_back({handle, 1});
}

void CResource::UnregisterFromStreams() {
    if (StreamManager* pManager = StreamManager::GetSingletonPtr())
        for (const StreamReference& reference : m_streams)
            pManager->UnregisterStreamEventHandler(reference.handle, CResourceManager::RESOURCE_STREAM_EVENTS,
                                                   this);
    m_streams.clear();
}

void CResource::HandleEvents(const CMsg& msg) {
    auto* pEvent = reinterpret_cast<StreamEvent*>(msg.Data);
    if (pEvent == nullptr) return;
    const bool beginUnload = msg.GetMsgId() == GetMsgId(iMsgStreamBeginUnload);
    const bool unloading = msg.GetMsgId() == GetMsgId(iMsgStreamUnloading);
    if (!beginUnload && !unloading) return;
    // Never let go during the pass that begins the unload.
    if (unloading && pEvent->m_count >= 2) {
        ProcessUnloadEvent(pEvent->GetStreamHandle());
        return;
    }
    if (pEvent->status == StreamEvent::STREAM_EV_STATUS_SUCCESS)
        pEvent->status = StreamEvent::STREAM_EV_STATUS_PENDING;
}

bool CResource::ProcessUnloadEvent(HStream streamHandle) {
    ZU_ASSERT_MSG(m_refCount > 0, "refCount > 0");
    // Every reference this stream holds goes with it; a stream the record
    // was registered with otherwise holds one.
    uint32_t drop = 1;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].handle != streamHandle) continue;
        drop = m_streams[i].count;
        m_streams.erase(m_streams.begin() + static_cast<ptrdiff_t>(i));
        break;
    }
    m_refCount = drop < m_refCount ? m_refCount - drop : 0;
    // The stream holds nothing more here: later passes of its unload must not
    // count again.
    if (StreamManager* pManager = StreamManager::GetSingletonPtr())
        pManager->UnregisterStreamEventHandler(streamHandle, CResourceManager::RESOURCE_STREAM_EVENTS, this);
    if (Verbose()) {
        guidstr_t text;
        ReportPrintf(CResourceManager::RESOURCE_REPORT_INFO, "CResource::ProcessUnloadEvent(%u) %s count %d\n",
                     streamHandle, m_id.ToString(text).c_str(), static_cast<int32_t>(m_refCount));
    }
    if (m_refCount != 0) return false;

    CResourceManager::OnUnloadResource(m_pType, m_pResource);
    // Out of every lookup now; the memory waits for the end of the tick.
    MoveToReleased();
    UnregisterFromStreams();
    Delete();
    return true;
}

// ---- loading ----

void* CResourceManager::Load(const char* name, const Guid* id, const char* type, const char* filePath,
                             const char* location) {
    ZU_ASSERT_MSG(location, "location");
    ZU_CHECK_MSG(filePath, nullptr, "filePath");
    const String path(filePath);
    const String resourcePath(Text(location));

    void* pFile = QvFopen(path.c_str(), "rb");
    if (pFile == nullptr) {
        ReportError("QvFopen [%s] failed, check the resource path in the target connection\n", Shown(path.c_str()).c_str());
        return nullptr;
    }
    const int32_t end = QvFseek(pFile, 0, 2) == 0 ? QvFtell(pFile) : -1;
    QvFclose(pFile);
    if (end < 0) {
        ReportError("QvFopen [%s] failed, check the resource path in the target connection\n", Shown(path.c_str()).c_str());
        return nullptr;
    }

    QvStream* pStream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, path.c_str());
    if (pStream == nullptr) {
        ReportError("QvStreamOpen failed\nFile [%s]\n", Shown(path.c_str()).c_str());
        return nullptr;
    }
    void* pObject = OnLoadResource(name, id, type, resourcePath.c_str(), pStream, static_cast<uint32_t>(end));
    QvStreamClose(pStream, nullptr);
    if (pObject == nullptr) ReportError("CResourceManager::Load Failed\n");
    return pObject;
}

void* CResourceManager::UpLoad(const char* name, const Guid* id, const char* type, const char* /*location*/,
                               QvStream* stream, uint32_t size) {
    void* pObject = OnLoadResource(name, id, type, "", stream, size);
    if (pObject == nullptr) ReportError("CResourceManager::UpLoad Failed\n");
    return pObject;
}

void* CResourceManager::OnLoadResource(const char* name, const Guid* id, const char* type,
                                       const char* resourcePath, QvStream* stream, uint32_t size) {
    ZU_ASSERT_MSG(name, "pStrName");
    ZU_ASSERT_MSG(id, "pResId");
    ZU_ASSERT_MSG(type, "pStrType");
    if (id == nullptr || type == nullptr) return nullptr;
    guidstr_t idText;
    id->ToString(idText);

    CResourceHandler* pHandler = CResourceHandler::FindHandler(type);
    if (pHandler == nullptr) {
        ReportError("OnLoadResource - Unable to locate resource handler for resource type\npStrName [%s]\n"
                    "pResId [%s]\npStrType [%s]\npResourcePath[%s]\n",
                    Shown(name).c_str(), idText.c_str(), Shown(type).c_str(), Shown(resourcePath).c_str());
        return nullptr;
    }
    uint32_t handlerData = 0;
    void* pObject = pHandler->Load(name, type, resourcePath, stream, size, &handlerData);
    if (pObject == nullptr) {
        ReportError("pCResourceHandler->Load failed\npStrName [%s]\npResId [%s]\npStrType [%s]\n"
                    "pResourcePath [%s]\n",
                    Shown(name).c_str(), idText.c_str(), Shown(type).c_str(), Shown(resourcePath).c_str());
        return nullptr;
    }
    Add(name, id, type, pObject, handlerData);
    return pObject;
}

CResource* CResourceManager::Add(const char* name, const Guid* id, const char* type, void* object,
                                 uint32_t handlerData) {
    ZU_ASSERT_MSG(id, "pResId");
    ZU_ASSERT_MSG(type, "pStrType");
    ZU_ASSERT_MSG(object, "pResource");
    if (id == nullptr) return nullptr;
    auto* pRecord = new CResource;
    pRecord->SetName(name);
    pRecord->SetType(type);
    pRecord->SetId(id);
    pRecord->SetResource(object);
    pRecord->SetHandlerData(handlerData);
    pRecord->AddStreamReference();
    pRecord->m_bUnheldLoadReference = pRecord->m_streams.empty();
    if (Verbose()) {
        StreamManager* pManager = StreamManager::GetSingletonPtr();
        guidstr_t text;
        ReportPrintf(RESOURCE_REPORT_INFO, "CResourceManager::Add(%u) %s\n",
                     pManager != nullptr ? pManager->GetDispatchingStreamHandle() : 0u,
                     id->ToString(text).c_str());
    }
    return pRecord;
}

// ---- lookups ----

void* CResourceManager::Find(const Guid* id, const char** outType, uint32_t* outHandlerData,
                             const char** outName) {
    if (id == nullptr || IsZeroId(*id)) return nullptr;
    const CResource* pRecord = FirstRecord([id](const CResource& r) { return *r.GetId() == *id; });
    if (pRecord == nullptr) return nullptr;
    if (outType != nullptr) *outType = pRecord->GetType();
    if (outHandlerData != nullptr) *outHandlerData = pRecord->GetHandlerData();
    if (outName != nullptr) *outName = pRecord->GetName();
    return pRecord->GetResource();
}

void* CResourceManager::FindByName(const char* name, Guid* outId, const char** outType,
                                   uint32_t* outHandlerData) {
    if (name == nullptr) return nullptr;
    const CResource* pRecord = FirstRecord(
        [name](const CResource& r) { return r.GetName() != nullptr && std::strcmp(r.GetName(), name) == 0; });
    if (pRecord == nullptr) return nullptr;
    if (outId != nullptr) *outId = *pRecord->GetId();
    if (outType != nullptr) *outType = pRecord->GetType();
    if (outHandlerData != nullptr) *outHandlerData = pRecord->GetHandlerData();
    return pRecord->GetResource();
}

CResource* CResourceManager::FindResourceRecord(const Guid* id) {
    ZU_ASSERT_MSG(id, "pResId");
    if (id == nullptr || IsZeroId(*id)) return nullptr;
    CResource* pLast = nullptr;
    for (CResource* p = g_registry.pHead; p != nullptr; p = p->GetNext())
        if (*p->GetId() == *id) pLast = p;
    return pLast;
}

// ---- references and removal ----

void CResourceManager::AddRef(void* object) {
    if (CResource* pRecord = FirstHolding(object)) pRecord->m_refCount++;
}

void CResourceManager::Release(void* object) {
    CResource* pRecord = FirstHolding(object);
    if (pRecord == nullptr) return;
    ZU_ASSERT_MSG(pRecord->m_refCount > 0, "refCount > 0");
    if (pRecord->m_refCount > 0) pRecord->m_refCount--;
    if (pRecord->m_refCount == 0) pRecord->m_bUnheldLoadReference = false;
}

bool CResourceManager::OnUnloadResource(const char* type, void* object) {
    ZU_ASSERT_MSG(type, "pStrType");
    ZU_ASSERT_MSG(object, "pResource");
    if (type == nullptr) return false;
    CResourceHandler* pHandler = CResourceHandler::FindHandler(type);
    if (pHandler == nullptr) {
        ReportError("Unable to locate resource handler for resource type, pStrType [%s]\n", Shown(type).c_str());
        return false;
    }
    return pHandler->Unload(type, object);
}

bool CResourceManager::TryUnload(CResource* pRecord) {
    if (pRecord->m_refCount != 0) return false;
    if (!OnUnloadResource(pRecord->GetType(), pRecord->GetResource())) return false;
    delete pRecord;
    return true;
}

void* CResourceManager::Remove(void* object) {
    ZU_ASSERT_MSG(object, "pResource");
    CResource* pRecord = FirstHolding(object);
    if (pRecord == nullptr) {
        ReportError("Unable to find specified resource (%p)\n", object);
        return nullptr;
    }
    const uint32_t count = pRecord->m_refCount;
    if (pRecord->m_bUnheldLoadReference && count == 1) pRecord->m_refCount = 0;
    if (!TryUnload(pRecord)) {
        pRecord->m_refCount = count;
        ReportWarning("Attempting to remove resource failed locked count %d\n", static_cast<int32_t>(count));
        return nullptr;
    }
    return object;
}

bool CResourceManager::RemoveUnused() {
    bool all = true;
    CResource* pNext = nullptr;
    for (CResource* p = g_registry.pHead; p != nullptr; p = pNext) {
        pNext = p->GetNext();
        if (!TryUnload(p)) all = false;
    }
    return all;
}

bool CResourceManager::RemoveAll() {
    for (CResource* p = g_registry.pHead; p != nullptr; p = p->GetNext()) {
        p->m_refCount = 0;
        p->UnregisterFromStreams();
    }
    // Their objects went back to their handlers when they were released.
    while (g_registry.pReleased != nullptr) delete g_registry.pReleased;
    return RemoveUnused();
}

// ---- handlers and diagnostics ----

void CResourceManager::InitHandlers() { CResourceHandler::InitAll(); }

void CResourceManager::ShutdownHandlers() {
    CResourceHandler::ShutdownAll();
    // Nothing can unload a record now. One that a handler refused to give
    // up at RemoveAll would outlive the message system it is a handler of
    // (the system then cannot close, and its ids read freed records at
    // exit): the record goes, its object stays with the handler that kept it.
    while (CResource* pRecord = g_registry.pHead) {
        guidstr_t text;
        ReportWarning("Resource [%s] Name [%s] Type [%s] was kept by its handler at shutdown; its record is removed\n",
                      pRecord->GetId()->ToString(text).c_str(), Shown(pRecord->GetName()).c_str(),
                      Shown(pRecord->GetType()).c_str());
        delete pRecord;
    }
    while (g_registry.pReleased != nullptr) delete g_registry.pReleased;
}

void CResourceManager::Dump() {
    for (const CResource* p = g_registry.pHead; p != nullptr; p = p->GetNext()) {
        guidstr_t text;
        ReportPrintf(RESOURCE_REPORT_INFO, "Resource Id [%s] Name [%s] Type [%s]\n",
                     p->GetId()->ToString(text).c_str(), Shown(p->GetName()).c_str(), Shown(p->GetType()).c_str());
        const char* type = nullptr;
        uint32_t handlerData = 0;
        if (void* pObject = Find(p->GetId(), &type, &handlerData, nullptr))
            ReportPrintf(RESOURCE_REPORT_INFO, "FindById found [%p][%s][%u]\n", pObject, Shown(type).c_str(),
                         handlerData);
        if (void* pObject = FindByName(p->GetName(), nullptr, &type, &handlerData))
            ReportPrintf(RESOURCE_REPORT_INFO, "FindByName found [%p][%s][%d]\n", pObject, Shown(type).c_str(),
                         static_cast<int32_t>(handlerData));
    }
}

bool* CResourceManager::GetVerboseFlag() { return &g_registry.verbose; }

CResource* CResourceManager::GetHead() { return g_registry.pHead; }
