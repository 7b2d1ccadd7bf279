// MATERIAL chunks whose extension carries material effects: effect types,
// slots, coefficients and texture records.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/matfx/qpmatfx.h"

namespace {

void RegisterMatFX() {
    fuzz::RegisterWorld();
    QpMatFXPluginAttach();
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, fuzz::ReadMaterialAndClone, RegisterMatFX)
