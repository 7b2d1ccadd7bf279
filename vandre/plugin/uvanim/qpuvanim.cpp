// The "UVAnim" dictionary schema and the material UV-animation calls.
#include "vandre/plugin/uvanim/qpuvanim.h"

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/dict/qzdict.h"

namespace {

void* DestroyEntry(void* entry) {
    QzAnimAnimationDestroy(static_cast<QzAnimAnimation*>(entry));
    return nullptr;
}
// Animations carry no name of their own yet.
const char* EntryName(void*) { return ""; }
int32_t EntrySize(void* entry) { return QzAnimAnimationStreamGetSize(static_cast<QzAnimAnimation*>(entry)); }
void* ReadEntry(QvStream* stream) { return QzAnimAnimationStreamRead(stream); }
void* WriteEntry(void* entry, QvStream* stream) {
    return QzAnimAnimationStreamWrite(static_cast<QzAnimAnimation*>(entry), stream) ? entry : nullptr;
}

QzDictSchema g_schema = {"UVAnim", qpID_UVANIMDICT, 0x1B, qpUVANIMDICTMINVERSION, nullptr, nullptr,
                         nullptr, DestroyEntry, EntryName, EntrySize, ReadEntry, nullptr, WriteEntry};
bool g_open = false;

void* UVAnimOpen(void* instance, int32_t, int32_t) {
    if (QzDictSchemaInit(&g_schema) == nullptr) return nullptr;
    g_open = true;
    return instance;
}

void* UVAnimClose(void* instance, int32_t, int32_t) {
    if (g_open) QzDictSchemaDestruct(&g_schema);
    g_open = false;
    return instance;
}

}  // namespace

bool QpUVAnimPluginAttach() {
    return QvEngineRegisterPlugin(0, qpUVANIMPLUGINID, UVAnimOpen, UVAnimClose) >= 0;
}

QzDictSchema* QpUVAnimGetDictSchema() { return g_open ? &g_schema : nullptr; }

bool QpMaterialUVAnimExists(const QpMaterial*) { return false; }

QpMaterial* QpMaterialUVAnimAddAnimTime(QpMaterial* material, float) { return material; }

QpMaterial* QpMaterialUVAnimApplyUpdate(QpMaterial* material) {
    if (material == nullptr || !QpMaterialUVAnimExists(material)) return material;
    QvMatrix base, dual;
    QvMatrixSetIdentity(&base);
    QvMatrixSetIdentity(&dual);
    return QpMatFXMaterialSetUVTransformMatrices(material, &base, &dual);
}
