// The skin plug-in's console pipeline getter, light-callback setter and
// ambient colour.
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"

float SkinAmbientColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

QxPipeline* QpSkinGetXboxPipeline(int32_t /*kind*/) { return nullptr; }

void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* /*node*/,
                                                   QxXboxSkinEnumerateLightsCallBack /*callback*/) {}
