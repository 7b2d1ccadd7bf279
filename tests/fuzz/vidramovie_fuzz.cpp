// A movie file streamed from memory through the chunk streamer, the chunk
// getter and a DECODER with its codec (the VP6 codec for a movie that starts
// with "MVhd"), pictures taken until the stream ends, with one catching-up
// request per input to reach the drop and skip paths.
#include <cstdio>
#include <vector>

#include "basaltcore/file/stream.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/vidra/alignedheap.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

constexpr uint32_t kRing = 256 * 1024;
constexpr int32_t kMaxPictures = 64;
// Pictures above this are refused as a game's fixed video memory would: the
// decoder meets its refusal path instead of allocating frames of many MB.
constexpr uint32_t kMaxBlock = 4u << 20;

std::vector<uint8_t> g_buffer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    vidratest::InstallAlignedHeap(kMaxBlock);
    g_buffer.resize(STREAM_controlsize(2, 4, 2) + kRing);
    // The decoder prints every allocation; the fuzzer's log need not see them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 1 << 20) return 0;
    STREAM_HANDLE stream = STREAM_create(2, 4, 2, g_buffer.data(), static_cast<uint32_t>(g_buffer.size()));
    if (stream == nullptr) fuzz::Fail("the stream was not created");
    Vidra::AV_STREAM_FILTER filters[Vidra::kMaxStreamFilters];
    Vidra::AV_SetStreamFilters(stream, filters, Vidra::AV_VideoStreamFilters(true, true, filters));
    Vidra::AV_CHUNK_CONTEXT context;
    Vidra::AV_InitChunkContext(&context, stream);
    Vidra::DECODER* decoder =
        Vidra::VidraNew<Vidra::DECODER>("Vidra::DECODER", Vidra::AV_MakeChunkSource(&context, 1));
    if (STREAM_queuemem(stream, data, static_cast<uint32_t>(size), 0) != 0) {
        // The input's first byte picks how far behind the second request is.
        const int32_t lag = data[0] % 40;
        for (int32_t i = 0; i < kMaxPictures; ++i) {
            Vidra::FRAME* frame = decoder->GetFrame(i == 1 ? lag : 0);
            if (frame == nullptr) break;
            decoder->ReleaseFrame(frame);
        }
    }
    delete decoder;
    STREAM_destroy(stream);
    return 0;
}
