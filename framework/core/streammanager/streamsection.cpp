// Section reading and dispatch: each section read is decompressed in place
// and its chunks handed to the chunk dispatcher, within the time slice.
#include <cstring>

#include "common/assert.h"
#include "vandre/src/plcore/qvbytes.h"
#include "common/report.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "platform/kernel/clock.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// Time budgets below are counted in these cycles. CyclesToDecompressBytes uses the same rate to
// turn a budget into a byte count.
constexpr double kCyclesPerSecond = 733333312.0;
constexpr double kFrameRate = 59.94;

// Cycles since `start`, modulo 2^32 like the counter's low word.
class CycleTimer {
public:
    CycleTimer() : m_start(Now()) {}
    // Unsigned subtraction stays right across one wrap of the counter: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 0x20, or 32 cycles. An interval of 2^32 cycles or more would come out
    // too short.
    uint32_t Elapsed() const { return Now() - m_start; }

private:
    static uint32_t Now() { return static_cast<uint32_t>(platform::kernel::CycleCount()); }
    uint32_t m_start;
};

// Stops at 0 instead of wrapping, so an overspent budget ends the loop in TimeSlice rather than
// turning into a huge one.
uint32_t Less(uint32_t budget, uint32_t spent) { return spent >= budget ? 0 : budget - spent; }

// Sections dispatch no textures of their own.
QvTexture* NoTexture(const char*, const char*) { return nullptr; }

}  // namespace

// A tenth of a frame: 733333312 / 59.94 * 0.1 truncates to 1223445 cycles. TimeSlice raises
// smaller requests to this, so even a call with 0 gets some work done.
const uint32_t StreamManager::MIN_TIME_SLICE_CYCLES =
    static_cast<uint32_t>(kCyclesPerSecond / kFrameRate * 0.1);
// A hundredth of a frame, 122344 cycles after truncation.
const uint32_t StreamManager::FIRST_DISPATCH_CYCLES =
    static_cast<uint32_t>(kCyclesPerSecond / kFrameRate * 0.01);

// ---- reading ----

Zu::Allocator::IAllocator* StreamManager::ChooseAllocator(const Stream* pStream, uint32_t memPolicyID) const {
    // The first entry with a matching policy ID wins. Without one, the stream's default allocator
    // is used, then the global one; pStream may be null.
    for (uint32_t i = 0; i < m_numPolicies; ++i)
        if (m_policyArr[i].memPolicyID == memPolicyID) return m_policyArr[i].pAllocator;
    if (pStream != nullptr && pStream->m_pDefaultAllocator != nullptr) return pStream->m_pDefaultAllocator;
    return GetGlobalAllocator();
}

uint8_t* StreamManager::AllocSectionBuffer(Zu::Allocator::IAllocator* pAllocator, uint32_t size) {
    AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, uint32_t{SECTION_ALIGNMENT});
    AllocParam flags(Zu::Allocator::ALLOC_PARAM_FLAGS, 1u);
    // At least one byte, so an empty section still has a buffer to own.
    return static_cast<uint8_t*>(pAllocator->Alloc(size != 0 ? size : 1, &flags.Chain(alignment)));
}

// Allocates the section's buffer, links a runtime entry into the stream and starts the read. The
// input lands at readOffset, leaving the front of the buffer for the decompressed output.
// Exceeding the size cap fails the stream here; other failures are told by the return value alone.
bool StreamManager::StartSectionRead(Stream* pStream, const StreamSection& section) {
    if (section.allocSize > MAX_SECTION_ALLOC)
        return FailStream(pStream, static_cast<int32_t>(pStream->m_toc.GetNumSectionsRead()),
                          "Section %u: allocSize %u is above the %u-byte cap", pStream->m_toc.GetNumSectionsRead(),
                          section.allocSize, uint32_t{MAX_SECTION_ALLOC});
    Zu::Allocator::IAllocator* pAllocator = ChooseAllocator(pStream, section.memPolicyID);
    ZU_CHECK_MSG(pAllocator, false, "pAllocator");
    // This reference is given back on both failure paths below. On success it stays with the
    // section entry: ReleaseSection frees the buffer but does not drop the reference.
    pAllocator->AddRef();
    uint8_t* pBuf = AllocSectionBuffer(pAllocator, section.allocSize);
    if (pBuf == nullptr) {
        ZU_WARNING(false, "Allocation of %d bytes for stream %s FAILED. We will likely crash shortly...",
                   static_cast<int>(section.allocSize), pStream->GetName());
        pAllocator->Release();
        return false;
    }
    ZU_ASSERT(reinterpret_cast<uintptr_t>(pBuf) % SECTION_ALIGNMENT == 0);
    ZU_ASSERT(section.readOffset % SECTION_ALIGNMENT == 0);
    // Counts allocSize, not the single byte that an empty section really gets. ReleaseSection
    // subtracts the same field, so the two must stay in step.
    m_AllocatedMemory += section.allocSize;

    StreamSectionRT* pSection = m_sectionPool.Alloc();
    if (pSection == nullptr) {
        // The buffer is already allocated and counted at this point, so the free, the count and
        // the reference all have to be undone before returning.
        ZU_FATAL("StreamSectionRT pool exhausted");
        pAllocator->Free(pBuf, section.allocSize);
        m_AllocatedMemory -= section.allocSize;
        pAllocator->Release();
        return false;
    }
    *pSection = {};
    pSection->pBuf = pBuf;
    pSection->pAllocator = pAllocator;
    pSection->allocSize = section.allocSize;
    pSection->dataSize = section.dataSize;
    // New entries go to the head, so the list runs from newest to oldest. SectionIndex and the
    // selection loop in Dispatch depend on this order.
    pSection->next = pStream->m_pSectionList;
    pStream->m_pSectionList = pSection;

    // Both fields are set before fRead is called, because the read may complete inside that call
    // and move the state on.
    pStream->m_loadState = Stream::STATE_READING_SECTION;
    pStream->m_readExpected = section.readSize;
    if (section.readSize == 0) {
        // Nothing to read: the section is read at once.
        pStream->m_loadState = Stream::STATE_SECTION_READ;
        return true;
    }
    QzFile* pFile = pStream->m_pFile;
    // A zero result counts as a failure only if the stream still waits for this section and the
    // file has no request pending. If the state has already changed, the read was dealt with
    // during the call.
    if (pFile->fileSystem->fRead(pFile, pBuf + section.readOffset, section.readSize) == 0 &&
        pStream->m_loadState == Stream::STATE_READING_SECTION && pFile->status != QZFILE_STATUS_PENDING)
        return false;
    return true;
}

// ---- the time slice ----

void StreamManager::TimeSlice(uint32_t cycles) {
    // Each pass either resumes a half-decompressed section or goes straight to Dispatch, and the
    // time used is taken off the budget. A further pass happens only when a stream was completed
    // and budget is left for the next one in the loading list.
    uint32_t budget = cycles < MIN_TIME_SLICE_CYCLES ? MIN_TIME_SLICE_CYCLES : cycles;
    const Stream* pPrevious = nullptr;
    while (budget > 0) {
        if (m_dispatch.pStream == nullptr && !m_loadingList.IsEmpty()) {
            // A failed stream dispatches nothing and holds the others back.
            if (m_loadingList.GetHead()->m_loadState == Stream::STATE_ERROR) return;
            m_dispatch.pStream = m_loadingList.GetHead();
            BeginDispatch();
        }
        // Each stream gets one pass per slice. If Dispatch leaves the same stream current, it is
        // waiting for the reader or for more time, and looping again would only spin.
        if (m_dispatch.pStream == nullptr || m_dispatch.pStream == pPrevious) return;
        pPrevious = m_dispatch.pStream;
        if (DispatchFailed()) return;
        if (m_dispatch.state == DispatchState::DECOMPRESSING) {
            const CycleTimer timer;
            ContinueDecompress(budget);
            budget = Less(budget, timer.Elapsed());
        }
        // Checked again because the decompression step may have used up the budget or failed the
        // stream.
        if (budget > 0 && !DispatchFailed()) {
            const CycleTimer timer;
            Dispatch(budget);
            budget = Less(budget, timer.Elapsed());
        }
    }
}

// Lets a chunk handler reject its data. It has an effect only while a handler runs for a current
// stream, that is with m_chunkDepth above 0. DispatchSectionChunks sees the error state once the
// handler returns and stops reading the section.
void StreamManager::RefuseDispatchedChunk(const char* what) {
    Stream* pStream = m_dispatch.pStream;
    if (pStream == nullptr || m_chunkDepth == 0) return;
    const int32_t index = m_dispatch.pSectionRT != nullptr ? SectionIndex(pStream, m_dispatch.pSectionRT) : -1;
    FailStream(pStream, index, "Section %d: %s", static_cast<int>(index), what != nullptr ? what : "a chunk holds bad data");
}

bool StreamManager::DispatchFailed() const {
    return m_dispatch.pStream != nullptr && m_dispatch.pStream->m_loadState == Stream::STATE_ERROR;
}

void StreamManager::BeginDispatch() {
    Stream* pStream = m_dispatch.pStream;
    if (pStream == nullptr) return;
    SendStreamEvent(pStream, iMsgStreamBeginDispatch, STREAM_EVENT_BEGIN_DISPATCH, true);
    ReportPrintf(STREAM_REPORT_INFO, "Dispatching stream %s\n", pStream->GetName());
    m_dispatch.bSectionsDispatched = false;
    ZU_ASSERT_MSG(GetDispatchStatus() == DispatchState::INVALID,
                  "GetDispatchStatus() == DispatchState::INVALID");
}

// Counts the entries behind this one, which is its position in the file because the list is newest
// first. With sections 2, 1, 0 in the list, the middle entry has one behind it and gets index 1.
// Entries must therefore stay linked after ReleaseSection has freed their buffers.
int32_t StreamManager::SectionIndex(const Stream* pStream, const StreamSectionRT* pSectionRT) const {
    int32_t older = 0;
    for (const StreamSectionRT* p = pSectionRT->next; p != nullptr; p = p->next) ++older;
    (void)pStream;
    return older;
}

// First resumes a section left over from an earlier slice, then takes on sections that have been
// read, and finally completes the stream when none remain. The dispatch state records where to
// pick up next time.
void StreamManager::Dispatch(uint32_t cyclesAvailable) {
    ZU_ASSERT_MSG(cyclesAvailable > 0, "cyclesAvailable > 0");
    Stream* pStream = m_dispatch.pStream;
    if (cyclesAvailable == 0 || pStream == nullptr || DispatchFailed()) return;

    // Reached when decompression finished but no time was left to open the section, or when
    // ContinueDecompress has just finished it.
    if (m_dispatch.state == DispatchState::DECOMPRESSED) {
        m_dispatch.state = DispatchState::DISPATCHING;
        if (!OpenSectionStream(m_dispatch.pSectionRT)) return;
    }
    if (m_dispatch.state == DispatchState::DISPATCHING) {
        const int32_t end = DispatchSectionChunks(m_dispatch.pSectionRT, cyclesAvailable, pStream);
        // Nothing more is touched after a negative result: the stream has failed, or a cancel has
        // already freed the section.
        if (end < 0) return;
        if (end > 0) {
            CloseSectionStream(m_dispatch.pSectionRT);
            m_dispatch.state = DispatchState::SECTION_PROCESSED;
            // The order matters: ReleaseSection expects the chunk stream to be closed, and
            // FinishSection expects the state SECTION_PROCESSED.
            ReleaseSection(m_dispatch.pSectionRT);
            FinishSection();
            m_dispatch.state = DispatchState::INVALID;
        }
    }
    // A section still being decompressed or dispatched must finish first, since m_dispatch has
    // room for only one.
    if (m_dispatch.state != DispatchState::INVALID) return;

    // The head is the newest section, so the loop ends once it has been dispatched. The inner scan
    // keeps the last match, which makes the oldest loaded section go first and keeps file order.
    while (pStream->m_pSectionList != nullptr && !pStream->m_pSectionList->bDispatched) {
        StreamSectionRT* pPick = nullptr;
        for (StreamSectionRT* p = pStream->m_pSectionList; p != nullptr; p = p->next)
            if (p->bLoaded && !p->bDispatched) pPick = p;  // the oldest such
        if (pPick == nullptr) return;  // wait for the reader
        ZU_ASSERT_MSG(pStream->m_pToC, "m_dispatch.pStream->m_pToC");
        StreamSection section;
        if (pStream->m_pToC == nullptr ||
            !pStream->m_toc.GetSection(static_cast<uint32_t>(SectionIndex(pStream, pPick)), &section))
            return;
        m_dispatch.pSectionRT = pPick;
        // Kept by value, because ContinueDecompress still needs dataSize in later slices, when
        // this local is gone.
        m_dispatch.section = section;
        m_dispatch.bSection = true;
        m_dispatch.state = DispatchState::SECTION_SELECTED;
        // On false the state stays as ProcessSection left it, so the next slice can resume from
        // there.
        if (!ProcessSection(pPick, section, cyclesAvailable)) return;
        ReleaseSection(pPick);
        FinishSection();
        m_dispatch.state = DispatchState::INVALID;
    }

    if (pStream->m_status != Stream::STREAM_STATUS_LOADED) return;
    // Every section read and dispatched, the file closed: complete.
    m_dispatch.state = DispatchState::INVALID;
    pStream->m_status = Stream::STREAM_STATUS_DISPATCHED;
    // This reads the section count through m_toc, so it has to run before the table's buffer is
    // released and the view unbound.
    ZU_ASSERT_MSG(pStream->m_toc.GetNumSections() == 0 ||
                      (pStream->m_pSectionList && pStream->m_pSectionList->bDispatched),
                  "(m_dispatch.pStream->m_pToC->nSections == 0) || (m_dispatch.pStream->m_pSectionList "
                  "&& m_dispatch.pStream->m_pSectionList->bDispatched)");
    ReleaseTOCBuffer(pStream->m_pToC);
    pStream->m_pToC = nullptr;
    pStream->m_toc.Unbind();
    m_loadingList.Remove(pStream);
    m_dispatchedList.PushBack(pStream);
    // Cleared before the event is sent, so receivers find the stream in the dispatched list and no
    // longer current. It also lets TimeSlice pick the next stream within the same slice.
    m_dispatch.pStream = nullptr;
    SendStreamEvent(pStream, iMsgStreamLoadComplete, STREAM_EVENT_LOAD_COMPLETE, true);
}

// Returns true only when the section was dispatched to its end. False covers failure, time running
// out and a cancel alike; m_dispatch.state tells an unfinished section apart. A budget of 0 means
// no time limit.
bool StreamManager::ProcessSection(StreamSectionRT* pSectionRT, const StreamSection& section, uint32_t budget) {
    const CycleTimer timer;
    const int32_t decompressed = DecompressSection(pSectionRT, section, budget);
    if (decompressed < 0) return false;
    if (decompressed == 0) {
        m_dispatch.state = DispatchState::DECOMPRESSING;
        return false;
    }
    // DecompressSection asserts that these are null when the next section starts, and
    // FinishSection asserts it for the compressor.
    m_dispatch.pCompressor = nullptr;
    m_dispatch.pDecompressSrc = nullptr;
    m_dispatch.pDecompressDest = nullptr;
    m_dispatch.state = DispatchState::DECOMPRESSED;
    uint32_t remaining = 0;
    if (budget != 0) {
        remaining = Less(budget, timer.Elapsed());
        // A spent budget must not be passed on: DispatchSectionChunks takes 0 as unlimited and
        // would run through the whole section.
        if (remaining == 0) return false;
    }
    m_dispatch.state = DispatchState::DISPATCHING;
    if (!OpenSectionStream(pSectionRT)) return false;
    const int32_t end = DispatchSectionChunks(pSectionRT, remaining, m_dispatch.pStream);
    if (end <= 0) return false;
    CloseSectionStream(pSectionRT);
    m_dispatch.state = DispatchState::SECTION_PROCESSED;
    return true;
}

// Null means the fault has been reported but the stream not yet failed; DecompressSection does
// that itself.
ICompressor* StreamManager::FindSectionCompressor(const StreamSection& section, int32_t index, const char* name,
                                                 StreamFault* pFault) const {
    ICompressor* pCompressor = FindCompressor(section.compressionID);
    if (pCompressor == nullptr)
        ReportStreamFault(name, pFault, "Section %d: could not locate decompressor for Compression ID 0x%X",
                          static_cast<int>(index), section.compressionID);
    return pCompressor;
}

// Decompresses the whole section before returning, without touching m_dispatch, so LoadTOC can use
// it while another section is under dispatch. Stored sections need no work, as their chunks are
// read from pBuf directly.
bool StreamManager::DecompressSync(StreamSectionRT* pSectionRT, const StreamSection& section, int32_t index,
                                   const char* name, StreamFault* pFault) {
    if (section.compressionID == COMPRESSION_ID_STORED) return true;
    ICompressor* pCompressor = FindSectionCompressor(section, index, name, pFault);
    if (pCompressor == nullptr) return false;
    // The entry was validated against the buffer: the input lies inside it
    // and the output fits it. In steps, so that output overtaking the input
    // it shares the buffer with is caught before much more is decoded.
    const uint8_t* pSrc = pSectionRT->pBuf + section.readOffset;
    uint8_t* pDest = pSectionRT->pBuf;
    uint32_t decompressedLen = 0;
    ICompressor::DecompressBounds bounds{};
    ICompressor::DecompressorState state =
        pCompressor->DecompressBegin(&pSrc, section.readSize, &pDest, section.dataSize, &decompressedLen, &bounds);
    // The length announced by the decoder must equal dataSize exactly, so a mismatch is rejected
    // before any step runs.
    bool ok = state != ICompressor::DECOMPRESSOR_STATE_ERROR && decompressedLen == section.dataSize;
    while (ok && state == ICompressor::DECOMPRESSOR_STATE_RUNNING) {
        state = pCompressor->DecompressStep(&pSrc, &pDest, nullptr, SYNC_DECOMPRESS_STEP, &bounds);
        // Overtaking is tested only while the decoder is running. Once it has finished, no input
        // is left that the output could overwrite.
        ok = state == ICompressor::DECOMPRESSOR_STATE_FINISHED ||
             (state == ICompressor::DECOMPRESSOR_STATE_RUNNING && !Overtaken(pSrc, pDest));
    }
    if (!ok)
        ReportStreamFault(name, pFault, "Section %d does not decompress to %u bytes", static_cast<int>(index),
                          section.dataSize);
    return ok;
}

// Equal pointers are still fine: the output then ends exactly where the unread input begins.
bool StreamManager::Overtaken(const uint8_t* pSrc, const uint8_t* pDest) {
    // While input remains, the output must stay behind it.
    return pDest > pSrc;
}

// Returns 1 when the data is ready, 0 when decompression has begun but must continue, and -1 after
// failing the stream. With a budget only DecompressBegin runs here; the steps follow in
// ContinueDecompress from the next slice on.
int32_t StreamManager::DecompressSection(StreamSectionRT* pSectionRT, const StreamSection& section,
                                         uint32_t budget) {
    Stream* pStream = m_dispatch.pStream;
    const int32_t index = SectionIndex(pStream, pSectionRT);
    // Stored data is ready as it was read, so no compressor is looked up.
    if (section.compressionID == COMPRESSION_ID_STORED) return 1;
    // What the decoder reports is the stream's fault: it is failed below.
    StreamFault fault;
    if (budget == 0) {
        if (DecompressSync(pSectionRT, section, index, pStream->GetName(), &fault)) return 1;
        FailStream(pStream, index, fault);
        return -1;
    }
    ICompressor* pCompressor = FindSectionCompressor(section, index, pStream->GetName(), &fault);
    if (pCompressor == nullptr) {
        FailStream(pStream, index, fault);
        return -1;
    }
    ZU_ASSERT_MSG(m_dispatch.pCompressor == 0, "m_dispatch.pCompressor == 0");
    ZU_ASSERT_MSG(m_dispatch.pDecompressSrc == 0, "m_dispatch.pDecompressSrc == 0");
    ZU_ASSERT_MSG(m_dispatch.pDecompressDest == 0, "m_dispatch.pDecompressDest == 0");
    const uint8_t* pSrc = pSectionRT->pBuf + section.readOffset;
    uint8_t* pDest = pSectionRT->pBuf;
    uint32_t decompressedLen = 0;
    ICompressor::DecompressBounds bounds{};
    const ICompressor::DecompressorState state = pCompressor->DecompressBegin(
        &pSrc, section.readSize, &pDest, section.dataSize, &decompressedLen, &bounds);
    if (state == ICompressor::DECOMPRESSOR_STATE_ERROR || decompressedLen != section.dataSize) {
        FailStream(pStream, index, "Section %d does not decompress to %u bytes", index, section.dataSize);
        return -1;
    }
    if (state == ICompressor::DECOMPRESSOR_STATE_RUNNING) {
        // The positions and bounds are saved for ContinueDecompress, since the locals end with
        // this call.
        m_dispatch.pCompressor = pCompressor;
        m_dispatch.pDecompressSrc = pSrc;
        m_dispatch.pDecompressDest = pDest;
        m_dispatch.bounds = bounds;
        return 0;
    }
    return 1;
}

// The decompress cost acts as bytes per second. At 30000000, a budget of 1223445 cycles gives
// 50050 bytes. The product is formed in double because it would overflow 32 bits, and the result
// is capped before the cast.
uint32_t StreamManager::CyclesToDecompressBytes(ICompressor* pCompressor, uint32_t cycles) {
    const double bytes = static_cast<double>(pCompressor->GetDecompressCost()) * cycles / kCyclesPerSecond;
    return bytes >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Runs a single decoder step sized to the budget. When the decoder finishes, the state becomes
// DECOMPRESSED and Dispatch can open the section in the same slice if time remains.
void StreamManager::ContinueDecompress(uint32_t cyclesAvailable) {
    ZU_ASSERT_MSG(cyclesAvailable > 0, "cyclesAvailable > 0");
    ZU_ASSERT_MSG(m_dispatch.pSectionRT, "m_dispatch.pSectionRT");
    ZU_ASSERT_MSG(m_dispatch.pCompressor, "m_dispatch.pCompressor");
    if (cyclesAvailable == 0 || m_dispatch.pSectionRT == nullptr || m_dispatch.pCompressor == nullptr) return;
    const uint32_t bytes = CyclesToDecompressBytes(m_dispatch.pCompressor, cyclesAvailable);
    // Asks for at least one byte, so a budget that rounds down to 0 bytes still makes progress.
    // The step advances the saved pointers itself.
    const ICompressor::DecompressorState state = m_dispatch.pCompressor->DecompressStep(
        &m_dispatch.pDecompressSrc, &m_dispatch.pDecompressDest, nullptr, bytes != 0 ? bytes : 1,
        &m_dispatch.bounds);
    if (state == ICompressor::DECOMPRESSOR_STATE_ERROR ||
        (state == ICompressor::DECOMPRESSOR_STATE_RUNNING &&
         Overtaken(m_dispatch.pDecompressSrc, m_dispatch.pDecompressDest))) {
        Stream* pStream = m_dispatch.pStream;
        const int32_t index = SectionIndex(pStream, m_dispatch.pSectionRT);
        FailStream(pStream, index, "Section %d does not decompress to %u bytes", index,
                   m_dispatch.section.dataSize);
        return;
    }
    if (state == ICompressor::DECOMPRESSOR_STATE_FINISHED) {
        m_dispatch.pCompressor = nullptr;
        m_dispatch.pDecompressSrc = nullptr;
        m_dispatch.pDecompressDest = nullptr;
        m_dispatch.state = DispatchState::DECOMPRESSED;
    }
}

// ---- chunks ----

bool StreamManager::OpenSectionStream(StreamSectionRT* pSectionRT) {
    // The block is dataSize long, not allocSize, so chunk reading ends with the decompressed data
    // and never reaches leftover input behind it.
    QvMemoryBlock block = {pSectionRT->pBuf, pSectionRT->dataSize};
    pSectionRT->pQvStream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ZU_ASSERT_MSG(pSectionRT->pQvStream, "pSectionRT->pQvStream");
    QvTextureSetReadCallBack(&NoTexture);
    if (pSectionRT->pQvStream == nullptr && m_dispatch.pStream != nullptr) {
        const int32_t index = SectionIndex(m_dispatch.pStream, pSectionRT);
        FailStream(m_dispatch.pStream, index, "Section %d could not be opened", index);
    }
    return pSectionRT->pQvStream != nullptr;
}

// Hands chunks to their handlers until the section ends (1), the budget is spent (0) or the stream
// fails or is cancelled (-1). After 0 the open chunk stream keeps its position for the next call.
// pOwner is null when LoadTOC calls, and faults are then only reported.
int32_t StreamManager::DispatchSectionChunks(StreamSectionRT* pSectionRT, uint32_t budget, Stream* pOwner) {
    if (pOwner != nullptr) m_dispatch.bSectionsDispatched = true;
    QvStream* pStream = pSectionRT->pQvStream;
    const CycleTimer timer;
    // An empty section counts as finished, not as one with a missing header.
    if (StreamHandler::IsStreamFinished(pStream)) return 1;
    for (;;) {
        // A header that does not fit, or a payload running past the section,
        // ends the stream: its handler would read bytes that are not there.
        const bool headerRead = _qvStreamBytesLeft(pStream) >= 12 && StreamHandler::ReadChunkHeader(pStream);
        // The length is compared with what is left after the header: a chunk of 100 bytes with 80
        // remaining is refused before its handler runs.
        if (!headerRead || StreamHandler::GetCurrentChunkHeader().length > _qvStreamBytesLeft(pStream)) {
            static constexpr const char* kPastTheEnd = "Section %d: a chunk runs past the end of its section";
            if (pOwner != nullptr)
                FailStream(pOwner, SectionIndex(pOwner, pSectionRT), kPastTheEnd, SectionIndex(pOwner, pSectionRT));
            else
                ReportStreamFault("(chunk stream)", nullptr, kPastTheEnd, -1);
            return -1;
        }
        // The depth rises above 1 when a handler leads back here through LoadTOC. A cancel asked
        // for inside waits until the outermost handler has returned, because the outer calls still
        // use their sections.
        ++m_chunkDepth;
        StreamHandler::DispatchChunk(pStream);
        --m_chunkDepth;
        if (m_cancelRequested && m_chunkDepth == 0) {
            // The handler's cancel frees this section: stop reading it.
            m_cancelRequested = false;
            CancelQueuedAndLoading();
            return -1;
        }
        // The handler refused its chunk's data: the stream failed with it.
        if (pOwner != nullptr && pOwner->m_loadState == Stream::STATE_ERROR) return -1;
        // Tested after the error state, so a refusal of the last chunk is not taken for a finished
        // section.
        if (StreamHandler::IsStreamFinished(pStream)) return 1;
        // Time is checked only after a chunk, so each call dispatches at least one and a long
        // chunk can run past the budget. Chunks are never split.
        if (budget != 0 && timer.Elapsed() >= budget) return 0;
    }
}

// Marks the section as dispatched, which keeps the selection loop in Dispatch from picking it
// again.
void StreamManager::CloseSectionStream(StreamSectionRT* pSectionRT) {
    if (pSectionRT->pQvStream != nullptr) QvStreamClose(pSectionRT->pQvStream, nullptr);
    pSectionRT->pQvStream = nullptr;
    pSectionRT->bDispatched = 1;
}

// Frees the buffer but leaves the entry linked, since SectionIndex counts it. The chunk stream
// must be closed first because it reads from this memory. Clearing pBuf makes a second call return
// early.
void StreamManager::ReleaseSection(StreamSectionRT* pSectionRT) {
    ZU_ASSERT(!pSectionRT->pQvStream);
    ZU_ASSERT(pSectionRT->pAllocator);
    if (pSectionRT->pBuf == nullptr || pSectionRT->pAllocator == nullptr) return;
    ZU_ASSERT(m_AllocatedMemory >= pSectionRT->allocSize);
    m_AllocatedMemory -= pSectionRT->allocSize;
    pSectionRT->pAllocator->Free(pSectionRT->pBuf, pSectionRT->allocSize);
    pSectionRT->pBuf = nullptr;
    pSectionRT->dataSize = 0;
}

// Detaches the section from m_dispatch without touching the stream's list. The caller then sets
// the state to INVALID, which allows the next section to be selected.
void StreamManager::FinishSection() {
    ZU_ASSERT_MSG(GetDispatchStatus() == DispatchState::SECTION_PROCESSED,
                  "GetDispatchStatus() == DispatchState::SECTION_PROCESSED");
    ZU_ASSERT_MSG(m_dispatch.pSectionRT != 0, "m_dispatch.pSectionRT != 0");
    ZU_ASSERT_MSG(m_dispatch.bSection, "m_dispatch.pSection != 0");
    ZU_ASSERT_MSG(m_dispatch.pCompressor == 0, "m_dispatch.pCompressor == 0");
    m_dispatch.pSectionRT = nullptr;
    m_dispatch.bSection = false;
    m_dispatch.state = DispatchState::SECTION_RELEASED;
}

void StreamManager::AbortDispatch() {
    StreamSectionRT* pSectionRT = m_dispatch.pSectionRT;
    if (pSectionRT != nullptr) {
        // Closed before the release below, as the chunk stream still refers to the buffer.
        if (m_dispatch.state == DispatchState::DISPATCHING && pSectionRT->pQvStream != nullptr) {
            QvStreamClose(pSectionRT->pQvStream, nullptr);
            pSectionRT->pQvStream = nullptr;
        }
        if (m_dispatch.state == DispatchState::DECOMPRESSING || m_dispatch.state == DispatchState::DECOMPRESSED ||
            m_dispatch.state == DispatchState::DISPATCHING)
            ReleaseSection(pSectionRT);
    }
    // Resets everything at once, so the next slice finds no half-done section to resume.
    m_dispatch = DispatchData{};
}

// ---- the synchronous loader ----

void StreamManager::LoadTOC(QvStream* pStream, const _QvChunkHeaderInfo& header) {
    // The first 12 bytes of the table were already consumed as a chunk header, so they are rebuilt
    // from its fields before the rest is read. Each section is then read, decompressed and
    // dispatched within this call.
    uint8_t* pToc = GetFreeTOCBuffer();
    ZU_CHECK_MSG(pToc, , "pStreamTOC");
    const char* kName = "(stream file in a chunk stream)";

    // The chunk reader decoded the third word: a small one came back shifted
    // left by 8, so the section count (file byte 8) is bits 8-15 and the
    // other bytes of the word must have been 0.
    const bool wordFits = header.buildNum == 0 && (header.version & 0xFF) == 0 && (header.version >> 8) <= 0xFF;
    StoreLE32(pToc + 0, header.type);
    StoreLE32(pToc + 4, header.length);
    // A section count of 3 arrives as version 0x300 and is shifted back to 3. If the word does not
    // fit, the filler value is never interpreted, because the table is not bound.
    StoreLE32(pToc + 8, wordFits ? header.version >> 8 : 0xFFFFFFFFu);
    // A short read is not an error yet: Bind is told how many bytes are really there.
    const uint32_t rest = QvStreamRead(pStream, pToc + 12, StreamTOC::SIZE - 12);

    StreamTOCView view;
    // The rest of the file has no known size: every section's bytes are
    // checked against what the stream gives as they are read.
    const StreamFileCheck check =
        wordFits ? view.Bind(kName, pToc, 12 + rest, UINT32_MAX)
                 : StreamFileCheck{STREAMFILE_TABLE_OUTSIDE_TOC, -1, "nSections", {}};
    if (!wordFits) ReportStreamFault(kName, nullptr, "Bytes 9 to 11 of the table of contents are not 0");
    if (check.Ok()) {
        Zu::Allocator::IAllocator* pAllocator = GetGlobalAllocator();
        for (uint32_t i = 0; i < view.GetNumSections(); ++i) {
            StreamSection section;
            view.GetSection(i, &section);
            // What the stream cannot give, or a buffer above the cap, is never allocated.
            const uint64_t bytesLeft = _qvStreamBytesLeft(pStream);
            // Clamped because the sizes in the table are 32-bit; a larger remainder simply
            // satisfies any readSize.
            const uint32_t left = bytesLeft < UINT32_MAX ? static_cast<uint32_t>(bytesLeft) : UINT32_MAX;
            if (section.readSize > left || section.allocSize > MAX_SECTION_ALLOC) {
                ReportStreamFault(kName, nullptr,
                                  "Section %u: readSize %u or allocSize %u is more than the stream holds (%u) or the "
                                  "%u-byte cap",
                                  i, section.readSize, section.allocSize, left, uint32_t{MAX_SECTION_ALLOC});
                break;
            }
            // A missing allocator is treated like a failed allocation. The buffer lives for one
            // pass of the loop and is not counted in m_AllocatedMemory.
            uint8_t* pBuf = pAllocator != nullptr ? AllocSectionBuffer(pAllocator, section.allocSize) : nullptr;
            if (pBuf == nullptr) {
                // Consume the section's bytes so the next one is read from its own place.
                ZU_WARNING(false, "Allocation of %d bytes for stream %s FAILED. We will likely crash shortly...",
                           static_cast<int>(section.allocSize), kName);
                if (QvStreamSkip(pStream, section.readSize) == nullptr) break;
                continue;
            }
            const uint32_t bytesRead = QvStreamRead(pStream, pBuf + section.readOffset, section.readSize);
            // A local entry that enters neither the pool nor a stream's list. It only carries what
            // DecompressSync and DispatchSectionChunks need.
            StreamSectionRT rt{};
            rt.pBuf = pBuf;
            rt.pAllocator = pAllocator;
            rt.allocSize = section.allocSize;
            rt.dataSize = section.dataSize;
            bool ok = bytesRead == section.readSize;
            if (!ok)
                ReportStreamFault(kName, nullptr, "Section %u: %u of %u bytes could be read", i, bytesRead,
                                  section.readSize);
            if (ok) ok = DecompressSync(&rt, section, static_cast<int32_t>(i), kName, nullptr);
            if (ok) {
                QvMemoryBlock block = {pBuf, section.dataSize};
                rt.pQvStream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
                ok = rt.pQvStream != nullptr;
            }
            bool sectionDispatched = false;
            if (ok) {
                QvTextureSetReadCallBack(&NoTexture);
                // Owned by no stream: the dispatch under way stays as it is.
                sectionDispatched = DispatchSectionChunks(&rt, 0, nullptr) > 0;
                // Closed before the buffer it reads from is freed just below.
                QvStreamClose(rt.pQvStream, nullptr);
                ZU_ASSERT_MSG(sectionDispatched, "sectionDispatched");
            }
            pAllocator->Free(pBuf, section.allocSize);
            // Later sections are not read once one has failed to load or dispatch.
            if (!ok || !sectionDispatched) break;
        }
    }
    // Reached after a rejected table or a failed section too, so the table buffer is returned and
    // the completion message goes out in those cases as well.
    ReleaseTOCBuffer(pToc);
    StreamEvent event;
    event.eventType = STREAM_EVENT_LOAD_COMPLETE;
    SendMsgIfLinked(CMsg(iMsgStreamLoadComplete, &event));
}
