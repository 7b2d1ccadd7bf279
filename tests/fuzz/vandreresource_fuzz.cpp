// Graphics resources: every chunk kind of the handler read chunk by chunk,
// image texture dictionaries among them, and whatever a load makes unloaded
// again by the kind of its last chunk.
#include <algorithm>
#include <vector>

#include "framework/toolkits/qvgfxresource/itxd.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

// The program attaches the material effects and the animation toolkit before
// any resource loads; effect dictionaries and animations need them.
void RegisterResourceKinds() {
    fuzz::RegisterWorld();
    if (!QpMatFXPluginAttach() || !QzAnimInitialize()) fuzz::Fail("the resource kinds cannot be attached");
}

uint32_t Word(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

// The chunk types of the input, walked as the handler walks them.
std::vector<uint32_t> ChunkTypes(const uint8_t* data, size_t size) {
    std::vector<uint32_t> types;
    for (size_t at = 0; at + 12 <= size;) {
        types.push_back(Word(data + at));
        at += 12 + uint64_t{Word(data + at + 4)};
    }
    return types;
}

QvTexDictionary* CollectDictionary(QvTexDictionary* dictionary, void* data) {
    static_cast<std::vector<QvTexDictionary*>*>(data)->push_back(dictionary);
    return dictionary;
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(RegisterResourceKinds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const std::vector<uint32_t> types = ChunkTypes(data, size);
    // Fonts and animations of earlier chunks stay with no record to free
    // them by; one of either is enough to reach their readers.
    int staying = 0;
    for (uint32_t type : types) staying += type == 0x199 || type == 0x1B;
    if (staying > 1) return 0;
    static CVandreResource handler;
    std::vector<QvTexDictionary*> before;
    QvTexDictionaryForAllTexDictionaries(CollectDictionary, &before);
    QpMTEffectDict* effectsBefore = QpMTEffectDictGetCurrent();
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    void* object = handler.Load("fuzz", "qvID_WORLD", "fuzz\\", stream, static_cast<uint32_t>(size), nullptr);
    QvStreamClose(stream, nullptr);
    if (object != nullptr) {
        uint32_t last = 0;
        for (uint32_t type : types)
            if (type == qvID_WORLD || type == qvID_CLUMP || type == qvID_ATOMIC || type == qvID_TEXDICTIONARY ||
                type == 0x1B || type == 0x21 || type == 0x199 || type == itxd::kChunkType)
                last = type;
        switch (last) {
        case qvID_WORLD: handler.Unload("qvID_WORLD", object); break;
        case qvID_CLUMP: handler.Unload("qvID_CLUMP", object); break;
        case qvID_ATOMIC: handler.Unload("qvID_ATOMIC", object); break;
        case 0x1B: handler.Unload("qvID_HANIMANIMATION", object); break;
        case 0x199: Qz2dFontDestroy(static_cast<Qz2dFont*>(object)); break;
        default: break;  // dictionaries go below
        }
    }
    // Dictionaries of the resource stay current for later data: none is.
    std::vector<QvTexDictionary*> dictionaries;
    QvTexDictionaryForAllTexDictionaries(CollectDictionary, &dictionaries);
    for (QvTexDictionary* dictionary : dictionaries) {
        if (std::find(before.begin(), before.end(), dictionary) != before.end()) continue;
        if (!ItxdUnload(dictionary)) QvTexDictionaryDestroy(dictionary);
    }
    if (QpMTEffectDict* effects = QpMTEffectDictGetCurrent(); effects != effectsBefore) {
        QpMTEffectDictDestroy(effects);
        QpMTEffectDictSetCurrent(effectsBefore);
    }
    fuzz::ClearEngineError();
    return 0;
}
