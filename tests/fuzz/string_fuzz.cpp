// String chunks: every string of the input read into a buffer of the
// caller's, then every one again into buffers the reader allocates.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

constexpr uint32_t kBufferSize = 32;

void ReadAll(const uint8_t* data, size_t size, bool ownBuffer) {
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return;
    char buffer[kBufferSize];
    // Each read takes at least one chunk header or fails.
    for (;;) {
        char* text = ownBuffer ? _qvStringStreamFindAndRead(buffer, stream, kBufferSize)
                               : _qvStringStreamFindAndRead(nullptr, stream, 0);
        if (text == nullptr) break;
        if (!ownBuffer) QvFree(text);
    }
    QvStreamClose(stream, nullptr);
    fuzz::ClearEngineError();
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(nullptr)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    ReadAll(data, size, true);
    ReadAll(data, size, false);
    return 0;
}
