// UV animation dictionaries (chunk 0x2B of animation chunks 0x1B) as the
// "UVAnim" schema reads them. An accepted dictionary becomes current and
// every animation in it is played on a material and applied, so that what
// the reader let through is followed. Seeds: dictionaries written by
// QzDictStreamWrite from linear and parametric animations.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpmaterial.h"

namespace {

void Register() {
    fuzz::RegisterWorld();
    QzAnimInitialize();
    QpMatFXPluginAttach();
    QpUVAnimPluginAttach();
}

void* Play(void* entry, void* data) {
    auto* material = static_cast<QpMaterial*>(data);
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i)
        if (QpMaterialUVAnimGetInterpolator(material, i) == nullptr) {
            QpMaterialSetUVAnim(material, static_cast<QpUVAnim*>(entry), i);
            break;
        }
    return entry;
}

void Read(QvStream* stream, uint32_t) {
    QzDictSchema* schema = QpUVAnimGetDictSchema();
    QzDict* dict = schema != nullptr ? QzDictSchemaStreamReadDict(schema, stream) : nullptr;
    if (dict == nullptr) return;
    QzDictSchemaSetCurrentDict(schema, dict);
    if (QpMaterial* material = QpMaterialCreate()) {
        QpMatFXMaterialSetEffects(material, qpMATFXEFFECTUVXFORM);
        QzDictForAllEntries(dict, Play, material);
        for (float step : {0.1f, 0.7f, 3.5f}) {
            QpMaterialUVAnimAddAnimTime(material, step);
            QpMaterialUVAnimApplyUpdate(material);
        }
        QpMaterialUVAnimSubAnimTime(material, 0.4f);
        QpMaterialUVAnimApplyUpdate(material);
        QpMaterialDestroy(material);
    }
    QzDictDestroy(dict);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qpID_UVANIMDICT, Read, Register)
