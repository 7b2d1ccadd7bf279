// The stream-set manager, its TOC resource and the StreamSet entity.
#include "modules/streaming/streamsetmanager.h"

#include <new>
#include <string>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/streaming/streamsettoc.h"
#include "vandre/src/qvstream.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugtools.h"
#endif

// Makes one group of streams resident at a time and tells waiting entities when that is done.
// StreamSet passes its GUIDs to LoadSet, which turns them into names through the loaded TOC and
// sorts the streams into lists: to load, loading, loaded and unloading. The stream manager's load
// and unload messages move handles between the lists, and while a request is open a system tick
// runs Update, which queues names as unloads finish. Once nothing is waiting, loading or
// unloading, Update broadcasts the completion and stops listening to the tick. Without a TOC,
// LoadSet can name no stream.
CEventId iMsgStreamSetLoadComplete;

// The loaded TOC: its bytes, never changed, and the view that reads them.
class StreamSetToc {
public:
    // The view keeps a raw pointer into this buffer, so it is filled before view.Open and must not
    // be resized afterwards.
    std::vector<uint8_t> bytes;
    StreamSetTocView view;
};

namespace {

enum : int32_t { STATUS_INVALID = Stream::STREAM_STATUS_INVALID };
constexpr int32_t kMenuItemFlags = 2;

// Marked for unloading or unloading: the stream is on its way out.
bool IsLeaving(int32_t status) {
    return status == Stream::STREAM_STATUS_UNLOAD_PENDING || status == Stream::STREAM_STATUS_UNLOADING;
}

// A stale handle has no stream and reads as invalid.
int32_t StatusOf(const StreamManager& streams, HStream handle) {
    const Stream* pStream = streams.GetStream(handle);
    return pStream != nullptr ? pStream->GetStatus() : STATUS_INVALID;
}

void ReportMissing(const char* what, const Guid& guid) {
    guidstr_t text;
    guid.ToString(text);
    ReportPrintf(StreamManager::STREAM_REPORT_ERROR, "StreamSetManager: stream %s %s, skipped\n", text.c_str(), what);
}

}  // namespace

// ---- StreamSetManager ----

StreamSetManager::StreamSetManager() {
    LinkMsg(iMsgStreamLoadComplete, nullptr, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgStreamUnloadComplete, nullptr, EVENT_PRIORITY_DEFAULT);
    Register(kTocType);
    if (SimManager* pSim = SimManager::GetSingletonPtr()) pSim->RegisterClassHandler(kConfigClass, HandleConfigPacket);
    RegisterMsg(iMsgStreamSetLoadComplete, "iMsgStreamSetLoadComplete", nullptr);
    SetUpDebugMenu();
}

StreamSetManager::~StreamSetManager() {
    Unregister(kTocType);
    RemoveDebugMenu();
    UnRegisterMsg(iMsgStreamSetLoadComplete);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    delete m_pTOC;
    UnLinkMsg(iMsgStreamLoadComplete);
    UnLinkMsg(iMsgStreamUnloadComplete);
    if (IsLinkedToMsg(iMsgSystemTick)) UnLinkMsg(iMsgSystemTick);
}

void StreamSetManager::SetUpDebugMenu() {
#if !defined(HALDEN_FINAL)
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus != nullptr && pMenus->FindSubMenu(kMenuTitle) == nullptr) {
        DebugMenu* pTop = pMenus->GetTopMenu();
        ZU_CHECK(pTop, );
        DebugMenu* pMenu = new (std::nothrow) DebugMenu(kMenuTitle);
        ZU_CHECK(pMenu, );
        pMenu->AddItem(new DebugMenuItemBool("Display loaded set", &m_display, kMenuItemFlags));
        pTop->AddItem(new DebugMenuItemSubMenu(pMenu, kMenuItemFlags));
        m_menuOwned = true;
    }
    if (!IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, nullptr, EVENT_PRIORITY_DEFAULT);
#endif
}

void StreamSetManager::RemoveDebugMenu() {
#if !defined(HALDEN_FINAL)
    // Only the page this manager made: its toggle points at this manager.
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (m_menuOwned && pMenus != nullptr && pMenus->GetTopMenu() != nullptr)
        pMenus->GetTopMenu()->RemoveItemByName(kMenuTitle, true);
    m_menuOwned = false;
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
#endif
}

void* StreamSetManager::Load(const char* pName, const char*, const char*, QvStream* pStream, uint32_t size,
                             uint32_t*) {
    const char* name = pName != nullptr ? pName : kTocType;
    // The stream was read by offsets checked against this one image; a
    // second would leave the first one's names behind the sets' backs.
    ZU_CHECK_MSG(!m_pTOC, nullptr, "StreamSetManager: a second %s (%s) is refused\n", kTocType, name);
    StreamSetToc* pToc = new (std::nothrow) StreamSetToc;
    ZU_CHECK(pToc, nullptr);
    pToc->bytes.resize(size);
    std::string error;
    // A size of 0 skips the read and goes to Open, which refuses it as shorter than the header; a
    // short read is refused without being opened. Open's result is not needed because each of its
    // failures sets a non-empty error text.
    if (size != 0 && (pStream == nullptr || QvStreamRead(pStream, pToc->bytes.data(), size) != size))
        error = "shorter than its " + std::to_string(size) + " bytes";
    else
        pToc->view.Open(pToc->bytes.data(), size, &error);
    if (!error.empty()) {
        ReportPrintf(StreamManager::STREAM_REPORT_ERROR, "StreamSetManager: %s %s refused: %s\n", kTocType, name,
                     error.c_str());
        delete pToc;
        return nullptr;
    }
    m_pTOC = pToc;
    return pToc;
}

bool StreamSetManager::Unload(const char*, void* pObject) {
    // Only the TOC held here is deleted, so a null or foreign pointer changes nothing; the result
    // is true either way. Clearing the member lets a later Load be accepted again.
    if (pObject != nullptr && pObject == m_pTOC) {
        delete m_pTOC;
        m_pTOC = nullptr;
    }
    return true;
}

const char* StreamSetManager::GetStreamName(const Guid& guid) const {
    return m_pTOC != nullptr ? m_pTOC->view.FindName(guid) : nullptr;
}

void StreamSetManager::LinkSystemTick() {
    if (!IsLinkedToMsg(iMsgSystemTick)) LinkMsg(iMsgSystemTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

// Compares the wanted streams with what the manager holds, in passes whose order matters. The
// first collects the wanted handles in `desired` and the names to load; the next two use it to
// pick loaded and loading streams no longer wanted; the last asks for the unloads. Only then does
// Update run, because it decides how many names to queue from the number of unloads outstanding.
// With a count of 0 no held stream counts as wanted.
void StreamSetManager::LoadSet(const Guid* pGuids, uint32_t count) {
    ZU_CHECK(pGuids != nullptr || count == 0, );
    StreamManager* pStreams = StreamManager::GetSingletonPtr();
    ZU_CHECK(pStreams, );
    FixedStreamList<HStream, MAX_STREAMS> desired;
    for (uint32_t index = 0; index < count; ++index) {
        const Guid& guid = pGuids[index];
        if (guid.IsNull()) continue;
        const char* pName = GetStreamName(guid);
        if (pName == nullptr) {
            ReportMissing(m_pTOC != nullptr ? "is not in the TOC" : "has no TOC to name it", guid);
            continue;
        }
        const HStream handle = pStreams->FindStream(pName);
        if (handle == Framework::STREAM_HANDLE_INVALID) {
            // The list keeps the pointer, not a copy of the text: it points into the TOC's bytes,
            // so names waiting here rely on the TOC staying loaded.
            m_toLoad.Add(pName);
            continue;
        }
        // Wanted whatever its status, so the passes below do not pick the handle again. A stream
        // already resident or loading needs nothing more; if this manager did not queue it, it is
        // in neither m_loaded nor m_loading, and a later set does not mark it as unwanted.
        desired.Add(handle);
        const int32_t status = StatusOf(*pStreams, handle);
        if (status == STATUS_INVALID) {
            m_toLoad.Add(pName);
        } else if (IsLeaving(status)) {
            // Loaded again once its unload completes; a stream only marked
            // for unloading is as good as gone, or the set would lose it.
            if (m_unloading.Find(handle) < 0) m_unloading.Add(handle);
            m_toLoad.Add(pName);
        }
    }
    // Once in the list per handle: each entry holds back a name until its
    // unload completes, which removes only one entry.
    for (uint32_t index = 0; index < m_loaded.Size(); ++index)
        if (desired.Find(m_loaded[index]) < 0 && m_unloading.Find(m_loaded[index]) < 0) m_unloading.Add(m_loaded[index]);
    // A stream still loading for an earlier set goes too: left loading it
    // would become resident behind the new set's back, and the manager would
    // wait for it.
    for (uint32_t index = 0; index < m_loading.Size();) {
        const HStream handle = m_loading[index];
        if (desired.Find(handle) >= 0) {
            ++index;
            continue;
        }
        // RemoveAt shifts the next entry into this index, so the index only advances when an entry
        // is kept. Once the handle is out of m_loading, a load completion that still arrives for
        // it is ignored.
        m_loading.RemoveAt(index);
        if (m_unloading.Find(handle) < 0) m_unloading.Add(handle);
    }
    for (uint32_t index = 0; index < m_unloading.Size();) {
        const HStream handle = m_unloading[index];
        if (Stream* pStream = pStreams->GetStream(handle)) pStreams->UnloadStream(pStream);
        // A handle whose stream is already gone has no unload left to wait for; kept, it would
        // hold back a name and stop the manager from going idle.
        if (StatusOf(*pStreams, handle) == STATUS_INVALID)
            m_unloading.RemoveAt(index);
        else
            ++index;
    }
    // Every request ends in one broadcast at a system tick, also one that
    // finds its streams resident or only unloads: a set waiting for it must
    // not take a later request's completion for its own.
    LinkSystemTick();
    if (!m_toLoad.Empty()) Update();
}

void StreamSetManager::Update() {
    StreamManager* pStreams = StreamManager::GetSingletonPtr();
    // Leaves as many names waiting as there are unloads outstanding. With 3 names and 2 unloads
    // one name is queued now, since 2 < 3 but not 2 < 2; each finished unload then releases one
    // more, and with no unloads left the list empties.
    while (pStreams != nullptr && m_unloading.Size() < m_toLoad.Size()) {
        const char* pName = m_toLoad[0];
        m_toLoad.RemoveAt(0);
        const HStream handle = pStreams->QueueStream(pName, QUEUE_PRIORITY, nullptr);
        if (handle == Framework::STREAM_HANDLE_INVALID) {
            // Recorded, it would never load and the manager never go idle.
            ReportPrintf(StreamManager::STREAM_REPORT_ERROR, "StreamSetManager: %s could not be queued, dropped\n",
                         pName);
            continue;
        }
        m_loading.Add(handle);
    }
    if (!IsIdle()) return;
    // Unlinked before the broadcast: a receiver that calls LoadSet links the tick again for its
    // own request, and unlinking afterwards would cut that off.
    if (IsLinkedToMsg(iMsgSystemTick)) UnLinkMsg(iMsgSystemTick);
    SendEventIfLinked(iMsgStreamSetLoadComplete);
}

void StreamSetManager::HandleEvents(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.GetMsgId();
    if (id == nullptr) return;
#if !defined(HALDEN_FINAL)
    if (id == GetMsgId(iMsgDoRender)) {
        if (!m_display) return;
        StreamManager* pStreams = StreamManager::GetSingletonPtr();
        DebugScreenPrintf("Streams loaded:\n");
        for (uint32_t index = 0; index < m_loaded.Size() && pStreams != nullptr; ++index) {
            const char* pName = pStreams->GetStreamName(m_loaded[index]);
            ZU_CHECK(pName, );
            DebugScreenPrintf("\t%s\n", pName);
        }
        return;
    }
#endif
    if (id == GetMsgId(iMsgStreamUnloadComplete)) {
        const StreamEvent* pEvData = reinterpret_cast<const StreamEvent*>(msg.Data);
        ZU_CHECK(pEvData, );
        const HStream handle = pEvData->GetStreamHandle();
        // An unload this manager did not ask for also arrives here: it finds nothing in
        // m_unloading, but the handle still has to leave m_loaded.
        if (m_unloading.Remove(handle)) ReportPrintf(STREAM_REPORT, "StreamSetManager unloaded %u\n", handle);
        m_loaded.Remove(handle);
    } else if (id == GetMsgId(iMsgStreamLoadComplete)) {
        const StreamEvent* pEvData = reinterpret_cast<const StreamEvent*>(msg.Data);
        ZU_CHECK(pEvData, );
        const HStream handle = pEvData->GetStreamHandle();
        // Only a handle still in m_loading becomes loaded. Streams queued by others, and those
        // LoadSet has since moved to m_unloading, are passed over.
        if (m_loading.Remove(handle)) m_loaded.Add(handle);
    } else if (id == GetMsgId(iMsgSystemTick)) {
        Update();
    }
}

// Static, so it finds the manager through the singleton. The first command 0 of the packet sets
// the value; the allocator reference is taken once and released by the destructor, so a second
// packet updates the value but takes no second reference.
bool StreamSetManager::HandleConfigPacket(const char*, const Guid&, HStream, const AttributePacket* pPacket) {
    StreamSetManager* pManager = GetSingletonPtr();
    ZU_CHECK(pManager, true);
    StreamSetManager& sm = *pManager;
    for (AttributeCommandIterator it(pPacket, kConfigClass); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == 0) {
            sm.m_configValue = it->GetAs_QvInt32();
            break;
        }
    }
    ZU_CHECK(!sm.m_pAllocator, true);
    sm.m_pAllocator = GetGlobalAllocator();
    if (sm.m_pAllocator != nullptr) sm.m_pAllocator->AddRef();
    return true;
}

// ---- StreamSet ----

const ClassID StreamSet::s_classId = "StreamSet";

StreamSet::StreamSet(const AttributePacket* pPacket) : Base(pPacket) {
    for (Guid& guid : m_streamRefs) guid.SetNull();
}

StreamSet::~StreamSet() {
    if (IsLinkedToMsg(iMsgStreamSetLoadComplete)) UnLinkMsg(iMsgStreamSetLoadComplete);
    ReleaseBasePtrActivation(*this, m_loadMsg);
    ReleaseBasePtrActivation(*this, m_loadedMsg);
}

void StreamSet::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id == CMD_LoadMsg) {
            RegisterBasePtrActivation(*this, m_loadMsg, it->GetAs_QvChar_ptr());
        } else if (id == CMD_LoadedMsg) {
            RegisterBasePtrActivation(*this, m_loadedMsg, it->GetAs_QvChar_ptr());
        } else if (id >= CMD_FirstStream && id < CMD_FirstStream + MAX_STREAMS) {
            // Commands 2 to 11 fill slots 0 to 9, so command 5 writes slot 3. A null GUID empties
            // its slot and never counts as a duplicate. Two slots with one stream have to be kept
            // out here, since LoadSet does not look for repeats and would put the name on the load
            // list twice.
            const Guid guid = it->GetAs_QVSGUID();
            const uint32_t slotIndex = id - CMD_FirstStream;
            Guid& slot = m_streamRefs[slotIndex];
            // The slot being written is not another slot: a packet applied
            // again keeps what it set.
            bool duplicate = false;
            for (uint32_t other = 0; other < MAX_STREAMS; ++other)
                duplicate = duplicate || (other != slotIndex && !guid.IsNull() && m_streamRefs[other] == guid);
            if (duplicate) {
                guidstr_t text;
                InqInstanceId()->ToString(text);
                ReportPrintf(StreamSetManager::STREAM_REPORT, "StreamSet entity %s contains duplicate streams\n", text.c_str());
                ZU_ASSERT(!duplicate);
                slot.SetNull();
            } else {
                slot = guid;
            }
        }
    }
}

bool StreamSet::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void StreamSet::Load() {
    StreamSetManager* pManager = StreamSetManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    // Linked before LoadSet so that a completion sent during that call still reaches this entity.
    // A second load message while waiting does not link twice.
    if (!IsLinkedToMsg(iMsgStreamSetLoadComplete)) LinkMsg(iMsgStreamSetLoadComplete, nullptr, EVENT_PRIORITY_DEFAULT);
    pManager->LoadSet(m_streamRefs, MAX_STREAMS);
}

void StreamSet::HandleEvents(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.GetMsgId();
    if (id == nullptr) return;
    if (m_loadMsg.IsRegistered() && id == GetMsgId(m_loadMsg)) {
        Load();
    } else if (iMsgStreamSetLoadComplete.IsRegistered() && id == GetMsgId(iMsgStreamSetLoadComplete)) {
        SendEventIfLinked(m_loadedMsg);
        // The broadcast does not say which set it is for: a waiting entity takes the next one as
        // its own, then unlinks so the completions of later requests do not make it send again.
        UnLinkMsg(iMsgStreamSetLoadComplete);
    }
}
