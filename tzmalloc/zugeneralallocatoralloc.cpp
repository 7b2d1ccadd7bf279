// The general allocator's allocation, release, resizing and aligned,
// zeroed and multiple allocation.

#include <cstring>

#include "tzmalloc/zugeneralallocator.h"

namespace Zu::Allocator {

namespace {

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;

// Drops const and gives a char pointer, so that offsets added to it count in bytes rather than in
// whole Chunk objects.
char* Bytes(const void* p) { return static_cast<char*>(const_cast<void*>(p)); }

// Given a chunk and its own size, this yields the chunk that physically follows it. Nothing is
// checked here, so the size must have been tested against the block's fence before the result is
// read.
Chunk* ChunkAt(const void* p, size_t nOffset) {
    return reinterpret_cast<Chunk*>(Bytes(p) + nOffset);
}

// A chunk leaving a fast bin must lose both flags. GetChunkForRelease refuses a chunk that still
// carries kChunkFlagFastBin, so the block's next owner could never free it.
constexpr size_t kFlagsToClearOnUse =
    GeneralAllocator::kChunkFlagFastBin | GeneralAllocator::kChunkFlagInternal;

// A new core block must hold, besides the request, its header, its fences
// and a top chunk of at least the minimum size.
constexpr size_t kNewCoreOverhead =
    ((sizeof(CoreBlock) + GeneralAllocator::kMinAlignment - 1) & ~(GeneralAllocator::kMinAlignment - 1)) +
    2 * GeneralAllocator::kFenceChunkSize + GeneralAllocator::kMinChunkSize;

// Texts of the checks that guard release and reuse against damaged memory.
constexpr const char* kTextForeignPointer = "FindCoreBlockForAddress(pChunk)";
constexpr const char* kTextChunkSize =
    "(nChunkSize >= kMinChunkSize) && ((char*)pChunk + nChunkSize <= (char*)GetFenceChunk(pCoreBlock))";
// Reported when a block is released or resized while it still waits in a fast bin, for example on
// a second Free in a row.
constexpr const char* kTextFastBinRelease = "!GetChunkIsFastBin(pChunk)";
constexpr const char* kTextInUse = "GetChunkIsInUse(pChunk)";
constexpr const char* kTextFoot = "pNextChunk->mnPriorSize == nChunkSize";
constexpr const char* kTextNextChunk =
    "(pNextChunk == GetFenceChunk(pCoreBlock)) ? (nNextChunkSizeContig == kFenceChunkSize) : "
    "((char*)pNextChunk + nNextChunkSizeContig <= (char*)GetFenceChunk(pCoreBlock))";
constexpr const char* kTextPrevChunk = "GetChunkSize(pPrevChunk) == pChunk->mnPriorSize";
constexpr const char* kTextLinks =
    "(pChunk->mpNextChunk->mpPrevChunk == pChunk) && (pChunk->mpPrevChunk->mpNextChunk == pChunk)";
constexpr const char* kTextFastBinChunk = "GetFastBinIndex(GetChunkSize(pChunk)) == nIndex";
constexpr const char* kTextBinChunk = "GetBinIndex(GetChunkSize(pChunk)) == nIndex";
constexpr const char* kTextTopChunk =
    "(char*)mpTopChunk + GetChunkSize(mpTopChunk) <= (char*)GetFenceChunk(pCoreBlock)";

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers.

void GeneralAllocator::AutoValidationStep() {
    // With a frequency of 3, the first two calls only count; the third validates the heap and
    // starts again from 0.
    if (++mnAutoHeapValidationEvaluationCount >= mnAutoHeapValidationFrequency) {
        ValidateHeap(mnAutoHeapValidationLevel);
        mnAutoHeapValidationEvaluationCount = 0;
    }
}

// Serves the steps inside Resize and MallocAlignedPadded that give back a cut-off piece. The
// validation level is 0 for that one Free and is restored afterwards.
void GeneralAllocator::FreeWithoutValidation(void* pData) {
    const int nLevel = mnAutoHeapValidationLevel;
    mnAutoHeapValidationLevel = 0;
    Free(pData);
    mnAutoHeapValidationLevel = nLevel;
}

void GeneralAllocator::ReportResultSize() {
    AssertionFailure("(GetChunkSize(pResultChunk) < (nSize + 64)) && (GetChunkSize(pResultChunk) > nSize)");
}

// Cuts a free, unlinked chunk of nChunkSize bytes down to nRequestedChunkSize
// and sends the rest to the unsorted list. Returns the rest.
GeneralAllocator::Chunk* GeneralAllocator::SplitChunk(Chunk* pChunk, size_t nChunkSize,
                                                      size_t nRequestedChunkSize) {
    // The caller makes sure that at least kMinChunkSize is left over. Cutting 256 bytes down to 96
    // leaves a remainder of 160 bytes that begins 96 bytes into the chunk.
    const size_t nRemainderSize = nChunkSize - nRequestedChunkSize;
    Chunk* pRemainder = ChunkAt(pChunk, nRequestedChunkSize);
    // Coalesce joins free neighbours, so whatever precedes a free chunk is in use, and the flag
    // can be set without looking.
    pChunk->mnSize = nRequestedChunkSize | kChunkFlagPrevInUse;
    pRemainder->mnPriorSize = nRequestedChunkSize;
    // The front part is about to be handed out. A chunk's in-use state lives in the size word of
    // its successor, so this flag is what marks the front part as allocated.
    pRemainder->mnSize = nRemainderSize | kChunkFlagPrevInUse;
    // Only the foot changes in the chunk behind. Its kChunkFlagPrevInUse is already clear from
    // when the whole chunk was free, and the remainder in front of it is free as well.
    ChunkAt(pRemainder, nRemainderSize)->mnPriorSize = nRemainderSize;
    InsertIntoUnsortedList(pRemainder);
    return pRemainder;
}

// The chunk of a block handed to Free or Resize, after checking that it is a
// live block of this heap whose neighbourhood is intact; null (reported)
// when it is not, and then nothing may be changed.
GeneralAllocator::Chunk* GeneralAllocator::GetChunkForRelease(const void* pData,
                                                              CoreBlock** ppCoreBlock) {
    Chunk* pChunk = GetChunkPtrFromDataPtr(pData);
    // The header must lie inside a core block before its size word may be read, so this lookup
    // comes ahead of the other checks.
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr) {
        AssertionFailure(kTextForeignPointer);
        return nullptr;
    }
    if (GetChunkIsMMapped(pChunk)) {
        AssertionFailure("false");
        return nullptr;
    }
    const size_t nChunkSize = GetChunkSize(pChunk);
    // The upper bound keeps the following chunk's header inside the block. A size that reaches
    // exactly to the fence is allowed, and the fence is then the next chunk.
    if (nChunkSize < kMinChunkSize ||
        nChunkSize > static_cast<size_t>(Bytes(GetFenceChunk(pCoreBlock)) - Bytes(pChunk))) {
        AssertionFailure(kTextChunkSize);
        return nullptr;
    }
    // A chunk in a fast bin still counts as in use in its successor's flag, so the test further
    // down would let it pass. Only its own flag shows that it was already freed.
    if (GetChunkIsFastBin(pChunk)) {
        AssertionFailure(kTextFastBinRelease);
        return nullptr;
    }
    Chunk* pNextChunk = ChunkAt(pChunk, nChunkSize);
    // Whether a chunk is in use is recorded in the size word of the chunk behind it. A clear flag
    // here means the block was freed before.
    if ((pNextChunk->mnSize & kChunkFlagPrevInUse) == 0) {
        AssertionFailure(kTextInUse);
        return nullptr;
    }
    // The foot is kept up to date for chunks in use too, not just for free ones. The next header
    // directly follows the block's data, so a write past the end of the data tends to show up
    // here.
    if (pNextChunk->mnPriorSize != nChunkSize) {
        AssertionFailure(kTextFoot);
        return nullptr;
    }
    *ppCoreBlock = pCoreBlock;
    return pChunk;
}

// ---------------------------------------------------------------------------
// Malloc.

void* GeneralAllocator::Malloc(size_t nSize, int nAllocationFlags) {
    AutoValidationTick();
    // The padding is subtracted from the limit rather than added to nSize, so a huge request
    // cannot wrap around and pass as a small one.
    if (nSize >= kMaxRequestSize - kMallocPadding) {
        AssertionFailure("RequestIsWithinRange(nSize)");
        return nullptr;
    }
    return MallocSized(nSize + kMallocPadding, nAllocationFlags);
}

// Tries the sources from cheapest to dearest: fast bin, exact small bin, unsorted list, own large
// bin, larger bins, top chunk, a new core block and last the failure callback. The outer loop
// starts the whole search again after the callback asks for it; the inner loop repeats only after
// the fast bins were merged. nSize already includes Malloc's padding, while nb is the chunk size
// that is searched for.
void* GeneralAllocator::MallocSized(size_t nSize, int nAllocationFlags) {
    const size_t nRequestedChunkSize = RequestToChunkSize(nSize);
    const size_t nb = nRequestedChunkSize;
    const bool bHigh = (nAllocationFlags & kAllocationFlagHigh) != 0;
    const bool bSmall = SizeIsWithinSmallBinRange(nb);
    int nFailureCount = 0;

    for (;;) {
        // Fast bins: a pop, no placement test.
        if (nb <= mnMaxFastBinChunkSize) {
            const int nIndex = GetFastBinIndex(nb);
            Chunk* pChunk = mpFastBinArray[nIndex];
            if (pChunk != nullptr) {
                if (FindSaneChunkCoreBlock(pChunk) == nullptr || GetChunkSize(pChunk) != nb ||
                    !GetChunkIsFastBin(pChunk)) {
                    AssertionFailure(kTextFastBinChunk);
                    mpFastBinArray[nIndex] = nullptr;  // the rest of that list is lost
                } else {
                    // The bin is a singly linked stack. The successor's kChunkFlagPrevInUse was
                    // never cleared when the chunk went in, so only the chunk's own flags need
                    // changing on the way out.
                    mpFastBinArray[nIndex] = pChunk->mpNextChunk;
                    pChunk->mnSize &= ~kFlagsToClearOnUse;
                    return CheckResult(pChunk, nSize);
                }
            }
        }

        int nIndex;
        if (bSmall) {
            nIndex = GetBinIndex(nb);
            Chunk* pBin = GetBin(nIndex);
            Chunk* pResultChunk = pBin->mpPrevChunk;
            if (pResultChunk == nullptr) {
                AssertionFailure("pResultChunk");
                ResetBin(nIndex);
            } else if (pResultChunk != pBin) {
                // A small bin holds chunks of a single size, so a size other than nb means damage.
                // The bin is then reset, since its links can no longer be followed.
                if (FindSaneChunkCoreBlock(pResultChunk) == nullptr || GetChunkSize(pResultChunk) != nb) {
                    AssertionFailure(kTextBinChunk);
                    ResetBin(nIndex);
                } else if (GetIsHighLowPlacementOK(pResultChunk, nb, bHigh)) {
                    if (UnlinkChunk(pResultChunk)) {
                        // Setting the flag in the following chunk is what turns this free chunk
                        // into an allocated one. Without it, freeing a neighbour would merge the
                        // block away from under its owner.
                        ChunkAt(pResultChunk, nb)->mnSize |= kChunkFlagPrevInUse;
                        return CheckResult(pResultChunk, nSize);
                    }
                    ResetBin(nIndex);
                }
            }
        } else {
            nIndex = GetLargeBinIndex(nb);
            // Merging puts the small pieces, joined with their free neighbours, on the unsorted
            // list or into the top chunk. It runs before the scan below, so the scan can already
            // use the result.
            if (GetFastBinChunksExist()) ClearFastBinsInternal();
        }

        for (;;) {
            // The unsorted list: each chunk gets one chance at an exact fit
            // (or, for a run of small requests, the last remainder) and is
            // then filed in its bin.
            Chunk* pHead = GetUnsortedBin();
            // Each pass takes the tail chunk off the list, returns or leaves the loop, so the scan
            // ends and the list is empty afterwards unless a request was met on the way.
            while (pHead->mpPrevChunk != pHead) {
                Chunk* pVictim = pHead->mpPrevChunk;
                // Size, foot and links are all checked before anything is changed.
                // UnlinkLinkedChunk further down relies on the links having been found intact
                // here.
                if (FindSaneChunkCoreBlock(pVictim) == nullptr ||
                    ChunkAt(pVictim, GetChunkSize(pVictim))->mnPriorSize != GetChunkSize(pVictim) ||
                    !GetIsChunkLinked(pVictim)) {
                    AssertionFailure(kTextBinChunk);
                    ResetBin(1);
                    break;
                }
                const size_t nVictimSize = GetChunkSize(pVictim);
                const bool bPlacementOK = GetIsHighLowPlacementOK(pVictim, nVictimSize, bHigh);

                // Applies only when the last remainder is the sole chunk on the list. Successive
                // small requests are then cut from the same piece and end up next to each other in
                // memory.
                if (bSmall && pVictim == mpLastRemainderChunk && pVictim->mpPrevChunk == pHead &&
                    nVictimSize > nb + kMinChunkSize && bPlacementOK) {
                    const size_t nRemainderSize = nVictimSize - nb;
                    Chunk* pRemainder = ChunkAt(pVictim, nb);
                    pRemainder->mnPriorSize = nb;
                    pRemainder->mnSize = nRemainderSize | kChunkFlagPrevInUse;
                    ChunkAt(pRemainder, nRemainderSize)->mnPriorSize = nRemainderSize;
                    // The remainder takes the victim's place as the only list entry, so the victim
                    // needs no separate unlinking.
                    MakeOnlyUnsortedChunk(pRemainder);
                    mpLastRemainderChunk = pRemainder;
                    pVictim->mnSize = nb | kChunkFlagPrevInUse;
                    return CheckResult(pVictim, nSize);
                }

                UnlinkLinkedChunk(pVictim);
                // Only an exact fit is taken at this point. A chunk that is merely large enough
                // goes to its bin, where the searches below can weigh it against others.
                if (nVictimSize == nb && bPlacementOK) {
                    ChunkAt(pVictim, nVictimSize)->mnSize |= kChunkFlagPrevInUse;
                    return CheckResult(pVictim, nSize);
                }
                FileChunkInBin(pVictim, nVictimSize);
            }

            // A large request takes the smallest fitting chunk of its own bin.
            if (!bSmall) {
                Chunk* pBin = GetBin(nIndex);
                Chunk* pFound = nullptr;
                size_t nSteps = 0;
                // A large bin is sorted with its largest chunk on the head side. Walking from the
                // tail therefore goes upward in size, and the first chunk that fits is also the
                // smallest that fits.
                for (Chunk* pChunk = pBin->mpPrevChunk; pChunk != pBin; pChunk = pChunk->mpPrevChunk) {
                    // The step limit ends the walk if damaged links form a ring that never comes
                    // back to the bin head.
                    if (FindSaneChunkCoreBlock(pChunk) == nullptr || ++nSteps > kMaxListWalk) {
                        AssertionFailure(kTextBinChunk);
                        ResetBin(nIndex);
                        break;
                    }
                    const size_t nChunkSize = GetChunkSize(pChunk);
                    if (nChunkSize >= nb && GetIsHighLowPlacementOK(pChunk, nChunkSize, bHigh)) {
                        pFound = pChunk;
                        break;
                    }
                }
                if (pFound != nullptr) {
                    if (UnlinkChunk(pFound)) {
                        const size_t nChunkSize = GetChunkSize(pFound);
                        // A rest below kMinChunkSize could not stand as a chunk, so it stays with
                        // the block. If the minimum were 32, a request of 512 met by a chunk of
                        // 536 would keep all 536 bytes.
                        if (nChunkSize - nb >= kMinChunkSize)
                            SplitChunk(pFound, nChunkSize, nb);
                        else
                            ChunkAt(pFound, nChunkSize)->mnSize |= kChunkFlagPrevInUse;
                        return CheckResult(pFound, nSize);
                    }
                    ResetBin(nIndex);
                }
            }

            // The bitmap search over the larger bins.
            int nBinIndex = nIndex + 1;
            // The search starts one bin above the request's own, where chunks are expected to be
            // large enough. That is why the size is tested only after a candidate has been
            // unlinked.
            while (nBinIndex < static_cast<int>(kBinCount)) {
                const int nWord = nBinIndex >> 5;
                // Each map word covers 32 bins, and the mask drops those below nBinIndex. For bin
                // 37 this is word 1 with bits 0 to 4 masked out. If nothing is left, the search
                // goes on at bin 64; if bit 9 is the lowest one set, it goes to bin 41.
                const uint32_t nMap = mBinBitmap[nWord] & (~0u << (nBinIndex & 31));
                if (nMap == 0) {
                    nBinIndex = (nWord + 1) << 5;
                    continue;
                }
                nBinIndex = (nWord << 5) + __builtin_ctz(nMap);
                Chunk* pBin = GetBin(nBinIndex);
                if (pBin->mpPrevChunk == pBin) {
                    // A bit may still be set for a bin that has become empty. Clearing it when it
                    // is met spares later searches the same detour.
                    ClearBinBit(nBinIndex);
                    ++nBinIndex;
                    continue;
                }
                Chunk* pCandidate = nullptr;
                size_t nSteps = 0;
                for (Chunk* pChunk = pBin->mpPrevChunk; pChunk != pBin; pChunk = pChunk->mpPrevChunk) {
                    if (FindSaneChunkCoreBlock(pChunk) == nullptr || ++nSteps > kMaxListWalk) {
                        AssertionFailure(kTextBinChunk);
                        ResetBin(nBinIndex);
                        break;
                    }
                    // Without a high fence the first chunk will do. With one, the bin is walked
                    // until a chunk on the requested side turns up.
                    if (mpHighFence == nullptr ||
                        GetIsHighLowPlacementOK(pChunk, GetChunkSize(pChunk), bHigh)) {
                        pCandidate = pChunk;
                        break;
                    }
                }
                if (pCandidate == nullptr || !UnlinkChunk(pCandidate)) {
                    // A candidate that could not be unlinked has broken links, so its bin is
                    // reset. With no candidate at all, the bin is either already reset or has
                    // nothing on the right side, and the search just moves on.
                    if (pCandidate != nullptr) ResetBin(nBinIndex);
                    ++nBinIndex;
                    continue;
                }
                const size_t nResultChunkSize = GetChunkSize(pCandidate);
                if (nResultChunkSize < nb) {
                    // Only a damaged bin gets here; handing out the chunk
                    // would let the caller write past it.
                    AssertionFailure("nResultChunkSize >= nRequestedChunkSize");
                    FileChunkInBin(pCandidate, nResultChunkSize);
                    ++nBinIndex;
                    continue;
                }
                if (nResultChunkSize - nb < kMinChunkSize) {
                    ChunkAt(pCandidate, nResultChunkSize)->mnSize |= kChunkFlagPrevInUse;
                } else {
                    Chunk* pRemainder = SplitChunk(pCandidate, nResultChunkSize, nb);
                    // Only small requests record the remainder, because only they use the shortcut
                    // in the unsorted scan.
                    if (bSmall) mpLastRemainderChunk = pRemainder;
                }
                return CheckResult(pCandidate, nSize);
            }

            // The top chunk.
            if (mpTopChunk != GetUnsortedBin()) {
                CoreBlock* pCoreBlock = FindChunkCoreBlock(mpTopChunk, kChunkHeaderSize);
                if (pCoreBlock == nullptr ||
                    GetChunkSize(mpTopChunk) >
                        static_cast<size_t>(Bytes(GetFenceChunk(pCoreBlock)) - Bytes(mpTopChunk))) {
                    // Its size word was overwritten: give up what is left of it.
                    AssertionFailure(kTextTopChunk);
                    // The unsorted bin's head in mpTopChunk stands for having no top chunk. The
                    // test around this block skips it, as it is not a chunk of a core block.
                    mpTopChunk = GetUnsortedBin();
                }
            }
            Chunk* pTop = mpTopChunk;
            const size_t nTopSize = GetChunkSize(pTop);
            // At least kMinChunkSize must remain, so that the top chunk is still a proper chunk
            // after the cut.
            if (nTopSize >= nb + kMinChunkSize) {
                Chunk* pResultChunk;
                // Low requests are cut from the front of the top chunk and high ones from its end,
                // which keeps the two kinds apart with the free top between them.
                if (mpHighFence == nullptr || !bHigh) {
                    pResultChunk = pTop;
                    pTop->mnSize = nb | kChunkFlagPrevInUse;
                    Chunk* pRemainderChunk = ChunkAt(pTop, nb);
                    pRemainderChunk->mnPriorSize = nb;
                    SetTopChunk(pRemainderChunk, nTopSize - nb);
                } else {
                    Chunk* pRemainderChunk = pTop;
                    // With a top of 4096 bytes and a request of 128, the result begins at offset
                    // 3968 and the top keeps the 3968 bytes in front of it.
                    pResultChunk = ChunkAt(pTop, nTopSize - nb);
                    if (!((Bytes(pRemainderChunk) + kMinChunkSize) <= Bytes(pResultChunk)))
                        AssertionFailure("((char*)pRemainderChunk + kMinChunkSize) <= (char*)pResultChunk");
                    // kChunkFlagPrevInUse is left out on purpose: the chunk in front is the
                    // remaining top chunk, which is free. Coalesce uses this to join the block
                    // with the top again on release.
                    pResultChunk->mnSize = nb;
                    Chunk* pNextChunk = ChunkAt(pResultChunk, nb);
                    pNextChunk->mnPriorSize = nb;
                    pNextChunk->mnSize |= kChunkFlagPrevInUse;
                    SetTopChunk(pTop, nTopSize - nb);
                }
                return CheckResult(pResultChunk, nSize);
            }

            // The top chunk is too small: merge the fast bins and look again.
            if (GetFastBinChunksExist()) {
                // A large request emptied the fast bins before the inner loop, so only a small one
                // is expected to get this far with chunks still in them.
                if (!SizeIsWithinSmallBinRange(nRequestedChunkSize))
                    AssertionFailure("SizeIsWithinSmallBinRange(nRequestedChunkSize)");
                ClearFastBinsInternal();
                nIndex = GetBinIndex(nb);
                // Goes back to the unsorted scan, where merged chunks are now waiting. Clearing
                // the fast bins also clears the mark that they hold anything, so this branch is
                // not taken a second time in the same round.
                continue;
            }
            break;
        }

        // With the high fence on, try once on the other side of it.
        if (mpHighFence != nullptr && (nAllocationFlags & kAllocationFlagRetried) == 0)
            return MallocSized(nSize, (nAllocationFlags | kAllocationFlagRetried) ^ kAllocationFlagHigh);

        // Reached only without a high fence, or in the second call that already carries
        // kAllocationFlagRetried. That flag keeps the two calls from handing the request back and
        // forth.
        void* pData = nullptr;
        Chunk* pResultChunk = nullptr;
        if (mbSystemAllocEnabled) {
            pResultChunk = MallocFromNewCore(nb);
            if (pResultChunk != nullptr) {
                // MallocFromNewCore returns its chunk still marked free, so it becomes an
                // allocated block only with this flag.
                ChunkAt(pResultChunk, GetChunkSize(pResultChunk))->mnSize |= kChunkFlagPrevInUse;
                pData = CheckResult(pResultChunk, nSize);
            }
        }
        if (pData == nullptr && mpMallocFailureFunction != nullptr) {
            ++nFailureCount;
            // With a maximum of 3, the callback is asked after the first and second failure, and
            // the third one returns null. A true result repeats the whole search, since the
            // callback may have freed memory or added some.
            if (nFailureCount < mnMaxMallocFailureCount &&
                mpMallocFailureFunction(this, nSize, nSize + 64, mpMallocFailureFunctionContext))
                continue;
        }
        if (pData != nullptr && !((GetChunkSize(pResultChunk) < (nSize + 64)) &&
                                  (GetChunkSize(pResultChunk) > nSize)))
            AssertionFailure(
                "!pData || ((GetChunkSize(pResultChunk) < (nSize + 64)) && (GetChunkSize(pResultChunk) > nSize))");
        return pData;
    }
}

GeneralAllocator::Chunk* GeneralAllocator::MallocFromNewCore(size_t nChunkSize) {
    // With a failure callback installed the heap does not grow by itself. MallocSized then leaves
    // it to the callback to find memory.
    if (mpMallocFailureFunction != nullptr) return nullptr;
    // Tested before the overhead is added, so that the sum passed to ExtendCore is formed only
    // from a size within the limit.
    if (nChunkSize > kMaxCoreSize) return nullptr;
    Chunk* pChunk = ExtendCore(nChunkSize + kNewCoreOverhead);
    if (pChunk == nullptr) return nullptr;
    SetNewTopChunk(pChunk, true);
    if (!(!pChunk || !GetChunkIsInUse(pChunk))) AssertionFailure("!pChunk || !GetChunkIsInUse(pChunk)");
    const size_t nSize = GetChunkSize(pChunk);
    if (nSize > nChunkSize) {
        // The new memory becomes the top chunk as a whole first. Then the front part is cut off
        // for the request, and the rest takes over as top chunk.
        const size_t nRestSize = nSize - nChunkSize;
        pChunk->mnSize = nChunkSize | kChunkFlagPrevInUse;
        Chunk* pRest = ChunkAt(pChunk, nChunkSize);
        pRest->mnPriorSize = nChunkSize;
        // The flag for a predecessor in use is missing here because the front part still counts as
        // free. The caller sets it once it takes the chunk.
        pRest->mnSize = nRestSize;
        ChunkAt(pRest, nRestSize)->mnPriorSize = nRestSize;
        SetNewTopChunk(pRest, false);
    }
    if (GetChunkIsInUse(pChunk)) AssertionFailure("!GetChunkIsInUse(pChunk)");
    return pChunk;
}

// ---------------------------------------------------------------------------
// Release.

void GeneralAllocator::Free(void* pData) {
    if (pData == nullptr) return;
    // An address within the allocator object cannot be one of its blocks, so it is turned away
    // before any header is derived from it.
    if (!(((char*)pData <= (char*)this) || ((char*)pData >= ((char*)this + sizeof(this))))) {
        AssertionFailure("(((char*)pData <= (char*)this) || ((char*)pData >= ((char*)this + sizeof(this))))");
        return;
    }
    AutoValidationTick();
    CoreBlock* pCoreBlock = nullptr;
    Chunk* pChunk = GetChunkForRelease(pData, &pCoreBlock);
    if (pChunk == nullptr) return;
    FreeChunk(pChunk, pCoreBlock);
}

void GeneralAllocator::FreeChunk(Chunk* pChunk, CoreBlock* pCoreBlock) {
    const size_t nChunkSize = GetChunkSize(pChunk);
    // Fast bins accept only chunks that are acceptable for a low placement. MallocSized pops them
    // without a placement test of its own.
    if (nChunkSize <= mnMaxFastBinChunkSize && GetIsHighLowPlacementOK(pChunk, nChunkSize, false)) {
        // Chunk sizes are multiples of the alignment, so the lowest bit of the limit is free to
        // record that some fast bin is filled. The size comparison is unaffected: with a limit of
        // 80, the value 81 still admits 80 and rejects 96.
        mnMaxFastBinChunkSize |= 1;
        const int nIndex = GetFastBinIndex(nChunkSize);
        pChunk->mpNextChunk = mpFastBinArray[nIndex];
        mpFastBinArray[nIndex] = pChunk;
        // The next chunk keeps its kChunkFlagPrevInUse, so neighbours freed meanwhile do not merge
        // with this one. That merge is put off until ClearFastBinsInternal.
        pChunk->mnSize |= kChunkFlagFastBin | kChunkFlagInternal;
        return;
    }

    Chunk* pMerged = Coalesce(pChunk, pCoreBlock);
    if (pMerged == nullptr) return;
    const size_t nMergedSize = GetChunkSize(pMerged);
    // Trimming is tried only when the merged chunk is at least 65536 bytes long, ends at its
    // block's fence and reaches mnTrimThreshold. With a threshold of 262144, a merged chunk of
    // 100000 bytes is left alone.
    if (nMergedSize >= 65536 && ChunkAt(pMerged, nMergedSize) == GetFenceChunk(pCoreBlock) &&
        nMergedSize >= mnTrimThreshold)
        TrimCore(mnTrimPadding);
}

// Merges an in-use chunk with its free neighbours and files the result as
// free (unsorted list or top chunk). Every neighbour is checked before
// anything changes; null (reported) when one is damaged.
GeneralAllocator::Chunk* GeneralAllocator::Coalesce(Chunk* pChunk, CoreBlock* pCoreBlock) {
    // Merging a chunk of 96 bytes with a free predecessor of 64 and a free successor of 128 first
    // gives 160 and then 288 bytes, starting where the predecessor started.
    size_t nChunkSize = GetChunkSize(pChunk);
    Chunk* pFence = GetFenceChunk(pCoreBlock);
    Chunk* pNextChunk = ChunkAt(pChunk, nChunkSize);
    const size_t nNextChunkSizeContig = GetChunkSize(pNextChunk);
    if (!(nNextChunkSizeContig > 0)) {
        AssertionFailure("nNextChunkSizeContig > 0");
        return nullptr;
    }
    const bool bNextIsFence = pNextChunk == pFence;
    // The fence has one fixed size. Any other successor must be at least a minimum chunk and must
    // not reach beyond the fence, because the header behind it is read next.
    if (bNextIsFence ? nNextChunkSizeContig != kFenceChunkSize
                     : (nNextChunkSizeContig < kMinChunkSize ||
                        nNextChunkSizeContig > static_cast<size_t>(Bytes(pFence) - Bytes(pNextChunk)))) {
        AssertionFailure(kTextNextChunk);
        return nullptr;
    }
    // The fence is ruled out first. It is the end of the block, and looking behind it for its
    // state would leave the memory of this block.
    const bool bNextFree =
        !bNextIsFence && (ChunkAt(pNextChunk, nNextChunkSizeContig)->mnSize & kChunkFlagPrevInUse) == 0;
    if (bNextFree && !GetIsChunkLinked(pNextChunk)) {
        AssertionFailure(kTextLinks);
        return nullptr;
    }
    Chunk* pPrevChunk = nullptr;
    if (!GetPrevChunkIsInUse(pChunk)) {
        const size_t nPriorSize = pChunk->mnPriorSize;
        // The distance to mpFirstChunk bounds the step backwards, so the predecessor's header is
        // read only if it lies within the block.
        if (nPriorSize < kMinChunkSize ||
            nPriorSize > static_cast<size_t>(Bytes(pChunk) - pCoreBlock->mpFirstChunk) ||
            GetChunkSize(reinterpret_cast<Chunk*>(Bytes(pChunk) - nPriorSize)) != nPriorSize ||
            !GetIsChunkLinked(reinterpret_cast<Chunk*>(Bytes(pChunk) - nPriorSize))) {
            AssertionFailure(kTextPrevChunk);
            return nullptr;
        }
        pPrevChunk = reinterpret_cast<Chunk*>(Bytes(pChunk) - nPriorSize);
    }

    // A free chunk carries no flags but its predecessor's state.
    pChunk->mnSize = nChunkSize | (pChunk->mnSize & kChunkFlagPrevInUse);
    if (pPrevChunk != nullptr) {
        nChunkSize += GetChunkSize(pPrevChunk);
        pChunk = pPrevChunk;
        // Two free chunks do not stay side by side, so the chunk in front of a free predecessor is
        // in use and its flag can simply be set.
        pChunk->mnSize = nChunkSize | kChunkFlagPrevInUse;
        pNextChunk->mnPriorSize = nChunkSize;
        UnlinkLinkedChunk(pPrevChunk);
    }
    // The foot moves to the chunk behind the absorbed one, whose kChunkFlagPrevInUse is already
    // clear. A top chunk that follows is absorbed in the same way.
    if (bNextFree) {
        UnlinkLinkedChunk(pNextChunk);
        nChunkSize += nNextChunkSizeContig;
        pChunk->mnSize = nChunkSize | kChunkFlagPrevInUse;
        ChunkAt(pChunk, nChunkSize)->mnPriorSize = nChunkSize;
    } else {
        // From here on the chunk counts as free, and a second Free of the same block would be
        // caught by this cleared flag.
        pNextChunk->mnSize &= ~size_t(kChunkFlagPrevInUse);
        pNextChunk->mnPriorSize = nChunkSize;
    }
    // The predecessor is the top chunk when a high block directly behind it is freed; the
    // successor is when the last low block is. In both cases the result becomes the new top chunk
    // instead of going on a list.
    if (pChunk == mpTopChunk || pNextChunk == mpTopChunk)
        SetTopChunk(pChunk, nChunkSize);
    else
        InsertIntoUnsortedList(pChunk);
    return pChunk;
}

void GeneralAllocator::ClearFastBins() { ClearFastBinsInternal(); }

void GeneralAllocator::ClearFastBinsInternal() {
    // A limit of 0 is taken as a heap that has not been set up yet. It is initialised here, and
    // there is nothing to merge.
    if (mnMaxFastBinChunkSize == 0) {
        Init(nullptr, 0, true, false, nullptr, nullptr);
        return;
    }
    const int nMaxIndex = GetFastBinIndex(GetMaxFastBinChunkSize());
    for (int nIndex = 0; nIndex <= nMaxIndex && nIndex < static_cast<int>(kFastBinCount); ++nIndex) {
        Chunk* pChunk = mpFastBinArray[nIndex];
        // The bin is emptied before its chunks are worked through, so a list found damaged halfway
        // is not met again.
        mpFastBinArray[nIndex] = nullptr;
        size_t nSteps = 0;
        while (pChunk != nullptr) {
            CoreBlock* pCoreBlock = FindSaneChunkCoreBlock(pChunk);
            if (pCoreBlock == nullptr || !GetChunkIsFastBin(pChunk) ||
                GetFastBinIndex(GetChunkSize(pChunk)) != nIndex || ++nSteps > kMaxListWalk) {
                AssertionFailure(kTextFastBinChunk);
                break;  // the rest of this list cannot be trusted
            }
            // Must be read before Coalesce, which files the chunk elsewhere and so may overwrite
            // its links.
            Chunk* pNext = pChunk->mpNextChunk;
            pChunk->mnSize &= ~kFlagsToClearOnUse;
            Coalesce(pChunk, pCoreBlock);
            pChunk = pNext;
        }
    }
    // Only the mark in the lowest bit goes; the size limit itself stays as it was.
    mnMaxFastBinChunkSize &= ~size_t(1);
    if (GetFastBinChunksExist()) AssertionFailure("!GetFastBinChunksExist()");
}

// ---------------------------------------------------------------------------
// Resize, Calloc, MallocAligned, MallocMultiple.

void* GeneralAllocator::Resize(void* pData, size_t nNewSize, int nAllocationFlags) {
    // Only a null block turns into a plain Malloc. A new size of 0 is no release here: the block
    // shrinks to the chunk size for 0 and stays allocated.
    if (pData == nullptr) return Malloc(nNewSize, nAllocationFlags);
    AutoValidationTick();
    if (!RequestIsWithinRange(nNewSize)) {
        // A size this large would wrap in the chunk-size rounding and shrink the block.
        AssertionFailure("RequestIsWithinRange(nNewSize)");
        return nullptr;
    }
    const size_t nNewChunkRequestSize = RequestToChunkSize(nNewSize);
    CoreBlock* pCoreBlock = nullptr;
    Chunk* pChunk = GetChunkForRelease(pData, &pCoreBlock);
    if (pChunk == nullptr) return nullptr;
    // The flags are put back with each new size word, because the block keeps its start and
    // therefore its predecessor.
    const size_t nFlags = pChunk->mnSize & kChunkFlagAll;
    size_t nNewChunkSize = GetChunkSize(pChunk);

    if (nNewChunkSize < nNewChunkRequestSize) {
        Chunk* pFence = GetFenceChunk(pCoreBlock);
        Chunk* pNextChunk = ChunkAt(pChunk, nNewChunkSize);
        const size_t nNextSize = GetChunkSize(pNextChunk);
        const bool bNextSane =
            pNextChunk != pFence && nNextSize >= kMinChunkSize &&
            nNextSize <= static_cast<size_t>(Bytes(pFence) - Bytes(pNextChunk));
        bool bGrown = false;
        if (pNextChunk == mpTopChunk && bNextSane) {
            // The top chunk must stay a chunk, so kMinChunkSize is held back. Growing a chunk from
            // 128 to 256 bytes into a top of 1024 leaves a top of 896.
            if (nNextSize + nNewChunkSize >= nNewChunkRequestSize + kMinChunkSize) {
                pChunk->mnSize = nNewChunkRequestSize | nFlags;
                Chunk* pTop = ChunkAt(pChunk, nNewChunkRequestSize);
                pTop->mnPriorSize = nNewChunkRequestSize;
                SetTopChunk(pTop, nNextSize + nNewChunkSize - nNewChunkRequestSize);
                return pData;
            }
        } else if (bNextSane && (ChunkAt(pNextChunk, nNextSize)->mnSize & kChunkFlagPrevInUse) == 0 &&
                   nNewChunkSize + nNextSize >= nNewChunkRequestSize && GetIsChunkLinked(pNextChunk)) {
            // The free neighbour is absorbed whole, even when it is larger than needed. The common
            // code at the end cuts off the surplus and gives it back.
            UnlinkLinkedChunk(pNextChunk);
            nNewChunkSize += nNextSize;
            bGrown = true;
        }
        if (!bGrown) {
            // A chunk size is turned back into a request by taking off the rounding allowance, as
            // Malloc adds its own overhead and rounds up again.
            void* pNewData = Malloc(nNewChunkRequestSize - (kMinAlignment - 1), nAllocationFlags);
            // The old block has not been touched, so the caller still owns it with its contents
            // when this returns null.
            if (pNewData == nullptr) return nullptr;
            Chunk* pNewChunk = GetChunkPtrFromDataPtr(pNewData);
            // Malloc may merge chunks and happen to return the memory right behind the block. The
            // two are then joined in place, and nothing has to be copied or freed.
            if (pNewChunk == pNextChunk) {
                nNewChunkSize += GetChunkSize(pNewChunk);
            } else {
                // Copies the whole usable part of the old block, its size less the header. This
                // branch is for growth only, so the target is larger.
                std::memcpy(pNewData, pData, nNewChunkSize - kChunkHeaderSize);
                Free(pData);
                return pNewData;
            }
        }
    }

    if (nNewChunkSize < nNewChunkRequestSize) {
        AssertionFailure("nNewChunkSize >= nNewChunkRequestSize");
        return nullptr;
    }
    if (nNewChunkSize - nNewChunkRequestSize < kMinChunkSize) {
        pChunk->mnSize = nNewChunkSize | nFlags;
        Chunk* pNextChunk = ChunkAt(pChunk, nNewChunkSize);
        // Needed after a free neighbour was absorbed: the chunk behind it still has the flag clear
        // and would make the grown block look free.
        pNextChunk->mnSize |= kChunkFlagPrevInUse;
        pNextChunk->mnPriorSize = nNewChunkSize;
    } else {
        const size_t nRemainderSize = nNewChunkSize - nNewChunkRequestSize;
        pChunk->mnSize = nNewChunkRequestSize | nFlags;
        Chunk* pRemainder = ChunkAt(pChunk, nNewChunkRequestSize);
        // The rest is dressed up as an ordinary block in use, with flag and foot, because
        // GetChunkForRelease checks both before Free accepts it. Free then merges it with a free
        // successor or puts it in a fast bin.
        pRemainder->mnSize = nRemainderSize | kChunkFlagPrevInUse;
        pRemainder->mnPriorSize = nNewChunkRequestSize;
        Chunk* pAfter = ChunkAt(pRemainder, nRemainderSize);
        pAfter->mnPriorSize = nRemainderSize;
        pAfter->mnSize |= kChunkFlagPrevInUse;
        FreeWithoutValidation(GetDataPtrFromChunkPtr(pRemainder));
    }
    return pData;
}

void* GeneralAllocator::Calloc(size_t nElementCount, size_t nElementSize, int nAllocationFlags) {
    // The product is held to 32 bits by a division, which cannot overflow. With elements of 16
    // bytes, 0x0FFFFFFF of them pass and 0x10000000 give null, without a report.
    if (nElementSize != 0 && nElementCount > 0xFFFFFFFFu / nElementSize) return nullptr;
    void* pData = Malloc(nElementCount * nElementSize, nAllocationFlags);
    // Clears the usable size and not just the requested bytes, so what rounding added to the block
    // is zero as well.
    if (pData != nullptr)
        std::memset(pData, 0, GetChunkSize(GetChunkPtrFromDataPtr(pData)) - kChunkHeaderSize);
    return pData;
}

void* GeneralAllocator::MallocAligned(size_t nSize, size_t nAlignment, size_t nAlignmentOffset,
                                      int nAllocationFlags) {
    // Every chunk is aligned to the heap's own alignment: a plain Malloc.
    if (nAlignment <= kMinAlignment && nAlignmentOffset == 0) {
        // Zero passes this test and means no particular alignment. A value such as 12 is reported,
        // yet the request is still carried out.
        if ((nAlignment & (nAlignment - 1)) != 0)
            AssertionFailure("(nAlignment == 0) || GetIsPowerOf2(nAlignment)");
        void* pReturnValue = Malloc(nSize, nAllocationFlags);
        if (nAlignment != 0 && !GetIsAligned((char*)pReturnValue + nAlignmentOffset, nAlignment))
            AssertionFailure(
                "(nAlignment == 0) || GetIsAligned((char*)pReturnValue + nAlignmentOffset, nAlignment)");
        return pReturnValue;
    }
    return MallocAlignedPadded(nSize, nAlignment, nAlignmentOffset, nAllocationFlags);
}

// MallocAligned for alignments above the heap's own or with an offset: a
// block padded by the alignment, with its lead and tail cut off.
void* GeneralAllocator::MallocAlignedPadded(size_t nSize, size_t nAlignment, size_t nAlignmentOffset,
                                            int nAllocationFlags) {
    if (!((nAlignment == 0) || GetIsPowerOf2(nAlignment)))
        AssertionFailure("(nAlignment == 0) || GetIsPowerOf2(nAlignment)");
    // Alignments above 65536 are reported but not refused here; only those from kMaxRequestSize
    // upwards return null below.
    if (!(nAlignment <= 65536)) AssertionFailure("nAlignment <= 65536");

    if (!RequestIsWithinRange(nSize)) {
        AssertionFailure("RequestIsWithinRange(nSize)");
        return nullptr;
    }
    // Alignments and offsets this large could only wrap the arithmetic below.
    if (nAlignment >= kMaxRequestSize || nAlignmentOffset >= kMaxRequestSize) return nullptr;

    if (nAlignment < kMinAlignment) nAlignment = kMinAlignment;
    if (!GetIsPowerOf2(nAlignment)) {
        // Doubles from the smallest alignment up to the next power of two, so 48 becomes 64. The
        // limit checked above keeps the doubling from running out of range.
        size_t n = kMinAlignment;
        while (n < nAlignment) n <<= 1;
        nAlignment = n;
        if (!GetIsPowerOf2(nAlignment)) AssertionFailure("GetIsPowerOf2(nAlignment)");
    }
    // Blocks start at multiples of kMinAlignment, so an offset between two multiples could never
    // bring the address onto the alignment. It is reported and rounded up.
    if ((nAlignmentOffset % kMinAlignment) != 0) {
        AssertionFailure("(nAlignmentOffset % kMinAlignment) == 0");
        nAlignmentOffset = AlignUp(nAlignmentOffset, kMinAlignment);
    }
    const size_t nChunkSize = RequestToChunkSize(nSize);

    // Looks for a free chunk that already has the right size and position, which avoids padding
    // and cutting altogether. If none is found, or a list looks damaged, the normal path below
    // takes over.
    if ((nAllocationFlags & kAllocationFlagExactFit) != 0) {
        // Unsorted list from its head side, then the bin of the size.
        const int nBinIndexes[2] = {1, GetBinIndex(nChunkSize)};
        for (int nBinIndex : nBinIndexes) {
            Chunk* pBin = GetBin(nBinIndex);
            size_t nSteps = 0;
            for (Chunk* pChunk = pBin->mpNextChunk; pChunk != pBin; pChunk = pChunk->mpNextChunk) {
                if (FindSaneChunkCoreBlock(pChunk) == nullptr || ++nSteps > kMaxListWalk) break;
                if (GetChunkSize(pChunk) == nChunkSize &&
                    ((reinterpret_cast<uintptr_t>(GetDataPtrFromChunkPtr(pChunk)) + nAlignmentOffset) %
                     nAlignment) == 0) {
                    if (!UnlinkChunk(pChunk)) break;
                    ChunkAt(pChunk, nChunkSize)->mnSize |= kChunkFlagPrevInUse;
                    return GetDataPtrFromChunkPtr(pChunk);
                }
            }
        }
    }

    // The padding leaves room to move the start up to the alignment, to make the lead a chunk of
    // its own and to meet the offset.
    void* pData = Malloc(nChunkSize + nAlignment + kMinAllocSize + nAlignmentOffset, nAllocationFlags);
    if (pData == nullptr) return nullptr;
    Chunk* pChunk = GetChunkPtrFromDataPtr(pData);
    size_t nSizeOfChunk = GetChunkSize(pChunk);
    if (!(nSizeOfChunk >= (nChunkSize + nAlignment + nAlignmentOffset + kMinAllocSize)))
        AssertionFailure(
            "GetChunkSize(pChunk) >= (nChunkSize + nAlignment + nAlignmentOffset + kMinAllocSize)");

    if (((reinterpret_cast<uintptr_t>(pData) + nAlignmentOffset) % nAlignment) != 0) {
        // It is the address plus the offset that must be aligned. With an alignment of 64, an
        // offset of 16 and data at 0x1050, the sum 0x1060 rises to 0x1080, and the block starts at
        // 0x1070.
        uintptr_t aligned =
            AlignUp(reinterpret_cast<uintptr_t>(pData) + nAlignmentOffset, nAlignment) - nAlignmentOffset;
        // The lead is released as a separate chunk, so a short one is lengthened by one more
        // alignment. If the minimum chunk were 32 bytes, with an alignment of 64 and data at
        // 0x1030, address 0x1040 would leave just 16 bytes, so 0x1080 with a lead of 80 is used.
        if (aligned - reinterpret_cast<uintptr_t>(pData) < kMinChunkSize) aligned += nAlignment;
        const size_t nLeadSize = aligned - reinterpret_cast<uintptr_t>(pData);
        const size_t nNewChunkSize = nSizeOfChunk - nLeadSize;
        Chunk* pNewChunk = ChunkAt(pChunk, nLeadSize);
        pChunk->mnSize = nLeadSize | (pChunk->mnSize & kChunkFlagAll);
        pNewChunk->mnPriorSize = nLeadSize;
        // The flag marks the lead as in use for the moment, which Free demands of a block it is
        // given.
        pNewChunk->mnSize = nNewChunkSize | kChunkFlagPrevInUse;
        Chunk* pNextChunk = ChunkAt(pNewChunk, nNewChunkSize);
        pNextChunk->mnSize |= kChunkFlagPrevInUse;
        pNextChunk->mnPriorSize = nNewChunkSize;
        // Comes after both headers and feet are written, since Free reads the lead's size, foot
        // and flag and may merge it with a free predecessor.
        FreeWithoutValidation(pData);
        pChunk = pNewChunk;
        nSizeOfChunk = nNewChunkSize;
        if (!((nNewChunkSize >= nChunkSize) &&
              (((size_t)GetDataPtrFromChunkPtr(pChunk) + nAlignmentOffset) % nAlignment) == 0))
            AssertionFailure(
                "(nNewChunkSize >= nChunkSize) && (((size_t)GetDataPtrFromChunkPtr(pChunk) + nAlignmentOffset) % nAlignment) == 0");
    }

    if (nSizeOfChunk > nChunkSize + kMinChunkSize) {
        size_t nTailSize = nSizeOfChunk - nChunkSize;
        pChunk->mnSize = nChunkSize | (pChunk->mnSize & kChunkFlagAll);
        Chunk* pTail = ChunkAt(pChunk, nChunkSize);
        pTail->mnPriorSize = nChunkSize;
        pTail->mnSize = nTailSize | kChunkFlagPrevInUse;
        Chunk* pAfter = ChunkAt(pTail, nTailSize);
        pAfter->mnPriorSize = nTailSize;

        CoreBlock* pCoreBlock = FindCoreBlockForAddress(pChunk);
        // Without a core block, pAfter itself is taken as the fence. bAfterFree is then false and
        // nothing behind the tail is examined.
        Chunk* pFence = pCoreBlock != nullptr ? GetFenceChunk(pCoreBlock) : pAfter;
        const size_t nAfterSize = GetChunkSize(pAfter);
        const bool bAfterFree =
            pAfter != pFence && nAfterSize >= kMinChunkSize &&
            nAfterSize <= static_cast<size_t>(Bytes(pFence) - Bytes(pAfter)) &&
            (ChunkAt(pAfter, nAfterSize)->mnSize & kChunkFlagPrevInUse) == 0 &&
            GetIsChunkLinked(pAfter);
        // A free successor is joined with the tail directly, so the two never lie side by side as
        // separate free chunks. Otherwise the tail goes through Free like any other block.
        if (bAfterFree) {
            const bool bAfterIsTop = pAfter == mpTopChunk;
            UnlinkLinkedChunk(pAfter);
            nTailSize += nAfterSize;
            pTail->mnSize = nTailSize | kChunkFlagPrevInUse;
            ChunkAt(pTail, nTailSize)->mnPriorSize = nTailSize;
            if (bAfterIsTop)
                SetTopChunk(pTail, nTailSize);
            else
                InsertIntoUnsortedList(pTail);
        } else {
            FreeWithoutValidation(GetDataPtrFromChunkPtr(pTail));
        }
    }

    void* pReturnValue = GetDataPtrFromChunkPtr(pChunk);
    if (!GetIsAligned((char*)pReturnValue + nAlignmentOffset, nAlignment))
        AssertionFailure("GetIsAligned((char*)pReturnValue + nAlignmentOffset, nAlignment)");
    return pReturnValue;
}

void** GeneralAllocator::MallocMultiple(size_t nElementCount, const size_t* pElementSizes,
                                        void** pResultArray, int nAllocationFlags) {
    return MallocMultipleInternal(nElementCount, nElementCount, pElementSizes, pResultArray,
                                  nAllocationFlags);
}

void** GeneralAllocator::MallocMultiple(size_t nElementCount, size_t nElementSize,
                                        void** pResultArray, int nAllocationFlags) {
    // One size serves for all elements: a size count of 1 makes the shared code read index 0 each
    // time.
    return MallocMultipleInternal(nElementCount, 1, &nElementSize, pResultArray, nAllocationFlags);
}

// Takes one large block and cuts it into neighbouring chunks, one per element, each with a header
// and foot of its own. If the caller passes no result array, the pointer array becomes a further
// chunk behind the elements, and the caller has to free it separately.
void** GeneralAllocator::MallocMultipleInternal(size_t nElementCount, size_t nSizeCount,
                                                const size_t* pSizes, void** pResultArray,
                                                int nAllocationFlags) {
    size_t nArrayChunkSize = 0;
    if (pResultArray != nullptr) {
        if (nElementCount == 0) return pResultArray;
    } else {
        // With no elements and no array, the caller still receives a block to release, taken with
        // a request of 0 bytes.
        if (nElementCount == 0) return static_cast<void**>(Malloc(0, nAllocationFlags));
        if (nElementCount >= kMaxRequestSize / sizeof(void*)) {
            AssertionFailure("RequestIsWithinRange(nSize)");
            return nullptr;
        }
        nArrayChunkSize = RequestToChunkSize(sizeof(void*) * nElementCount);
    }
    if (pSizes == nullptr) return nullptr;

    auto elementSize = [&](size_t i) { return pSizes[nSizeCount == 1 ? 0 : i]; };
    size_t nContentsSize = 0;
    for (size_t i = 0; i < nElementCount; ++i) {
        if (!RequestIsWithinRange(elementSize(i))) {
            AssertionFailure("RequestIsWithinRange(nSize)");
            return nullptr;
        }
        nContentsSize += RequestToChunkSize(elementSize(i));
        // Tested after each addition, so a long list of sizes is stopped before the sum can wrap
        // around.
        if (nContentsSize >= kMaxRequestSize) {
            AssertionFailure("RequestIsWithinRange(nSize)");
            return nullptr;
        }
    }

    // All elements need one contiguous piece, and merging the small waiting chunks first makes it
    // likelier that such a piece exists.
    if (GetFastBinChunksExist()) ClearFastBinsInternal();
    const int nMMapMaxAllowed = mnMMapMaxAllowed;
    mnMMapMaxAllowed = 0;
    void* pMemory = Malloc(nContentsSize + nArrayChunkSize - (kMinAlignment - 1), nAllocationFlags);
    // Put back before the result is tested, so that the setting also survives a failed Malloc.
    mnMMapMaxAllowed = nMMapMaxAllowed;
    if (pMemory == nullptr) return nullptr;

    Chunk* pAggregateMemoryChunk = GetChunkPtrFromDataPtr(pMemory);
    if (GetChunkIsMMapped(pAggregateMemoryChunk)) AssertionFailure("!GetChunkIsMMapped(pAggregateMemoryChunk)");
    const size_t nAggregateSize = GetChunkSize(pAggregateMemoryChunk);
    // The first element keeps what the aggregate said of its predecessor (a
    // high block may follow the free top chunk); the others follow elements.
    const size_t nFirstFlags = pAggregateMemoryChunk->mnSize & kChunkFlagPrevInUse;

    void** ppResult;
    size_t nRemainderChunkSize;
    if (pResultArray == nullptr) {
        Chunk* pArrayChunk = ChunkAt(pAggregateMemoryChunk, nContentsSize);
        // The array chunk takes whatever the aggregate has beyond the elements. With contents of
        // 320 bytes in an aggregate of 400, it is 80 bytes long.
        const size_t nArraySize = nAggregateSize - nContentsSize;
        pArrayChunk->mnSize = nArraySize | kChunkFlagPrevInUse;
        ChunkAt(pArrayChunk, nArraySize)->mnPriorSize = nArraySize;
        ppResult = static_cast<void**>(GetDataPtrFromChunkPtr(pArrayChunk));
        nRemainderChunkSize = nContentsSize;
    } else {
        ppResult = pResultArray;
        nRemainderChunkSize = nAggregateSize;
    }

    Chunk* pChunk = pAggregateMemoryChunk;
    for (size_t i = 0; i < nElementCount; ++i) {
        ppResult[i] = GetDataPtrFromChunkPtr(pChunk);
        size_t nElementChunkSize;
        if (i + 1 < nElementCount) {
            nElementChunkSize = RequestToChunkSize(elementSize(i));
            nRemainderChunkSize -= nElementChunkSize;
        } else {
            if (!(nRemainderChunkSize > 0)) AssertionFailure("nRemainderChunkSize > 0");
            // The last element receives the remainder, so the chunks cover the block without a
            // gap. Two elements of 48 bytes in an aggregate of 112 become 48 and 64.
            nElementChunkSize = nRemainderChunkSize;
        }
        pChunk->mnSize = nElementChunkSize | (i == 0 ? nFirstFlags : size_t(kChunkFlagPrevInUse));
        // Every size has its foot, so each element can be released alone.
        ChunkAt(pChunk, nElementChunkSize)->mnPriorSize = nElementChunkSize;
        pChunk = ChunkAt(pChunk, nElementChunkSize);
    }
    return ppResult;
}

// ---------------------------------------------------------------------------
// Size queries.

size_t GeneralAllocator::GetUsableSize(const void* pData) {
    if (pData == nullptr) return 0;
    const Chunk* pChunk = GetChunkPtrFromDataPtr(pData);
    if (FindSaneChunkCoreBlock(pChunk) == nullptr) return 0;  // not a block of this heap
    // A free chunk yields 0, just as a pointer from elsewhere does. For a live block the result
    // may exceed what was asked for, because of the rounding.
    if (GetChunkIsMMapped(pChunk) || GetChunkIsInUse(pChunk))
        return GetChunkSize(pChunk) - kChunkHeaderSize;
    return 0;
}

size_t GeneralAllocator::GetBlockSize(const void* pData) {
    if (pData == nullptr) return 0;
    const Chunk* pChunk = GetChunkPtrFromDataPtr(pData);
    // Only the position of the header is checked. The result is therefore the full chunk size with
    // its header, and a free chunk reports its size too.
    if (FindChunkCoreBlock(pChunk, kChunkHeaderSize) == nullptr) return 0;
    return GetChunkSize(pChunk);
}

size_t GeneralAllocator::GetLargestFreeBlock(bool bClearFastBins) {
    if (bClearFastBins) ClearFastBinsInternal();
    size_t nLargest = GetChunkSize(mpTopChunk);

    // Bins hold larger chunks the higher their index, so the search runs downwards and stops at
    // the first one that is not empty.
    for (int nIndex = static_cast<int>(kBinCount) - 1; nIndex >= 1; --nIndex) {
        Chunk* pBin = GetBin(nIndex);
        if (pBin->mpPrevChunk == pBin) continue;
        // A large bin is sorted: its largest chunk is on the head side.
        Chunk* pChunk = pBin->mpNextChunk;
        if (GetIsLinkPlausible(pChunk) && GetChunkSize(pChunk) > nLargest) nLargest = GetChunkSize(pChunk);
        break;
    }
    Chunk* pHead = GetUnsortedBin();
    size_t nSteps = 0;
    // The unsorted list has no order by size, so it is walked to its end, or until a link looks
    // wrong or the step limit is passed.
    for (Chunk* pChunk = pHead->mpNextChunk; pChunk != pHead; pChunk = pChunk->mpNextChunk) {
        if (!GetIsLinkPlausible(pChunk) || ++nSteps > kMaxListWalk) break;
        if (GetChunkSize(pChunk) > nLargest) nLargest = GetChunkSize(pChunk);
    }
    // Fast bins matter only if they could beat the size found so far. Each holds a single size, so
    // the head of the highest filled bin is enough.
    if (!bClearFastBins && nLargest < GetMaxFastBinChunkSize()) {
        for (int nIndex = static_cast<int>(kFastBinCount) - 1; nIndex >= 0; --nIndex) {
            Chunk* pChunk = mpFastBinArray[nIndex];
            if (pChunk == nullptr) continue;
            if (FindChunkCoreBlock(pChunk, kChunkHeaderSize) != nullptr && GetChunkSize(pChunk) > nLargest)
                nLargest = GetChunkSize(pChunk);
            break;
        }
    }
    return nLargest;
}

}  // namespace Zu::Allocator
