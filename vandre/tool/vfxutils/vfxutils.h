#pragma once

// Small helpers the effect renderers share: operations on 16-byte vectors
// (they compute x, y and z; the output's fourth word keeps its value),
// scoped render-state savers that restore the previous value when they end.
// Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "rt_math/umatflt.h"
#include "vandre/src/qvrenderstate.h"

struct QvTexture;

void Vec3Add(const vec4flt* a, const vec4flt* b, vec4flt* out);
void Vec3Sub(const vec4flt* a, const vec4flt* b, vec4flt* out);
void Vec3Cross(const vec4flt* a, const vec4flt* b, vec4flt* out);
void Vec3Assign(const vec4flt* source, vec4flt* destination);
// The zero vector when the squared length is below 2^-30.
void Vec3Normalize(const vec4flt* source, vec4flt* destination);
void Vec3Lerp(const vec4flt* a, const vec4flt* b, float t, vec4flt* out);
float Vec3DistanceAligned(const vec4flt* a, const vec4flt* b);

// Reads a state, sets a new value, writes the old one back at its end.
class RenderStateSaver {
public:
    RenderStateSaver(QvRenderState state, uintptr_t value);
    ~RenderStateSaver();
    RenderStateSaver(const RenderStateSaver&) = delete;
    RenderStateSaver& operator=(const RenderStateSaver&) = delete;

private:
    QvRenderState m_state;
    uintptr_t m_saved = 0;
};

// State 1: the texture's raster, or none.
class TextureRasterSaver : public RenderStateSaver {
public:
    explicit TextureRasterSaver(QvTexture* texture);
};

// State 20.
class CullModeSaver : public RenderStateSaver {
public:
    explicit CullModeSaver(uint32_t value) : RenderStateSaver(qvRENDERSTATECULLMODE, value) {}
};
using RenderState20Saver = CullModeSaver;

// State 30.
class AlphaRefSaver : public RenderStateSaver {
public:
    explicit AlphaRefSaver(uint32_t value) : RenderStateSaver(qvRENDERSTATEALPHATESTREFERENCE, value) {}
};
using RenderState30Saver = AlphaRefSaver;

// State 8.
class ZWriteEnableSaver : public RenderStateSaver {
public:
    explicit ZWriteEnableSaver(uint32_t value) : RenderStateSaver(qvRENDERSTATEZWRITEENABLE, value) {}
};

// Mode 0 additive (vertex alpha on, source alpha, one), modes 1 and 2
// blended (source alpha, inverse source alpha), any other mode vertex alpha
// off. States 11 and 10 are restored only when blending was turned on.
class BlendModeSaver {
public:
    explicit BlendModeSaver(int32_t mode);
    ~BlendModeSaver();
    BlendModeSaver(const BlendModeSaver&) = delete;
    BlendModeSaver& operator=(const BlendModeSaver&) = delete;

private:
    uint32_t m_vertexAlpha = 0;
    uint32_t m_destBlend = 0;
    uint32_t m_srcBlend = 0;
    bool m_blending;
};

// The camera the effects library's glue last received for rendering (null
// before the first); the glue hands each camera over as its effect layers begin.
struct QvCamera;
QvCamera* Glue_GetCamera();
void Glue_SetCamera(QvCamera* camera);
