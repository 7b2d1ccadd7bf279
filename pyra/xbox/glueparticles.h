#pragma once

// The fast-particle drawing of the console back end, in its least form: it
// records the system and the camera it was asked to draw and draws nothing.
// Main thread only.

#include <cstdint>

class TEffectParticleSystem;
struct QvCamera;

void Glue_DrawParticles(TEffectParticleSystem* system, QvCamera* camera);

// Test side: the draws since the last clear, and the last one.
int32_t Glue_DrawnParticleSystems();
TEffectParticleSystem* Glue_LastDrawnParticleSystem();
void Glue_ClearDrawnParticleSystems();
