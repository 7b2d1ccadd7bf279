#pragma once

// Type data of particle systems for tests, fuzz seeds and benchmarks: the
// 16-byte head, part A and part B in one run of bytes, placed so that part A
// is 16- and part B 64-aligned once the data lies at byte `dataAt` of a
// 64-aligned init block.

#include <cstdint>
#include <cstring>
#include <vector>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/types/teffectparticlesystem.h"

namespace test {

struct PrtData {
    uint8_t a[PrtLayout::kPartASize] = {};
    uint8_t b[PrtLayout::kPartBSize] = {};
    uint32_t initFlags = 0;

    template <typename T>
    PrtData& A(uint32_t at, T v) {
        std::memcpy(a + at, &v, sizeof v);
        return *this;
    }
    template <typename T>
    PrtData& B(uint32_t at, T v) {
        std::memcpy(b + at, &v, sizeof v);
        return *this;
    }
    PrtData& AFloats(uint32_t at, std::initializer_list<float> values) {
        for (float v : values) A(at, v), at += 4;
        return *this;
    }
    PrtData& BFloats(uint32_t at, std::initializer_list<float> values) {
        for (float v : values) B(at, v), at += 4;
        return *this;
    }
    PrtData& Name(const char* text) {
        const VFXGuid g = VFXName::FromText(text);
        std::memcpy(a + PrtLayout::TFastParticleInitPartA::name, g.u.ui8, 16);
        return *this;
    }

    // The bytes for data that lies at `dataAt` in its block.
    std::vector<uint8_t> Bytes(uint32_t dataAt) const {
        const uint32_t partA = PrtLayout::kInitSize + (16 - (dataAt + PrtLayout::kInitSize) % 16) % 16;
        const uint32_t afterA = partA + PrtLayout::kPartASize;
        const uint32_t partB = afterA + (64 - (dataAt + afterA) % 64) % 64;
        std::vector<uint8_t> bytes(partB + PrtLayout::kPartBSize, 0);
        std::memcpy(bytes.data() + PrtLayout::kFlags, &initFlags, 4);
        std::memcpy(bytes.data() + PrtLayout::kPartA, &partA, 4);
        std::memcpy(bytes.data() + PrtLayout::kPartB, &partB, 4);
        std::memcpy(bytes.data() + partA, a, sizeof a);
        std::memcpy(bytes.data() + partB, b, sizeof b);
        return bytes;
    }
};

// A fast system: lifetime 1, one burst of `count` every `interval`, at most
// `maxParticles` alive, colour ceilings of 255, texture `texture`.
inline PrtData FastPrt(int16_t maxParticles, int16_t count, float interval, const char* texture = "spark") {
    using namespace PrtLayout::TFastParticleInitPartA;
    PrtData d;
    d.A(lifetime, 1.0f).A(size, 0.5f).A(burstInterval, interval).A(speed, 1.0f).A(maxTotal, int16_t{-1});
    d.A(PrtLayout::TFastParticleInitPartA::maxParticles, maxParticles).A(burstCount, count).AFloats(colour, {1, 1, 1});
    d.A(detailStart, 0.0f).A(detailFull, 0.0f).A(particleType, uint8_t{kParticleType_Fast}).Name(texture);
    d.BFloats(PrtLayout::TFastParticleInitPartB::colourMax, {255, 255, 255, 255})
        .BFloats(PrtLayout::TFastParticleInitPartB::colourStart, {255, 255, 255, 255});
    d.B(PrtLayout::TFastParticleInitPartB::sizeMax, 100.0f);
    return d;
}

}  // namespace test
