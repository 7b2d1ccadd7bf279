#pragma once

// The general-purpose heap: variable-size blocks carved from large core
// blocks with boundary tags (a size header in front of every chunk and the
// same size repeated as the next chunk's prior size). Recently released small
// chunks wait in fast bins; other free chunks pass through an unsorted list
// into exact-size small bins and sorted large bins, found through a bitmap;
// new space is cut from the top chunk. Every core block ends in two fence
// chunks. Core comes from the platform's pages in 8 MiB blocks unless the
// caller hands it in.
//
// The words of a chunk are pointer-sized: a chunk header is 16 bytes, every
// chunk and data pointer is 16-aligned, the smallest chunk is 32 bytes and the
// two fence chunks take 16 bytes each.
//
// Release and resize look at a block before they touch it: a pointer that is
// not a live block of this heap (a foreign pointer, a second release, a block
// whose neighbours were overwritten) is reported through the assertion
// failure function and left alone.
//
// The allocator takes no lock: callers that reach one instance from several
// threads serialise those calls themselves.

#include <cstddef>
#include <cstdint>

namespace Zu::Allocator {

class GeneralAllocator {
public:
    // Sizes and alignments.
    static constexpr size_t kMinAlignment = 16;    // every chunk and data pointer
    static constexpr size_t kMinChunkSize = 32;    // also the smallest split-off remainder
    static constexpr size_t kMinAllocSize = 32;    // extra room asked by MallocAligned
    static constexpr size_t kFenceChunkSize = 16;  // each of the two fence chunks
    static constexpr size_t kChunkHeaderSize = 16; // data starts this far after the chunk
    static constexpr size_t kDefaultPageSize = 4096;
    static constexpr size_t kFastBinCount = 10;    // chunk sizes 32 to 176
    static constexpr size_t kBinCount = 128;
    static constexpr size_t kMinLargeChunkSize = 512;
    static constexpr size_t kMaxFastBinRequestSize = 160;      // chunk size 176
    static constexpr size_t kDefaultFastBinRequestSize = 128;  // chunk size 144
    static constexpr size_t kMaxRequestSize = 0xFFFFFFE0;      // requests must stay below
    static constexpr size_t kMallocPadding = 4;    // added to every Malloc request
    static constexpr size_t kChunkSizeMask = 0x7FFFFFF8;
    // Core blocks (and so chunks) stay at or below 1 GiB: chunk sizes must
    // fit the size bits of a size word below the fast-bin flag.
    static constexpr size_t kMaxCoreSize = 0x40000000;
    static constexpr size_t kDefaultNewCoreSize = 8388608;
    static constexpr size_t kDefaultCappedCoreSize = 2097152;
    static constexpr size_t kDefaultTrimThreshold = 131072;
    static constexpr size_t kDefaultTrimPadding = 65536;
    static constexpr size_t kDefaultMMapThreshold = 131072;
    static constexpr int kDefaultMMapMaxAllowed = 65536;
    static constexpr int kDefaultMaxMallocFailureCount = 256;
    static constexpr size_t kMaxListWalk = 2000000;  // longest list a check walks
    // Core blocks kept sorted by address for the pointer checks (2 GiB of
    // 8 MiB blocks); blocks beyond it are found by walking the ring.
    static constexpr size_t kCoreBlockTableCapacity = 256;

    // Bits of a chunk's size word.
    enum ChunkFlags : size_t {
        kChunkFlagPrevInUse = 0x1,
        kChunkFlagMMapped = 0x2,
        kChunkFlagInternal = 0x4,
        kChunkFlagFastBin = 0x80000000,
        kChunkFlagAll = kChunkFlagPrevInUse | kChunkFlagMMapped | kChunkFlagInternal | kChunkFlagFastBin,
    };

    enum AllocationFlags : int {
        kAllocationFlagNone = 0,
        kAllocationFlagHigh = 0x1,
        kAllocationFlagExactFit = 0x4,
        kAllocationFlagRetried = 0x40000000,
        kAllocationFlagInternal = static_cast<int>(0x80000000u),
    };

    enum Option : int {
        kOptionEnableHighAllocation = 1,
        kOptionEnableSystemAlloc = 2,
        kOptionNewCoreSize = 3,
        kOptionCappedCoreSize = 4,
        kOptionMaxFastBinRequest = 5,
        kOptionTrimThreshold = 6,
        kOptionTrimPadding = 7,
        kOptionMMapThreshold = 8,
        kOptionMMapMaxCount = 9,
        kOptionMMapTopDown = 10,
        kOptionTraceInternalMemory = 11,
        kOptionMaxMallocFailureCount = 12,
    };

    enum BlockType : int {
        kBlockTypeNone = 0,
        kBlockTypeAllocated = 0x2,
        kBlockTypeFree = 0x4,
        kBlockTypeCore = 0x8,
        kBlockTypeInternal = 0x10,
        kBlockTypeAll = kBlockTypeAllocated | kBlockTypeFree | kBlockTypeCore | kBlockTypeInternal,
    };

    // Where GetChunkLocation found a chunk.
    enum ChunkLocation : int {
        kChunkLocationNone = 0,
        kChunkLocationFastBin = 1,
        kChunkLocationBin = 2,
        kChunkLocationTop = 3,
    };

    // A run of memory inside a core block. The links exist only while the
    // chunk is free (they are the first words of its data area).
    struct Chunk {
        size_t mnPriorSize;
        size_t mnSize;
        Chunk* mpPrevChunk;
        Chunk* mpNextChunk;
    };

    typedef void (*CoreFreeFunction)(GeneralAllocator* pAllocator, void* pCore, size_t nSize,
                                     void* pContext);
    typedef bool (*MallocFailureFunction)(GeneralAllocator* pAllocator, size_t nMallocRequestedSize,
                                          size_t nAllocatorRequestedSize, void* pContext);
    typedef void (*HookFunction)(void* pContext);
    typedef void (*TraceFunction)(const char* pTraceText, void* pContext);
    typedef void (*AssertionFailureFunction)(const char* pExpression, void* pContext);

    // The header at the start of every core block.
    struct CoreBlock {
        char* mpFirstChunk;
        size_t mnSize;
        size_t mnSize2;
        uint8_t mnReserved;
        uint8_t mbShouldFreeOnTrim;
        uint8_t mbShouldFreeOnShutdown;
        uint8_t mbShouldTrim;
        CoreFreeFunction mpCoreFreeFunction;
        void* mpCoreFreeFunctionContext;
        CoreBlock* mpPrevCoreBlock;
        CoreBlock* mpNextCoreBlock;
    };

    // One described block of a report or snapshot.
    struct BlockInfo {
        const void* mpBlock;
        uint32_t mnBlockSize;
        const void* mpData;
        uint32_t mnDataSize;
        uint8_t mnBlockType;
        uint8_t mbMMapped;
    };

    // A snapshot, or the cursor of a report. A copied snapshot carries
    // mnBlockInfoCount entries, the first inside the record and the rest
    // right after it.
    struct Snapshot {
        static constexpr uint32_t kSnapshotMagicNumber = 0x534E4150;

        uint32_t mnMagicNumber;
        uint32_t mnSize;
        int mnBlockTypeFlags;
        uint8_t mbUserAllocated;
        uint8_t mbReportOwned;
        uint8_t mbLive;
        CoreBlock* mpCurrentCoreBlock;
        Chunk* mpCurrentChunk;
        Chunk* mpCurrentMMapChunk;
        uint32_t mnBlockInfoCount;
        uint32_t mnBlockInfoIndex;
        BlockInfo mBlockInfo[1];
    };

    typedef bool (*HeapWalkFunction)(const BlockInfo* pBlockInfo, void* pContext);

    GeneralAllocator(void* pCore = nullptr, size_t nCoreSize = 0, bool bShouldFreeCore = true,
                     bool bShouldTrimCore = false, CoreFreeFunction pCoreFreeFunction = nullptr,
                     void* pCoreFreeFunctionContext = nullptr);
    GeneralAllocator(const GeneralAllocator&) = delete;
    GeneralAllocator& operator=(const GeneralAllocator&) = delete;
    virtual ~GeneralAllocator();

    virtual bool Init(void* pCore = nullptr, size_t nCoreSize = 0, bool bShouldFreeCore = true,
                      bool bShouldTrimCore = false, CoreFreeFunction pCoreFreeFunction = nullptr,
                      void* pCoreFreeFunctionContext = nullptr);
    virtual bool Shutdown();

    virtual void* Malloc(size_t nSize, int nAllocationFlags = 0);
    virtual void* Calloc(size_t nElementCount, size_t nElementSize, int nAllocationFlags = 0);
    virtual void* Resize(void* pData, size_t nNewSize, int nAllocationFlags = 0);
    virtual void Free(void* pData);
    virtual void* MallocAligned(size_t nSize, size_t nAlignment, size_t nAlignmentOffset = 0,
                                int nAllocationFlags = 0);
    virtual void** MallocMultiple(size_t nElementCount, const size_t* pElementSizes,
                                  void** pResultArray, int nAllocationFlags = 0);
    virtual void** MallocMultiple(size_t nElementCount, size_t nElementSize, void** pResultArray,
                                  int nAllocationFlags = 0);

    virtual bool AddCore(void* pCore, size_t nCoreSize, bool bShouldFreeCore = false,
                         bool bShouldTrimCore = false, CoreFreeFunction pCoreFreeFunction = nullptr,
                         void* pCoreFreeFunctionContext = nullptr);
    virtual size_t TrimCore(size_t nPadding);
    virtual void ClearFastBins();
    virtual void SetMallocFailureFunction(MallocFailureFunction pFunction, void* pContext);
    virtual void SetHookFunction(HookFunction pFunction, void* pContext);
    virtual void SetOption(int nOption, int nValue);

    virtual size_t GetUsableSize(const void* pData);
    virtual size_t GetBlockSize(const void* pData);
    virtual size_t GetLargestFreeBlock(bool bClearFastBins = false);

    // Debug facilities.
    virtual void SetTraceFunction(TraceFunction pFunction, void* pContext);
    virtual void SetTraceFieldDelimiters(unsigned nFieldDelimiter, unsigned nRecordDelimiter);
    virtual bool ValidateHeap(int nLevel);
    virtual void SetAutoHeapValidation(int nLevel, size_t nFrequency);
    virtual void TraceAllocatedMemory(TraceFunction pFunction = nullptr, void* pContext = nullptr,
                                      void* pStorage = nullptr, size_t nStorageSize = 0);
    virtual size_t DescribeAllocation(const void* pData, char* pBuffer, size_t nBufferLength);
    virtual bool ValidateAddress(const void* pAddress, bool bExactData);
    virtual Snapshot* TakeSnapshot(int nBlockTypeFlags, bool bMakeCopy, void* pStorage = nullptr,
                                   size_t nStorageSize = 0);
    virtual void FreeSnapshot(Snapshot* pSnapshot);
    virtual bool WalkHeap(HeapWalkFunction pFunction, void* pContext, int nBlockTypeFlags,
                          bool bMakeCopy, void* pStorage = nullptr, size_t nStorageSize = 0);
    virtual Snapshot* ReportBegin(Snapshot* pSnapshot, int nBlockTypeFlags, bool bMakeCopy,
                                  void* pStorage = nullptr, size_t nStorageSize = 0);
    virtual const BlockInfo* ReportNext(Snapshot* pContext, int nBlockTypeFlags);
    virtual void ReportEnd(Snapshot* pContext);

    // Inner operations.
    virtual void** MallocMultipleInternal(size_t nElementCount, size_t nSizeCount,
                                          const size_t* pSizes, void** pResultArray,
                                          int nAllocationFlags);
    virtual Chunk* MallocFromNewCore(size_t nChunkSize);
    virtual Chunk* ExtendCore(size_t nMinSize);
    virtual bool FreeCore(CoreBlock* pCoreBlock, bool bShutdown);
    virtual void* MMapMalloc(size_t nSize, size_t* pSizeResult);
    virtual void MMapFree(void* pAddress);
    virtual void ClearFastBinsInternal();
    virtual void LinkCoreBlock(CoreBlock* pCoreBlock, CoreBlock* pNextCoreBlock);
    virtual void UnlinkCoreBlock(CoreBlock* pCoreBlock);
    virtual CoreBlock* FindCoreBlockForAddress(const void* pAddress);
    virtual int CheckChunk(const Chunk* pChunk);
    virtual int CheckFreeChunk(const Chunk* pChunk);
    virtual int CheckUsedChunk(const Chunk* pChunk);
    virtual int CheckRemallocedChunk(const Chunk* pChunk, size_t nRequestedSize);
    virtual int CheckMallocedChunk(const Chunk* pChunk, size_t nRequestedSize, bool bCheckPrevInUse,
                                   bool bMMapped);
    virtual int CheckMMappedChunk(const Chunk* pChunk);
    virtual int CheckState(int nLevel);
    virtual size_t DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength);
    virtual void DescribeData(const void* pData, size_t nDataSize, char* pBuffer8,
                              char16_t* pBuffer16, size_t nBufferLength);

    // Not virtual.
    void SetAssertionFailureFunction(AssertionFailureFunction pFunction, void* pContext);
    int GetChunkLocation(const Chunk* pChunk);
    static bool IsMemoryFilledWith(const void* pData, size_t nSize, unsigned char nValue);

    static size_t GetChunkSize(const Chunk* pChunk) { return pChunk->mnSize & kChunkSizeMask; }
    static Chunk* GetNextChunk(const Chunk* pChunk) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<Chunk*>(pChunk)) +
                                        GetChunkSize(pChunk));
    }
    static bool GetChunkIsInUse(const Chunk* pChunk) {
        return (GetNextChunk(pChunk)->mnSize & kChunkFlagPrevInUse) != 0;
    }
    static bool GetPrevChunkIsInUse(const Chunk* pChunk) {
        return (pChunk->mnSize & kChunkFlagPrevInUse) != 0;
    }
    static bool GetChunkIsMMapped(const Chunk* pChunk) {
        return (pChunk->mnSize & kChunkFlagMMapped) != 0;
    }
    static bool GetChunkIsInternal(const Chunk* pChunk) {
        return (pChunk->mnSize & kChunkFlagInternal) != 0;
    }
    static bool GetChunkIsFastBin(const Chunk* pChunk) {
        return (pChunk->mnSize & kChunkFlagFastBin) != 0;
    }
    static void* GetDataPtrFromChunkPtr(const Chunk* pChunk) {
        return reinterpret_cast<char*>(const_cast<Chunk*>(pChunk)) + kChunkHeaderSize;
    }
    static Chunk* GetChunkPtrFromDataPtr(const void* pData) {
        return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(pData)) -
                                        kChunkHeaderSize);
    }
    static bool SizeIsWithinSmallBinRange(size_t nSize) { return nSize < kMinLargeChunkSize; }
    static bool RequestIsWithinRange(size_t nSize) { return nSize < kMaxRequestSize; }
    static bool GetIsPowerOf2(size_t n) { return n != 0 && (n & (n - 1)) == 0; }
    static size_t RequestToChunkSize(size_t nRequestSize) {
        // Unsigned on purpose: a request that wraps gives the smallest chunk.
        const size_t n = nRequestSize + kChunkHeaderSize + kMinAlignment - 1;
        if (n < kMinChunkSize + 1) return kMinChunkSize;
        return n & ~(kMinAlignment - 1);
    }
    static int GetLargeBinIndex(size_t nChunkSize) {
        if ((nChunkSize >> 6) <= 32) return static_cast<int>(nChunkSize >> 6) + 56;
        if ((nChunkSize >> 9) <= 20) return static_cast<int>(nChunkSize >> 9) + 91;
        if ((nChunkSize >> 12) <= 10) return static_cast<int>(nChunkSize >> 12) + 110;
        if ((nChunkSize >> 15) <= 4) return static_cast<int>(nChunkSize >> 15) + 119;
        if ((nChunkSize >> 18) <= 2) return static_cast<int>(nChunkSize >> 18) + 124;
        return 126;
    }
    static int GetBinIndex(size_t nChunkSize) {
        if (SizeIsWithinSmallBinRange(nChunkSize)) return static_cast<int>(nChunkSize / kMinAlignment);
        return GetLargeBinIndex(nChunkSize);
    }
    static int GetFastBinIndex(size_t nChunkSize) {
        return static_cast<int>(nChunkSize / kMinAlignment) - 2;
    }
    bool GetIsAligned(const void* pAddress, size_t nAlignment) {
        if (!GetIsPowerOf2(nAlignment)) AssertionFailure("GetIsPowerOf2(nAlignment)");
        return (reinterpret_cast<uintptr_t>(pAddress) & (nAlignment - 1)) == 0;
    }
    bool GetChunkIsFenceChunk(const Chunk* pChunk);
    static Chunk* GetFenceChunk(const CoreBlock* pCoreBlock) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<CoreBlock*>(pCoreBlock)) +
                                        pCoreBlock->mnSize - 2 * kFenceChunkSize);
    }
    bool GetFastBinChunksExist() const { return (mnMaxFastBinChunkSize & 1) != 0; }
    size_t GetMaxFastBinChunkSize() const { return mnMaxFastBinChunkSize & ~size_t(1); }
    Chunk* GetPrevChunk(const Chunk* pChunk);

protected:
    // Bin i is the pair mpBinArray[2i] (its mpPrevChunk) and mpBinArray[2i + 1]
    // (its mpNextChunk), addressed as a chunk whose links are that pair.
    Chunk* GetBin(int nIndex) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(&mpBinArray[nIndex * 2]) -
                                        offsetof(Chunk, mpPrevChunk));
    }
    Chunk* GetUnsortedBin() { return GetBin(1); }
    bool GetIsBinHead(const Chunk* pChunk) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(pChunk) + offsetof(Chunk, mpPrevChunk);
        const uintptr_t first = reinterpret_cast<uintptr_t>(&mpBinArray[2]);
        const uintptr_t end = reinterpret_cast<uintptr_t>(&mpBinArray[kBinCount * 2]);
        return a >= first && a < end && (a - first) % (2 * sizeof(Chunk*)) == 0;
    }
    void SetMaxFastBinChunkSize(size_t nRequestSize);
    void SetTopChunk(Chunk* pChunk, size_t nChunkSize);
    void SetNewTopChunk(Chunk* pChunk, bool bKeepPrevious);
    void FindNewTopChunk();
    void UpdateHighFence();
    bool GetIsHighLowPlacementOK(const Chunk* pChunk, size_t nChunkSize, bool bHigh) const {
        if (mpHighFence == nullptr) return true;
        const char* p = reinterpret_cast<const char*>(pChunk);
        if (bHigh) return p + nChunkSize >= mpHighFence;
        return p < mpHighFence;
    }
    Chunk* MakeFencedChunk(Chunk* pChunk, size_t nChunkSize);
    void WriteFenceChunks(Chunk* pChunk, size_t nChunkSize);
    size_t AlignUp(size_t n, size_t nAlignment);
    bool GetCoreRingHasMultipleBlocks() const {
        return mHeadCoreBlock.mpNextCoreBlock != mHeadCoreBlock.mpPrevCoreBlock;
    }

    // Checks and reports.
    void AssertionFailure(const char* pExpression);
    int Verify(bool bCondition);
    void AutoValidationTick() {
        if (mnAutoHeapValidationLevel != 0) AutoValidationStep();
    }
    void AutoValidationStep();

    // Memory-safety guards: every chunk the allocator reads through a link or
    // a size word is first placed inside a core block. Most lookups land in
    // the chunk area (first chunk to fence) of the block found last, which
    // takes one compare; the others search the sorted table of core blocks.
    // Neither reads a block header.
    CoreBlock* FindChunkCoreBlock(const void* pChunk, size_t nBytes) {
        uintptr_t nFence;
        return FindChunkCoreBlock(pChunk, nBytes, &nFence);
    }
    // The same, also giving the address of the block's fence.
    CoreBlock* FindChunkCoreBlock(const void* pChunk, size_t nBytes, uintptr_t* pFence) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(pChunk);
        if ((a & (kMinAlignment - 1)) != 0) return nullptr;
        // Below the fence, a read of up to a fence's two chunks stays inside the block.
        if (a - mnZoneLow < mnZoneSpan && nBytes <= 2 * kFenceChunkSize) {
            *pFence = mnZoneLow + mnZoneSpan;
            return mpZoneCoreBlock;
        }
        return SearchChunkCoreBlock(pChunk, nBytes, pFence);
    }
    CoreBlock* SearchChunkCoreBlock(const void* pChunk, size_t nBytes, uintptr_t* pFence);
    // The index of the only table entry that may hold the address: the last
    // one beginning at or below it (0 when none does; an empty table has a
    // zero entry 0 that holds nothing).
    size_t FindCoreBlockCandidate(uintptr_t nAddress) const {
        const uintptr_t* pBase = mnCoreBlockBegin;
        size_t n = mnCoreBlockTableCount;
        while (n > 1) {
            const size_t nHalf = n / 2;
            pBase = pBase[nHalf] <= nAddress ? pBase + nHalf : pBase;
            n -= nHalf;
        }
        return static_cast<size_t>(pBase - mnCoreBlockBegin);
    }
    CoreBlock* FindSaneChunkCoreBlock(const Chunk* pChunk) {
        uintptr_t nFence;
        CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize, &nFence);
        if (pCoreBlock == nullptr) return nullptr;
        const size_t nChunkSize = GetChunkSize(pChunk);
        if (nChunkSize < kMinChunkSize || nChunkSize > nFence - reinterpret_cast<uintptr_t>(pChunk)) return nullptr;
        return pCoreBlock;
    }
    // A link leads to a bin head or to a chunk below a fence.
    bool GetIsLinkPlausible(const Chunk* pChunk) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(pChunk);
        if (a - mnZoneLow < mnZoneSpan) return (a & (kMinAlignment - 1)) == 0;
        if (GetIsBinHead(pChunk)) return true;
        uintptr_t nFence;
        return FindChunkCoreBlock(pChunk, kMinChunkSize, &nFence) != nullptr && a < nFence;
    }
    bool GetIsChunkLinked(Chunk* pChunk) {
        Chunk* pNext = pChunk->mpNextChunk;
        Chunk* pPrev = pChunk->mpPrevChunk;
        return GetIsLinkPlausible(pNext) && GetIsLinkPlausible(pPrev) && pNext->mpPrevChunk == pChunk &&
               pPrev->mpNextChunk == pChunk;
    }
    void InsertCoreBlockIntoTable(CoreBlock* pCoreBlock);
    void RemoveCoreBlockFromTable(CoreBlock* pCoreBlock);
    void RebuildCoreBlockTable();
    void ClearZone() {
        mnZoneLow = mnZoneSpan = 0;
        mpZoneCoreBlock = nullptr;
    }
    Chunk* GetChunkForRelease(const void* pData, CoreBlock** ppCoreBlock);
    Chunk* WalkNextChunk(const CoreBlock* pCoreBlock, const Chunk* pChunk);

    // Lists.
    bool UnlinkChunk(Chunk* pChunk) {
        if (!GetIsChunkLinked(pChunk)) {
            ReportBrokenLinks();
            return false;
        }
        UnlinkLinkedChunk(pChunk);
        return true;
    }
    // For a chunk whose links were just checked.
    static void UnlinkLinkedChunk(Chunk* pChunk) {
        Chunk* pNext = pChunk->mpNextChunk;
        Chunk* pPrev = pChunk->mpPrevChunk;
        pNext->mpPrevChunk = pPrev;
        pPrev->mpNextChunk = pNext;
    }
    void ReportBrokenLinks();
    void LinkChunkToItself(Chunk* pChunk) { pChunk->mpPrevChunk = pChunk->mpNextChunk = pChunk; }
    void ResetBin(int nIndex);
    void InsertIntoUnsortedList(Chunk* pChunk);
    void MakeOnlyUnsortedChunk(Chunk* pChunk);
    void FileChunkInBin(Chunk* pChunk, size_t nChunkSize);
    void MarkBinBit(int nIndex) { mBinBitmap[nIndex >> 5] |= (1u << (nIndex & 31)); }
    void ClearBinBit(int nIndex) { mBinBitmap[nIndex >> 5] &= ~(1u << (nIndex & 31)); }
    bool GetBinBit(int nIndex) const { return (mBinBitmap[nIndex >> 5] & (1u << (nIndex & 31))) != 0; }

    // Allocation and release steps.
    void* MallocSized(size_t nSize, int nAllocationFlags);
    void* MallocAlignedPadded(size_t nSize, size_t nAlignment, size_t nAlignmentOffset, int nAllocationFlags);
    void* CheckResult(Chunk* pResultChunk, size_t nSize) {
        const size_t nChunkSize = GetChunkSize(pResultChunk);
        if (!((nChunkSize < (nSize + 2 * kMinChunkSize)) && (nChunkSize > nSize))) ReportResultSize();
        return GetDataPtrFromChunkPtr(pResultChunk);
    }
    void ReportResultSize();
    Chunk* SplitChunk(Chunk* pChunk, size_t nChunkSize, size_t nRequestedChunkSize);
    Chunk* Coalesce(Chunk* pChunk, CoreBlock* pCoreBlock);
    void FreeChunk(Chunk* pChunk, CoreBlock* pCoreBlock);
    void FreeWithoutValidation(void* pData);
    void ResetInternalState();

    // Reports.
    bool GetChunkMatchesBlockType(const Chunk* pChunk, int nBlockTypeFlags);
    void FillChunkInfo(BlockInfo* pInfo, const Chunk* pChunk);
    static BlockInfo* GetSnapshotEntry(Snapshot* pSnapshot, size_t nIndex);
    size_t SnapshotPass(int nBlockTypeFlags, Snapshot* pSnapshot, size_t nCapacity);
    Snapshot* AllocateSnapshotStorage(size_t nSize);

    static void DefaultTraceFunction(const char* pTraceText, void* pContext);
    static void DefaultAssertionFailureFunction(const char* pExpression, void* pContext);

    // Fields.
    bool mbInitialized;
    size_t mnMaxFastBinChunkSize;  // bit 0: fast-bin chunks exist
    Chunk* mpFastBinArray[kFastBinCount];
    Chunk* mpBinArray[kBinCount * 2];
    uint32_t mBinBitmap[kBinCount / 32];
    Chunk* mpTopChunk;
    Chunk* mpLastRemainderChunk;
    CoreBlock mHeadCoreBlock;
    char* mpHighFence;
    bool mbHighFenceDisabled;
    bool mbSystemAllocEnabled;
    int mnCheckChunkReentrancyCount;
    char mcTraceFieldDelimiter;
    char mcTraceRecordDelimiter;
    int mnAutoHeapValidationLevel;
    size_t mnAutoHeapValidationFrequency;
    size_t mnAutoHeapValidationEvaluationCount;
    bool mbHeapValidationActive;
    int mnMMapCount;
    int mnMMapMaxAllowed;
    size_t mnMMapThreshold;
    bool mbMMapTopDown;
    Chunk mHeadMMapChunk;
    MallocFailureFunction mpMallocFailureFunction;
    void* mpMallocFailureFunctionContext;
    int mnMaxMallocFailureCount;
    AssertionFailureFunction mpAssertionFailureFunction;
    void* mpAssertionFailureFunctionContext;
    TraceFunction mpTraceFunction;
    void* mpTraceFunctionContext;
    size_t mnTrimThreshold;
    size_t mnTrimPadding;
    size_t mnPageSize;
    size_t mnNewCoreSize;
    size_t mnCappedCoreSize;
    bool mbTraceInternalMemory;
    // The ring's blocks in ascending address order (the first
    // kCoreBlockTableCapacity of them), with where each begins, where its
    // chunks begin and where it ends, so that a lookup reads no block
    // header; and how many blocks the ring holds.
    CoreBlock* mpCoreBlockTable[kCoreBlockTableCapacity];
    uintptr_t mnCoreBlockBegin[kCoreBlockTableCapacity];
    uintptr_t mnCoreBlockFirstChunk[kCoreBlockTableCapacity];
    uintptr_t mnCoreBlockEnd[kCoreBlockTableCapacity];
    size_t mnCoreBlockTableCount;
    size_t mnCoreBlockCount;
    // The chunk area of the block a search found last: its first chunk and
    // the distance to its fence (0 when none).
    uintptr_t mnZoneLow;
    uintptr_t mnZoneSpan;
    CoreBlock* mpZoneCoreBlock;
};

}  // namespace Zu::Allocator
