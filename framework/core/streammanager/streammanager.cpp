// The stream manager: records, handles, the load queue, the load state
// machine, unloading, stream events, policies and compressors.
#include "framework/core/streammanager/streammanager.h"

#include <cstdarg>
#include <cstdio>

#include "common/assert.h"
#include "vandre/src/plcore/qvbytes.h"
#include "common/report.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/timeslicer.h"
#include "platform/kernel/file.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

// Carries named streams from a priority queue through file reading to dispatch and later
// unloading, moving fixed records between lists as their status changes. Tick unloads first and
// then loads; one stream is read at a time, and file completion callbacks advance the load state
// that StepLoad acts on. Handlers hear of changes through SendStreamEvent and can hold an unload
// back through the event's status. Handles carry a use count, so one from an earlier use of a
// record stops resolving. A failed load blocks the queue until its stream is unloaded.
CEventId iMsgStreamBeginLoad;
CEventId iMsgStreamLoadComplete;
CEventId iMsgStreamCancel;
CEventId iMsgStreamBeginUnload;
CEventId iMsgStreamUnloading;
CEventId iMsgStreamUnloadComplete;
CEventId iMsgStreamIdle;
CEventId iMsgStreamBeginDispatch;

namespace {

constexpr const char* kEventFormat = "StreamEvent*";
// Read and asynchronous.
constexpr uint32_t kOpenFlags = QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC;

// The messages in registration order.
struct StreamMessage {
    CEventId* id;
    const char* name;
    const char* format;
};
// The position in this table is the message's bit in LinkStreamMsgs and UnlinkStreamMsgs: bit 0
// picks the first row, bit 3 iMsgStreamBeginUnload. Moving a row changes what existing masks
// select.
const StreamMessage kMessages[] = {
    {&iMsgStreamBeginLoad, "iMsgStreamBeginLoad", kEventFormat},
    {&iMsgStreamLoadComplete, "iMsgStreamLoadComplete", kEventFormat},
    {&iMsgStreamCancel, "iMsgStreamCancel", kEventFormat},
    {&iMsgStreamBeginUnload, "iMsgStreamBeginUnload", kEventFormat},
    {&iMsgStreamUnloading, "iMsgStreamUnloading", kEventFormat},
    {&iMsgStreamUnloadComplete, "iMsgStreamUnloadComplete", kEventFormat},
    {&iMsgStreamIdle, "iMsgStreamIdle", nullptr},
    {&iMsgStreamBeginDispatch, "iMsgStreamBeginDispatch", kEventFormat},
};

TOVU::Framework::TimeSlicer::Client SliceClient(StreamManager* pManager) {
    return TOVU::Framework::TimeSlicer::Client(pManager, &StreamManager::TimeSlice);
}

// Clearing the lowest set bit of a power of two leaves 0: 512 & 511 is 0, but 24 & 23 is 16. Zero
// would pass that test, so it is ruled out separately.
bool IsPwrOf2(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

HStream StreamEvent::GetStreamHandle() const {
    return pStream != nullptr ? pStream->m_handle : HStream{Framework::STREAM_HANDLE_INVALID};
}

// Clears fields without releasing anything, so on a used record ReleaseStream and the allocator's
// Release must have run before. m_handle is kept because QueueStream counts it up at the next use,
// and m_handlerHead because ReleaseStream has already emptied it.
void Stream::Reset() {
    name = String();
    m_pFile = nullptr;
    m_pToC = nullptr;
    m_toc.Unbind();
    m_pSectionList = nullptr;
    m_pDefaultAllocator = nullptr;
    m_flags = 0;
    m_status = STREAM_STATUS_INVALID;
    m_loadState = STATE_INVALID;
    m_priority = StreamManager::DEFAULT_PRIORITY;
    m_event.eventType = 0;
    m_event.status = StreamEvent::STREAM_EV_STATUS_SUCCESS;
    m_event.pStream = nullptr;
    m_event.m_count = 0;
    m_readExpected = 0;
    m_bytesRead = 0;
    m_fault = StreamFault{};
}

// ---- construction ----

StreamManager::StreamManager() : m_sectionPool("StreamSectionRT") {
    // Counting down while pushing to the front leaves slot 0 at the head of the free list. Slot i
    // starts with handle i + 1, the base that GetStream reverses.
    for (int32_t i = MAX_STREAMS - 1; i >= 0; --i) {
        Stream& stream = m_streams[i];
        stream.Reset();
        stream.m_handlerHead = Stream::INVALID_INDEX;
        stream.m_handle = static_cast<HStream>(i) + 1;
        m_freeList.PushFront(&stream);
    }
    for (auto& buffer : m_tocBuffers) StoreLE32(buffer, TOC_FREE_MARKER);
    StreamHandler::RegisterChunkHandler(LOAD_STREAM_CHUNK_ID, &StreamManager::LoadStreamChunkHandler);
    StreamHandler::SetStreamFileLoader(
        [](QvStream* pStream, const _QvChunkHeaderInfo& header) {
            if (StreamManager* pManager = GetSingletonPtr()) pManager->LoadTOC(pStream, header);
        });
    InitStreamEventHandlerTable();
    for (const StreamMessage& m : kMessages) RegisterMsg(*m.id, m.name, m.format);
    if (auto* pSlicer = TOVU::Framework::TimeSlicer::GetSingletonPtr()) pSlicer->RegisterClient(SliceClient(this));
}

// Teardown order matters: time slices stop first, then Stop lets the streams and their section
// buffers go, and only after that are the allocators of the memory policies released.
StreamManager::~StreamManager() {
    if (auto* pSlicer = TOVU::Framework::TimeSlicer::GetSingletonPtr()) pSlicer->DeRegisterClient(SliceClient(this));
    for (size_t i = sizeof kMessages / sizeof kMessages[0]; i-- > 0;) UnRegisterMsg(*kMessages[i].id);
    Stop();
    StreamHandler::SetStreamFileLoader(nullptr);
    StreamHandler::UnregisterChunkHandler(LOAD_STREAM_CHUNK_ID);
    for (uint32_t i = 0; i < m_numPolicies; ++i) m_policyArr[i].pAllocator->Release();
    m_numPolicies = 0;
}

// Threads the free list through the table by index: entry 0 points to 1, 1 to 2, and the last to
// INVALID_INDEX. All streams draw their handler entries from this one list.
void StreamManager::InitStreamEventHandlerTable() {
    for (uint32_t i = 0; i < MAX_REG_STREAM_EVENT_HANDLER; ++i)
        m_handlerTable[i] = {static_cast<uint16_t>(i + 1 < MAX_REG_STREAM_EVENT_HANDLER ? i + 1 : uint32_t{Stream::INVALID_INDEX}),
                             0, nullptr};
    m_freeHandlerHead = 0;
}

void StreamManager::HandleEvents(const CMsg& msg) {
    ZU_CHECK_MSG(msg.Id == GetMsgId(iMsgSystemTick), , "pMsg.Id == iMsgSystemTick");
    Tick();
}

// ---- lookups ----

bool StreamManager::InList(const StreamList& list, const Stream* pStream) {
    return list.Find(pStream) >= 0;
}

HStream StreamManager::FindStream(const char* name) const {
    if (name == nullptr) return Framework::STREAM_HANDLE_INVALID;
    for (const StreamList* list : {&m_loadingList, &m_loadQueue, &m_dispatchedList, &m_unloadList})
        for (Stream* p = list->GetHead(); p != nullptr; p = p->GetNext())
            if (p->name.CompareNoCase(name) == 0) return p->m_handle;
    return Framework::STREAM_HANDLE_INVALID;
}

Stream* StreamManager::GetStream(HStream handle) const {
    if (handle == Framework::STREAM_HANDLE_INVALID) return nullptr;
    // The low bits of handle - 1 give the slot, the rest count its uses. Slot 3 has the handles 4,
    // 4 + MAX_STREAMS, 4 + 2 * MAX_STREAMS and so on; all lead back to slot 3, and the comparison
    // below rejects those of earlier uses. The mask needs MAX_STREAMS to be a power of two.
    const Stream* pStream = &m_streams[(handle - 1) & (MAX_STREAMS - 1)];
    if (pStream->m_handle != handle || pStream->m_status == Stream::STREAM_STATUS_INVALID) return nullptr;
    return const_cast<Stream*>(pStream);
}

const char* StreamManager::GetStreamName(HStream handle) const {
    const Stream* pStream = GetStream(handle);
    return pStream != nullptr ? pStream->GetName() : nullptr;
}

HStream StreamManager::GetDispatchingStreamHandle() const {
    return m_dispatch.pStream != nullptr ? m_dispatch.pStream->m_handle
                                         : HStream{Framework::STREAM_HANDLE_INVALID};
}

// Dispatched streams are at rest and do not count. A failed stream stays in the loading list, so
// the manager is not idle until that stream is unloaded.
bool StreamManager::IsIdle() const {
    return m_loadingList.IsEmpty() && m_loadQueue.IsEmpty() && m_unloadList.IsEmpty();
}

uint32_t StreamManager::RoundUpToReadAlign(uint32_t size) {
    static const uint32_t readAlign = platform::kernel::DiskSectorSize(HostFileSystemInfo::GetRootPath());
    ZU_ASSERT_MSG(IsPwrOf2(readAlign), "IsPwrOf2(readAlign)");
    const uint32_t align = IsPwrOf2(readAlign) ? readAlign : 1;
    // With a sector of 512, a size of 1000 becomes 1511 and then 1024, while 1024 stays 1024. An
    // alignment of 1 leaves the size as it is.
    return static_cast<uint32_t>((uint64_t{size} + align - 1) & ~uint64_t{align - 1});
}

// ---- queueing ----

HStream StreamManager::QueueStream(const char* name, uint16_t priority,
                                   Zu::Allocator::IAllocator* pDefaultAllocator) {
    HStream result = Framework::STREAM_HANDLE_INVALID;
    if (name == nullptr || name[0] == '\0') return result;

    result = FindStream(name);
    // A name already in use never takes a second record; what happens depends on how far the
    // stream has come. One that is loaded and waiting for dispatch matches no branch and is left
    // alone.
    if (Stream* pStream = GetStream(result)) {
        if (pStream == m_pLoadingStream || pStream == m_dispatch.pStream) {
            pStream->m_priority = priority;
        } else if (pStream->m_status == Stream::STREAM_STATUS_QUEUED) {
            // The queue is sorted by priority, so a change means taking the stream out and putting
            // it back in. Removal also sets the status that InsertInLoadQueue requires.
            RemoveFromLoadQueue(pStream);
            pStream->m_priority = priority;
            InsertInLoadQueue(pStream);
        } else if (pStream->m_status == Stream::STREAM_STATUS_UNLOAD_PENDING ||
                   pStream->m_status == Stream::STREAM_STATUS_UNLOADING) {
            // ProcessUnloads finds this flag once the unload is complete and queues the record
            // again instead of freeing it.
            pStream->m_flags |= Stream::FLAG_RELOAD;
        } else if (pStream->m_status == Stream::STREAM_STATUS_DISPATCHED) {
            ZU_ASSERT_MSG(pStream->m_pDefaultAllocator == pDefaultAllocator,
                          "pStream->m_pDefaultAllocator == pDefaultAllocator");
        }
    } else {
        Stream* pFree = m_freeList.GetHead();
        if (pFree == nullptr) {
            ZU_WARNING(false, "StreamManager Stream pool starved with %d outstanding streams\n",
                       int{MAX_STREAMS});
        } else {
            m_freeList.Remove(pFree);
            pFree->name = String(name);
            pFree->m_priority = priority;
            // A new use of the slot gets a new handle, so handles from the previous use no longer
            // match in GetStream.
            pFree->m_handle += MAX_STREAMS;
            pFree->m_pDefaultAllocator = pDefaultAllocator;
            if (pDefaultAllocator != nullptr) pDefaultAllocator->AddRef();
            InsertInLoadQueue(pFree);
            result = pFree->m_handle;
        }
    }
    UpdateTickLink();
    return result;
}

// Keeps the queue in falling priority and first come, first served among equals. With 9, 5, 5
// queued, a new 5 goes to the end, a 7 goes after the 9, and a 10 finds nothing to stand behind
// and goes to the front.
void StreamManager::InsertInLoadQueue(Stream* pStream) {
    ZU_ASSERT_MSG(pStream->GetStatus() == Stream::STREAM_STATUS_INVALID,
                  "pStream->GetStatus() == STREAM_STATUS_INVALID");
    Stream* pAfter = nullptr;
    for (Stream* p = m_loadQueue.GetHead(); p != nullptr && p->m_priority >= pStream->m_priority;
         p = p->GetNext())
        pAfter = p;
    if (pAfter == nullptr) m_loadQueue.PushFront(pStream);
    else m_loadQueue.InsertAfter(pStream, pAfter);
    pStream->m_status = Stream::STREAM_STATUS_QUEUED;
}

void StreamManager::RemoveFromLoadQueue(Stream* pStream) {
    m_loadQueue.Remove(pStream);
    pStream->m_status = Stream::STREAM_STATUS_INVALID;
}

// ---- unloading ----

void StreamManager::UnloadStream(Stream* pStream) {
    ZU_CHECK_MSG(pStream, , "pStream");
    switch (pStream->m_status) {
    case Stream::STREAM_STATUS_INVALID: ZU_FATAL("Unloading invalid stream\n"); return;
    case Stream::STREAM_STATUS_QUEUED:
    case Stream::STREAM_STATUS_LOADING:
    case Stream::STREAM_STATUS_LOADED: CancelStream(pStream); break;
    case Stream::STREAM_STATUS_DISPATCHED:
        ZU_ASSERT_MSG(InList(m_dispatchedList, pStream), "m_dispatchedList.Find(pStream) >= 0");
        if (!InList(m_dispatchedList, pStream)) break;
        // Only marks and moves the stream: the unload messages go out from ProcessUnloads on a
        // tick, and UpdateTickLink below makes sure ticks arrive.
        pStream->m_status = Stream::STREAM_STATUS_UNLOAD_PENDING;
        m_dispatchedList.Remove(pStream);
        m_unloadList.PushFront(pStream);
        break;
    default: break;  // unloading already
    }
    UpdateTickLink();
}

void StreamManager::CancelStream(Stream* pStream) {
    if (InList(m_loadingList, pStream)) {
        // Sent while the stream is still listed and its handle resolves, so handlers can look it
        // up. A stream that is only queued gets no cancel message.
        SendStreamEvent(pStream, iMsgStreamCancel, STREAM_EVENT_CANCEL, true);
        m_loadingList.Remove(pStream);
        if (pStream == m_pLoadingStream) m_pLoadingStream = nullptr;
        if (pStream == m_dispatch.pStream) AbandonDispatchedStream(pStream);
        else FreeStream(pStream);
    } else if (InList(m_loadQueue, pStream)) {
        RemoveFromLoadQueue(pStream);
        FreeStream(pStream);
    } else if (InList(m_dispatchedList, pStream)) {
        UnloadStream(pStream);
    }
}

void StreamManager::AbandonDispatchedStream(Stream* pStream) {
    // Read before AbortDispatch ends the dispatch, because it decides between freeing the record
    // and unloading it.
    const bool begun = m_dispatch.bSectionsDispatched;
    ReleaseTOCBuffer(pStream->m_pToC);
    // Cleared so that ReleaseStreamData does not release the buffer a second time, when another
    // stream may already hold it.
    pStream->m_pToC = nullptr;
    pStream->m_toc.Unbind();
    AbortDispatch();
    if (!begun) {
        FreeStream(pStream);
        return;
    }
    // Its chunks created things that must be unloaded: what registered for
    // its unload events stays registered to hear them.
    ReleaseStreamData(pStream);
    pStream->m_status = Stream::STREAM_STATUS_UNLOAD_PENDING;
    m_unloadList.PushFront(pStream);
}

// Gives each unloading stream one step per call. The first step sends begin-unload, later ones
// send unloading, and the stream leaves on the step whose event comes back as success. A status
// that is neither success nor failed keeps it here: if a handler sets one twice and then leaves
// success, the stream goes at the third call.
void StreamManager::ProcessUnloads() {
    Stream* pNext = nullptr;
    for (Stream* pStream = m_unloadList.GetHead(); pStream != nullptr; pStream = pNext) {
        uint32_t result;
        if (pStream->m_status == Stream::STREAM_STATUS_UNLOADING) {
            result = SendStreamEvent(pStream, iMsgStreamUnloading, STREAM_EVENT_UNLOADING, false);
            if (result == StreamEvent::STREAM_EV_STATUS_FAILED) {
                ZU_FATAL("Stream %s failed to unload\n", pStream->GetName());
                // A reported failure is then counted as success, so the stream cannot stay in the
                // list forever.
                result = StreamEvent::STREAM_EV_STATUS_SUCCESS;
            }
        } else {
            pStream->m_status = Stream::STREAM_STATUS_UNLOADING;
            result = SendStreamEvent(pStream, iMsgStreamBeginUnload, STREAM_EVENT_BEGIN_UNLOAD, false);
        }
        // Taken after the event, because a handler may have changed the list while it ran.
        pNext = pStream->GetNext();
        if (result != StreamEvent::STREAM_EV_STATUS_SUCCESS) continue;

        const uint32_t opRet =
            SendStreamEvent(pStream, iMsgStreamUnloadComplete, STREAM_EVENT_UNLOAD_COMPLETE, true);
        ZU_ASSERT_MSG(opRet == StreamEvent::STREAM_EV_STATUS_SUCCESS,
                      "opRet == StreamEvent::STREAM_EV_STATUS_SUCCESS");
        pNext = pStream->GetNext();
        m_unloadList.Remove(pStream);
        if (!(pStream->m_flags & Stream::FLAG_RELOAD)) {
            FreeStream(pStream);
            continue;
        }
        // A reload gives up the sections, the handler entries and the old handle but keeps the
        // name, priority and default allocator for the load that follows.
        ReleaseStream(pStream);
        pStream->m_status = Stream::STREAM_STATUS_INVALID;
        pStream->m_flags &= static_cast<uint16_t>(~Stream::FLAG_RELOAD);
        // The reloaded stream answers to a new handle; the one it was unloaded under stops
        // resolving.
        pStream->m_handle += MAX_STREAMS;
        InsertInLoadQueue(pStream);
    }
}

// Takes a record that its caller has already removed from its list. ReleaseStream must come before
// Reset, which wipes the pointers to the file, the sections and the table buffer without releasing
// them.
void StreamManager::FreeStream(Stream* pStream) {
    ReleaseStream(pStream);
    if (pStream->m_pDefaultAllocator != nullptr) pStream->m_pDefaultAllocator->Release();
    pStream->Reset();
    ZU_ASSERT_MSG(!InList(m_freeList, pStream), "m_freeList.Find(pStream)==-1");
    if (!InList(m_freeList, pStream)) m_freeList.PushFront(pStream);
}

void StreamManager::ReleaseStream(Stream* pStream) {
    ReleaseStreamData(pStream);
    // The handle dies here (the record is freed or queued under a new one).
    if (m_forgetStreamHook != nullptr) m_forgetStreamHook(pStream->m_handle);
    while (pStream->m_handlerHead != Stream::INVALID_INDEX) {
        const uint16_t index = pStream->m_handlerHead;
        pStream->m_handlerHead = m_handlerTable[index].next;
        m_handlerTable[index] = {m_freeHandlerHead, 0, nullptr};
        m_freeHandlerHead = index;
    }
}

void StreamManager::ReleaseStreamData(Stream* pStream) {
    if (QzFile* pFile = pStream->m_pFile) {
        // A read still under way could write into the table buffer released further down, so it is
        // cancelled and the file closed first.
        if (pFile->status == QZFILE_STATUS_PENDING) QvFAsyncCancel(pFile);
        QvFclose(pFile);
        pStream->m_pFile = nullptr;
    }
    StreamSectionRT* pNext = nullptr;
    for (StreamSectionRT* pSection = pStream->m_pSectionList; pSection != nullptr; pSection = pNext) {
        pNext = pSection->next;
        if (pSection->pBuf != nullptr) ReleaseSection(pSection);
        pSection->allocSize = 0;
        if (pSection->pAllocator != nullptr) pSection->pAllocator->Release();
        pSection->pAllocator = nullptr;
        m_sectionPool.Free(pSection);
    }
    pStream->m_pSectionList = nullptr;
    if (pStream->m_pToC != nullptr) ReleaseTOCBuffer(pStream->m_pToC);
    pStream->m_pToC = nullptr;
    pStream->m_toc.Unbind();
}

// While m_chunkDepth is not 0 the request is only noted in m_cancelRequested and nothing is
// cancelled. Otherwise both lists are emptied; the loops end because CancelStream takes a stream
// off the list it finds it on.
void StreamManager::CancelQueuedAndLoading() {
    if (m_chunkDepth != 0) {
        m_cancelRequested = true;
        return;
    }
    while (Stream* pStream = m_loadQueue.GetHead()) CancelStream(pStream);
    while (Stream* pStream = m_loadingList.GetHead()) CancelStream(pStream);
}

void StreamManager::Stop() {
    // Comes first because Reset can move a partly dispatched stream to the unload list, which is
    // drained next.
    Reset();
    // Streams still unloading let go without further messages.
    while (Stream* pStream = m_unloadList.PopFront()) FreeStream(pStream);
    if (m_bTickLinked) UnLinkMsg(iMsgSystemTick);
    m_bTickLinked = false;
}

// Unlike CancelStream, this sends no cancel event itself. A stream whose chunks have begun to
// dispatch ends up in the unload list, so that list may not be empty afterwards.
void StreamManager::Reset() {
    while (Stream* pStream = m_loadingList.PopFront()) {
        if (pStream == m_dispatch.pStream) AbandonDispatchedStream(pStream);
        else FreeStream(pStream);
    }
    m_pLoadingStream = nullptr;
    ZU_ASSERT_MSG(!m_dispatch.pStream, "!m_dispatch.pStream");
    while (Stream* pStream = m_loadQueue.PopFront()) {
        pStream->m_status = Stream::STREAM_STATUS_INVALID;
        FreeStream(pStream);
    }
    // What these streams created stays loaded; only their records return,
    // so the pool never starves for good.
    while (Stream* pStream = m_dispatchedList.PopFront()) FreeStream(pStream);
}

// ---- tick ----

void StreamManager::Tick() {
    if (!IsIdle()) {
        // Unloads run first, so a stream that finished unloading with a reload pending can be
        // picked from the load queue in the same tick.
        ProcessUnloads();
        ProcessLoads();
        m_idleTicks = 0;
    } else {
        ++m_idleTicks;
    }
    UpdateTickLink();
}

// Links to the tick message as soon as there is work but unlinks only after IDLE_TICKS_TO_UNLINK
// idle ticks in a row, so short gaps between streams do not cause relinking. Code that adds work
// must call this, since an unlinked manager gets no ticks.
void StreamManager::UpdateTickLink() {
    const bool idle = IsIdle();
    if (!idle && !m_bTickLinked) {
        ReportPrintf(STREAM_REPORT_DEBUG, "StreamManager Linking To TickMsg\n");
        LinkMsg(iMsgSystemTick, nullptr, DEFAULT_PRIORITY);
        m_bTickLinked = true;
        m_idleTicks = 0;
    } else if (idle && m_bTickLinked && m_idleTicks >= IDLE_TICKS_TO_UNLINK) {
        SendEventIfLinked(iMsgStreamIdle);
        ReportPrintf(STREAM_REPORT_DEBUG, "StreamManager Unlinking From TickMsg\n");
        UnLinkMsg(iMsgSystemTick);
        m_bTickLinked = false;
    }
}

// ---- loading ----

void StreamManager::ProcessLoads() {
    // Each pass may start one stream and advance it; the loop goes round again when that stream
    // has left the loading slot and stops while one is still being read or none can be started.
    // Streams that wait for dispatch count towards MAX_LOADING, so enough of them hold back new
    // loads.
    for (;;) {
        if (m_pLoadingStream == nullptr && m_loadingList.Count() < MAX_LOADING) {
            if (Stream* pStream = m_loadQueue.PopFront()) {
                ReportPrintf(STREAM_REPORT_INFO, "Loading started on stream %s\n", pStream->GetName());
                ZU_ASSERT_MSG(pStream->GetStatus() == Stream::STREAM_STATUS_QUEUED,
                              "m_pLoadingStream->GetStatus() == STREAM_STATUS_QUEUED");
                pStream->m_status = Stream::STREAM_STATUS_LOADING;
                pStream->m_loadState = Stream::STATE_START;
                m_loadingList.PushBack(pStream);
                m_pLoadingStream = pStream;
                SendStreamEvent(pStream, iMsgStreamBeginLoad, STREAM_EVENT_BEGIN_LOAD, true);
            }
        }
        Stream* pStream = m_pLoadingStream;
        if (pStream == nullptr) return;

        if (pStream->m_status == Stream::STREAM_STATUS_LOADING) {
            UpdateLoad(pStream);
            if (pStream->m_status == Stream::STREAM_STATUS_LOADED) {
                ReportPrintf(STREAM_REPORT_INFO, "Loading finished on stream %s\n", pStream->GetName());
                // Frees the slot so that the next queued stream can be read while this one, still
                // in the loading list, is dispatched or waits its turn.
                m_pLoadingStream = nullptr;
                if (m_dispatch.pStream == nullptr) {
                    m_dispatch.pStream = pStream;
                    BeginDispatch();
                    if (m_dispatch.pStream == pStream) Dispatch(FIRST_DISPATCH_CYCLES);
                }
            }
        }
        if (m_pLoadingStream != nullptr && m_pLoadingStream->m_status != Stream::STREAM_STATUS_LOADING) {
            Stream* pDone = m_pLoadingStream;
            if (pDone == m_dispatch.pStream) AbortDispatch();
            m_loadingList.Remove(pDone);
            FreeStream(pDone);
            m_pLoadingStream = nullptr;
        }
        if (m_pLoadingStream != nullptr) return;
    }
}

// Runs steps until one leaves the state unchanged. A file operation may complete inside the step
// or the sync, so a single call can go from start through opening to opened and on; when a
// completion is outstanding, a later tick carries on.
void StreamManager::UpdateLoad(Stream* pStream) {
    for (;;) {
        const int32_t before = pStream->m_loadState;
        StepLoad(pStream);
        if (pStream->m_pFile != nullptr && pStream->m_loadState != Stream::STATE_ERROR)
            pStream->m_pFile->fileSystem->fSync(pStream->m_pFile, false);
        if (pStream->m_loadState == before || pStream->m_loadState == Stream::STATE_ERROR) return;
    }
}

// Acts on one load state. Steps start file operations and OnFileOpComplete moves to the next state
// when they complete: opening to opened, reading to read, closing to closed. The opening and
// reading states only look for a failed file.
void StreamManager::StepLoad(Stream* pStream) {
    QzFile* pFile = pStream->m_pFile;
    const bool failed = pFile != nullptr && pFile->status == QZFILE_STATUS_FAILED;
    switch (pStream->m_loadState) {
    case Stream::STATE_START: {
        ZU_ASSERT_MSG(!pStream->m_pFile, "!pStream->m_pFile");
        // Set before the open call, since the completion may arrive inside it and expects this
        // state; the table read and the closes below follow the same order.
        pStream->m_loadState = Stream::STATE_OPENING;
        ReportPrintf(STREAM_REPORT_INFO, "Opening stream %s\n", pStream->GetName());
        pStream->m_pFile = QzFSManagerFOpen(pStream->GetName(), kOpenFlags, &StreamManager::OnFileOpComplete, pStream);
        if (pStream->m_pFile == nullptr)
            FailStream(pStream, -1, "The file could not be opened");
        break;
    }
    case Stream::STATE_OPENING:
    case Stream::STATE_READING_TOC:
    case Stream::STATE_READING_SECTION:
        if (failed) FailStream(pStream, -1, "The file could not be read");
        break;
    case Stream::STATE_OPENED: {
        ZU_ASSERT_MSG(pFile, "pStream->m_pFile");
        if (pFile == nullptr) {
            FailStream(pStream, -1, "The file is not open");
            break;
        }
        if (pFile->size == 0) {
            FailStream(pStream, -1, ValidateStreamFile(pStream->GetName(), nullptr, 0, 0).fault);  // reports it
            break;
        }
        pStream->m_pToC = GetFreeTOCBuffer();
        ZU_ASSERT_MSG(pStream->m_pToC, "pStream->m_pToC");
        if (pStream->m_pToC == nullptr) {
            FailStream(pStream, -1, "No table of contents buffer is free");
            break;
        }
        pStream->m_loadState = Stream::STATE_READING_TOC;
        pStream->m_readExpected = pFile->size < StreamTOC::SIZE ? static_cast<uint32_t>(pFile->size)
                                                                : uint32_t{StreamTOC::SIZE};
        // A return of 0 counts as failure only if no read is pending and no completion has already
        // moved the state on.
        if (pFile->fileSystem->fRead(pFile, pStream->m_pToC, StreamTOC::SIZE) == 0 &&
            pFile->status != QZFILE_STATUS_PENDING && pStream->m_loadState == Stream::STATE_READING_TOC)
            FailStream(pStream, -1, "The table of contents could not be read");
        break;
    }
    case Stream::STATE_TOC_READ: {
        // Every entry is checked against the file before anything is allocated.
        const StreamFileCheck check =
            pStream->m_toc.Bind(pStream->GetName(), pStream->m_pToC, pStream->m_bytesRead, pFile->size);
        if (!check.Ok()) {
            FailStream(pStream, check.section, check.fault);
            break;
        }
        if (pStream->m_toc.GetNumSections() == 0) {
            pStream->m_loadState = Stream::STATE_CLOSING;
            QvFclose(pFile);
            break;
        }
        StreamSection section;
        pStream->m_toc.GetSection(0, &section);
        if (!StartSectionRead(pStream, section)) FailStream(pStream, 0, "Section 0 could not be read");
        break;
    }
    case Stream::STATE_SECTION_READ: {
        ZU_ASSERT_MSG(pStream->m_pSectionList && !pStream->m_pSectionList->bLoaded,
                      "(pStream->m_pSectionList) && (!pStream->m_pSectionList->bLoaded)");
        if (pStream->m_pSectionList == nullptr) {
            FailStream(pStream, -1, "A section was read with no section record");
            break;
        }
        pStream->m_pSectionList->bLoaded = 1;
        pStream->m_toc.CountSectionRead();
        // The count doubles as the index of the next section. With three sections it is 1 after
        // the first read, which starts section 1, and 3 after the last, which closes the file.
        const uint32_t read = pStream->m_toc.GetNumSectionsRead();
        if (read < pStream->m_toc.GetNumSections()) {
            StreamSection section;
            pStream->m_toc.GetSection(read, &section);
            if (!StartSectionRead(pStream, section))
                FailStream(pStream, static_cast<int32_t>(read), "Section %u could not be read", read);
        } else {
            pStream->m_loadState = Stream::STATE_CLOSING;
            QvFclose(pFile);
        }
        break;
    }
    case Stream::STATE_CLOSING:
        if (failed) {
            FailStream(pStream, -1, "The file could not be closed");
        } else if (pFile == nullptr || pFile->status == QZFILE_STATUS_UNUSED) {
            pStream->m_loadState = Stream::STATE_CLOSED;
            pStream->m_status = Stream::STREAM_STATUS_LOADED;
            pStream->m_pFile = nullptr;
        }
        break;
    case Stream::STATE_CLOSED: pStream->m_status = Stream::STREAM_STATUS_LOADED; break;
    default: break;
    }
}

// Moves the stream's state when an open, read or close completes; StepLoad does the work that
// follows. An operation that did not end ready is ignored here and noticed by StepLoad through the
// file's status.
void StreamManager::OnFileOpComplete(QzFile*, uint32_t bytes, int32_t status, int32_t operation,
                                     void* userData) {
    if (status != QZFILE_STATUS_READY) return;
    Stream* pStream = static_cast<Stream*>(userData);
    ZU_CHECK_MSG(pStream, , "pStream");
    switch (operation) {
    case QZFS_FILEOP_OPEN:
        ZU_ASSERT_MSG(pStream->m_loadState == Stream::STATE_OPENING, "pStream->m_loadState == STATE_OPENING");
        if (pStream->m_loadState == Stream::STATE_OPENING) pStream->m_loadState = Stream::STATE_OPENED;
        break;
    case QZFS_FILEOP_CLOSE:
        ZU_ASSERT_MSG(pStream->m_loadState == Stream::STATE_CLOSING, "pStream->m_loadState == STATE_CLOSING");
        pStream->m_loadState = Stream::STATE_CLOSED;
        pStream->m_status = Stream::STREAM_STATUS_LOADED;
        pStream->m_pFile = nullptr;
        break;
    case QZFS_FILEOP_READ:
        pStream->m_bytesRead = bytes;
        if (pStream->m_loadState == Stream::STATE_READING_SECTION) {
            // A section must arrive whole: a short read would leave stale
            // bytes where chunks are expected.
            if (bytes != pStream->m_readExpected) {
                GetSingleton().FailStream(pStream, -1, "A section read delivered %u of %u bytes", bytes,
                                          pStream->m_readExpected);
                break;
            }
            pStream->m_loadState = Stream::STATE_SECTION_READ;
        } else if (pStream->m_loadState == Stream::STATE_READING_TOC) {
            // A short read is let through here: m_bytesRead goes to the validator, which judges
            // the length.
            pStream->m_loadState = Stream::STATE_TOC_READ;
        } else if (pStream->m_loadState != Stream::STATE_ERROR) {
            ZU_FATAL("Bogus state detected in callback from RTFS_FILEOP_READ");
        }
        break;
    case QZFS_FILEOP_NONE:
    case 0x7FFFFFFF: ZU_FATAL("Got Async callback on NULL op."); break;
    default: break;
    }
}

bool StreamManager::FailStream(Stream* pStream, int32_t section, const char* format, ...) {
    // The first failure is kept: once the state is error, later ones neither replace m_fault nor
    // report again.
    if (pStream->m_loadState != Stream::STATE_ERROR && format != nullptr) {
        char what[STREAM_FAULT_SIZE];
        va_list args;
        va_start(args, format);
        std::vsnprintf(what, sizeof what, format, args);
        va_end(args);
        // The finished text is passed as an argument, not as the format, so a percent sign in it
        // is printed as it stands.
        ReportStreamFault(pStream->GetName(), &pStream->m_fault, "%s", what);
    }
    return StopFailed(pStream, section);
}

bool StreamManager::FailStream(Stream* pStream, int32_t section, const StreamFault& fault) {
    if (pStream->m_loadState != Stream::STATE_ERROR) pStream->m_fault = fault;
    return StopFailed(pStream, section);
}

// Shared end of both FailStream forms; it answers false so a caller can return the result
// directly. The stream stays in m_pLoadingStream with status loading, so ProcessLoads stops at it
// on every tick and starts no other until UnloadStream cancels it.
bool StreamManager::StopFailed(Stream* pStream, int32_t section) {
    if (pStream->m_loadState != Stream::STATE_ERROR) {
        ReportPrintf(STREAM_REPORT_ERROR,
                     "Stream %s failed (section %d); it holds the load queue until it is unloaded\n",
                     pStream->GetName(), static_cast<int>(section));
    }
    pStream->m_loadState = Stream::STATE_ERROR;
    // Failed is loading, whatever it had reached: it never completes.
    pStream->m_status = Stream::STREAM_STATUS_LOADING;
    return false;
}

uint8_t* StreamManager::GetFreeTOCBuffer() {
    for (auto& buffer : m_tocBuffers) {
        if (LoadLE32(buffer) == TOC_FREE_MARKER) {
            // Claims the buffer at once; otherwise a second request before the file's bytes arrive
            // would be given the same one.
            StoreLE32(buffer, 0);
            return buffer;
        }
    }
    return nullptr;
}

void StreamManager::ReleaseTOCBuffer(uint8_t* pBuffer) {
    if (pBuffer != nullptr) StoreLE32(pBuffer, TOC_FREE_MARKER);
}

// ---- events ----

uint32_t StreamManager::SendStreamEvent(Stream* pStream, CEventId& msg, uint16_t bit, bool resetCount) {
    StreamEvent& event = pStream->m_event;
    event.eventType = bit;
    event.pStream = pStream;
    event.status = StreamEvent::STREAM_EV_STATUS_SUCCESS;
    if (resetCount) event.m_count = 0;
    // Listeners linked to the message come first, then the handlers registered for this one
    // stream. They share one event, so a status set by one of them is what the caller gets unless
    // a later one overwrites it.
    SendMsgIfLinked(CMsg(msg, &event));
    uint16_t next = Stream::INVALID_INDEX;
    for (uint16_t i = pStream->m_handlerHead; i != Stream::INVALID_INDEX; i = next) {
        // Taken before the call: a handler may unregister itself, and its entry's next would then
        // lead into the free list.
        next = m_handlerTable[i].next;
        if (!(m_handlerTable[i].mask & bit)) continue;
        ZU_ASSERT_MSG(m_handlerTable[i].pEventHandler, "pStreamEventHandler->pEventHandler");
        if (m_handlerTable[i].pEventHandler != nullptr)
            SendMsgToEventHandler(CMsg(msg, &event), m_handlerTable[i].pEventHandler);
    }
    ++event.m_count;
    return event.status;
}

void StreamManager::RegisterStreamEventHandler(HStream handle, uint16_t mask, CEventHandler* pHandler) {
    Stream* pStream = GetStream(handle);
    if (pStream == nullptr) return;
    for (uint16_t i = pStream->m_handlerHead; i != Stream::INVALID_INDEX; i = m_handlerTable[i].next) {
        // A handler has one entry per stream, so registering again only adds bits: 0x1 and then
        // 0x8 gives 0x9.
        if (m_handlerTable[i].pEventHandler == pHandler) {
            m_handlerTable[i].mask |= mask;
            return;
        }
    }
    const uint16_t iResult = m_freeHandlerHead;
    ZU_CHECK_MSG(iResult != Stream::INVALID_INDEX, , "iResult != Stream::StreamEventHandler::INVALID_INDEX");
    m_freeHandlerHead = m_handlerTable[iResult].next;
    m_handlerTable[iResult] = {pStream->m_handlerHead, mask, pHandler};
    pStream->m_handlerHead = iResult;
}

void StreamManager::UnregisterStreamEventHandler(HStream handle, uint16_t mask, CEventHandler* pHandler) {
    Stream* pStream = GetStream(handle);
    if (pStream == nullptr) return;
    // Points at the link that leads to the entry, so removing the first and removing a later one
    // are the same assignment.
    uint16_t* pLink = &pStream->m_handlerHead;
    while (*pLink != Stream::INVALID_INDEX) {
        const uint16_t i = *pLink;
        if (m_handlerTable[i].pEventHandler == pHandler) {
            m_handlerTable[i].mask &= static_cast<uint16_t>(~mask);
            // The entry goes back only when no bit is left: 0x9 less 0x1 stays as 0x8, and taking
            // 0x8 as well frees it.
            if (m_handlerTable[i].mask == 0) {
                *pLink = m_handlerTable[i].next;
                m_handlerTable[i] = {m_freeHandlerHead, 0, nullptr};
                m_freeHandlerHead = i;
            }
            return;
        }
        pLink = &m_handlerTable[i].next;
    }
}

void StreamManager::LinkStreamMsgs(uint16_t mask, CEventHandler* pHandler) {
    for (uint32_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i)
        if (mask & (1u << i)) pHandler->LinkMsg(*kMessages[i].id, nullptr, DEFAULT_PRIORITY);
}

void StreamManager::UnlinkStreamMsgs(uint16_t mask, CEventHandler* pHandler) {
    for (uint32_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i)
        if (mask & (1u << i)) pHandler->UnLinkMsg(*kMessages[i].id);
}

// ---- policies and compressors ----

uint32_t StreamManager::AddMemPolicy(uint32_t memPolicyID, Zu::Allocator::IAllocator* pAllocator) {
    ZU_CHECK(pAllocator, 0);
    for (uint32_t i = 0; i < m_numPolicies; ++i) {
        if (m_policyArr[i].memPolicyID == memPolicyID) {
            ZU_FATAL("MemPolicy ID %X already exists.", memPolicyID);
            return 0;
        }
    }
    ZU_CHECK_MSG(m_numPolicies < MAX_MEM_POLICIES, 0,
                 "m_policyArr.Add(MemPolicyIDToAllocator(memPolicyID,allocator))");
    m_policyArr[m_numPolicies++] = {memPolicyID, pAllocator};
    // The reference is taken last, so a refused policy leaves the allocator's count untouched.
    return pAllocator->AddRef();
}

void StreamManager::RemoveMemPolicy(uint32_t memPolicyID) {
    for (uint32_t i = 0; i < m_numPolicies; ++i) {
        if (m_policyArr[i].memPolicyID != memPolicyID) continue;
        m_policyArr[i].pAllocator->Release();
        for (uint32_t j = i + 1; j < m_numPolicies; ++j) m_policyArr[j - 1] = m_policyArr[j];
        --m_numPolicies;
        return;
    }
}

int32_t StreamManager::RegisterCompressor(ICompressor* pCompressor) {
    ZU_CHECK(pCompressor, -1);
    for (uint32_t i = 0; i < m_numCompressors; ++i)
        if (m_compressorArr[i] == pCompressor) return static_cast<int32_t>(i);
    for (uint32_t i = 0; i < m_numCompressors; ++i) {
        // Two compressors under one id would make the sections ambiguous.
        ZU_CHECK(m_compressorArr[i]->GetID() != pCompressor->GetID(), -1);
    }
    ZU_CHECK_MSG(m_numCompressors < MAX_COMPRESSORS, -1, "m_compressorArr.Add(pCompressor)");
    // Only the pointer is kept and no reference is taken, so the compressor must live until
    // UnregisterCompressor.
    m_compressorArr[m_numCompressors++] = pCompressor;
    return 0;
}

void StreamManager::UnregisterCompressor(ICompressor* pCompressor) {
    for (uint32_t i = 0; i < m_numCompressors; ++i) {
        if (m_compressorArr[i] != pCompressor) continue;
        for (uint32_t j = i + 1; j < m_numCompressors; ++j) m_compressorArr[j - 1] = m_compressorArr[j];
        m_compressorArr[--m_numCompressors] = nullptr;
        return;
    }
}

ICompressor* StreamManager::FindCompressor(uint32_t compressionID) const {
    for (uint32_t i = 0; i < m_numCompressors; ++i)
        if (m_compressorArr[i]->GetID() == compressionID) return m_compressorArr[i];
    return nullptr;
}

// ---- the chunk that queues a stream ----

void StreamManager::LoadStreamChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    if (header.type != LOAD_STREAM_CHUNK_ID) return;
    // Capped and terminated by the reader; a refused payload is skipped and reported there.
    uint8_t* pPayload = StreamHandler::ReadPayload(header, pStream);
    if (pPayload == nullptr) return;
    const char* name = reinterpret_cast<const char*>(pPayload);
    // The payload has been consumed by now whatever follows, so an empty name or an absent manager
    // still leaves the dispatcher at the next header.
    if (name[0] == '\0') {
        ReportPrintf(STREAM_REPORT_ERROR, "Null Stream name received from strfunc_LoadStream command\n");
    } else if (StreamManager* pManager = GetSingletonPtr()) {
        pManager->QueueStream(name, DEFAULT_PRIORITY, GetGlobalAllocator());
    }
    delete[] pPayload;
}
