// EXTENSION chunks: an object's plug-in data, each sub-chunk handed to its
// plug-in's read callback or passed over.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/pluginfuzz.h"

HALDEN_FUZZ_ENGINE_START(&fuzz::RegisterPlugins)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    fuzz::FuzzPluginObject object;
    if (object.Valid()) {
        _qvPluginRegistryReadDataChunks(fuzz::FuzzPluginRegistry(), stream, object.Get());
        if (!_qvPluginRegistryValidateObject(fuzz::FuzzPluginRegistry(), object.Get()))
            fuzz::Fail("reading plug-in data broke the object's validation words");
    }
    QvStreamClose(stream, nullptr);
    fuzz::ClearEngineError();
    return 0;
}
