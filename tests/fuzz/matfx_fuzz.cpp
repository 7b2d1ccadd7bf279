// MATERIAL chunks whose extension carries material effects: effect types,
// slots, coefficients and texture records.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/world/qpmaterial.h"

namespace {

void RegisterMatFX() {
    fuzz::RegisterWorld();
    QpMatFXPluginAttach();
}

void Read(QvStream* stream, uint32_t) {
    QpMaterial* material = QpMaterialStreamRead(stream);
    if (material == nullptr) return;
    // A clone walks every slot the read set up.
    if (QpMaterial* copy = QpMaterialClone(material)) QpMaterialDestroy(copy);
    QpMaterialDestroy(material);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, Read, RegisterMatFX)
