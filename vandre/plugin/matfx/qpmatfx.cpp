// Material effects: the UV-transform setter.
#include "vandre/plugin/matfx/qpmatfx.h"

QpMaterial* QpMatFXMaterialSetUVTransformMatrices(QpMaterial* material, QvMatrix*, QvMatrix*) { return material; }
