// MATERIAL chunks whose extension carries a normal map and an environment
// map: flags, texture chunks and the coefficient; and WORLD payloads.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/normmap/qpnormmap.h"

namespace {

void RegisterNormMap() {
    fuzz::RegisterWorld();
    QpNormMapPluginAttach();
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, fuzz::ReadMaterialAndClone, RegisterNormMap)
