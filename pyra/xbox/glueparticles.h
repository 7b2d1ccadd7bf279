#pragma once

// Fast particles on the device: nothing is simulated on the processor.
// Every live particle is streamed four times (one per quad corner) as a
// 14-word vertex carrying its birth record, age and frame offset, and a
// vertex program evaluates motion, spin, size, colour and texture
// coordinates from the constants c1..c24. Render thread only.
//
// Failures: a system whose ring (size, oldest index, count) does not fit
// its packet table, or that asks for double buffering, draws nothing and is
// reported once per site. An idle back end draws nothing.

#include <cstdint>

class TEffectParticleSystem;
class InlineArray;
struct QvCamera;
struct TFastParticlePacket;

// Words of one particle vertex, and of one particle's four corners.
constexpr uint32_t kParticleVertexWords = 14;
constexpr uint32_t kParticleWords = 4 * kParticleVertexWords;

void Glue_DrawParticles(TEffectParticleSystem* system, QvCamera* camera);
// c1..c4 the view matrix (with the system transform when it has its own),
// c5..c8 the projection, c9..c24 the parameter block.
void Glue_SetParticleConstants(TEffectParticleSystem* system, QvCamera* camera, float intensity);
void Glue_PushParticle(InlineArray* writer, const TEffectParticleSystem* system, const TFastParticlePacket* packet,
                       int32_t slot);

// The parameter block c9..c24 for a part B (36 floats) and an intensity.
void VSC_Particle_Params(const float* partB, float intensity, float out[16][4]);
// The particle program's text (xvs), for tests that evaluate it.
const char* Glue_ParticleProgramText();
