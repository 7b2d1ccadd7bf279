#pragma once

// One fast particle system made from its type data the way the first update
// makes it (patched init, sequencer, instance), for benchmarks that drive
// or draw it directly. Needs the particle type registered and open.

#include <cstdint>
#include <vector>

#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/vfxinit.h"
#include "tests/support/pyra/prtdata.h"
#include "tools/vfxwriter/initwriter.h"

namespace bench {

struct ParticleSystemSpawn {
    test::InitBlock block;
    VFXInit* init = nullptr;
    TFXSequencer* seq = nullptr;
    TEffectParticleSystem* system = nullptr;

    ParticleSystemSpawn(const test::PrtData& d, const char* name) {
        test::InitWriter w;
        const std::vector<uint8_t> data = d.Bytes(48 + 16 + 16);
        w.Name(name).Event(w.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(data.size()), data.data()), 0, 0.0f);
        block = w.Flags(kVFXInitFlag_AlwaysUpdate).Build();
        init = new VFXInit(block.data, block.size);
        if (!TFXSequencer::PatchInit(init)) return;
        seq = TFXSequencer::Spawn(init, nullptr, 0, {nullptr, -1});
        if (seq == nullptr) return;
        VFXEvent& e = seq->Events()[0];
        e.pEffectInstance = TEffect::Create(seq, &e, 0);
        system = static_cast<TEffectParticleSystem*>(e.pEffectInstance);
    }
    ~ParticleSystemSpawn() {
        if (seq != nullptr) TFXSequencer::Destroy(seq);
        delete init;
    }
    ParticleSystemSpawn(const ParticleSystemSpawn&) = delete;
    ParticleSystemSpawn& operator=(const ParticleSystemSpawn&) = delete;
};

}  // namespace bench
