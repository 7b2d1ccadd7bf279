// The fast-particle drawing's least form.
#include "pyra/xbox/glueparticles.h"

namespace {

struct DrawRecord {
    int32_t count = 0;
    TEffectParticleSystem* last = nullptr;
};

DrawRecord g_draws;

}  // namespace

void Glue_DrawParticles(TEffectParticleSystem* system, QvCamera*) {
    ++g_draws.count;
    g_draws.last = system;
}

int32_t Glue_DrawnParticleSystems() { return g_draws.count; }

TEffectParticleSystem* Glue_LastDrawnParticleSystem() { return g_draws.last; }

void Glue_ClearDrawnParticleSystems() { g_draws = DrawRecord{}; }
