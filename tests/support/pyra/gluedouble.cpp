// Recording glue of the effects library.
#include "tests/support/pyra/gluedouble.h"

namespace test {

// Built on the first call, so it is ready however early a caller asks.
GlueRecord& Glue() {
    static GlueRecord record;
    return record;
}

}  // namespace test

void Glue_InitModule() { ++test::Glue().inits; }

void Glue_ShutdownModule() { ++test::Glue().shutdowns; }

// The list current now is stored, so later switches don't alter it.
void VFXGlue_AddRenderElement(VFXRenderCallback callback, void* data, int32_t layer, float sortKey) {
    test::Glue().elements.push_back({callback, data, layer, sortKey, VFXGlue_GetCurrentDisplayList()});
}
