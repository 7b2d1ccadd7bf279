/*
 * Turns a block of memory into a Kompak stream and decodes such streams, whole or in budgeted
 * steps. Compress runs the codec twice, first to count and then to write, and afterwards tries
 * decoding the result in place to learn how much spare room that takes. The codec gets its memory
 * through hooks that read g_pCurrentAllocator, so a CurrentAllocator must be alive around codec
 * work. Decoding uses only the caller's cursors and bounds: DecompressBegin checks the header and
 * sets the limits, and Decompress or repeated DecompressStep calls carry on from there.
 */
#include "compression/kompakcompressor.h"

#include <cstring>

#include "basaltcore/codec/codec.h"
#include "basaltcore/codec/kompakdecode.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

using Zu::Allocator::AllocParam;
using Zu::Allocator::IAllocator;

// The allocator of the compression under way; null between calls.
IAllocator* g_pCurrentAllocator = nullptr;

// Gives null when no compression is under way, which the codec sees as an ordinary allocation
// failure. An alignment of 0 leaves the parameter at its default.
void* AllocHook(const char* /*name*/, uint32_t size, uint32_t alignment, uint32_t, uint32_t) {
    if (g_pCurrentAllocator == nullptr) return nullptr;
    AllocParam param;
    if (alignment != 0) param = AllocParam(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
    return g_pCurrentAllocator->Alloc(size, &param);
}

// This form of the hook is not told the block's size and passes 0 in its place; SizedFreeHook
// passes the real one.
void FreeHook(void* block) {
    if (g_pCurrentAllocator != nullptr) g_pCurrentAllocator->Free(block, 0);
}

void SizedFreeHook(void* block, uint32_t size) {
    if (g_pCurrentAllocator != nullptr) g_pCurrentAllocator->Free(block, size);
}

// Makes an allocator current for one compression call.
class CurrentAllocator {
public:
    explicit CurrentAllocator(IAllocator* pAllocator) { g_pCurrentAllocator = pAllocator; }
    // Resets to null rather than to the previous allocator, so these objects must not be nested:
    // the inner one's end would leave the outer call without memory.
    ~CurrentAllocator() { g_pCurrentAllocator = nullptr; }
    // A copy's destructor would clear the current allocator while the first object still needs it.
    CurrentAllocator(const CurrentAllocator&) = delete;
    CurrentAllocator& operator=(const CurrentAllocator&) = delete;
};

// A counted size no larger than the bare header means the codec could not
// have its work tables: every stream it finishes holds at least an end command.
bool IsCodecFailure(uint32_t size) { return size <= BasaltCodec::KOMPAK_WIDE_HEADER_SIZE; }

// The offset is where the decoder stopped, counted from the first header byte.
void ReportDamage(const BasaltCodec::KompakCursor& cursor, const char* damage) {
    ReportError("KompakCompressor: damaged stream at input byte %u: %s\n",
                static_cast<uint32_t>(cursor.pSrc - cursor.pSrcStart),
                damage != nullptr ? damage : "");
}

// One trial of the in-place search: the compressed data at the end of the
// first n + overhead bytes of the work buffer must decode into its start
// without the output overtaking unread input, and give back the source.
bool InPlaceTrial(uint8_t* work, const uint8_t* compressed, uint32_t m, const uint8_t* source,
                  uint32_t n, uint32_t overhead) {
    // Summed in 64 bits, since n + overhead can pass the 32-bit range. With n = 1000, overhead = 2
    // and m = 300, room is 1002 and the input starts at work + 702.
    const uint64_t room = static_cast<uint64_t>(n) + overhead;
    if (m > room) return false;
    uint8_t* input = work + (room - m);
    // Copied afresh for each trial, because the output of the trial before may have overwritten
    // the input.
    std::memmove(input, compressed, m);
    uint32_t headerSize = 0;
    uint32_t size = 0;
    if (!BasaltCodec::KompakReadHeader(input, m, &headerSize, &size) || size != n) return false;
    BasaltCodec::KompakCursor cursor = {input, input + headerSize, input + m, work, work, work + n};
    // The unlimited budget leaves no stop for budget reasons, so a status other than finished
    // means that this overhead does not work.
    if (BasaltCodec::KompakDecodeInPlace(&cursor, UINT64_MAX, nullptr) !=
        BasaltCodec::KOMPAK_STATUS_FINISHED)
        return false;
    return std::memcmp(work, source, n) == 0;
}

// Tries an overhead of 2 first, then halves down from upper / 2 and keeps the last value that
// worked before the first failure. For n = 1120, upper is 1034 and the trials run 2, 517, 258, 129
// and so on. The result is therefore a proven overhead, but not necessarily the smallest. The
// codec's current allocator must still be set, as the work buffer comes from it.
uint32_t FindInPlaceOverhead(const uint8_t* compressed, uint32_t m, const uint8_t* source,
                             uint32_t n, uint32_t upper) {
    const uint64_t workSize = static_cast<uint64_t>(n) + upper;
    uint8_t* pDecomp = nullptr;
    // A work size beyond 32 bits cannot be asked of the hook; it ends like a failed allocation,
    // with no overhead found.
    if (workSize <= UINT32_MAX)
        pDecomp = static_cast<uint8_t*>(AllocHook("", static_cast<uint32_t>(workSize), 0, 0, 0));
    ZU_ASSERT(pDecomp);
    if (pDecomp == nullptr) return ICompressor::INPLACE_OVERHEAD_NONE;

    uint32_t validOverhead = ICompressor::INPLACE_OVERHEAD_NONE;
    if (InPlaceTrial(pDecomp, compressed, m, source, n, 2)) {
        validOverhead = 2;
    } else {
        for (uint32_t overhead = upper / 2;
             overhead != 0 && InPlaceTrial(pDecomp, compressed, m, source, n, overhead);
             overhead /= 2)
            validOverhead = overhead;
    }
    FreeHook(pDecomp);
    ZU_ASSERT(validOverhead != 0xFFFFFFFF);
    return validOverhead;
}

}  // namespace

KompakCompressor::KompakCompressor() {
    // Both the plain and the sized vectors are set, so that a block taken through either form goes
    // back to the same allocator.
    BasaltCodec::SetMemVectors(&AllocHook, &FreeHook);
    BasaltCodec::SetSizeMemVectors(&AllocHook, &SizedFreeHook);
}

uint32_t KompakCompressor::GetCompressedSize(const void* pSrc, uint32_t n, IAllocator* pAllocator) {
    if (pSrc == nullptr || n == 0 || pAllocator == nullptr) return 0;
    // Declared before the codec, so it is destroyed after it, and the hooks still reach the
    // allocator while the codec is torn down.
    CurrentAllocator current(pAllocator);
    BasaltCodec::Kompak codec;
    const uint32_t size = codec.GetCompressedSize(pSrc, n);
    return IsCodecFailure(size) ? 0 : size;
}

bool KompakCompressor::Compress(const void* pSrc, uint32_t n, CompressResult* pResult,
                                IAllocator* pAllocator) {
    if (pSrc == nullptr || n == 0 || pResult == nullptr || pAllocator == nullptr) return false;
    CurrentAllocator current(pAllocator);
    BasaltCodec::Kompak codec;
    const uint32_t size = codec.GetCompressedSize(pSrc, n);
    if (IsCodecFailure(size)) return false;

    pResult->pAllocator = pAllocator;
    // The reference keeps the allocator alive for as long as the result's data; both failure paths
    // below drop it again.
    pAllocator->AddRef();
    AllocParam empty;
    pResult->pData = pAllocator->Alloc(size, &empty);
    if (pResult->pData == nullptr) {
        pAllocator->Release();
        return false;
    }
    // The second pass writes exactly what the first counted unless its own
    // work tables could not be had; a short stream is never handed out.
    if (codec.Compress(pSrc, n, pResult->pData) != size) {
        pAllocator->Free(pResult->pData, size);
        pResult->pData = nullptr;
        pAllocator->Release();
        return false;
    }
    pResult->decompressedSize = n;
    pResult->compressedSize = size;
    // The search's upper limit is the same margin that GetMaxCompressedSize adds to n. A search
    // that finds nothing does not fail the compression: the data is valid and only the overhead is
    // marked as none.
    pResult->inPlaceOverhead =
        FindInPlaceOverhead(static_cast<const uint8_t*>(pResult->pData), size,
                            static_cast<const uint8_t*>(pSrc), n, n / 112 + 1024);
    return true;
}

ICompressor::DecompressorState KompakCompressor::Decompress(const void* pSrc, uint32_t srcLength,
                                                            void* pDest, uint32_t destLength,
                                                            uint32_t* pDecompressedLength) {
    if (pSrc == nullptr || srcLength == 0 || pDest == nullptr) return DECOMPRESSOR_STATE_ERROR;
    const uint8_t* src = static_cast<const uint8_t*>(pSrc);
    uint8_t* dest = static_cast<uint8_t*>(pDest);
    DecompressBounds bounds;
    DecompressorState retVal =
        DecompressBegin(&src, srcLength, &dest, destLength, pDecompressedLength, &bounds);
    // A finished state here means a declared size of 0. The commands are still decoded, with a
    // budget of 1, so that the end command is checked too.
    if (retVal == DECOMPRESSOR_STATE_RUNNING || retVal == DECOMPRESSOR_STATE_FINISHED) {
        // The budget is one more than the declared size, so the end command
        // always runs within the one call.
        BasaltCodec::KompakCursor cursor = {bounds.pSrcStart,  src,  bounds.pSrcEnd,
                                            bounds.pDestStart, dest, bounds.pDestEnd};
        // The sum is 64 bits wide so that a declared size of 0xFFFFFFFF does not wrap to a budget
        // of 0.
        const uint64_t budget = static_cast<uint64_t>(bounds.pDestEnd - bounds.pDestStart) + 1;
        const char* damage = nullptr;
        const BasaltCodec::KompakStatus status =
            BasaltCodec::KompakDecode(&cursor, budget, &damage);
        if (status == BasaltCodec::KOMPAK_STATUS_FINISHED) {
            retVal = DECOMPRESSOR_STATE_FINISHED;
        } else if (status == BasaltCodec::KOMPAK_STATUS_RUNNING) {
            retVal = DECOMPRESSOR_STATE_RUNNING;
        } else {
            ReportDamage(cursor, damage);
            retVal = DECOMPRESSOR_STATE_ERROR;
        }
    }
    ZU_ASSERT(retVal == DECOMPRESSOR_STATE_FINISHED);
    return retVal;
}

// On an error the caller's cursors, bounds and length are left as they were, since they are
// written only after the last check.
ICompressor::DecompressorState KompakCompressor::DecompressBegin(
    const uint8_t** ppSrc, uint32_t srcLength, uint8_t** ppDest, uint32_t destLength,
    uint32_t* pDecompressedLength, DecompressBounds* pBounds) {
    if (ppSrc == nullptr || *ppSrc == nullptr || srcLength == 0 || ppDest == nullptr ||
        *ppDest == nullptr || pBounds == nullptr)
        return DECOMPRESSOR_STATE_ERROR;
    uint32_t headerSize = 0;
    uint32_t size = 0;
    if (!BasaltCodec::KompakReadHeader(*ppSrc, srcLength, &headerSize, &size)) {
        ReportError("KompakCompressor: no Kompak stream header in %u bytes\n", srcLength);
        return DECOMPRESSOR_STATE_ERROR;
    }
    if (size > destLength) {
        ReportError("KompakCompressor: stream size %u exceeds the destination size %u\n", size,
                    destLength);
        return DECOMPRESSOR_STATE_ERROR;
    }
    pBounds->pSrcStart = *ppSrc;
    pBounds->pSrcEnd = *ppSrc + srcLength;
    pBounds->pDestStart = *ppDest;
    // The end comes from the stream's declared size, not from destLength: a 100-byte stream in a
    // 4096-byte buffer gets a limit of 100.
    pBounds->pDestEnd = *ppDest + size;
    *ppSrc += headerSize;
    if (pDecompressedLength != nullptr) *pDecompressedLength = size;
    // An empty stream has no bytes to produce, so a stepping caller is finished at once.
    return size > 0 ? DECOMPRESSOR_STATE_RUNNING : DECOMPRESSOR_STATE_FINISHED;
}

ICompressor::DecompressorState KompakCompressor::DecompressStep(const uint8_t** ppSrc,
                                                                uint8_t** ppDest,
                                                                uint32_t* pWritten, uint32_t budget,
                                                                const DecompressBounds* pBounds) {
    if (ppSrc == nullptr || *ppSrc == nullptr || ppDest == nullptr || *ppDest == nullptr ||
        pBounds == nullptr)
        return DECOMPRESSOR_STATE_ERROR;
    // Cursors that have left their stream cannot be trusted with a step.
    const uintptr_t src = reinterpret_cast<uintptr_t>(*ppSrc);
    // Compared as integers, because ordering pointers that may belong to different buffers has no
    // defined result. Both end positions are allowed: a cursor stands there once its side is used
    // up.
    const uintptr_t dest = reinterpret_cast<uintptr_t>(*ppDest);
    if (src < reinterpret_cast<uintptr_t>(pBounds->pSrcStart) ||
        src > reinterpret_cast<uintptr_t>(pBounds->pSrcEnd) ||
        dest < reinterpret_cast<uintptr_t>(pBounds->pDestStart) ||
        dest > reinterpret_cast<uintptr_t>(pBounds->pDestEnd)) {
        ReportError("KompakCompressor: step cursors outside their stream\n");
        return DECOMPRESSOR_STATE_ERROR;
    }
    BasaltCodec::KompakCursor cursor = {pBounds->pSrcStart,  *ppSrc,  pBounds->pSrcEnd,
                                        pBounds->pDestStart, *ppDest, pBounds->pDestEnd};
    const char* damage = nullptr;
    const BasaltCodec::KompakStatus status = BasaltCodec::KompakDecode(&cursor, budget, &damage);
    // Must come before the cursors are stored back, as it measures the distance from the old
    // destination. It counts this call only, and is left unset when the checks above refuse the
    // step.
    if (pWritten != nullptr) *pWritten = static_cast<uint32_t>(cursor.pDest - *ppDest);
    *ppSrc = cursor.pSrc;
    *ppDest = cursor.pDest;
    if (status == BasaltCodec::KOMPAK_STATUS_FINISHED) return DECOMPRESSOR_STATE_FINISHED;
    if (status == BasaltCodec::KOMPAK_STATUS_RUNNING) return DECOMPRESSOR_STATE_RUNNING;
    // The cursors have already moved to the point of damage, so the caller sees how far the
    // decoder came.
    ReportDamage(cursor, damage);
    return DECOMPRESSOR_STATE_ERROR;
}
