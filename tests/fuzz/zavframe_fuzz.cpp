// ZAV frame chunks (a movie's tagged chunks, as the ZAV writer makes them)
// through a DECODER with the ZAV codec: pictures taken until the chunks end,
// the input's last byte picking a catching-up request to reach the drop
// and skip paths, and every picture's samples read.
#include <cstdio>
#include <vector>

#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/vidra/alignedheap.h"
#include "tests/support/vidra/chunksource.h"
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"

namespace {

constexpr int32_t kMaxPictures = 32;
// Frames above this are refused as a game's fixed video memory would: a
// large declared picture meets the out-of-frames path rather than making
// each input slow.
constexpr uint32_t kMaxBlock = 1u << 20;

// Where the samples read go, so that the reads stay.
volatile uint32_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    vidratest::InstallAlignedHeap(kMaxBlock);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 1 << 20) return 0;
    const std::vector<uint8_t> movie(data, data + size);
    vidratest::MemoryChunkSource source(movie);
    Vidra::DECODER* decoder = Vidra::VidraNew<Vidra::DECODER>("Vidra::DECODER", source.Source(1));
    Vidra::AV_CHUNK* first = decoder->GetChunk();
    if (first != nullptr && decoder->SetCodec(Vidra::CreateZAVCodec(), first) == 2) {
        const int32_t lag = data[size - 1] % 8;
        uint32_t sum = 0;
        for (int32_t i = 0; i < kMaxPictures; ++i) {
            Vidra::FRAME* frame = decoder->GetFrame(i == 2 ? i + lag : i + 1);
            if (frame == nullptr) {
                if (source.next >= source.chunks.size()) break;
                continue;
            }
            const Vidra::FRAME_PLANES& p = frame->m_Planes;
            for (int32_t y = 0; y < p.m_YHeight; y += 7) sum += p.m_pY[y * p.m_YStride + p.m_YWidth - 1];
            for (int32_t y = 0; y < p.m_UVHeight; y += 7) sum += p.m_pV[y * p.m_UVStride + p.m_UVWidth - 1];
            decoder->ReleaseFrame(frame);
        }
        g_sink = sum;
    }
    delete decoder;
    if (source.Outstanding() != 0) fuzz::Fail("a chunk was not given back");
    return 0;
}
