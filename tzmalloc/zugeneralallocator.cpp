// The general allocator's object, settings, core blocks, bins and the
// guards that keep every read inside the heap's own memory.

#include "tzmalloc/zugeneralallocator.h"

#include <cstring>

#include "tzmalloc/corepages.h"

namespace Zu::Allocator {

namespace {

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;

// Drops const as well as the type, so the chunk helpers can step by bytes from a const pointer and
// still hand back something writable.
char* Bytes(const void* p) { return static_cast<char*>(const_cast<void*>(p)); }

Chunk* ChunkAt(const void* p, size_t nOffset) {
    return reinterpret_cast<Chunk*>(Bytes(p) + nOffset);
}

// Divides instead of masking, so the unit need not be a power of two, but it must not be 0 and n +
// nUnit - 1 must not wrap. 5000 with a unit of 4096 gives 8192.
size_t RoundUpTo(size_t n, size_t nUnit) { return (n + nUnit - 1) / nUnit * nUnit; }

// Option values are ints; negative ones are taken as the unsigned number
// they stand for, as a 32-bit setting would.
size_t OptionSize(int nValue) { return static_cast<size_t>(static_cast<unsigned>(nValue)); }

// Where the first chunk of a core block starts: behind the header, aligned.
char* FirstChunkOf(void* pCore) {
    uintptr_t a = reinterpret_cast<uintptr_t>(pCore) + sizeof(CoreBlock);
    // The mask form needs kMinAlignment to be a power of two.
    a = (a + GeneralAllocator::kMinAlignment - 1) & ~(uintptr_t)(GeneralAllocator::kMinAlignment - 1);
    return reinterpret_cast<char*>(a);
}

// The index of the first table entry whose block begins above the address.
size_t UpperBound(const uintptr_t* pBegin, size_t nCount, uintptr_t a) {
    // The entry before the result is the one block that can hold the address; 0 means the address
    // lies below every block. For begins 100, 200, 300 and address 250, mid 1 moves lo to 2, mid 2
    // moves hi to 2, and the result 2 points at entry 1 as the candidate.
    size_t lo = 0;
    size_t hi = nCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (pBegin[mid] <= a)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, Init and Shutdown.

GeneralAllocator::GeneralAllocator(void* pCore, size_t nCoreSize, bool bShouldFreeCore,
                                   bool bShouldTrimCore, CoreFreeFunction pCoreFreeFunction,
                                   void* pCoreFreeFunctionContext)
    : mbInitialized(false),
      mnMaxFastBinChunkSize(RequestToChunkSize(kDefaultFastBinRequestSize)),
      mpFastBinArray{},
      mpBinArray{},
      mBinBitmap{},
      mpTopChunk(nullptr),
      mpLastRemainderChunk(nullptr),
      mHeadCoreBlock{},
      mpHighFence(nullptr),
      mbHighFenceDisabled(false),
      mbSystemAllocEnabled(true),
      mnCheckChunkReentrancyCount(0),
      mcTraceFieldDelimiter('\t'),
      mcTraceRecordDelimiter('\n'),
      mnAutoHeapValidationLevel(0),
      mnAutoHeapValidationFrequency(0),
      mnAutoHeapValidationEvaluationCount(0),
      mbHeapValidationActive(false),
      mnMMapCount(0),
      mnMMapMaxAllowed(kDefaultMMapMaxAllowed),
      mnMMapThreshold(kDefaultMMapThreshold),
      mbMMapTopDown(false),
      mHeadMMapChunk{},
      mpMallocFailureFunction(nullptr),
      mpMallocFailureFunctionContext(nullptr),
      mnMaxMallocFailureCount(kDefaultMaxMallocFailureCount),
      mpAssertionFailureFunction(DefaultAssertionFailureFunction),
      mpAssertionFailureFunctionContext(this),
      mpTraceFunction(DefaultTraceFunction),
      mpTraceFunctionContext(this),
      mnTrimThreshold(kDefaultTrimThreshold),
      mnTrimPadding(kDefaultTrimPadding),
      mnPageSize(kDefaultPageSize),
      mnNewCoreSize(kDefaultNewCoreSize),
      mnCappedCoreSize(kDefaultCappedCoreSize),
      mbTraceInternalMemory(false),
      mpCoreBlockTable{},
      mnCoreBlockBegin{},
      mnCoreBlockFirstChunk{},
      mnCoreBlockEnd{},
      mnCoreBlockTableCount(0),
      mnCoreBlockCount(0),
      mnZoneLow(0),
      mnZoneSpan(0),
      mpZoneCoreBlock(nullptr) {
    ResetInternalState();
    mHeadCoreBlock.mpPrevCoreBlock = mHeadCoreBlock.mpNextCoreBlock = &mHeadCoreBlock;
    LinkChunkToItself(&mHeadMMapChunk);
    // mbInitialized is still false, so this runs the full setup before adding any core. The
    // assertion handler is already in place, so a refused core can be reported.
    GeneralAllocator::Init(pCore, nCoreSize, bShouldFreeCore, bShouldTrimCore, pCoreFreeFunction,
                           pCoreFreeFunctionContext);
}

GeneralAllocator::~GeneralAllocator() { GeneralAllocator::Shutdown(); }

void GeneralAllocator::ResetInternalState() {
    // The arrays are cleared before the bins are linked, because clearing afterwards would wipe
    // the self-links that mean "empty". Fast bins are empty when null, the other bins when their
    // head points at itself.
    std::memset(mpFastBinArray, 0, sizeof(mpFastBinArray));
    std::memset(mpBinArray, 0, sizeof(mpBinArray));
    for (int i = 1; i < static_cast<int>(kBinCount); ++i) LinkChunkToItself(GetBin(i));
    std::memset(mBinBitmap, 0, sizeof(mBinBitmap));
    // The unsorted bin's head stands in for "no top chunk"; SetNewTopChunk and AddCore compare
    // against it, so it must not be treated as real memory to allocate from.
    mpTopChunk = GetUnsortedBin();
    mpLastRemainderChunk = nullptr;
}

bool GeneralAllocator::Init(void* pCore, size_t nCoreSize, bool bShouldFreeCore,
                            bool bShouldTrimCore, CoreFreeFunction pCoreFreeFunction,
                            void* pCoreFreeFunctionContext) {
    // On a heap that is already set up, Init skips all this and just adds another core. Settings
    // not listed here, such as the new core size and the failure callbacks, keep their values
    // across a Shutdown and a new Init.
    if (!mbInitialized) {
        mbInitialized = true;
        ResetInternalState();
        std::memset(&mHeadCoreBlock, 0, sizeof(mHeadCoreBlock));
        mHeadCoreBlock.mpPrevCoreBlock = mHeadCoreBlock.mpNextCoreBlock = &mHeadCoreBlock;
        mnCoreBlockTableCount = 0;
        mnCoreBlockCount = 0;
        ClearZone();
        // Lookups read entry 0 even when the table is empty. With begin and end both 0 the range
        // test becomes a - 0 < 0, which fails for every address.
        mpCoreBlockTable[0] = nullptr;
        mnCoreBlockBegin[0] = mnCoreBlockFirstChunk[0] = mnCoreBlockEnd[0] = 0;
        mpHighFence = nullptr;
        mbHighFenceDisabled = false;
        // SetMaxFastBinChunkSize carries bit 0 over from the old value, so the field is zeroed
        // first to start with that bit clear.
        mnMaxFastBinChunkSize = 0;
        SetMaxFastBinChunkSize(kDefaultFastBinRequestSize);
        mnMMapCount = 0;
        mnMMapMaxAllowed = kDefaultMMapMaxAllowed;
        mnMMapThreshold = kDefaultMMapThreshold;
        mbMMapTopDown = false;
        std::memset(&mHeadMMapChunk, 0, sizeof(mHeadMMapChunk));
        LinkChunkToItself(&mHeadMMapChunk);
        mnTrimThreshold = kDefaultTrimThreshold;
        mnTrimPadding = kDefaultTrimPadding;
        mnPageSize = kDefaultPageSize;
    }
    // A null core with a size asks AddCore to take pages from the page source; null and 0 leave
    // the heap without core. AddCore's result is not passed on, so Init answers true either way.
    if (pCore != nullptr || nCoreSize != 0)
        AddCore(pCore, nCoreSize, bShouldFreeCore, bShouldTrimCore, pCoreFreeFunction,
                pCoreFreeFunctionContext);
    return true;
}

bool GeneralAllocator::Shutdown() {
    if (mbInitialized) {
        mbInitialized = false;
        // Done while the core blocks are still held, since the chunks on the fast lists live
        // inside them.
        if (GetFastBinChunksExist()) ClearFastBinsInternal();
        while (mHeadCoreBlock.mpNextCoreBlock != &mHeadCoreBlock) {
            CoreBlock* pCoreBlock = mHeadCoreBlock.mpNextCoreBlock;
            // Unlinking comes before freeing because the ring links are stored in the block's own
            // header, which goes away with the memory.
            UnlinkCoreBlock(pCoreBlock);
            FreeCore(pCoreBlock, true);  // a block that may not be freed is only dropped
        }
        // No list may keep pointing into core that was just given back: an
        // allocation before the next Init must start from an empty heap.
        ResetInternalState();
        // Bit 0 goes because the fast lists were just emptied; the size limit in the upper bits
        // stays.
        mnMaxFastBinChunkSize &= ~size_t(1);
        mpHighFence = nullptr;
        mbHighFenceDisabled = false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Settings.

void GeneralAllocator::SetMallocFailureFunction(MallocFailureFunction pFunction, void* pContext) {
    mpMallocFailureFunction = pFunction;
    mpMallocFailureFunctionContext = pContext;
}

void GeneralAllocator::SetHookFunction(HookFunction, void*) {}

void GeneralAllocator::SetMaxFastBinChunkSize(size_t nRequestSize) {
    // Bit 0 of this field is a flag that shares the word with the size limit, so each change of
    // the limit has to carry it over.
    const size_t nExistBit = mnMaxFastBinChunkSize & 1;
    // A request size of 0 sets the limit itself to 0, leaving just the flag.
    if (nRequestSize == 0) {
        mnMaxFastBinChunkSize = nExistBit;
        return;
    }
    // Larger requests are clamped, not refused, so the limit stays within the sizes the fast bins
    // are meant for.
    if (nRequestSize > kMaxFastBinRequestSize) nRequestSize = kMaxFastBinRequestSize;
    mnMaxFastBinChunkSize = RequestToChunkSize(nRequestSize) | nExistBit;
}

void GeneralAllocator::SetOption(int nOption, int nValue) {
    switch (nOption) {
        case kOptionEnableHighAllocation:
            if (nValue == 0) {
                mpHighFence = nullptr;
            } else if (!mbHighFenceDisabled) {
                // UpdateHighFence leaves a null fence alone, since null means the feature is off.
                // The address 1 is just a non-null marker that the next call replaces with the
                // middle of the top chunk.
                if (mpHighFence == nullptr) mpHighFence = reinterpret_cast<char*>(1);
                UpdateHighFence();
            }
            break;
        case kOptionEnableSystemAlloc:
            mbSystemAllocEnabled = nValue != 0;
            break;
        case kOptionNewCoreSize:
            if (nValue == 0) {
                mnNewCoreSize = kDefaultNewCoreSize;
            } else {
                size_t n = OptionSize(nValue);
                // Anything below one page becomes one page, then the size is rounded up to whole
                // pages: with 4096-byte pages, 100 gives 4096 and 5000 gives 8192.
                if (n < mnPageSize) n = mnPageSize;
                mnNewCoreSize = RoundUpTo(n, mnPageSize);
            }
            break;
        case kOptionCappedCoreSize:
            if (nValue == 0) {
                mnCappedCoreSize = kDefaultCappedCoreSize;
            } else {
                size_t n = OptionSize(nValue);
                if (n < mnPageSize) n = mnPageSize;
                n = RoundUpTo(n, mnPageSize);
                // A non-zero cap is held to the new core size in force at this moment, so
                // kOptionNewCoreSize has to be set before this option for the two to match.
                mnCappedCoreSize = n < mnNewCoreSize ? n : mnNewCoreSize;
            }
            break;
        case kOptionMaxFastBinRequest:
            // Emptied before the limit moves, so no chunk stays on a fast list that was chosen
            // under the old limit.
            ClearFastBinsInternal();
            SetMaxFastBinChunkSize(OptionSize(nValue));
            break;
        case kOptionTrimThreshold:
            mnTrimThreshold = OptionSize(nValue);
            break;
        case kOptionTrimPadding:
            mnTrimPadding = OptionSize(nValue);
            break;
        case kOptionMMapThreshold:
            mnMMapThreshold = OptionSize(nValue);
            break;
        case kOptionMMapMaxCount:
            mnMMapMaxAllowed = nValue;
            break;
        case kOptionMMapTopDown:
            mbMMapTopDown = nValue != 0;
            break;
        case kOptionTraceInternalMemory:
            mbTraceInternalMemory = nValue != 0;
            break;
        case kOptionMaxMallocFailureCount:
            mnMaxMallocFailureCount = nValue;
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Sizes, indices and chunk helpers.

size_t GeneralAllocator::AlignUp(size_t n, size_t nAlignment) {
    // A bad alignment is reported but still answered: 0 returns n unchanged, and other values go
    // through the dividing round-up, which works for any unit.
    if (!GetIsPowerOf2(nAlignment)) {
        AssertionFailure("GetIsPowerOf2(nAlignment)");
        return nAlignment == 0 ? n : RoundUpTo(n, nAlignment);
    }
    // For n = 13 and alignment 8 this is 20 & ~7 = 16; a value already aligned is returned as it
    // is.
    return (n + nAlignment - 1) & ~(nAlignment - 1);
}

bool GeneralAllocator::GetChunkIsFenceChunk(const Chunk* pChunk) {
    const size_t nChunkSize = GetChunkSize(pChunk);
    CoreBlock* pCoreBlock = FindCoreBlockForAddress(pChunk);
    // Fences are the only chunks smaller than kMinChunkSize, so the size alone decides the answer.
    // The address tests report a contradiction but do not change the result.
    if (nChunkSize < kMinChunkSize) {
        if (nChunkSize != kFenceChunkSize) AssertionFailure("nChunkSize == kFenceChunkSize");
        if (pCoreBlock == nullptr || pChunk < GetFenceChunk(pCoreBlock)) AssertionFailure("false");
        return true;
    }
    // A null block means the address lies in none of the heap's core, so there is no fence to
    // compare with.
    if (pCoreBlock != nullptr && pChunk > GetFenceChunk(pCoreBlock))
        AssertionFailure("pChunk <= GetFenceChunk(pCoreBlock)");
    return false;
}

GeneralAllocator::Chunk* GeneralAllocator::GetPrevChunk(const Chunk* pChunk) {
    if (GetChunkIsMMapped(pChunk)) AssertionFailure("!GetChunkIsMMapped(pChunk)");
    // MakeFencedChunk stores a prior size of 0 in a block's first chunk, so 0 marks the start of
    // the block and there is nothing to step back to.
    if (pChunk->mnPriorSize == 0) return nullptr;
    return reinterpret_cast<Chunk*>(Bytes(pChunk) - pChunk->mnPriorSize);
}

// ---------------------------------------------------------------------------
// Guards.

GeneralAllocator::CoreBlock* GeneralAllocator::SearchChunkCoreBlock(const void* pChunk, size_t nBytes,
                                                                    uintptr_t* pFence) {
    // Finds the block whose chunk area holds pChunk and checks that nBytes from there stay inside
    // the block. The caller gets the block and its fence address, or null with pFence untouched.
    const uintptr_t a = reinterpret_cast<uintptr_t>(pChunk);
    const size_t i = FindCoreBlockCandidate(a);
    const uintptr_t nEnd = mnCoreBlockEnd[i];
    // One unsigned comparison tests both bounds: an address below the first chunk wraps to a huge
    // value. With chunks from 0x1000 to 0x5000, address 0x0FF0 gives a difference far above 0x4000
    // and fails.
    if (a - mnCoreBlockFirstChunk[i] < nEnd - mnCoreBlockFirstChunk[i]) {
        const uintptr_t nFence = nEnd - 2 * kFenceChunkSize;
        // The block just hit is remembered as the zone, from its first chunk up to the fence pair,
        // even if the length test below then fails. RemoveCoreBlockFromTable has to clear it
        // before the memory can go.
        mnZoneLow = mnCoreBlockFirstChunk[i];
        mnZoneSpan = nFence - mnZoneLow;
        mpZoneCoreBlock = mpCoreBlockTable[i];
        // Compared with the space left instead of adding nBytes to the address, so a huge length
        // cannot wrap around and pass.
        if (nBytes > nEnd - a) return nullptr;
        *pFence = nFence;
        return mpCoreBlockTable[i];
    }
    // The two counts differ just when some blocks found no room in the table; otherwise the
    // table's answer is final and the ring need not be walked.
    if (a == 0 || mnCoreBlockCount <= mnCoreBlockTableCount) return nullptr;
    // Blocks beyond the table's capacity.
    CoreBlock* pCoreBlock = FindCoreBlockForAddress(pChunk);
    if (pCoreBlock == nullptr) return nullptr;
    const char* p = Bytes(pChunk);
    const char* pEnd = Bytes(pCoreBlock) + pCoreBlock->mnSize;
    // FindCoreBlockForAddress also accepts addresses in the block header, so those are refused
    // here.
    if (p < pCoreBlock->mpFirstChunk || nBytes > static_cast<size_t>(pEnd - p)) return nullptr;
    *pFence = reinterpret_cast<uintptr_t>(GetFenceChunk(pCoreBlock));
    return pCoreBlock;
}

GeneralAllocator::Chunk* GeneralAllocator::WalkNextChunk(const CoreBlock* pCoreBlock,
                                                         const Chunk* pChunk) {
    // pChunk must lie at or below the fence, or the subtraction wraps. The result is then at most
    // the fence itself, and null means the size word cannot be followed.
    const size_t nChunkSize = GetChunkSize(pChunk);
    const char* pFence = Bytes(GetFenceChunk(pCoreBlock));
    if (nChunkSize < kMinChunkSize || nChunkSize > static_cast<size_t>(pFence - Bytes(pChunk)))
        return nullptr;
    return ChunkAt(pChunk, nChunkSize);
}

// ---------------------------------------------------------------------------
// Lists.

void GeneralAllocator::ReportBrokenLinks() {
    AssertionFailure(
        "(pChunk->mpNextChunk->mpPrevChunk == pChunk) && (pChunk->mpPrevChunk->mpNextChunk == pChunk)");
}

// Does not touch the chunks that were on the list; they are merely no longer reachable from this
// bin.
void GeneralAllocator::ResetBin(int nIndex) { LinkChunkToItself(GetBin(nIndex)); }

void GeneralAllocator::InsertIntoUnsortedList(Chunk* pChunk) {
    Chunk* pHead = GetUnsortedBin();
    Chunk* pFirst = pHead->mpNextChunk;
    // pFirst is written through below, so a damaged link would turn into a stray write. The list
    // is given up instead, and the new chunk becomes its single entry.
    if (!GetIsLinkPlausible(pFirst)) {
        AssertionFailure("pBin->mpNextChunk->mpPrevChunk == pBin");
        ResetBin(1);
        pFirst = pHead;
    }
    pChunk->mpNextChunk = pFirst;
    pChunk->mpPrevChunk = pHead;
    pFirst->mpPrevChunk = pChunk;
    pHead->mpNextChunk = pChunk;
}

// Overwrites the head without looking at the old list, so whatever was on it must already have
// been taken off or be meant to drop out.
void GeneralAllocator::MakeOnlyUnsortedChunk(Chunk* pChunk) {
    Chunk* pHead = GetUnsortedBin();
    pHead->mpNextChunk = pHead->mpPrevChunk = pChunk;
    pChunk->mpNextChunk = pChunk->mpPrevChunk = pHead;
}

// Picks the neighbours pBck and pFwd first and links the chunk between them at the end. In an
// empty bin both are the head, so the same four writes build a ring of two.
void GeneralAllocator::FileChunkInBin(Chunk* pChunk, size_t nChunkSize) {
    const int nIndex = GetBinIndex(nChunkSize);
    Chunk* pBin = GetBin(nIndex);
    Chunk* pFwd = pBin;
    Chunk* pBck = pBin;

    // Small bins are not kept in order here; the chunk goes in right behind the head.
    if (SizeIsWithinSmallBinRange(nChunkSize)) {
        pFwd = pBin->mpNextChunk;
        if (!GetIsLinkPlausible(pFwd)) {
            AssertionFailure("pBin->mpNextChunk->mpPrevChunk == pBin");
            ResetBin(nIndex);
            pFwd = pBin;
        }
        pBck = pBin;
    } else if (pBin->mpPrevChunk != pBin) {
        // Large bins stay sorted: ascending along mpPrevChunk from the head.
        Chunk* pSmallest = pBin->mpPrevChunk;
        bool bSane = GetIsLinkPlausible(pSmallest);
        // A shortcut to the tail without a walk. mnSize still carries its flag bits, so a chunk of
        // equal size can also pass: 1024 < 1025 puts it behind its equal, which keeps the order.
        if (bSane && nChunkSize < pSmallest->mnSize) {
            pFwd = pBin;
            pBck = pSmallest;
        } else if (bSane) {
            pFwd = pBin->mpNextChunk;
            size_t nSteps = 0;
            while (pFwd != pBin) {
                // Each link is checked before it is followed, and the step limit ends the walk on
                // a damaged ring that no longer leads back to the head.
                if (!GetIsLinkPlausible(pFwd) || ++nSteps > kMaxListWalk) {
                    bSane = false;
                    break;
                }
                // Stops at the first strictly smaller chunk, so equals stay in front. If the bin
                // holds 4096, 3072 and 2560, a new 3072 stops at 2560 and goes in just before it.
                if (GetChunkSize(pFwd) < nChunkSize) break;
                pFwd = pFwd->mpNextChunk;
            }
            pBck = pFwd->mpPrevChunk;
            if (bSane && !GetIsLinkPlausible(pBck)) bSane = false;
        }
        if (!bSane) {
            // Any doubt about the links empties the bin, after which the new chunk is linked as
            // its sole entry.
            AssertionFailure("pBin->mpNextChunk->mpPrevChunk == pBin");
            ResetBin(nIndex);
            pFwd = pBck = pBin;
        }
    }

    pChunk->mpPrevChunk = pBck;
    pChunk->mpNextChunk = pFwd;
    pFwd->mpPrevChunk = pChunk;
    pBck->mpNextChunk = pChunk;
    MarkBinBit(nIndex);
}

// ---------------------------------------------------------------------------
// Top chunk and high fence.

void GeneralAllocator::UpdateHighFence() {
    // A null fence stays null, so moving the top chunk does not switch high allocation on. For a
    // top chunk at 0x10000 of size 0x4000 the fence lands at 0x12000.
    if (mpHighFence != nullptr && mpTopChunk != nullptr)
        mpHighFence = Bytes(mpTopChunk) + GetChunkSize(mpTopChunk) / 2;
}

void GeneralAllocator::SetTopChunk(Chunk* pChunk, size_t nChunkSize) {
    // The top chunk is in no bin; linking it to itself lets TrimCore unlink it like any other free
    // chunk without disturbing a list.
    LinkChunkToItself(pChunk);
    pChunk->mnSize = nChunkSize | kChunkFlagPrevInUse;
    Chunk* pNextChunk = ChunkAt(pChunk, nChunkSize);
    // The size is repeated in the following chunk so that code standing there can step back over
    // this one, as TrimCore does from the fence.
    pNextChunk->mnPriorSize = nChunkSize;
    // This method does not clear the next chunk's previous-in-use bit; the caller must have done
    // so already.
    if (GetPrevChunkIsInUse(pNextChunk)) AssertionFailure("!GetPrevChunkIsInUse(pNextChunk)");
    mpTopChunk = pChunk;
    UpdateHighFence();
}

void GeneralAllocator::SetNewTopChunk(Chunk* pChunk, bool bKeepPrevious) {
    if (GetChunkIsInUse(mpTopChunk)) AssertionFailure("!GetChunkIsInUse(mpTopChunk)");
    Chunk* pPrevious = mpTopChunk;
    mpTopChunk = pChunk;
    LinkChunkToItself(pChunk);
    // The old top goes to the unsorted list so that its space can still be found. The bin head is
    // skipped because it is no chunk, and so is the new top itself, which must not be on a list as
    // well.
    if (pPrevious != GetUnsortedBin() && pPrevious != pChunk && bKeepPrevious)
        InsertIntoUnsortedList(pPrevious);
    if (!mbHighFenceDisabled) UpdateHighFence();
}

// Looks for a free chunk to serve as top, starting with the block at the tail of the ring, where
// AddCore and ExtendCore put new ones. If no chunk qualifies, mpTopChunk keeps the value the
// caller gave it.
void GeneralAllocator::FindNewTopChunk() {
    Chunk* pChosen = nullptr;
    Chunk* pLargest = nullptr;
    size_t nLargest = 0;

    for (CoreBlock* pCoreBlock = mHeadCoreBlock.mpPrevCoreBlock;
         pCoreBlock != &mHeadCoreBlock && pChosen == nullptr;
         pCoreBlock = pCoreBlock->mpPrevCoreBlock) {
        Chunk* pFence = GetFenceChunk(pCoreBlock);
        Chunk* pChunk = reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk);
        while (pChunk < pFence) {
            Chunk* pNext = WalkNextChunk(pCoreBlock, pChunk);
            if (pNext == nullptr) break;  // a damaged size word ends this block's walk
            // Chunks in fast bins read as in use, which they are to this walk.
            if ((pNext->mnSize & kChunkFlagPrevInUse) == 0 && GetIsChunkLinked(pChunk)) {
                const size_t nChunkSize = GetChunkSize(pChunk);
                // A chunk above 8192 bytes, or one that runs up to the fence, is taken at once.
                // Smaller ones compete by size: free chunks of 512 and 2048, neither at a fence,
                // give 2048.
                if (nChunkSize > 8192 || pNext == pFence) {
                    pChosen = pChunk;
                    break;
                }
                if (nChunkSize > nLargest) {
                    nLargest = nChunkSize;
                    pLargest = pChunk;
                }
            }
            pChunk = pNext;
        }
    }
    if (pChosen == nullptr) pChosen = pLargest;
    if (pChosen == nullptr) return;
    // The chunk has to leave its list first; left there, the same memory could be handed out both
    // from the bin and from the top.
    UnlinkChunk(pChosen);
    LinkChunkToItself(pChosen);
    mpTopChunk = pChosen;
    UpdateHighFence();
}

// ---------------------------------------------------------------------------
// Core blocks.

GeneralAllocator::Chunk* GeneralAllocator::MakeFencedChunk(Chunk* pChunk, size_t nChunkSize) {
    // The first chunk has no predecessor: prior size 0 and the previous-in-use bit keep any merge
    // from stepping back into the block header.
    pChunk->mnPriorSize = 0;
    pChunk->mnSize = nChunkSize | kChunkFlagPrevInUse;
    // Room for both fences comes off before rounding down to the alignment. If fences and
    // alignment were both 16, a span of 1000 would give (1000 - 32) & ~15 = 960.
    const size_t nCutSize = (nChunkSize - 2 * kFenceChunkSize) & ~(kMinAlignment - 1);
    pChunk->mnSize = nCutSize | (pChunk->mnSize & kChunkFlagAll);
    WriteFenceChunks(pChunk, nCutSize);
    return pChunk;
}

void GeneralAllocator::WriteFenceChunks(Chunk* pChunk, size_t nChunkSize) {
    Chunk* pFence = ChunkAt(pChunk, nChunkSize);
    pFence->mnPriorSize = nChunkSize;
    // The previous-in-use bit is left clear because the chunk in front starts out free; TrimCore
    // reads exactly this bit and the prior size.
    pFence->mnSize = kFenceChunkSize;
    Chunk* pFence2 = ChunkAt(pFence, kFenceChunkSize);
    pFence2->mnPriorSize = kFenceChunkSize;
    // A chunk's in-use state is kept in the chunk after it, so this bit marks the first fence as
    // in use and stops free chunks from merging past the end of the block.
    pFence2->mnSize = kFenceChunkSize | kChunkFlagPrevInUse;
}

// Inserts in front of pNextCoreBlock; passing the ring head appends at the tail. mnSize and
// mpFirstChunk must be filled in beforehand, because the table takes copies of them.
void GeneralAllocator::LinkCoreBlock(CoreBlock* pCoreBlock, CoreBlock* pNextCoreBlock) {
    pCoreBlock->mpNextCoreBlock = pNextCoreBlock;
    pCoreBlock->mpPrevCoreBlock = pNextCoreBlock->mpPrevCoreBlock;
    pNextCoreBlock->mpPrevCoreBlock = pCoreBlock;
    pCoreBlock->mpPrevCoreBlock->mpNextCoreBlock = pCoreBlock;
    ++mnCoreBlockCount;
    InsertCoreBlockIntoTable(pCoreBlock);
}

void GeneralAllocator::UnlinkCoreBlock(CoreBlock* pCoreBlock) {
    // A block that points at itself is in no ring. Testing this before the links change makes a
    // second unlink harmless: the count and the table are left alone.
    const bool bWasLinked = pCoreBlock->mpNextCoreBlock != pCoreBlock;
    pCoreBlock->mpPrevCoreBlock->mpNextCoreBlock = pCoreBlock->mpNextCoreBlock;
    pCoreBlock->mpNextCoreBlock->mpPrevCoreBlock = pCoreBlock->mpPrevCoreBlock;
    pCoreBlock->mpPrevCoreBlock = pCoreBlock->mpNextCoreBlock = pCoreBlock;
    if (!bWasLinked) return;
    --mnCoreBlockCount;
    RemoveCoreBlockFromTable(pCoreBlock);
    // A block that did not fit the table takes the freed place.
    if (mnCoreBlockCount > mnCoreBlockTableCount && mnCoreBlockTableCount < kCoreBlockTableCapacity)
        RebuildCoreBlockTable();
}

void GeneralAllocator::InsertCoreBlockIntoTable(CoreBlock* pCoreBlock) {
    if (mnCoreBlockTableCount == kCoreBlockTableCapacity) return;  // found by the ring walk
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pCoreBlock);
    // Keeps the table sorted by address, which the binary search depends on.
    const size_t i = UpperBound(mnCoreBlockBegin, mnCoreBlockTableCount, begin);
    // UpperBound lands just after an equal begin, so a block that is already listed shows up at i
    // - 1.
    if (i > 0 && mpCoreBlockTable[i - 1] == pCoreBlock) return;
    const size_t nMove = mnCoreBlockTableCount - i;
    // The four arrays share one index and must shift together. memmove is needed because the
    // source and target ranges overlap.
    std::memmove(&mpCoreBlockTable[i + 1], &mpCoreBlockTable[i], nMove * sizeof(mpCoreBlockTable[0]));
    std::memmove(&mnCoreBlockBegin[i + 1], &mnCoreBlockBegin[i], nMove * sizeof(mnCoreBlockBegin[0]));
    std::memmove(&mnCoreBlockFirstChunk[i + 1], &mnCoreBlockFirstChunk[i],
                 nMove * sizeof(mnCoreBlockFirstChunk[0]));
    std::memmove(&mnCoreBlockEnd[i + 1], &mnCoreBlockEnd[i], nMove * sizeof(mnCoreBlockEnd[0]));
    mpCoreBlockTable[i] = pCoreBlock;
    mnCoreBlockBegin[i] = begin;
    // Bounds are copied into the table so that a lookup need not read the blocks; a block's size
    // must therefore not change while it is listed.
    mnCoreBlockFirstChunk[i] = reinterpret_cast<uintptr_t>(pCoreBlock->mpFirstChunk);
    mnCoreBlockEnd[i] = begin + pCoreBlock->mnSize;
    ++mnCoreBlockTableCount;
}

void GeneralAllocator::RemoveCoreBlockFromTable(CoreBlock* pCoreBlock) {
    const size_t i =
        UpperBound(mnCoreBlockBegin, mnCoreBlockTableCount, reinterpret_cast<uintptr_t>(pCoreBlock));
    // Not an error: a block that found no room was never in the table, and the ring unlink was
    // enough.
    if (i == 0 || mpCoreBlockTable[i - 1] != pCoreBlock) return;
    // i is one past the leaving entry, so this counts the entries above it. With 4 entries and
    // index 1 leaving, i is 2 and 2 entries move down.
    const size_t nMove = mnCoreBlockTableCount - i;
    std::memmove(&mpCoreBlockTable[i - 1], &mpCoreBlockTable[i], nMove * sizeof(mpCoreBlockTable[0]));
    std::memmove(&mnCoreBlockBegin[i - 1], &mnCoreBlockBegin[i], nMove * sizeof(mnCoreBlockBegin[0]));
    std::memmove(&mnCoreBlockFirstChunk[i - 1], &mnCoreBlockFirstChunk[i],
                 nMove * sizeof(mnCoreBlockFirstChunk[0]));
    std::memmove(&mnCoreBlockEnd[i - 1], &mnCoreBlockEnd[i], nMove * sizeof(mnCoreBlockEnd[0]));
    --mnCoreBlockTableCount;
    ClearZone();  // its block may be the one leaving
    // An emptied table keeps a zero entry 0, which holds no address.
    if (mnCoreBlockTableCount == 0) {
        mpCoreBlockTable[0] = nullptr;
        mnCoreBlockBegin[0] = mnCoreBlockFirstChunk[0] = mnCoreBlockEnd[0] = 0;
    }
}

void GeneralAllocator::RebuildCoreBlockTable() {
    // Inserting starts over from the ring's front and stops taking blocks once the table is full,
    // so with too many blocks the ones nearest the tail stay outside.
    mnCoreBlockTableCount = 0;
    for (CoreBlock* pCoreBlock = mHeadCoreBlock.mpNextCoreBlock; pCoreBlock != &mHeadCoreBlock;
         pCoreBlock = pCoreBlock->mpNextCoreBlock)
        InsertCoreBlockIntoTable(pCoreBlock);
}

// Covers the whole block, header and fences included, while SearchChunkCoreBlock accepts just the
// chunk area.
GeneralAllocator::CoreBlock* GeneralAllocator::FindCoreBlockForAddress(const void* pAddress) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(pAddress);
    const size_t i = FindCoreBlockCandidate(a);
    if (a - mnCoreBlockBegin[i] < mnCoreBlockEnd[i] - mnCoreBlockBegin[i]) return mpCoreBlockTable[i];
    if (mnCoreBlockCount <= mnCoreBlockTableCount) return nullptr;
    // Blocks beyond the table's capacity.
    for (CoreBlock* pCoreBlock = mHeadCoreBlock.mpPrevCoreBlock; pCoreBlock != &mHeadCoreBlock;
         pCoreBlock = pCoreBlock->mpPrevCoreBlock) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(pCoreBlock);
        // Subtracting after the first test avoids base + mnSize, which could wrap for a block at
        // the very top of the address space.
        if (a >= base && a - base < pCoreBlock->mnSize) return pCoreBlock;
    }
    return nullptr;
}

bool GeneralAllocator::AddCore(void* pCore, size_t nCoreSize, bool bShouldFreeCore,
                               bool bShouldTrimCore, CoreFreeFunction pCoreFreeFunction,
                               void* pCoreFreeFunctionContext) {
    if (pCore == nullptr) {
        // Without memory of its own the caller gets pages from ExtendCore. That sets the free and
        // trim rules itself, so the matching arguments have no effect on this path.
        if (nCoreSize != 0 && nCoreSize <= kMaxCoreSize) {
            Chunk* pChunk = ExtendCore(RoundUpTo(nCoreSize, mnPageSize));
            if (pChunk != nullptr) {
                SetNewTopChunk(pChunk, true);
                return true;
            }
        }
        return false;
    }

    // Checked before anything is written, since the header and both fences are placed inside the
    // core itself.
    if (nCoreSize < 4 * kMinChunkSize) {
        AssertionFailure("nCoreSize >= (4 * kMinChunkSize)");
        return false;
    }
    if (!GetIsAligned(pCore, kMinAlignment)) {
        // Chunks and fences must fall on aligned addresses; a misaligned
        // core cannot hold them.
        AssertionFailure("GetIsAligned(pCore, kMinAlignment)");
        return false;
    }
    if ((nCoreSize % kMinChunkSize) != 0) AssertionFailure("(nCoreSize % kMinChunkSize) == 0");
    // The tail beyond the last whole page is left unused: with 4096-byte pages, 10000 becomes
    // 8192. A core smaller than a page drops to 0 and is refused on the next line.
    if ((nCoreSize % mnPageSize) != 0) nCoreSize -= nCoreSize % mnPageSize;
    if (nCoreSize < mnPageSize) return false;
    if (nCoreSize > kMaxCoreSize) {
        AssertionFailure("nCoreSize <= kMaxCoreSize");
        return false;
    }
    // The same memory handed in twice would be carved twice.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pCore);
    for (CoreBlock* pOther = mHeadCoreBlock.mpNextCoreBlock; pOther != &mHeadCoreBlock;
         pOther = pOther->mpNextCoreBlock) {
        const uintptr_t otherBegin = reinterpret_cast<uintptr_t>(pOther);
        // Both ranges exclude their end, so cores that merely touch are fine: 0x1000-0x3000 and
        // 0x3000-0x5000 pass, because 0x3000 < 0x3000 is false.
        if (begin < otherBegin + pOther->mnSize && otherBegin < begin + nCoreSize) {
            AssertionFailure("!FindCoreBlockForAddress(pCore)");
            return false;
        }
    }

    // The header lies at the very start of the core, so the address later given to the free
    // function is the one passed in here.
    CoreBlock* pCoreBlock = static_cast<CoreBlock*>(pCore);
    std::memset(pCoreBlock, 0, sizeof(CoreBlock));
    pCoreBlock->mpFirstChunk = FirstChunkOf(pCore);
    // This is the size after rounding down to pages, and it is also the size the free function
    // receives.
    pCoreBlock->mnSize = nCoreSize;
    pCoreBlock->mnSize2 = nCoreSize;
    pCoreBlock->mnReserved = 0;
    pCoreBlock->mbShouldFreeOnTrim = bShouldFreeCore;
    pCoreBlock->mbShouldFreeOnShutdown = bShouldFreeCore;
    pCoreBlock->mbShouldTrim = bShouldTrimCore;
    pCoreBlock->mpCoreFreeFunction = pCoreFreeFunction;
    pCoreBlock->mpCoreFreeFunctionContext = pCoreFreeFunctionContext;
    LinkCoreBlock(pCoreBlock, &mHeadCoreBlock);

    // The first chunk gets what is left after the header and the alignment gap behind it.
    Chunk* pChunk = MakeFencedChunk(reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk),
                                    nCoreSize - (pCoreBlock->mpFirstChunk - Bytes(pCore)));
    SetNewTopChunk(pChunk, mpTopChunk != GetUnsortedBin());
    return true;
}

// Takes a new block from the page source and returns its single free chunk. The chunk is on no
// list yet, so the caller must install it, as AddCore does with SetNewTopChunk. Nothing is added
// for the header and fences, so nMinSize has to allow for them.
GeneralAllocator::Chunk* GeneralAllocator::ExtendCore(size_t nMinSize) {
    // Tested before rounding so that a huge request cannot wrap to a small one, and again
    // afterwards because rounding may pass the limit.
    if (nMinSize > kMaxCoreSize) return nullptr;
    const size_t nNeeded = RoundUpTo(nMinSize == 0 ? 1 : nMinSize, mnPageSize);
    if (nNeeded > kMaxCoreSize) return nullptr;
    size_t nSize = RoundUpTo(mnNewCoreSize, mnPageSize);
    // The configured core size is a preference; the request sets the floor.
    if (nSize < nNeeded) nSize = nNeeded;
    if (nSize > kMaxCoreSize) nSize = kMaxCoreSize;

    void* pCore = nullptr;
    for (;;) {
        pCore = CorePages::Allocate(nSize, false);
        if (pCore != nullptr) break;
        // Shrink by a quarter, staying on whole pages.
        nSize = nSize * 3 / 4;
        nSize -= nSize % mnPageSize;
        // With 16 pages preferred and 9 needed, the sizes tried are 16, 12 and 9; the next step is
        // 6, which is too small, and the call gives up.
        if (nSize < nNeeded) return nullptr;
    }

    // Has to be read before LinkCoreBlock, after which the ring is no longer empty.
    const bool bRingWasEmpty = mHeadCoreBlock.mpNextCoreBlock == &mHeadCoreBlock;
    CoreBlock* pCoreBlock = static_cast<CoreBlock*>(pCore);
    std::memset(pCoreBlock, 0, sizeof(CoreBlock));
    pCoreBlock->mpFirstChunk = FirstChunkOf(pCore);
    pCoreBlock->mnSize = nSize;
    pCoreBlock->mnSize2 = nSize;
    pCoreBlock->mnReserved = 0;
    // The first block acquired this way stays until shutdown.
    pCoreBlock->mbShouldFreeOnTrim = !bRingWasEmpty;
    pCoreBlock->mbShouldFreeOnShutdown = true;
    pCoreBlock->mbShouldTrim = pCoreBlock->mbShouldFreeOnTrim;
    pCoreBlock->mpCoreFreeFunction = nullptr;
    pCoreBlock->mpCoreFreeFunctionContext = nullptr;
    LinkCoreBlock(pCoreBlock, &mHeadCoreBlock);

    // The fence lies inside a single top chunk, so a second block turns high allocation off. The
    // disabled flag makes SetOption ignore attempts to switch it on again until Shutdown or a new
    // Init clears it.
    if (mpHighFence != nullptr && GetCoreRingHasMultipleBlocks()) {
        mpHighFence = nullptr;
        mbHighFenceDisabled = true;
    }
    return MakeFencedChunk(reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk),
                           nSize - (pCoreBlock->mpFirstChunk - Bytes(pCore)));
}

// Expects a block already taken out of the ring. False means the memory was not given back and its
// contents are intact.
bool GeneralAllocator::FreeCore(CoreBlock* pCoreBlock, bool bShutdown) {
    if (!pCoreBlock->mbShouldFreeOnTrim && !(bShutdown && pCoreBlock->mbShouldFreeOnShutdown))
        return false;
    // Core supplied with its own free function goes back through that; the rest is released to the
    // page source as one whole region.
    if (pCoreBlock->mpCoreFreeFunction != nullptr)
        pCoreBlock->mpCoreFreeFunction(this, pCoreBlock, pCoreBlock->mnSize,
                                       pCoreBlock->mpCoreFreeFunctionContext);
    else
        CorePages::Release(pCoreBlock);
    return true;
}

size_t GeneralAllocator::TrimCore(size_t /*nPadding*/) {
    size_t nReleased = 0;
    CoreBlock* pCoreBlock = mHeadCoreBlock.mpPrevCoreBlock;
    while (pCoreBlock != &mHeadCoreBlock) {
        // Fetched first, because the block and its links may be gone by the end of this pass.
        CoreBlock* pEarlier = pCoreBlock->mpPrevCoreBlock;
        Chunk* pFence = GetFenceChunk(pCoreBlock);
        // The clear bit on the fence says that the chunk before it is free, which makes its prior
        // size usable. The size is then held against the block's chunk area, so stepping back
        // cannot land in front of the first chunk.
        if (pCoreBlock->mbShouldFreeOnTrim && (pFence->mnSize & kChunkFlagPrevInUse) == 0 &&
            pFence->mnPriorSize <= static_cast<size_t>(Bytes(pFence) - pCoreBlock->mpFirstChunk)) {
            Chunk* pChunk = reinterpret_cast<Chunk*>(Bytes(pFence) - pFence->mnPriorSize);
            // The last chunk begins less than one minimum chunk from the start, so no other chunk
            // fits in front of it.
            if (Bytes(pChunk) < pCoreBlock->mpFirstChunk + kMinChunkSize && GetIsChunkLinked(pChunk)) {
                // The whole block is one free chunk.
                Chunk* pChunkPrev = pChunk->mpPrevChunk;
                Chunk* pChunkNext = pChunk->mpNextChunk;
                UnlinkLinkedChunk(pChunk);
                CoreBlock* pLater = pCoreBlock->mpNextCoreBlock;
                UnlinkCoreBlock(pCoreBlock);
                // Read now, since the header cannot be used once the block is freed.
                const size_t nSize = pCoreBlock->mnSize;
                const bool bWasTop = pChunk == mpTopChunk;
                // One unsigned comparison again: a remainder below the block, or null, wraps to a
                // large difference and counts as outside.
                const bool bHeldRemainder = reinterpret_cast<uintptr_t>(mpLastRemainderChunk) -
                                                reinterpret_cast<uintptr_t>(pCoreBlock) < nSize;
                if (FreeCore(pCoreBlock, false)) {
                    nReleased += nSize;
                    if (bHeldRemainder) mpLastRemainderChunk = nullptr;
                    if (bWasTop) {
                        // The old top was inside the released block, so the bin head takes its
                        // place before the search, which may find nothing.
                        mpTopChunk = GetUnsortedBin();
                        FindNewTopChunk();
                    }
                } else {
                    // Puts the chunk back between its old neighbours. For a top chunk, which was
                    // linked to itself, these writes restore the self-links.
                    pChunk->mpPrevChunk = pChunkPrev;
                    pChunk->mpNextChunk = pChunkNext;
                    pChunkPrev->mpNextChunk = pChunk;
                    pChunkNext->mpPrevChunk = pChunk;
                    // Inserting in front of the old successor gives the block its former place in
                    // the ring.
                    LinkCoreBlock(pCoreBlock, pLater);
                }
            }
        }
        pCoreBlock = pEarlier;
    }
    return nReleased;
}

// ---------------------------------------------------------------------------
// System-mapped blocks. No allocation path of this heap takes them; they are
// kept as the operations the mapped ring would need.

void* GeneralAllocator::MMapMalloc(size_t nSize, size_t* pSizeResult) {
    // The size is checked but not rounded, so the caller has to pass whole pages.
    if ((nSize % mnPageSize) != 0) AssertionFailure("(nSize % mnPageSize) == 0");
    void* pReturnValue = CorePages::Allocate(nSize, mbMMapTopDown);
    if (pReturnValue == nullptr) return nullptr;
    CorePages::Region mbi{};
    // mbi starts zeroed, so a query that finds nothing shows up in the base comparison below.
    CorePages::Query(pReturnValue, &mbi);
    if (mbi.base != pReturnValue) AssertionFailure("mbi.BaseAddress == pReturnValue");
    if (mbi.size < nSize) AssertionFailure("(pReturnValue == NULL) || (mbi.RegionSize >= nSize)");
    // Reports the size asked for, even if the region turned out larger.
    if (pSizeResult != nullptr) *pSizeResult = nSize;
    return pReturnValue;
}

void GeneralAllocator::MMapFree(void* pAddress) {
    // Takes the exact address MMapMalloc returned, because regions are released whole by their
    // base.
    const bool bResult = CorePages::Release(pAddress);
    if (!bResult) AssertionFailure("bResult");
}

}  // namespace Zu::Allocator
