// TEXDICTIONARY chunks: a whole dictionary, each texture in the device's
// native form.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QvTexDictionary* dictionary = QvTexDictionaryStreamRead(stream))
        QvTexDictionaryDestroy(dictionary);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_TEXDICTIONARY, Read)
