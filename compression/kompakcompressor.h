#pragma once

// The Kompak compressor: compresses through the runtime's Kompak codec and
// decodes the same streams itself, in one call or in steps under a byte
// budget. There is one, made at start-up and registered with the stream
// manager.
//
// Compression takes its memory from the allocator it is given, which stays
// the program-wide current allocator for the length of the call: compress on
// one thread at a time. Decompression touches no shared state.

#include <cstdint>

#include "common/singleton.h"
#include "compression/icompressor.h"

class KompakCompressor : public ICompressor, public Singleton<KompakCompressor> {
public:
    enum : uint32_t { KOMPAK_COMPRESSOR_ID = 0xB9F0B9EC };

    // Points the codec's memory vectors at the current-allocator hooks.
    KompakCompressor();
    ~KompakCompressor() override = default;

    const char* GetName() override { return "kompak"; }
    uint32_t GetID() override { return KOMPAK_COMPRESSOR_ID; }
    uint32_t GetMaxCompressedSize(uint32_t n) override { return n + n / 112 + 1024; }
    uint32_t GetCompressedSize(const void* pSrc, uint32_t n,
                               Zu::Allocator::IAllocator* pAllocator) override;
    bool Compress(const void* pSrc, uint32_t n, CompressResult* pResult,
                  Zu::Allocator::IAllocator* pAllocator) override;
    DecompressorState Decompress(const void* pSrc, uint32_t srcLength, void* pDest,
                                 uint32_t destLength, uint32_t* pDecompressedLength) override;
    DecompressorState DecompressBegin(const uint8_t** ppSrc, uint32_t srcLength, uint8_t** ppDest,
                                      uint32_t destLength, uint32_t* pDecompressedLength,
                                      DecompressBounds* pBounds) override;
    DecompressorState DecompressStep(const uint8_t** ppSrc, uint8_t** ppDest, uint32_t* pWritten,
                                     uint32_t budget, const DecompressBounds* pBounds) override;
    float GetDecompressCost() override { return 80000000.0f; }
};
