#pragma once

// The skin plug-in's console pipelines as far as the framework needs them
// so far: the pipeline getter (no skin pipelines exist yet, so it answers
// null), the light-enumeration callback setter of a skin all-in-one node,
// and the ambient colour that the light callbacks leave for the skinned
// meshes' material colour. Main thread only.

#include <cstdint>

struct QpAtomic;
struct QxPipeline;
struct QxPipelineNode;

// Writes 4-float constants from `constants` on and answers the position
// after the last one written; counts the directional and point lights.
typedef float* (*QxXboxSkinEnumerateLightsCallBack)(float* constants, int32_t* numDirectional,
                                                     int32_t* numPoint, QpAtomic* atomic);

// Kind 1 the generic skin pipeline, 2 the material-effects one; null while
// the skin pipelines are not built.
QxPipeline* QpSkinGetXboxPipeline(int32_t kind);
// Sets the callback of a skin all-in-one node; a null node is ignored.
void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* node, QxXboxSkinEnumerateLightsCallBack callback);

// Red, green, blue, alpha; kept at its last value between writes.
extern float SkinAmbientColour[4];
