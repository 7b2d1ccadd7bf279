// The general allocator's checks, heap validation, snapshots, reports and
// block descriptions.

#include <cstdio>
#include <cstring>

#include "platform/debugmon/debugmon.h"
#include "tzmalloc/zugeneralallocator.h"

namespace Zu::Allocator {

namespace {

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;
using BlockInfo = GeneralAllocator::BlockInfo;
using Snapshot = GeneralAllocator::Snapshot;

char* Bytes(const void* p) { return static_cast<char*>(const_cast<void*>(p)); }

Chunk* ChunkAt(const void* p, size_t nOffset) {
    return reinterpret_cast<Chunk*>(Bytes(p) + nOffset);
}

size_t BytesLeftInBlock(const CoreBlock* pCoreBlock, const void* p) {
    return static_cast<size_t>(Bytes(pCoreBlock) + pCoreBlock->mnSize - Bytes(p));
}

// The in-use bit of a chunk (bit 0 of the chunk after it), read only when
// that word lies inside the block; *pbReadable tells whether it did.
bool ReadChunkInUse(const CoreBlock* pCoreBlock, const Chunk* pChunk, bool* pbReadable) {
    const size_t nSize = GeneralAllocator::GetChunkSize(pChunk);
    if (nSize == 0 || nSize + GeneralAllocator::kChunkHeaderSize > BytesLeftInBlock(pCoreBlock, pChunk)) {
        *pbReadable = false;
        return false;
    }
    *pbReadable = true;
    return (ChunkAt(pChunk, nSize)->mnSize & GeneralAllocator::kChunkFlagPrevInUse) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Assertion failure and trace functions.

void GeneralAllocator::DefaultTraceFunction(const char* pTraceText, void* /*pContext*/) {
    platform::debugmon::OutputString(pTraceText);
}

void GeneralAllocator::DefaultAssertionFailureFunction(const char* pExpression, void* pContext) {
    DefaultTraceFunction(pExpression, pContext);
    platform::debugmon::Break();
}

void GeneralAllocator::SetAssertionFailureFunction(AssertionFailureFunction pFunction, void* pContext) {
    mpAssertionFailureFunction = pFunction;
    mpAssertionFailureFunctionContext = pContext;
}

void GeneralAllocator::SetTraceFunction(TraceFunction pFunction, void* pContext) {
    mpTraceFunction = pFunction;
    mpTraceFunctionContext = pContext;
}

void GeneralAllocator::SetTraceFieldDelimiters(unsigned nFieldDelimiter, unsigned nRecordDelimiter) {
    mcTraceFieldDelimiter = static_cast<char>(nFieldDelimiter);
    mcTraceRecordDelimiter = static_cast<char>(nRecordDelimiter);
}

void GeneralAllocator::AssertionFailure(const char* pExpression) {
    if (mpAssertionFailureFunction != nullptr)
        mpAssertionFailureFunction(pExpression, mpAssertionFailureFunctionContext);
}

int GeneralAllocator::Verify(bool bCondition) {
    if (bCondition) return 0;
    AssertionFailure("false");
    return 1;
}

// ---------------------------------------------------------------------------
// Validation.

bool GeneralAllocator::ValidateHeap(int nLevel) {
    if (mbHeapValidationActive) return true;
    mbHeapValidationActive = true;
    const int nErrors = CheckState(nLevel);
    mbHeapValidationActive = false;
    return nErrors == 0;
}

void GeneralAllocator::SetAutoHeapValidation(int nLevel, size_t nFrequency) {
    mnAutoHeapValidationLevel = nLevel;
    mnAutoHeapValidationFrequency = nFrequency == 0 ? 1 : nFrequency;
    mnAutoHeapValidationEvaluationCount = 0;
}

int GeneralAllocator::CheckChunk(const Chunk* pChunk) {
    if (mnCheckChunkReentrancyCount >= 2) return 0;
    ++mnCheckChunkReentrancyCount;
    int nErrors = 0;

    // Only memory inside a core block is read; a chunk of this heap lies in one.
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr) {
        nErrors += Verify(false);
    } else {
        const size_t nSize = GetChunkSize(pChunk);
        const size_t nLeft = BytesLeftInBlock(pCoreBlock, pChunk);
        nErrors += Verify(nSize < kMaxCoreSize);
        if (!GetChunkIsMMapped(pChunk)) {
            nErrors += Verify(nSize + kChunkHeaderSize <= nLeft &&
                              ChunkAt(pChunk, nSize)->mnPriorSize == nSize);
            nErrors += Verify(Bytes(pChunk) >= pCoreBlock->mpFirstChunk);
            nErrors += Verify(nSize <= nLeft);
            if (pChunk == mpTopChunk) {
                nErrors += Verify(nLeft >= kMinChunkSize && pChunk->mpNextChunk == pChunk &&
                                  pChunk->mpPrevChunk == pChunk);
                nErrors += Verify(nSize >= kMinChunkSize);
                nErrors += Verify(GetPrevChunkIsInUse(pChunk));
            } else if (!GetCoreRingHasMultipleBlocks()) {
                nErrors += Verify(Bytes(pChunk) >= pCoreBlock->mpFirstChunk &&
                                  nSize <= static_cast<size_t>(Bytes(GetFenceChunk(pCoreBlock)) - Bytes(pChunk)));
            }
        } else {
            nErrors += Verify(false);
            nErrors += Verify(false);  // and it lies in a core block
        }
    }
    --mnCheckChunkReentrancyCount;
    return nErrors;
}

int GeneralAllocator::CheckFreeChunk(const Chunk* pChunk) {
    int nErrors = CheckChunk(pChunk);
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr) return nErrors;  // counted by CheckChunk

    const size_t nSize = GetChunkSize(pChunk);
    bool bReadable = false;
    const bool bInUse = ReadChunkInUse(pCoreBlock, pChunk, &bReadable);
    nErrors += Verify(bReadable && !bInUse);
    nErrors += Verify(!GetChunkIsMMapped(pChunk));
    if (nSize < kMinChunkSize) {
        nErrors += Verify(nSize <= sizeof(size_t));
        return nErrors;
    }
    nErrors += Verify((nSize % kMinAlignment) == 0);
    nErrors += Verify(GetIsAligned(GetDataPtrFromChunkPtr(pChunk), kMinAlignment));
    nErrors += Verify(bReadable && ChunkAt(pChunk, nSize)->mnPriorSize == nSize);
    nErrors += Verify(GetPrevChunkIsInUse(pChunk));
    bool bNextInUse = false;
    if (bReadable) {
        bool bNextReadable = false;
        bNextInUse = ReadChunkInUse(pCoreBlock, ChunkAt(pChunk, nSize), &bNextReadable);
    }
    nErrors += Verify(pChunk == mpTopChunk || bNextInUse);

    if (BytesLeftInBlock(pCoreBlock, pChunk) < kMinChunkSize) return nErrors + Verify(false);
    Chunk* pNext = pChunk->mpNextChunk;
    Chunk* pPrev = pChunk->mpPrevChunk;
    nErrors += Verify(GetIsLinkPlausible(pNext) && pNext->mpPrevChunk == pChunk);
    nErrors += Verify(GetIsLinkPlausible(pPrev) && pPrev->mpNextChunk == pChunk);
    if (pNext == pChunk || pPrev == pChunk) nErrors += Verify(pNext == pPrev && pChunk == mpTopChunk);
    return nErrors;
}

int GeneralAllocator::CheckUsedChunk(const Chunk* pChunk) {
    int nErrors = CheckChunk(pChunk);
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr || GetChunkIsMMapped(pChunk)) return nErrors;

    bool bReadable = false;
    const bool bInUse = ReadChunkInUse(pCoreBlock, pChunk, &bReadable);
    nErrors += Verify(bReadable && bInUse);
    if (!GetPrevChunkIsInUse(pChunk)) {
        const size_t nPriorSize = pChunk->mnPriorSize;
        if (nPriorSize >= kMinChunkSize &&
            nPriorSize <= static_cast<size_t>(Bytes(pChunk) - pCoreBlock->mpFirstChunk)) {
            const Chunk* pPrev = reinterpret_cast<const Chunk*>(Bytes(pChunk) - nPriorSize);
            nErrors += Verify(Bytes(pPrev) + GetChunkSize(pPrev) == Bytes(pChunk));
        } else {
            nErrors += Verify(false);
        }
    }
    if (bReadable && GetNextChunk(pChunk) == mpTopChunk) {
        nErrors += Verify(GetPrevChunkIsInUse(mpTopChunk));
        nErrors += Verify(GetChunkSize(mpTopChunk) >= kMinChunkSize);
    }
    return nErrors;
}

int GeneralAllocator::CheckRemallocedChunk(const Chunk* pChunk, size_t nRequestedSize) {
    int nErrors = CheckUsedChunk(pChunk);
    if (FindChunkCoreBlock(pChunk, kChunkHeaderSize) == nullptr) return nErrors;
    const size_t nSize = GetChunkSize(pChunk);
    nErrors += Verify((nSize % kMinAlignment) == 0);
    nErrors += Verify(nSize >= kMinChunkSize);
    nErrors += Verify(GetIsAligned(GetDataPtrFromChunkPtr(pChunk), kMinAlignment));
    nErrors += Verify(nSize < nRequestedSize + kMinChunkSize);
    return nErrors;
}

int GeneralAllocator::CheckMallocedChunk(const Chunk* pChunk, size_t nRequestedSize,
                                         bool bCheckPrevInUse, bool bMMapped) {
    int nErrors = 0;
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock != nullptr) {
        bool bReadable = false;
        const bool bInUse = ReadChunkInUse(pCoreBlock, pChunk, &bReadable);
        nErrors += Verify(bReadable && bInUse);
    }
    nErrors += CheckRemallocedChunk(pChunk, nRequestedSize);
    if (pCoreBlock != nullptr && bCheckPrevInUse && !bMMapped)
        nErrors += Verify(GetPrevChunkIsInUse(pChunk));
    return nErrors;
}

int GeneralAllocator::CheckMMappedChunk(const Chunk* pChunk) {
    int nErrors = CheckChunk(pChunk);
    if (FindChunkCoreBlock(pChunk, kChunkHeaderSize) == nullptr) {
        // No mapped chunk of this heap exists, and a chunk outside the core
        // blocks cannot be read: it is neither flagged nor in the ring.
        return nErrors + Verify(false) + Verify(false);
    }
    nErrors += Verify(GetChunkIsMMapped(pChunk));
    const char* pStart = Bytes(pChunk) - pChunk->mnPriorSize;
    bool bFound = false;
    size_t nSteps = 0;
    for (Chunk* pMember = mHeadMMapChunk.mpNextChunk; pMember != &mHeadMMapChunk && nSteps < kMaxListWalk;
         pMember = pMember->mpNextChunk, ++nSteps) {
        if (Bytes(pMember) - pMember->mnPriorSize == pStart) {
            bFound = true;
            break;
        }
    }
    nErrors += Verify(bFound);
    return nErrors;
}

int GeneralAllocator::CheckState(int nLevel) {
    if (nLevel <= 0) return 0;
    if (mpTopChunk == nullptr || mpTopChunk == GetUnsortedBin()) return 0;

    int nErrors = 0;
    const size_t nMaxFast = mnMaxFastBinChunkSize & ~size_t(1);
    nErrors += Verify(nMaxFast <= RequestToChunkSize(kMaxFastBinRequestSize));

    if (nLevel >= 2) {
        // Fast bins.
        bool bAnyFastChunk = false;
        for (int nIndex = 0; nIndex < static_cast<int>(kFastBinCount); ++nIndex) {
            size_t nSteps = 0;
            const Chunk* pChunk = mpFastBinArray[nIndex];
            while (pChunk != nullptr && nSteps < kMaxListWalk) {
                bAnyFastChunk = true;
                if (FindChunkCoreBlock(pChunk, kMinChunkSize) == nullptr) {
                    nErrors += Verify(false);
                    pChunk = nullptr;
                    break;
                }
                nErrors += Verify(GetChunkIsFastBin(pChunk));
                nErrors += Verify(GetChunkIsInternal(pChunk));
                pChunk = pChunk->mpNextChunk;
                ++nSteps;
            }
            nErrors += Verify(pChunk == nullptr);
        }

        // Bin rings.
        nErrors += Verify(mpBinArray[0] == nullptr);
        for (int nIndex = 1; nIndex < static_cast<int>(kBinCount); ++nIndex) {
            Chunk* pBin = GetBin(nIndex);
            Chunk* pTail = pBin->mpPrevChunk;
            nErrors += Verify(pTail != nullptr);
            if (pTail == nullptr) continue;
            bool bMetHead = false;
            size_t nSteps = 0;
            for (Chunk* pChunk = pTail; nSteps < kMaxListWalk; ++nSteps) {
                if (pChunk == pBin) {
                    bMetHead = true;
                    break;
                }
                if (FindChunkCoreBlock(pChunk, kMinChunkSize) == nullptr) {
                    nErrors += Verify(false);
                    break;
                }
                pChunk = pChunk->mpNextChunk;
            }
            nErrors += Verify(bMetHead);
        }

        // Settings.
        nErrors += Verify(mnTrimPadding < 100000);
        nErrors += Verify(GetIsPowerOf2(mnPageSize));
        nErrors += Verify(nMaxFast <= RequestToChunkSize(kMaxFastBinRequestSize));
        for (int nIndex = 0; nIndex < static_cast<int>(kFastBinCount); ++nIndex) {
            if (nIndex > GetFastBinIndex(nMaxFast)) nErrors += Verify(mpFastBinArray[nIndex] == nullptr);
            size_t nSteps = 0;
            for (const Chunk* pChunk = mpFastBinArray[nIndex]; pChunk != nullptr && nSteps < kMaxListWalk;
                 pChunk = pChunk->mpNextChunk, ++nSteps) {
                if (FindChunkCoreBlock(pChunk, kMinChunkSize) == nullptr) break;
                nErrors += Verify(GetFastBinIndex(GetChunkSize(pChunk)) == nIndex);
            }
        }
        if (bAnyFastChunk) nErrors += Verify(GetFastBinChunksExist());

        // Bin contents.
        for (int nIndex = 1; nIndex < static_cast<int>(kBinCount); ++nIndex) {
            Chunk* pBin = GetBin(nIndex);
            if (nIndex >= 2 && !GetBinBit(nIndex)) nErrors += Verify(pBin->mpPrevChunk == pBin);
            size_t nSteps = 0;
            for (Chunk* pChunk = pBin->mpPrevChunk; pChunk != pBin && pChunk != nullptr;
                 pChunk = pChunk->mpPrevChunk) {
                CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kMinChunkSize);
                if (pCoreBlock == nullptr || ++nSteps > kMaxListWalk) break;  // counted above
                nErrors += CheckFreeChunk(pChunk);
                const size_t nSize = GetChunkSize(pChunk);
                if (nIndex >= 2) {
                    nErrors += Verify(GetBinIndex(nSize) == nIndex);
                    if (nSize >= kMinLargeChunkSize) {
                        Chunk* pLarger = pChunk->mpPrevChunk;
                        nErrors += Verify(pLarger == pBin ||
                                          (GetIsLinkPlausible(pLarger) && GetChunkSize(pLarger) >= nSize));
                    }
                }
                // The in-use chunks that follow it in memory.
                Chunk* pFence = GetFenceChunk(pCoreBlock);
                Chunk* pFollowing = WalkNextChunk(pCoreBlock, pChunk);
                while (pFollowing != nullptr && pFollowing < pFence) {
                    bool bReadable = false;
                    const bool bInUse = ReadChunkInUse(pCoreBlock, pFollowing, &bReadable);
                    if (!bReadable || !bInUse || GetChunkSize(pFollowing) < kMinChunkSize) break;
                    nErrors += CheckUsedChunk(pFollowing);
                    pFollowing = WalkNextChunk(pCoreBlock, pFollowing);
                }
            }
        }
    }

    nErrors += CheckChunk(mpTopChunk);
    nErrors += Verify(mnMMapCount >= 0);
    nErrors += Verify(mnMMapCount <= mnMMapMaxAllowed);

    if (nLevel >= 3) {
        for (CoreBlock* pCoreBlock = mHeadCoreBlock.mpNextCoreBlock; pCoreBlock != &mHeadCoreBlock;
             pCoreBlock = pCoreBlock->mpNextCoreBlock) {
            Chunk* pFence = GetFenceChunk(pCoreBlock);
            Chunk* pChunk = reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk);
            while (pChunk < pFence) {
                bool bReadable = false;
                const bool bInUse = ReadChunkInUse(pCoreBlock, pChunk, &bReadable);
                if (bInUse)
                    nErrors += CheckUsedChunk(pChunk);
                else
                    nErrors += CheckFreeChunk(pChunk);
                Chunk* pNext = WalkNextChunk(pCoreBlock, pChunk);
                if (pNext == nullptr) {
                    nErrors += Verify(false);  // a size word that leaves the block ends the walk
                    break;
                }
                pChunk = pNext;
            }
            // The fences close the block: an overrun of the last chunk shows here.
            Chunk* pFence2 = ChunkAt(pFence, kFenceChunkSize);
            nErrors += Verify(pChunk == pFence && GetChunkSize(pFence) == kFenceChunkSize &&
                              pFence2->mnPriorSize == kFenceChunkSize &&
                              pFence2->mnSize == (kFenceChunkSize | kChunkFlagPrevInUse));
        }
    }
    return nErrors;
}

bool GeneralAllocator::ValidateAddress(const void* pAddress, bool bExactData) {
    CoreBlock* pCoreBlock = FindCoreBlockForAddress(pAddress);
    if (pCoreBlock == nullptr) return false;
    Chunk* pFence = GetFenceChunk(pCoreBlock);
    Chunk* pChunk = reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk);
    if (Bytes(pAddress) < Bytes(pChunk)) return false;
    while (pChunk < pFence) {
        if (GetChunkSize(pChunk) == 0) return false;
        Chunk* pNext = WalkNextChunk(pCoreBlock, pChunk);
        if (pNext == nullptr) return false;
        if (Bytes(pNext) >= Bytes(pAddress)) {
            // A block in a fast bin has been released: its address is no longer valid.
            if (!GetChunkIsInUse(pChunk) || GetChunkIsFastBin(pChunk)) return false;
            const char* pData = static_cast<const char*>(GetDataPtrFromChunkPtr(pChunk));
            if (bExactData) return Bytes(pAddress) == pData;
            return pData <= Bytes(pAddress) && Bytes(pAddress) < Bytes(pNext);
        }
        pChunk = pNext;
    }
    return false;
}

int GeneralAllocator::GetChunkLocation(const Chunk* pChunk) {
    if (pChunk == mpTopChunk) {
        if (!((pChunk->mpNextChunk == pChunk) && (pChunk->mpPrevChunk == pChunk)))
            AssertionFailure("(pChunk->mpNextChunk == pChunk) && (pChunk->mpPrevChunk == pChunk)");
        return kChunkLocationTop;
    }
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr) return kChunkLocationNone;

    auto inFastBin = [&](int nIndex) {
        size_t nSteps = 0;
        for (const Chunk* p = mpFastBinArray[nIndex]; p != nullptr && nSteps < kMaxListWalk;
             p = p->mpNextChunk, ++nSteps) {
            if (p == pChunk) return true;
            if (FindChunkCoreBlock(p, kMinChunkSize) == nullptr) break;
        }
        return false;
    };
    auto inBin = [&](int nIndex) {
        Chunk* pBin = GetBin(nIndex);
        size_t nSteps = 0;
        for (const Chunk* p = pBin->mpNextChunk; p != pBin && p != nullptr && nSteps < kMaxListWalk;
             p = p->mpNextChunk, ++nSteps) {
            if (p == pChunk) return true;
            if (FindChunkCoreBlock(p, kMinChunkSize) == nullptr) break;
        }
        return false;
    };

    const size_t nSize = GetChunkSize(pChunk);
    if (nSize >= kMinChunkSize && nSize <= GetMaxFastBinChunkSize()) {
        int nIndex = GetFastBinIndex(nSize);
        if (!(nIndex < (int)(sizeof(mpFastBinArray) / sizeof(mpFastBinArray[0]))))
            AssertionFailure("nIndex < (int)(sizeof(mpFastBinArray)/sizeof(mpFastBinArray[0]))");
        else if (inFastBin(nIndex))
            return kChunkLocationFastBin;
        nIndex = GetBinIndex(nSize);
        if (!(nIndex < (int)(sizeof(mpBinArray) / sizeof(mpBinArray[0]))))
            AssertionFailure("nIndex < (int)(sizeof(mpBinArray)/sizeof(mpBinArray[0]))");
        else if (nIndex < static_cast<int>(kBinCount) && inBin(nIndex))
            return kChunkLocationBin;
    }
    bool bReadable = false;
    const bool bInUse = ReadChunkInUse(pCoreBlock, pChunk, &bReadable);
    if (!bInUse) AssertionFailure("GetChunkIsInUse(pChunk)");
    for (int nIndex = 0; nIndex < static_cast<int>(kFastBinCount); ++nIndex)
        if (inFastBin(nIndex)) return kChunkLocationFastBin;
    for (int nIndex = 1; nIndex < static_cast<int>(kBinCount); ++nIndex)
        if (inBin(nIndex)) return kChunkLocationBin;
    return kChunkLocationNone;
}

// ---------------------------------------------------------------------------
// Snapshots and reports.

bool GeneralAllocator::GetChunkMatchesBlockType(const Chunk* pChunk, int nBlockTypeFlags) {
    if (GetChunkIsInternal(pChunk) && (nBlockTypeFlags & kBlockTypeInternal) == 0) return false;
    if ((nBlockTypeFlags & (kBlockTypeAllocated | kBlockTypeFree)) == (kBlockTypeAllocated | kBlockTypeFree))
        return true;
    const bool bInUse = GetChunkIsInUse(pChunk);
    if (nBlockTypeFlags & kBlockTypeAllocated) return bInUse && !GetChunkIsFastBin(pChunk);
    if (nBlockTypeFlags & kBlockTypeFree) return !bInUse || GetChunkIsFastBin(pChunk);
    return false;
}

void GeneralAllocator::FillChunkInfo(BlockInfo* pInfo, const Chunk* pChunk) {
    const size_t nSize = GetChunkSize(pChunk);
    pInfo->mpBlock = pChunk;
    pInfo->mnBlockSize = static_cast<uint32_t>(nSize);
    if (GetChunkIsInUse(pChunk) && !GetChunkIsFastBin(pChunk)) {
        pInfo->mpData = GetDataPtrFromChunkPtr(pChunk);
        pInfo->mnDataSize = static_cast<uint32_t>(nSize - kChunkHeaderSize);
        pInfo->mnBlockType = kBlockTypeAllocated;
    } else {
        pInfo->mpData = Bytes(pChunk) + sizeof(Chunk);
        pInfo->mnDataSize = static_cast<uint32_t>(nSize - sizeof(Chunk));
        pInfo->mnBlockType = kBlockTypeFree;
    }
    pInfo->mbMMapped = 0;
}

GeneralAllocator::BlockInfo* GeneralAllocator::GetSnapshotEntry(Snapshot* pSnapshot, size_t nIndex) {
    return reinterpret_cast<BlockInfo*>(Bytes(pSnapshot) + offsetof(Snapshot, mBlockInfo)) + nIndex;
}

size_t GeneralAllocator::SnapshotPass(int nBlockTypeFlags, Snapshot* pSnapshot, size_t nCapacity) {
    size_t nFound = 0;
    for (CoreBlock* pCoreBlock = mHeadCoreBlock.mpNextCoreBlock; pCoreBlock != &mHeadCoreBlock;
         pCoreBlock = pCoreBlock->mpNextCoreBlock) {
        if (nBlockTypeFlags & kBlockTypeCore) {
            if (pSnapshot != nullptr && nFound < nCapacity) {
                BlockInfo* pInfo = GetSnapshotEntry(pSnapshot, nFound);
                pInfo->mpBlock = pCoreBlock->mpFirstChunk;
                pInfo->mnBlockSize = static_cast<uint32_t>(pCoreBlock->mnSize);
                pInfo->mpData = nullptr;
                pInfo->mnDataSize = 0;
                pInfo->mnBlockType = kBlockTypeCore;
                pInfo->mbMMapped = 0;
            }
            ++nFound;
        }
        if ((nBlockTypeFlags & (kBlockTypeAllocated | kBlockTypeFree)) == 0) continue;
        Chunk* pFence = GetFenceChunk(pCoreBlock);
        Chunk* pChunk = reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk);
        while (pChunk < pFence) {
            Chunk* pNext = WalkNextChunk(pCoreBlock, pChunk);
            if (pNext == nullptr) break;  // a damaged size word ends this block's walk
            if (GetChunkMatchesBlockType(pChunk, nBlockTypeFlags)) {
                if (pSnapshot != nullptr && nFound < nCapacity)
                    FillChunkInfo(GetSnapshotEntry(pSnapshot, nFound), pChunk);
                ++nFound;
            }
            pChunk = pNext;
        }
    }
    return nFound;
}

GeneralAllocator::Snapshot* GeneralAllocator::AllocateSnapshotStorage(size_t nSize) {
    void* pData = Malloc(nSize, kAllocationFlagInternal);
    if (pData == nullptr) return nullptr;
    GetChunkPtrFromDataPtr(pData)->mnSize |= kChunkFlagInternal;
    return static_cast<Snapshot*>(pData);
}

GeneralAllocator::Snapshot* GeneralAllocator::TakeSnapshot(int nBlockTypeFlags, bool bMakeCopy,
                                                           void* pStorage, size_t nStorageSize) {
    Snapshot* pSnapshot = nullptr;
    bool bUserAllocated = false;

    if (!bMakeCopy) {
        if (pStorage != nullptr) {
            if (!(nStorageSize >= sizeof(Snapshot))) {
                AssertionFailure("nStorageSize >= sizeof(Snapshot)");
            } else {
                pSnapshot = static_cast<Snapshot*>(pStorage);
                bUserAllocated = true;
            }
        }
        if (pSnapshot == nullptr) pSnapshot = AllocateSnapshotStorage(sizeof(Snapshot));
        if (pSnapshot == nullptr) return nullptr;
        std::memset(pSnapshot, 0, sizeof(Snapshot));
        pSnapshot->mnMagicNumber = Snapshot::kSnapshotMagicNumber;
        pSnapshot->mnSize = sizeof(Snapshot);
        pSnapshot->mnBlockTypeFlags = nBlockTypeFlags;
        pSnapshot->mbUserAllocated = bUserAllocated;
        pSnapshot->mbReportOwned = false;
        pSnapshot->mbLive = true;
        pSnapshot->mpCurrentCoreBlock = mHeadCoreBlock.mpNextCoreBlock;
        pSnapshot->mpCurrentChunk = nullptr;
        pSnapshot->mpCurrentMMapChunk = mHeadMMapChunk.mpNextChunk;
        return pSnapshot;
    }

    if (GetFastBinChunksExist()) ClearFastBinsInternal();
    const size_t nCount = SnapshotPass(nBlockTypeFlags, nullptr, 0);
    if (GetFastBinChunksExist()) AssertionFailure("!GetFastBinChunksExist()");
    const size_t nCapacity = nCount + 4;
    const size_t nSizeOfSnapshot = sizeof(Snapshot) + sizeof(BlockInfo) * nCapacity;

    if (pStorage != nullptr) {
        if (!(nStorageSize >= nSizeOfSnapshot)) {
            AssertionFailure("nStorageSize >= nSizeOfSnapshot");
        } else {
            pSnapshot = static_cast<Snapshot*>(pStorage);
            bUserAllocated = true;
        }
    }
    if (pSnapshot == nullptr) pSnapshot = AllocateSnapshotStorage(nSizeOfSnapshot);
    if (pSnapshot == nullptr) return nullptr;
    std::memset(pSnapshot, 0, nSizeOfSnapshot);
    pSnapshot->mnMagicNumber = Snapshot::kSnapshotMagicNumber;
    pSnapshot->mnSize = static_cast<uint32_t>(nSizeOfSnapshot);
    pSnapshot->mnBlockTypeFlags = nBlockTypeFlags;
    pSnapshot->mbUserAllocated = bUserAllocated;
    pSnapshot->mbReportOwned = false;
    pSnapshot->mbLive = false;
    pSnapshot->mnBlockInfoCount = static_cast<uint32_t>(nCapacity);
    pSnapshot->mnBlockInfoIndex = 0;
    if (nCount == 0) return pSnapshot;

    const size_t nBlockIndex = SnapshotPass(nBlockTypeFlags, pSnapshot, nCapacity);
    if (!(nBlockIndex <= pSnapshot->mnBlockInfoCount))
        AssertionFailure("nBlockIndex <= pSnapshot->mnBlockInfoCount");
    // Only the entries that were filled may be reported.
    pSnapshot->mnBlockInfoCount = static_cast<uint32_t>(nBlockIndex < nCapacity ? nBlockIndex : nCapacity);
    return pSnapshot;
}

void GeneralAllocator::FreeSnapshot(Snapshot* pSnapshot) {
    if (pSnapshot == nullptr || pSnapshot->mnMagicNumber != Snapshot::kSnapshotMagicNumber) return;
    if (pSnapshot->mbUserAllocated) return;
    pSnapshot->mnMagicNumber = 0;  // a second release is refused
    Free(pSnapshot);
}

GeneralAllocator::Snapshot* GeneralAllocator::ReportBegin(Snapshot* pSnapshot, int nBlockTypeFlags,
                                                          bool bMakeCopy, void* pStorage,
                                                          size_t nStorageSize) {
    if (pSnapshot == nullptr) {
        pSnapshot = TakeSnapshot(nBlockTypeFlags, bMakeCopy, pStorage, nStorageSize);
        if (pSnapshot != nullptr) pSnapshot->mbReportOwned = true;
        return pSnapshot;
    }
    return pSnapshot->mnMagicNumber == Snapshot::kSnapshotMagicNumber ? pSnapshot : nullptr;
}

const GeneralAllocator::BlockInfo* GeneralAllocator::ReportNext(Snapshot* pSnapshot, int nBlockTypeFlags) {
    if (pSnapshot == nullptr) return nullptr;
    if (!(pSnapshot->mnMagicNumber == Snapshot::kSnapshotMagicNumber)) {
        AssertionFailure("pSnapshot->mnMagicNumber == Snapshot::kSnapshotMagicNumber");
        return nullptr;
    }

    if (!pSnapshot->mbLive) {
        while (pSnapshot->mnBlockInfoIndex < pSnapshot->mnBlockInfoCount) {
            BlockInfo* pInfo = GetSnapshotEntry(pSnapshot, pSnapshot->mnBlockInfoIndex++);
            if (pInfo->mnBlockType & nBlockTypeFlags) return pInfo;
        }
        return nullptr;
    }

    const int nMask = nBlockTypeFlags & pSnapshot->mnBlockTypeFlags;
    while (pSnapshot->mpCurrentCoreBlock != &mHeadCoreBlock) {
        CoreBlock* pCoreBlock = pSnapshot->mpCurrentCoreBlock;
        // A cursor kept across a change of the heap may name a block that is gone.
        bool bLinked = false;
        for (CoreBlock* p = mHeadCoreBlock.mpNextCoreBlock; p != &mHeadCoreBlock; p = p->mpNextCoreBlock)
            if (p == pCoreBlock) bLinked = true;
        if (!bLinked) return nullptr;

        Chunk* pFence = GetFenceChunk(pCoreBlock);
        Chunk* pChunk;
        if (pSnapshot->mpCurrentChunk == nullptr) {
            pChunk = reinterpret_cast<Chunk*>(pCoreBlock->mpFirstChunk);
            if (GetChunkIsFenceChunk(pChunk)) AssertionFailure("!GetChunkIsFenceChunk(pSnapshot->mpCurrentChunk)");
        } else {
            pChunk = pSnapshot->mpCurrentChunk;
            if (FindChunkCoreBlock(pChunk, kChunkHeaderSize) != pCoreBlock) {
                AssertionFailure("FindCoreBlockForAddress(pSnapshot->mpCurrentChunk)");
                pChunk = nullptr;
            } else {
                pChunk = WalkNextChunk(pCoreBlock, pChunk);
            }
        }
        while (pChunk != nullptr && pChunk < pFence && !GetChunkMatchesBlockType(pChunk, nMask)) {
            Chunk* pNext = WalkNextChunk(pCoreBlock, pChunk);
            if (pNext == nullptr) AssertionFailure("FindCoreBlockForAddress(pSnapshot->mpCurrentChunk)");
            pChunk = pNext;
        }
        if (pChunk != nullptr && pChunk < pFence && WalkNextChunk(pCoreBlock, pChunk) != nullptr) {
            pSnapshot->mpCurrentChunk = pChunk;
            if (GetChunkIsFenceChunk(pChunk)) AssertionFailure("!GetChunkIsFenceChunk(pSnapshot->mpCurrentChunk)");
            FillChunkInfo(GetSnapshotEntry(pSnapshot, 0), pChunk);
            return GetSnapshotEntry(pSnapshot, 0);
        }
        pSnapshot->mpCurrentCoreBlock = pCoreBlock->mpNextCoreBlock;
        pSnapshot->mpCurrentChunk = nullptr;
    }
    return nullptr;
}

void GeneralAllocator::ReportEnd(Snapshot* pSnapshot) {
    if (pSnapshot == nullptr || pSnapshot->mnMagicNumber != Snapshot::kSnapshotMagicNumber) return;
    if (pSnapshot->mbReportOwned) {
        FreeSnapshot(pSnapshot);
        return;
    }
    pSnapshot->mnBlockInfoIndex = 0;
    if (pSnapshot->mbLive) {
        pSnapshot->mpCurrentCoreBlock = mHeadCoreBlock.mpNextCoreBlock;
        pSnapshot->mpCurrentChunk = nullptr;
    }
}

bool GeneralAllocator::WalkHeap(HeapWalkFunction pFunction, void* pContext, int nBlockTypeFlags,
                                bool bMakeCopy, void* pStorage, size_t nStorageSize) {
    if (pFunction == nullptr) return false;
    Snapshot* pSnapshot = ReportBegin(nullptr, nBlockTypeFlags, bMakeCopy, pStorage, nStorageSize);
    if (pSnapshot == nullptr) return false;
    bool bStopped = false;
    while (const BlockInfo* pInfo = ReportNext(pSnapshot, nBlockTypeFlags)) {
        if (!pFunction(pInfo, pContext)) {
            bStopped = true;
            break;
        }
    }
    ReportEnd(pSnapshot);
    return !bStopped;
}

void GeneralAllocator::TraceAllocatedMemory(TraceFunction pFunction, void* pContext, void* pStorage,
                                            size_t nStorageSize) {
    if (GetFastBinChunksExist()) ClearFastBinsInternal();
    if (pFunction == nullptr) pFunction = mpTraceFunction;
    if (pContext == nullptr) pContext = mpTraceFunctionContext;
    if (pFunction == nullptr) return;
    Snapshot* pSnapshot = ReportBegin(nullptr, kBlockTypeAllocated, false, pStorage, nStorageSize);
    if (pSnapshot == nullptr) return;
    char buffer[4000];
    while (const BlockInfo* pInfo = ReportNext(pSnapshot, kBlockTypeAll)) {
        DescribeChunk(static_cast<const Chunk*>(pInfo->mpBlock), buffer, sizeof(buffer));
        pFunction(buffer, pContext);
    }
    ReportEnd(pSnapshot);
}

// ---------------------------------------------------------------------------
// Descriptions.

size_t GeneralAllocator::DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength) {
    if (pBuffer == nullptr || nBufferLength == 0) return 0;
    pBuffer[0] = '\0';
    // Only a chunk inside a core block is read, and only up to the block's fence.
    CoreBlock* pCoreBlock = FindChunkCoreBlock(pChunk, kChunkHeaderSize);
    if (pCoreBlock == nullptr) return 0;

    const char* pData = static_cast<const char*>(GetDataPtrFromChunkPtr(pChunk));
    size_t nDataSize = GetChunkSize(pChunk) - kChunkHeaderSize;
    if (GetChunkSize(pChunk) < kChunkHeaderSize) nDataSize = 0;
    const size_t nLeft = BytesLeftInBlock(pCoreBlock, pData);
    if (nDataSize > nLeft) nDataSize = nLeft;

    size_t nPosition = 0;
    size_t nRemaining = nBufferLength;
    auto part = [&](size_t nNeeded, auto... args) {
        if (nRemaining < nNeeded) return;
        const int nCount = std::snprintf(pBuffer + nPosition, nRemaining, args...);
        if (!(nCount > 0)) {
            AssertionFailure("nCount > 0");
            return;
        }
        const size_t nWritten = static_cast<size_t>(nCount) < nRemaining ? static_cast<size_t>(nCount)
                                                                          : nRemaining - 1;
        nPosition += nWritten;
        nRemaining -= nWritten;
    };

    part(26, "addr: 0x%016zx%c", static_cast<size_t>(reinterpret_cast<uintptr_t>(pData)),
         mcTraceFieldDelimiter);
    part(30, "size: %10u (%8x)%c", static_cast<unsigned>(nDataSize), static_cast<unsigned>(nDataSize),
         mcTraceFieldDelimiter);
    if (nRemaining >= 266) {
        char dataText[256];
        DescribeData(pData, nDataSize, dataText, nullptr, sizeof(dataText));
        part(266, "data: %s%c", dataText, mcTraceFieldDelimiter);
    }
    if (GetChunkIsInternal(pChunk) || GetChunkIsMMapped(pChunk))
        part(24, "attr: %s %s%c", GetChunkIsInternal(pChunk) ? "internal" : "",
             GetChunkIsMMapped(pChunk) ? "mapped" : "", mcTraceFieldDelimiter);
    return nPosition;
}

size_t GeneralAllocator::DescribeAllocation(const void* pData, char* pBuffer, size_t nBufferLength) {
    if (pData == nullptr) {
        if (pBuffer != nullptr && nBufferLength != 0) pBuffer[0] = '\0';
        return 0;
    }
    return DescribeChunk(GetChunkPtrFromDataPtr(pData), pBuffer, nBufferLength);
}

void GeneralAllocator::DescribeData(const void* pData, size_t nDataSize, char* pBuffer8,
                                    char16_t* pBuffer16, size_t nBufferLength) {
    if (nBufferLength < 5) {
        if (nBufferLength != 0) {
            if (pBuffer8 != nullptr) pBuffer8[0] = '\0';
            if (pBuffer16 != nullptr) pBuffer16[0] = u'\0';
        }
        return;
    }
    size_t nShown = (nBufferLength - 2) / 4;
    if (nShown > nDataSize) nShown = nDataSize;
    if (pData == nullptr) nShown = 0;
    for (size_t i = 0; i < nBufferLength; ++i) {
        if (pBuffer8 != nullptr) pBuffer8[i] = ' ';
        if (pBuffer16 != nullptr) pBuffer16[i] = u' ';
    }
    if (pBuffer8 != nullptr) pBuffer8[nBufferLength - 1] = '\0';
    if (pBuffer16 != nullptr) pBuffer16[nBufferLength - 1] = u'\0';
    if (nShown >= 1) {
        if (pBuffer8 != nullptr) pBuffer8[3 * nShown - 1] = '\t';
        if (pBuffer16 != nullptr) pBuffer16[3 * nShown - 1] = u'\t';
    }

    static const char kHexDigits[] = "0123456789abcdef";
    const unsigned char* pBytes = static_cast<const unsigned char*>(pData);
    for (size_t i = 0; i < nShown; ++i) {
        const unsigned char c = pBytes[i];
        const bool bQuote = c == '"' || c == '\'';
        const char c8 = (c < 0x20 || c >= 0x7F || bQuote) ? '.' : static_cast<char>(c);
        const char16_t c16 = (c < 0x20 || c > 0x7F || bQuote) ? u'.' : static_cast<char16_t>(c);
        if (pBuffer8 != nullptr) {
            pBuffer8[3 * i] = kHexDigits[c >> 4];
            pBuffer8[3 * i + 1] = kHexDigits[c & 15];
            pBuffer8[3 * nShown + i] = c8;
        }
        if (pBuffer16 != nullptr) {
            pBuffer16[3 * i] = static_cast<char16_t>(kHexDigits[c >> 4]);
            pBuffer16[3 * i + 1] = static_cast<char16_t>(kHexDigits[c & 15]);
            pBuffer16[3 * nShown + i] = c16;
        }
    }
}

bool GeneralAllocator::IsMemoryFilledWith(const void* pData, size_t nSize, unsigned char nValue) {
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    size_t i = 0;
    if (nSize >= 4 && (reinterpret_cast<uintptr_t>(p) & 3) == 0) {
        const uint32_t nWord = 0x01010101u * nValue;
        for (; i + 4 <= nSize; i += 4) {
            uint32_t n;
            std::memcpy(&n, p + i, 4);
            if (n != nWord) return false;
        }
    }
    for (; i < nSize; ++i)
        if (p[i] != nValue) return false;
    return true;
}

}  // namespace Zu::Allocator
