// Kompak streams through every decoder: the codec's one-shot decoder, the
// compressor's one-shot and stepwise decoders, and the in-place reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "basaltcore/codec/codec.h"
#include "basaltcore/codec/kompakdecode.h"
#include "compression/kompakcompressor.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// The output buffer this target offers; a stream declaring more must be
// refused by the decoders, not written past.
constexpr uint32_t kOutputCap = 1u << 18;
// Work allowance handed to each DecompressStep call, so one stream can be spread over many calls
// that must resume where the last one stopped.
constexpr uint32_t kStepBudget = 97;

KompakCompressor* g_compressor = nullptr;

void DecodeInSteps(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
    const uint8_t* src = data;
    uint8_t* dest = out.data();
    uint32_t declared = 0;
    ICompressor::DecompressBounds bounds{};
    ICompressor::DecompressorState state = g_compressor->DecompressBegin(
        &src, size, &dest, static_cast<uint32_t>(out.size()), &declared, &bounds);
    while (state == ICompressor::DECOMPRESSOR_STATE_RUNNING) {
        const uint8_t* before = src;
        uint32_t written = 0;
        state = g_compressor->DecompressStep(&src, &dest, &written, kStepBudget, &bounds);
        // A step that is still running must have consumed input or written output. Without this
        // check a stalled decoder would keep the loop going forever instead of being reported.
        if (state == ICompressor::DECOMPRESSOR_STATE_RUNNING && src == before && written == 0)
            fuzz::Fail("a decompression step made no progress");
    }
}

// The input placed at the end of its own output buffer.
void DecodeInPlace(const uint8_t* data, uint32_t size, uint32_t headerSize, uint32_t capacity) {
    // Output room comes first and the input follows it: capacity 64 and size 10 give 74 bytes,
    // with the source starting at offset 64 and ending exactly at the buffer's end.
    std::vector<uint8_t> buffer(size_t(capacity) + size);
    if (size != 0) std::memcpy(buffer.data() + capacity, data, size);
    BasaltCodec::KompakCursor cursor{};
    cursor.pSrcStart = buffer.data() + capacity;
    cursor.pSrc = cursor.pSrcStart + headerSize;
    cursor.pSrcEnd = cursor.pSrcStart + size;
    cursor.pDestStart = buffer.data();
    cursor.pDest = buffer.data();
    // The output limit is the same address as pSrcStart, so the output room ends where the header
    // begins.
    cursor.pDestEnd = buffer.data() + capacity;
    BasaltCodec::KompakDecodeInPlace(&cursor, UINT64_MAX, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    static KompakCompressor s_compressor;
    g_compressor = &s_compressor;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t headerSize = 0;
    uint32_t declared = 0;
    const bool header = BasaltCodec::KompakReadHeader(data, size, &headerSize, &declared);
    // A declared size of 100 gives capacity 100 and one of 1,000,000 is cut to 262,144. Input
    // without a readable header gets 64, so the other decoders still run on it.
    const uint32_t capacity = header ? std::min(declared, kOutputCap) : 64;
    // Never empty, so out.data() is a real pointer even when the header declares 0 bytes. The
    // one-shot decoders are then still told 0, while DecodeInSteps passes out.size(), which is 1.
    std::vector<uint8_t> out(std::max<uint32_t>(capacity, 1));

    BasaltCodec::Kompak codec;
    codec.GetDecompressedSize(data, n);
    codec.Decompress(data, n, out.data(), capacity);

    uint32_t decoded = 0;
    g_compressor->Decompress(data, n, out.data(), capacity, &decoded);
    DecodeInSteps(data, n, out);
    // Only a header that was read gives a headerSize to start the cursor after.
    if (header) DecodeInPlace(data, n, headerSize, capacity);
    return 0;
}
