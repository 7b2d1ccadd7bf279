// The device's native texture records, as a TEXTURENATIVE chunk's payload of
// the input's size. Video memory is outside the heap, so the allocation cap
// does not see it: the stream checks at every read that the reader has not
// taken more of it than the chunk could fill.
#include <algorithm>
#include <cstring>

#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvtexture.h"

namespace {

// A raster's own overhead beside its pixels: a palette, level and row alignment.
constexpr uint64_t kVideoSlack = 64 * 1024;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint32_t videoBefore;
};

// The bytes rasters asked of the driver's physical memory (the device's own
// use counts whole blocks, which the first raster takes at once).
uint32_t VideoMemoryInUse() { return _qvXbMemoryGetCounters().BytesReserved; }

void CheckVideoMemory(const Input& input) {
    const uint32_t now = VideoMemoryInUse();
    if (now > input.videoBefore && now - input.videoBefore > 2 * input.size + kVideoSlack)
        fuzz::Fail("a native texture took more video memory than its chunk could fill");
}

uint32_t ReadInput(void* user, void* buffer, uint32_t length) {
    auto* input = static_cast<Input*>(user);
    CheckVideoMemory(*input);
    const size_t count = std::min<size_t>(length, input->size - input->at);
    if (count != 0) std::memcpy(buffer, input->data + input->at, count);
    input->at += count;
    return static_cast<uint32_t>(count);
}

bool SkipInput(void* user, uint32_t offset) {
    auto* input = static_cast<Input*>(user);
    if (offset > input->size - input->at) return false;
    input->at += offset;
    return true;
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(nullptr)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Input input = {data, size, 0, VideoMemoryInUse()};
    QvStreamCustom custom = {nullptr, &ReadInput, nullptr, &SkipInput, &input};
    QvStream* stream = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &custom);
    if (stream == nullptr) return 0;
    // Any answer must overwrite this.
    QvTexture* texture = reinterpret_cast<QvTexture*>(1);
    const bool read = _qvXbNativeTextureRead(stream, &texture, static_cast<int32_t>(size));
    QvStreamClose(stream, nullptr);
    fuzz::ClearEngineError();
    if (read != (texture != nullptr)) fuzz::Fail("the read's answer and its texture disagree");
    if (texture != nullptr) {
        CheckVideoMemory(input);
        QvTextureDestroy(texture);
    }
    return 0;
}
