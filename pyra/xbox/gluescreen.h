#pragma once

// The corona test, flare and grade of the console back end, in their least
// form: the corona test projects the corona and fills its
// CoronaScreenState (no occlusion test, nothing drawn); the flare and grade
// record what they were asked to draw. The flash, glow, bars and previous
// frame draw (pyra/xbox/gluescreenpasses.h). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "pyra/src/types/teffectcorona.h"
#include "pyra/xbox/gluescreenpasses.h"
#include "rt_math/umatflt.h"

class TEffectFlare;
struct QvCamera;

// False when the corona is not drawn this camera (its intensity is below
// 0.01, it lies behind the near plane or off the viewport); attached effects
// must then not draw.
bool Glue_CoronaBegin(TEffectCorona* corona, QvCamera* camera, CoronaScreenState* state);
void Glue_FlareRender(TEffectFlare* flare, QvCamera* camera, const CoronaScreenState* state);
void Glue_ScreenGrade(QvCamera* camera, const vec4flt* colour, float s, float t, float m, int32_t blend);

// Test side: the recorded calls since the last clear.
struct GlueScreenCall {
    std::string call;
    vec4flt colour;
    uint32_t flags;
    const void* effect;
};
std::vector<GlueScreenCall>& Glue_ScreenCalls();
