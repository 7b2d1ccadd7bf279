#pragma once

// The corona and flare of the console back end. The corona test projects
// the corona, fills its CoronaScreenState, measures on the device how many
// of 16 taps round its centre the scene hides (into the off-screen
// buffer's last pixel, 16/255 per visible tap, when its init asks) and
// draws its glare; flares draw a sprite, ring or star on the line from the
// corona through the screen centre, scaled by that pixel when measured.
// With the back end off the test still projects and answers, but nothing
// draws. Render (main) thread only.

#include <cstdint>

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
// One quad, `colour` packed red lowest, centred on (x, y) in pixels with
// those half sizes, turned by `angle`; texture coordinates 0 span 0..1 and
// 1 name the visibility pixel.
void Glue_DrawSprite(uint32_t colour, float x, float y, float angle, float halfWidth, float halfHeight);
