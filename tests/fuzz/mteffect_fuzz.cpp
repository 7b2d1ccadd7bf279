// Multitexture effect dictionary chunks: effect counts, platform ids, names
// and this console's stage records.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"

namespace {

void RegisterMatFX() {
    fuzz::RegisterWorld();
    QpMatFXPluginAttach();
}

void Read(QvStream* stream, uint32_t) {
    if (QpMTEffectDict* dict = QpMTEffectDictStreamRead(stream)) QpMTEffectDictDestroy(dict);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qpID_MTEFFECTDICT, Read, RegisterMatFX)
