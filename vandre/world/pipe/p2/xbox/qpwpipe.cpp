#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/qpmaterial.h"

QpMaterial* QpMaterialSetPipeline(QpMaterial* material, QxPipeline* pipeline) {
    QVCHECK(material != nullptr, nullptr);
    material->pipeline = pipeline;
    return material;
}

QpMaterial* QpMaterialGetPipeline(QpMaterial* material, QxPipeline** pipeline) {
    QVCHECK(material != nullptr, nullptr);
    QVCHECK(pipeline != nullptr, nullptr);
    *pipeline = material->pipeline;
    return material;
}
