#pragma once

// The stream manager loads and unloads stream files (streamfile.h). Game
// code asks for a stream by name and gets a handle; the stream waits in a
// queue ordered by priority, its file is opened and read asynchronously
// through the file-system manager, and its sections are decompressed and
// their chunks dispatched a little each frame, within the time slice the
// time slicer hands out. Unloading a stream tells everything its chunks
// created through stream events. Eight messages announce the stages of a
// stream's life; handlers may also register for the events of one stream.
//
// Everything lives in fixed tables: 64 stream records whose handles grow by
// 64 each time a record is reused (so a stale handle never resolves), 256
// section records, 4096 event registrations, 16 memory policies, 8
// compressors and four 2048-byte TOC buffers. Only section buffers are
// allocated while streams load.
//
// A stream whose file or data is bad (empty, short, wrongly tagged or
// versioned, a section table that fails validation, an unknown compressor,
// a section that does not decode to its size, a chunk running past its
// section) stops in STATE_ERROR with a report naming the file and section;
// nothing more of it is dispatched, it holds the load queue, and its
// owner's unload cancels it.
//
// Main thread only. File completions arrive through the file system's sync
// operation, which the manager calls itself while it steps a load.

#include <cstdint>

#include "common/allocator.h"
#include "common/freelist.h"
#include "common/linkedlist.h"
#include "common/singleton.h"
#include "common/string.h"
#include "compression/icompressor.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streammanager/streamfile.h"
#include "vandre/src/qvchunk.h"

struct QzFile;
struct QvStream;

namespace Framework {
enum : uint32_t { STREAM_HANDLE_INVALID = 0 };
}

// One use of one stream record; 0 is none.
typedef uint32_t HStream;

class Stream;

// The data of the stream messages ("StreamEvent*"). Handlers answer through
// the status word.
class StreamEvent {
public:
    enum : uint32_t {
        STREAM_EV_STATUS_SUCCESS = 0,
        STREAM_EV_STATUS_PENDING = 1,  // not finished: ask again next tick
        STREAM_EV_STATUS_FAILED = 2,
    };

    virtual ~StreamEvent() = default;

    // 0 when the event names no stream.
    HStream GetStreamHandle() const;
    Stream* GetStream() const { return pStream; }

    uint32_t eventType = 0;  // the bit of the message being sent
    uint32_t status = STREAM_EV_STATUS_SUCCESS;
    Stream* pStream = nullptr;
    uint32_t m_count = 0;  // deliveries since the last reset
};

// Event bits, one per message.
enum : uint16_t {
    STREAM_EVENT_BEGIN_LOAD = 0x01,
    STREAM_EVENT_LOAD_COMPLETE = 0x02,
    STREAM_EVENT_CANCEL = 0x04,
    STREAM_EVENT_BEGIN_UNLOAD = 0x08,
    STREAM_EVENT_UNLOADING = 0x10,
    STREAM_EVENT_UNLOAD_COMPLETE = 0x20,
    STREAM_EVENT_IDLE = 0x40,
    STREAM_EVENT_BEGIN_DISPATCH = 0x80,
};

extern CEventId iMsgStreamBeginLoad;
extern CEventId iMsgStreamLoadComplete;
extern CEventId iMsgStreamCancel;
extern CEventId iMsgStreamBeginUnload;
extern CEventId iMsgStreamUnloading;
extern CEventId iMsgStreamUnloadComplete;
extern CEventId iMsgStreamIdle;  // no data
extern CEventId iMsgStreamBeginDispatch;

// One section of a loading stream, from the start of its read until its
// stream is released; the buffer only until the section is processed.
struct StreamSectionRT {
    uint8_t* pBuf;                            // null once freed
    Zu::Allocator::IAllocator* pAllocator;    // holds one reference
    uint32_t allocSize : 31, bDispatched : 1;
    uint32_t dataSize : 31, bLoaded : 1;
    QvStream* pQvStream;  // open over the data while its chunks are dispatched
    uint32_t reserved;
    StreamSectionRT* next;  // the next older section of the stream
};

class Stream {
public:
    enum Status : int32_t {
        STREAM_STATUS_INVALID = -1,
        STREAM_STATUS_QUEUED = 0,
        STREAM_STATUS_LOADING = 1,  // also after a failed load
        STREAM_STATUS_LOADED = 2,
        STREAM_STATUS_UNLOAD_PENDING = 3,
        STREAM_STATUS_DISPATCHED = 4,
        STREAM_STATUS_UNLOADING = 5,
    };
    enum LoadState : int32_t {
        STATE_INVALID = -1,
        STATE_START = 0,
        STATE_OPENING = 1,
        STATE_OPENED = 2,
        STATE_READING_TOC = 3,
        STATE_TOC_READ = 4,
        STATE_READING_SECTION = 5,
        STATE_SECTION_READ = 6,
        STATE_CLOSING = 7,
        STATE_CLOSED = 8,
        STATE_ERROR = 9,
    };
    enum : uint16_t {
        INVALID_INDEX = 65535,
        FLAG_RELOAD = 0x1,  // a load request arrived during the unload
    };

    // One registration of a handler on one stream.
    struct StreamEventHandler {
        uint16_t next;
        uint16_t mask;
        CEventHandler* pEventHandler;
    };

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Everything but the handle and the registrations back to unused.
    void Reset();

    int32_t GetStatus() const { return m_status; }
    int32_t GetLoadState() const { return m_loadState; }
    HStream GetHandle() const { return m_handle; }
    const char* GetName() const { return name.c_str(); }
    uint16_t GetPriority() const { return m_priority; }
    // What was wrong with the file when the stream failed (STATE_ERROR):
    // the fault report's words after its name; empty otherwise.
    const char* GetFault() const { return m_fault.what; }

    // Links of the manager's lists.
    Stream* GetNext() const { return next; }
    Stream* GetPrev() const { return prev; }
    void SetNext(Stream* p) { next = p; }
    void SetPrev(Stream* p) { prev = p; }

    Stream* next = nullptr;
    Stream* prev = nullptr;
    String name;
    QzFile* m_pFile = nullptr;
    HStream m_handle = 0;
    int32_t m_status = STREAM_STATUS_INVALID;
    uint8_t* m_pToC = nullptr;  // one of the manager's TOC buffers
    StreamTOCView m_toc;        // the entries of m_pToC, once validated
    StreamEvent m_event;
    uint16_t m_priority = 0x8000;
    int32_t m_loadState = STATE_INVALID;
    uint16_t m_flags = 0;
    uint16_t m_handlerHead = INVALID_INDEX;
    StreamSectionRT* m_pSectionList = nullptr;
    Zu::Allocator::IAllocator* m_pDefaultAllocator = nullptr;
    uint32_t m_readExpected = 0;  // bytes the outstanding read must deliver
    uint32_t m_bytesRead = 0;     // what the last completed read delivered
    StreamFault m_fault;          // why it failed, for its owner's report
};

class StreamManager : public CEventHandler, public Singleton<StreamManager> {
public:
    enum : uint32_t {
        MAX_STREAMS = 64,
        MAX_SECTIONS = 256,
        MAX_REG_STREAM_EVENT_HANDLER = 4096,
        MAX_MEM_POLICIES = 16,
        MAX_COMPRESSORS = 8,
        NUM_TOC_BUFFERS = 4,
        MAX_LOADING = 4,
        TOC_FREE_MARKER = 0x0C415DEF,
        LOAD_STREAM_CHUNK_ID = 0x768,
        DEFAULT_PRIORITY = 0x8000,
        IDLE_TICKS_TO_UNLINK = 3,
        SECTION_ALIGNMENT = 64,
        // The largest section buffer: larger ones are refused as damaged
        // (the whole console had 64 MiB), so no file asks for more memory.
        MAX_SECTION_ALLOC = 64u << 20,
        // Bytes decoded between checks when a section is decoded at once.
        SYNC_DECOMPRESS_STEP = 0x4000,
        // Report codes of the stream code: Stream (2).
        STREAM_REPORT_INFO = 0x2,
        STREAM_REPORT_DEBUG = 0x10002,
        STREAM_REPORT_ERROR = STREAM_FAULT_REPORT_CODE,
    };
    // One tenth and one hundredth of a 59.94 Hz frame, in cycles.
    static const uint32_t MIN_TIME_SLICE_CYCLES;
    static const uint32_t FIRST_DISPATCH_CYCLES;

    enum class DispatchState : int32_t {
        INVALID = -1,
        SECTION_SELECTED = 0,
        DECOMPRESSING = 1,
        DECOMPRESSED = 2,
        DISPATCHING = 3,
        SECTION_PROCESSED = 4,
        SECTION_RELEASED = 5,
    };

    struct MemPolicyIDToAllocator {
        uint32_t memPolicyID;
        Zu::Allocator::IAllocator* pAllocator;
    };

    StreamManager();
    ~StreamManager() override;

    // Accepts iMsgSystemTick only and runs Tick.
    void HandleEvents(const CMsg& msg) override;

    // 0 for a null or empty name or a starved pool.
    HStream QueueStream(const char* name, uint16_t priority = DEFAULT_PRIORITY,
                        Zu::Allocator::IAllocator* pDefaultAllocator = nullptr);
    void UnloadStream(Stream* pStream);
    // Loading list, load queue, dispatched list, unload list; case ignored.
    HStream FindStream(const char* name) const;
    Stream* GetStream(HStream handle) const;
    const char* GetStreamName(HStream handle) const;
    HStream GetDispatchingStreamHandle() const;
    // A chunk handler's finding that the chunk it handles holds bad data
    // (`what` says which and how): the stream under dispatch fails as one
    // whose section cannot be read, reported as "ERROR Loading Stream <name>.
    // Section <n>: <what>", and its dispatch ends with this chunk, so nothing
    // is built on what is missing. Nothing happens without a stream under
    // dispatch (the development host's chunks, a stream inside a chunk).
    void RefuseDispatchedChunk(const char* what);

    void RegisterStreamEventHandler(HStream handle, uint16_t mask, CEventHandler* pHandler);
    void UnregisterStreamEventHandler(HStream handle, uint16_t mask, CEventHandler* pHandler);
    // Told with its handle when a stream's record lets go of its handlers
    // (freed, or queued again under a new handle), so that what they count
    // for that stream goes with it: Reset drops the dispatched streams
    // without an unload, which would otherwise never come. The resource
    // records install it when they register; one hook, null for none.
    typedef void (*ForgetStreamHook)(HStream handle);
    void SetForgetStreamHook(ForgetStreamHook hook) { m_forgetStreamHook = hook; }
    static void LinkStreamMsgs(uint16_t mask, CEventHandler* pHandler);
    static void UnlinkStreamMsgs(uint16_t mask, CEventHandler* pHandler);

    // The allocator's AddRef result; a full table asserts and adds nothing.
    uint32_t AddMemPolicy(uint32_t memPolicyID, Zu::Allocator::IAllocator* pAllocator);
    void RemoveMemPolicy(uint32_t memPolicyID);
    // The index when this very compressor is registered already, else adds
    // it and answers 0; a null one or a full table: -1.
    int32_t RegisterCompressor(ICompressor* pCompressor);
    void UnregisterCompressor(ICompressor* pCompressor);
    // The first registered compressor that reports the id, or null.
    ICompressor* FindCompressor(uint32_t compressionID) const;

    // Abandons every stream: queued and loading ones are freed (one under
    // dispatch unloads when it dispatched anything), dispatched ones go back
    // to the pool without messages: their resources stay loaded, and the
    // references the streams held on them go (the forget-stream hook).
    void Reset();
    // Cancels every queued and every loading stream (the loading ones with
    // their cancel event); dispatched streams stay. Asked for from a chunk
    // handler, the cancel waits until that chunk returns, and the section
    // under dispatch is dispatched no further.
    void CancelQueuedAndLoading();
    // Abandons every stream as Reset does and lets go of the system tick:
    // for shutdown, which takes the system messages down before the
    // stream manager.
    void Stop();
    bool IsIdle() const;
    // Rounded up to the boot disk's sector size.
    static uint32_t RoundUpToReadAlign(uint32_t size);

    // Section reading and dispatch (streamsection.cpp).
    void TimeSlice(uint32_t cycles);
    void BeginDispatch();
    void Dispatch(uint32_t cyclesAvailable);
    void AbortDispatch();
    // The synchronous loader of a stream file inside a chunk stream.
    void LoadTOC(QvStream* pStream, const _QvChunkHeaderInfo& header);
    DispatchState GetDispatchStatus() const { return m_dispatch.state; }

    uint32_t GetAllocatedMemory() const { return m_AllocatedMemory; }
    bool IsLinkedToTick() const { return m_bTickLinked; }

    static void LoadStreamChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream);
    static void OnFileOpComplete(QzFile* file, uint32_t bytes, int32_t status, int32_t operation,
                                 void* userData);

private:
    struct DispatchData {
        StreamSectionRT* pSectionRT = nullptr;
        StreamSection section{};  // the entry of pSectionRT
        bool bSection = false;    // whether `section` is in hand
        ICompressor* pCompressor = nullptr;
        const uint8_t* pDecompressSrc = nullptr;
        uint8_t* pDecompressDest = nullptr;
        ICompressor::DecompressBounds bounds{};
        DispatchState state = DispatchState::INVALID;
        Stream* pStream = nullptr;
        bool bSectionsDispatched = false;
    };
    typedef DoubleInternalLinkedList<Stream> StreamList;

    void Tick();
    void UpdateTickLink();
    void ProcessLoads();
    void ProcessUnloads();
    void UpdateLoad(Stream* pStream);
    void StepLoad(Stream* pStream);
    void InsertInLoadQueue(Stream* pStream);
    void RemoveFromLoadQueue(Stream* pStream);
    void CancelStream(Stream* pStream);
    // The stream under dispatch leaves it: to the unload list when any of its
    // chunks were dispatched, else freed. Taken out of its list already.
    void AbandonDispatchedStream(Stream* pStream);
    void FreeStream(Stream* pStream);
    void ReleaseStream(Stream* pStream);
    // The file, the sections and the TOC buffer, not the registrations.
    void ReleaseStreamData(Stream* pStream);
    uint32_t SendStreamEvent(Stream* pStream, CEventId& msg, uint16_t bit, bool resetCount);
    void InitStreamEventHandlerTable();
    uint8_t* GetFreeTOCBuffer();
    void ReleaseTOCBuffer(uint8_t* pBuffer);
    // Stops the stream for good with a report naming it and what is wrong
    // (`format`, as ReportStreamFault takes it); false. The first fault of
    // a stream is the one it keeps.
    bool FailStream(Stream* pStream, int32_t section, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The same for a fault reported already (by the file's validator or
    // a decoder).
    bool FailStream(Stream* pStream, int32_t section, const StreamFault& fault);
    // The failure's second line and the stream's error state; false.
    bool StopFailed(Stream* pStream, int32_t section);
    static bool InList(const StreamList& list, const Stream* pStream);

    // Section steps.
    Zu::Allocator::IAllocator* ChooseAllocator(const Stream* pStream, uint32_t memPolicyID) const;
    uint8_t* AllocSectionBuffer(Zu::Allocator::IAllocator* pAllocator, uint32_t size);
    bool StartSectionRead(Stream* pStream, const StreamSection& section);
    bool ProcessSection(StreamSectionRT* pSectionRT, const StreamSection& section, uint32_t budget);
    // 1 finished, 0 not yet, -1 failed (the stream is failed).
    int32_t DecompressSection(StreamSectionRT* pSectionRT, const StreamSection& section,
                              uint32_t budget);
    void ContinueDecompress(uint32_t cyclesAvailable);
    static uint32_t CyclesToDecompressBytes(ICompressor* pCompressor, uint32_t cycles);
    // Stored or decoded in one call to exactly dataSize bytes; false
    // reported, with what is wrong in *pFault.
    bool DecompressSync(StreamSectionRT* pSectionRT, const StreamSection& section, int32_t index,
                        const char* name, StreamFault* pFault);
    // Whether in-place output has passed the input not yet consumed.
    static bool Overtaken(const uint8_t* pSrc, const uint8_t* pDest);
    // The compressor that reports the section's id; null reported, with
    // what is wrong in *pFault.
    ICompressor* FindSectionCompressor(const StreamSection& section, int32_t index, const char* name,
                                       StreamFault* pFault) const;
    // 1 at the end of the section, 0 when the budget ran out, -1 failed (a
    // chunk ran past the section; the owner, when there is one, is failed).
    int32_t DispatchSectionChunks(StreamSectionRT* pSectionRT, uint32_t budget, Stream* pOwner);
    bool OpenSectionStream(StreamSectionRT* pSectionRT);
    void CloseSectionStream(StreamSectionRT* pSectionRT);
    void ReleaseSection(StreamSectionRT* pSectionRT);
    void FinishSection();
    int32_t SectionIndex(const Stream* pStream, const StreamSectionRT* pSectionRT) const;
    bool DispatchFailed() const;

    uint8_t m_tocBuffers[NUM_TOC_BUFFERS][StreamTOC::SIZE];
    Stream m_streams[MAX_STREAMS];
    FreeList<StreamSectionRT, MAX_SECTIONS> m_sectionPool;
    Stream::StreamEventHandler m_handlerTable[MAX_REG_STREAM_EVENT_HANDLER];
    uint16_t m_freeHandlerHead = 0;
    ForgetStreamHook m_forgetStreamHook = nullptr;
    MemPolicyIDToAllocator m_policyArr[MAX_MEM_POLICIES] = {};
    uint32_t m_numPolicies = 0;
    ICompressor* m_compressorArr[MAX_COMPRESSORS] = {};
    uint32_t m_numCompressors = 0;
    // Chunk handlers running below DispatchSectionChunks, and a cancel they
    // asked for.
    uint32_t m_chunkDepth = 0;
    bool m_cancelRequested = false;
    StreamList m_freeList;
    StreamList m_loadQueue;
    StreamList m_loadingList;
    StreamList m_dispatchedList;
    StreamList m_unloadList;
    Stream* m_pLoadingStream = nullptr;
    DispatchData m_dispatch;
    bool m_bTickLinked = false;
    uint32_t m_idleTicks = 0;
    uint32_t m_AllocatedMemory = 0;
};
