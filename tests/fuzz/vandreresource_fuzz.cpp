// Graphics resources: worlds, clumps and atomics read chunk by chunk, and
// whatever a load makes unloaded again by its kind.
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

HALDEN_FUZZ_ENGINE_START(fuzz::RegisterWorld)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    static CVandreResource handler;
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    void* object = handler.Load("fuzz", "qvID_WORLD", "fuzz\\", stream, static_cast<uint32_t>(size), nullptr);
    QvStreamClose(stream, nullptr);
    if (object != nullptr) {
        const uint8_t type = static_cast<const QvObject*>(object)->type;
        handler.Unload(type == qpWORLDOBJECTTYPE   ? "qvID_WORLD"
                       : type == qpCLUMPOBJECTTYPE ? "qvID_CLUMP"
                                                   : "qvID_ATOMIC",
                       object);
    }
    fuzz::ClearEngineError();
    return 0;
}
