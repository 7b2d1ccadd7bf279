// The device's native texture records, as a TEXTURENATIVE chunk's payload of
// the input's size.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvtexture.h"

HALDEN_FUZZ_ENGINE_START(nullptr)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    // Any answer must overwrite this.
    QvTexture* texture = reinterpret_cast<QvTexture*>(1);
    const bool read = _qvXbNativeTextureRead(stream, &texture, static_cast<int32_t>(size));
    QvStreamClose(stream, nullptr);
    fuzz::ClearEngineError();
    if (read != (texture != nullptr)) fuzz::Fail("the read's answer and its texture disagree");
    if (texture != nullptr) QvTextureDestroy(texture);
    return 0;
}
