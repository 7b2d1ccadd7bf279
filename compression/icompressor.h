#pragma once

// The interface through which the framework compresses and decompresses data
// without knowing the format. Each compressor has a name and an id; stream
// sections record the id of the compressor that made them.

#include <cstdint>

#include "common/allocator.h"

class ICompressor {
public:
    enum DecompressorState : int32_t {
        DECOMPRESSOR_STATE_ERROR = -1,    // a null or zero argument, or damaged input
        DECOMPRESSOR_STATE_RUNNING = 0,   // more to do
        DECOMPRESSOR_STATE_FINISHED = 1,  // the whole stream is decoded
    };

    // What Compress fills. The owner frees `pData` through `pAllocator` and
    // then drops the reference Compress added.
    struct CompressResult {
        Zu::Allocator::IAllocator* pAllocator;
        void* pData;
        uint32_t decompressedSize;
        uint32_t compressedSize;
        // Bytes by which a buffer must exceed the decompressed size so that
        // the compressed data, placed at the buffer's end, decompresses into
        // its start; INPLACE_OVERHEAD_NONE when none was found.
        uint32_t inPlaceOverhead;
    };
    enum : uint32_t { INPLACE_OVERHEAD_NONE = 0xFFFFFFFF };

    // The limits of one stepwise decompression, filled by DecompressBegin and
    // kept by the caller beside its cursors for every DecompressStep.
    struct DecompressBounds {
        const uint8_t* pSrcStart;
        const uint8_t* pSrcEnd;  // one past the last input byte
        uint8_t* pDestStart;     // no match reaches before it
        uint8_t* pDestEnd;       // start + the declared decompressed size
    };

    virtual ~ICompressor() = default;

    virtual const char* GetName() = 0;
    virtual uint32_t GetID() = 0;
    // The largest size the compressed data of `n` bytes can take.
    virtual uint32_t GetMaxCompressedSize(uint32_t n) = 0;
    // The exact compressed size, header included; 0 for a null or zero
    // argument or when no work memory could be had.
    virtual uint32_t GetCompressedSize(const void* pSrc, uint32_t n,
                                       Zu::Allocator::IAllocator* pAllocator) = 0;
    virtual bool Compress(const void* pSrc, uint32_t n, CompressResult* pResult,
                          Zu::Allocator::IAllocator* pAllocator) = 0;
    // The whole stream in one call. The destination holds `destLength`
    // bytes; a stream that declares more is refused.
    virtual DecompressorState Decompress(const void* pSrc, uint32_t srcLength, void* pDest,
                                         uint32_t destLength, uint32_t* pDecompressedLength) = 0;
    // Reads the header, advancing the source cursor, and fills the bounds
    // that every later step checks against.
    virtual DecompressorState DecompressBegin(const uint8_t** ppSrc, uint32_t srcLength,
                                              uint8_t** ppDest, uint32_t destLength,
                                              uint32_t* pDecompressedLength,
                                              DecompressBounds* pBounds) = 0;
    // Runs whole commands while fewer than `budget` bytes have been written by
    // this call; a call may write up to 1,030 bytes past its budget.
    virtual DecompressorState DecompressStep(const uint8_t** ppSrc, uint8_t** ppDest,
                                             uint32_t* pWritten, uint32_t budget,
                                             const DecompressBounds* pBounds) = 0;
    // Multiplied by a byte count and divided by the 733,333,312 Hz processor
    // clock in the stream manager's time budgeting.
    virtual float GetDecompressCost() = 0;
};
