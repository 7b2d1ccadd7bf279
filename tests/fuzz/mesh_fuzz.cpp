// "TOVU_MESH" resources: chunk groups, the clump and UV-animation dictionaries.
#include "framework/core/graphics/mesh.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

void Register() {
    fuzz::RegisterWorld();
    QzAnimInitialize();
    QpSkinPluginAttach();
    QpUVAnimPluginAttach();
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(Register)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    {
        // The inner scope destroys the mesh, whether or not Load succeeded, before the stream is
        // closed and the error is cleared.
        TOVU::Mesh mesh;
        mesh.Load(stream, static_cast<uint32_t>(size));
    }
    QvStreamClose(stream, nullptr);
    // Comes last, so an error raised by the load, the mesh's destruction or the close does not
    // carry over into the next input.
    fuzz::ClearEngineError();
    return 0;
}
