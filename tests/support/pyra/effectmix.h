#pragma once

// Inits of the built-in drawn types (template, distortion, beam, trail), one
// event each at time 0 whose effect lives until it is stopped, as the
// manager's benchmark and its steady-frame test run them.

#include <cstdint>
#include <cstring>

#include "pyra/src/glue/teffecttemplate.h"
#include "pyra/src/types/teffectbeam.h"
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/src/types/teffecttrail.h"
#include "tools/vfxwriter/initwriter.h"

namespace test {

constexpr int kEffectMixKinds = 4;

template <uint32_t N>
struct EffectData {
    uint8_t bytes[N] = {};
    template <typename T>
    EffectData& Put(uint32_t at, T value) {
        std::memcpy(bytes + at, &value, sizeof value);
        return *this;
    }
};

// Kind 0 template, 1 distortion, 2 beam, 3 trail; named "mix.tmp" and so on,
// always updated, of the given size, in the first effect layer.
inline InitBlock EffectMixInit(int kind, float size) {
    InitWriter w;
    w.Flags(kVFXInitFlag_AlwaysUpdate).Size(size);
    switch (kind) {
        case 0: {
            EffectData<TEffectTemplate::kInitSize> d;
            std::memcpy(d.bytes, "mix", 3);
            d.Put(TEffectTemplate::kDisplayTimeAt, 1.0e9f);
            w.Name("mix.tmp").Event(w.Effect(VFXTypeId(".tmp"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
            break;
        }
        case 1: {
            // No duration or texture; size 1 + 2t up to 2, strength min(4t, 2 - 2e-6 t) up to 1.
            EffectData<TEffectDistortion::kInitSize> d;
            d.Put(24, 0.01f).Put(48, 1.0f).Put(52, 2.0f).Put(60, 2.0f).Put(68, 4.0f).Put(72, 2.0f);
            d.Put(76, -2.0e-6f).Put(80, 1.0f);
            w.Name("mix.dst").Event(w.Effect(VFXTypeId(".dst"), 1, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
            break;
        }
        case 2: {
            // A 5-unit white beam along +x, no duration or texture.
            EffectData<TEffectBeam::kInitSize> d;
            d.Put<uint16_t>(48, TEffectBeam::kFlag_BeamTexture).Put<int8_t>(50, 1).Put<int8_t>(51, 1);
            d.Put(56, 1.0f).Put(60, 0.5f).Put(64, 1.0f).Put(68, 1.0f).Put(72, 1.0f).Put(76, 1.0f);
            d.Put(92, 5.0f).Put(112, 1.0f);
            w.Name("mix.bem").Event(w.Effect(VFXTypeId(".bem"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
            break;
        }
        default: {
            // 10 strip vertices, 4 units long, white, no life limit.
            EffectData<TEffectTrail::kInitSize> d;
            d.Put(0x10, 0.5f).Put(0x14, 0.5f).Put<int8_t>(0x18, 10).Put(0x1C, 4.0f);
            d.Put(0x20, 1.0f).Put(0x24, 1.0f).Put(0x28, 1.0f).Put(0x2C, 1.0f).Put(0x38, 1.0f);
            w.Name("mix.trl").Event(w.Effect(VFXTypeId(".trl"), 2, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
            break;
        }
    }
    return w.Build();
}

}  // namespace test
