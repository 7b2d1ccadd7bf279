// GEOMETRY chunks whose extension carries delta-morph targets: names, run
// tables and delta arrays. Every geometry read is rendered once through the
// processor build with every weight at 1, then through the console pipeline
// at two further weights (instanced, then only the changed runs written), so
// the targets are walked over the geometry they were read onto.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvresource.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

void RegisterDMorph() {
    fuzz::RegisterWorld();
    QpDMorphPluginAttach();
}

QpAtomic* DrawNothing(QpAtomic* atomic) { return atomic; }

void Read(QvStream* stream, uint32_t) {
    // Room for the console pipeline's instanced blocks.
    static const bool arena = QvResourcesSetArenaSize(1u << 20);
    (void)arena;
    QpGeometry* geometry = QpGeometryStreamRead(stream);
    if (geometry == nullptr) return;
    const uint32_t n = QpDMorphGeometryGetNumDMorphTargets(geometry);
    if (n > 0) {
        if (QpAtomic* atomic = QpAtomicCreate()) {
            QpAtomicSetGeometry(atomic, geometry, 0);
            QpAtomicSetRenderCallBack(atomic, DrawNothing);
            QpDMorphAtomicInitialize(atomic);
            if (float* values = QpDMorphAtomicGetDMorphValues(atomic)) {
                for (uint32_t i = 0; i < n; ++i) values[i] = 1.0f;
                QpAtomicRender(atomic);
                QvFrame* frame = QvFrameCreate();
                QpAtomicSetFrame(atomic, frame);
                // The pipeline draws from now on (its draws are not shown).
                if (frame != nullptr && QpDMorphAtomicSetType(atomic, qpDMORPHTYPEGENERIC) != nullptr) {
                    QpAtomicSetRenderCallBack(atomic, nullptr);
                    for (const float w : {0.5f, 0.25f}) {
                        for (uint32_t i = 0; i < n; ++i) values[i] = i % 2 ? w : 1.0f - w;
                        QpAtomicRender(atomic);
                    }
                }
                QpAtomicSetFrame(atomic, nullptr);
                if (frame != nullptr) QvFrameDestroy(frame);
            }
            QpAtomicDestroy(atomic);
        }
    }
    QpGeometryDestroy(geometry);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_GEOMETRY, Read, RegisterDMorph)
