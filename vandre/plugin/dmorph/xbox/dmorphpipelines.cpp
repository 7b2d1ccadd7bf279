// The delta-morph pipeline slots and the console data of a geometry.
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

QxPipeline* g_pipelines[qpDMORPHXBOXPIPELINEMAX] = {};

}  // namespace

bool _qpDMorphPipelinesCreate(int32_t type) {
    QVASSERT(type == qpDMORPHTYPEGENERIC);
    return true;
}

bool _qpDMorphPipelinesDestroy() { return true; }

QpAtomic* _qpDMorphPipelinesAttach(QpAtomic* atomic, int32_t type) {
    QVCHECK(atomic, nullptr);
    QVCHECK(type > qpNADMORPHXBOXPIPELINE && type < qpDMORPHXBOXPIPELINEMAX, nullptr);
    QxPipeline* pipeline = g_pipelines[type];
    if (pipeline == nullptr) return nullptr;
    return QpAtomicSetPipeline(atomic, pipeline);
}

QxPipeline* QpDMorphGetXboxPipeline(int32_t xboxPipeline) {
    QVCHECK(xboxPipeline > qpNADMORPHXBOXPIPELINE && xboxPipeline < qpDMORPHXBOXPIPELINEMAX, nullptr);
    return g_pipelines[xboxPipeline];
}

void _qpDMorphGeometryDtor(QpDMorphGeometryData* data) {
    if (data == nullptr || data->staticVertexBuffer == nullptr) return;
    QvXbReleaseVertexBuffer(data->staticVertexBuffer);
    data->staticVertexBuffer = nullptr;
}
