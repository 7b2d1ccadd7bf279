// Fast particles: their device state, constants, vertices and program.
#include "pyra/xbox/glueparticles.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/xbox/gluepass.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluestate.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"

namespace gfx = platform::gfx;
using namespace PrtLayout;

namespace {

// Draws a particle system's live ring as one inline quad list, leaving motion, spin, size and
// colour to a vertex program. Glue_DrawParticles checks the ring, texture and intensity, fills the
// render-state cache and flushes it, then loads the program, uploads the constants and streams the
// live particles through Glue_PushParticle. Three things must change together: the program text,
// the registers built by VSC_Particle_Params, and the word order of a vertex, which
// kParticleFormat describes. The assembled program is shared between systems and kept until the
// process ends.
constexpr float kIntensityGate = 0.005f;
constexpr double kTwoPi = 6.283185307179586;

// Vertex registers (stream 0, 56 bytes): spawn position, velocity, (angle,
// spin, size), tint and corner bytes, alpha rate, frame offset, age.
const gfx::D3DVERTEXATTRIBUTEFORMAT kParticleFormat = [] {
    gfx::D3DVERTEXATTRIBUTEFORMAT f{};
    f.Input[0] = {gfx::D3DVSDT_FLOAT3, 0, 0};
    f.Input[1] = {gfx::D3DVSDT_FLOAT3, 12, 0};
    f.Input[2] = {gfx::D3DVSDT_FLOAT3, 24, 0};
    // Four bytes read as fractions of 255, lowest byte first: three of tint, then the corner,
    // which the program turns back into a register index.
    f.Input[3] = {gfx::D3DVSDT_PBYTE4, 36, 0};
    f.Input[4] = {gfx::D3DVSDT_FLOAT1, 40, 0};
    f.Input[5] = {gfx::D3DVSDT_FLOAT2, 44, 0};
    // This input ends at byte 56, which is kParticleVertexWords (14) times four; a new vertex
    // field has to change both.
    f.Input[6] = {gfx::D3DVSDT_FLOAT1, 52, 0};
    return f;
}();

// v0 spawn, v1 velocity, v2 (angle, spin, size), v3 tint and corner, v4
// alpha rate, v5 frame offset, v6.x age. The series in c17..c20 give
// -cos and -sin of the angle, so the quad turns by the angle plus a half turn.
const char kParticleProgram[] =
    "xvs.1.1\n"
    // motion: spawn + a drift + (v - drift) s (1 - (k a + 1)^-4)
    "mad r0.x, c14.x, v6.x, c23.x\n"
    "mul r0.y, r0.x, r0.x\n"
    "mul r0.y, r0.y, r0.y\n"
    "rcp r0.y, r0.y\n"
    "add r0.y, c23.x, -r0.y\n"
    "mul r0.y, r0.y, c14.y\n"
    "add r1.xyz, v1.xyz, -c15.xyz\n"
    "mul r1.xyz, r1.xyz, r0.y\n"
    "mad r1.xyz, c15.xyz, v6.x, r1.xyz\n"
    "add r1.xyz, r1.xyz, v0.xyz\n"
    "mov r1.w, c23.x\n"
    // spin: m = min(a, L), angle + spin (m - m^2 / 2L)
    "min r2.x, v6.x, c16.z\n"
    "mad r2.y, -r2.x, c16.w, c23.x\n"
    "mul r2.y, r2.y, r2.x\n"
    "mad r2.z, v2.y, r2.y, v2.x\n"
    // y = frac(angle / 2 pi) - 0.5 and its powers
    "mul r2.w, r2.z, c14.z\n"
    "expp r3.y, r2.w\n"
    "add r3.x, r3.y, -c14.w\n"
    "mul r3.y, r3.x, r3.x\n"
    "mul r3.z, r3.y, r3.y\n"
    "mul r3.w, r3.z, r3.y\n"
    "mov r4.x, c23.x\n"
    "mov r4.yzw, r3\n"
    "dp4 r5.x, c18, r4\n"
    "mul r6, r4, r3.x\n"
    "dp4 r5.y, c17, r6\n"
    "mul r7.x, r3.z, r3.z\n"
    "mul r4, r4, r7.x\n"
    "dp4 r5.z, c20, r4\n"
    "mul r4, r4, r3.x\n"
    "dp4 r5.w, c19, r4\n"
    "add r5.x, r5.x, r5.z\n"
    "add r5.y, r5.y, r5.w\n"
    // size, clamped to 0..maximum
    "mad r6.x, c13.z, v6.x, v2.z\n"
    "max r6.x, r6.x, c21.x\n"
    "min r6.x, r6.x, c13.w\n"
    // corner from the table c21..c24, offset (2 corner - pivot) size
    "mad r7.x, v3.w, c24.z, c24.w\n"
    "arl a0.x, r7.x\n"
    "mov r8, c[a0.x]\n"
    "add r9.xy, r8.xy, r8.xy\n"
    "add r9.xy, r9.xy, -c22.zw\n"
    "mul r9.xy, r9.xy, r6.x\n"
    // view position, the corner turned in the view plane, projection
    "dp4 r10.x, r1, c1\n"
    "dp4 r10.y, r1, c2\n"
    "dp4 r10.z, r1, c3\n"
    "dp4 r10.w, r1, c4\n"
    "mad r10.x, r9.x, r5.x, r10.x\n"
    "mad r10.y, r9.x, r5.y, r10.y\n"
    "mad r10.x, -r9.y, r5.y, r10.x\n"
    "mad r10.y, r9.y, r5.x, r10.y\n"
    "dp4 r11.x, r10, c5\n"
    "dp4 r11.y, r10, c6\n"
    "dp4 r11.z, r10, c7\n"
    "dp4 r11.w, r10, c8\n"
    "mul oPos.xyz, r11.xyz, c[-38].xyz\n"
    "mov oPos.w, r11.w\n"
    // colour: (start + rate a) tint, alpha min(start + rate a, fade start + fade a), clamped
    "mad r0.xyz, c10.xyz, v6.x, c9.xyz\n"
    "mul r0.xyz, r0.xyz, v3.xyz\n"
    "mad r0.w, v4.x, v6.x, c9.w\n"
    "mad r2.x, c13.y, v6.x, c13.x\n"
    "min r0.w, r0.w, r2.x\n"
    "max r0, r0, c11\n"
    "min r0, r0, c12\n"
    "mul oD0.xyz, r0.xyz, c16.x\n"
    "mul oD0.w, r0.w, c16.y\n"
    "mad oT0.xy, r8.xy, c21.zw, v5.xy\n";

struct ParticleProgram {
    // Room for 80 four-word instructions and four words more. A larger assembly makes
    // AssembleProgram return false, and then nothing is drawn.
    uint32_t words[4 * 80 + 4];
    bool made = false;
};

// Assembles on the first call and keeps the result, failure included, so a program that did not
// assemble is not tried again.
const ParticleProgram& Program() {
    static const ParticleProgram program = [] {
        ParticleProgram p{};
        // The length leaves out the string's closing zero, and the capacity is in bytes, not
        // words.
        p.made = gluepass::AssembleProgram("particle.vsh", kParticleProgram, sizeof kParticleProgram - 1, 0, p.words,
                                           sizeof p.words);
        return p;
    }();
    return program;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Truncation goes toward zero, so the sign survives: 2.75 gives 0.75 and -1.25 gives -0.25.
float Frac(float x) { return x - std::trunc(x); }

float Factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return static_cast<float>(f);
}

// (2 pi)^n / n!, signed alternately as the cosine and sine series need.
float Series(int n) {
    const double term = std::pow(kTwoPi, n) / Factorial(n);
    // Halving n pairs an even power with the odd one after it: 0 and 1 are positive, 2 and 3
    // negative, 4 and 5 positive. For n = 2 the term is 39.48 / 2, returned as -19.74.
    return static_cast<float>(((n / 2) % 2 == 0) ? term : -term);
}

// The ring walk stays inside the packet table: size, oldest index, count,
// and a packet behind every slot of the ring.
bool RingFits(const TEffectParticleSystem& s) {
    const int32_t ring = s.capacity;
    const int32_t used = s.fi[0].nbUsed;
    const int32_t first = s.fi[0].first;
    // A full ring (used equal to ring) is accepted, but first is an index and has to stay below
    // ring.
    if (ring <= 0 || ring > s.packets * TFastParticlePacket::kSlots || first >= ring || used > ring) return false;
    TFastParticlePacket* const* packets = s.Packets();
    // The division rounds up so that a partly used last packet is checked too: a ring of kSlots +
    // 1 needs two packets.
    for (int32_t k = 0; k < (ring + TFastParticlePacket::kSlots - 1) / TFastParticlePacket::kSlots; ++k)
        if (packets[k] == nullptr) return false;
    return true;
}

void Transposed(const mat44flt& m, float out[4][4]) {
    // Each output row is a column of m, because the program forms each component with one dp4
    // against one register. The translation in m[12..14] lands in the w of the first three rows,
    // where the position's w of 1 adds it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m.m[c * 4 + r];
}

}  // namespace

const char* Glue_ParticleProgramText() { return kParticleProgram; }

// Row i becomes register c(9 + i). The colour bounds are quartered here and the program multiplies
// by 4/255 after clamping, so a bound of 255 is stored as 63.75 and comes out as 1.0. The
// intensity scales the upper alpha bound alone: it fades particles by lowering their ceiling, and
// one already below that ceiling keeps its alpha.
void VSC_Particle_Params(const float* p, float intensity, float c[16][4]) {
    const float block[16][4] = {
        {p[16], p[17], p[18], p[19]},
        {p[4], p[5], p[6], p[7]},
        {0.25f * p[8], 0.25f * p[9], 0.25f * p[10], p[11]},
        {0.25f * p[12], 0.25f * p[13], 0.25f * p[14], intensity * p[15]},
        {p[31], p[30], p[26], p[25]},
        {p[24], p[27], 0.15915494f, 0.5f},
        {p[0], p[1], p[2], 0.0f},
        // A spin life of 0 stops the spin at once: 0.5 / 0 would turn every
        // position into not-a-number and the particles would vanish.
        {4.0f / 255.0f, 2.5f / 255.0f, p[22], p[22] != 0.0f ? 0.5f / p[22] : 0.0f},
        {Series(1), Series(3), Series(5), Series(7)},
        {1.0f, Series(2), Series(4), Series(6)},
        {Series(9), Series(11), Series(13), Series(15)},
        {Series(8), Series(10), Series(12), Series(14)},
        {0.0f, 0.0f, p[34], p[35]},
        {1.0f, 0.0f, p[20], p[21]},
        {1.0f, 1.0f, -1.0f, 1.0f},
        {0.0f, 1.0f, 4.0f, 21.0f},
    };
    // The size is taken from block because c is a pointer here, and sizeof c would copy a few
    // bytes.
    std::memcpy(c, block, sizeof block);
}

void Glue_SetParticleConstants(TEffectParticleSystem* system, QvCamera* camera, float intensity) {
    mat44flt view;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    if (system->effectFlags & kSFXEffectFlag_FollowLocal) {  // particles in the system's space
        mat44flt combined;
        // World transform first, then view. The product goes to a separate matrix so that view is
        // not overwritten while it is being read.
        Matrix44Multiply(&system->worldMatrix, &view, &combined);
        view = combined;
    }
    mat44flt projection;
    VFXGlue_GetProjectionMatrix(camera, &projection);
    float c[24][4];
    Transposed(view, &c[0]);
    Transposed(projection, &c[4]);
    float partB[36];
    std::memcpy(partB, system->pPartB, sizeof partB);
    VSC_Particle_Params(partB, intensity, &c[8]);
    // Row i of c goes to register i + 1. The program also reads c[-38], which this upload does not
    // set.
    gfx::D3DDevice_SetVertexShaderConstant(1, c, 24);
}

void Glue_PushParticle(InlineArray* writer, const TEffectParticleSystem* system, const TFastParticlePacket* packet,
                       int32_t slot) {
    const float* p = reinterpret_cast<const float*>(system->pPartB);
    float partB[36];
    std::memcpy(partB, p, sizeof partB);
    const TFastParticleBirth& b = packet->birth[slot];
    const float age = packet->age[slot];
    float start = 0.0f;
    // The phase comes from the low 12 bits of the spawn x, so a particle gets the same one each
    // frame without storing it. Low bits of 2048 give half of partB[3].
    if (system->ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_RandomPhase)
        start = static_cast<float>(Bits(b.pos[0]) & 0xFFF) / 4096.0f * partB[3];
    auto frame = [&](float rate, float count, float size) {
        // With one frame or none there is nothing to step through; the negated test also sends a
        // not-a-number count here.
        if (!(count > 1.0f)) return 0.0f;
        const float x = (age + start) * rate;
        // Whole frames only. With x = 2.65, a count of 4 and a size of 0.25, 0.65 * 4 = 2.6
        // becomes frame 2 and the offset 0.5.
        return std::trunc(Frac(x) * count) * size;
    };
    uint32_t frameU = Bits(frame(partB[28], partB[32], partB[34]));
    uint32_t frameV = Bits(frame(partB[29], partB[33], partB[35]));
    const uint16_t tint = packet->colour[slot];
    // The top tint bit makes both offsets negative by setting their sign bits: 0.5 becomes -0.5,
    // and one already negative stays as it is.
    if (tint & 0x8000) {
        frameU |= 0x80000000u;
        frameV |= 0x80000000u;
    }
    // Widens three 5-bit channels to bytes, lowest channel in the lowest byte, so 31 becomes 248
    // and 0x7FFF becomes 0x00F8F8F8. The top byte stays zero for the corner.
    const uint32_t colour = (tint & 0x1F) * 8 | ((tint >> 5) & 0x1F) * 8 << 8 | ((tint >> 10) & 0x1F) * 8 << 16;
    const uint32_t words[kParticleVertexWords] = {
        Bits(b.pos[0]), Bits(b.pos[1]), Bits(b.pos[2]), Bits(b.vel[0]), Bits(b.vel[1]), Bits(b.vel[2]),
        Bits(b.angle),  Bits(b.spin),   Bits(packet->size[slot]), colour, Bits(packet->alphaRate[slot]),
        frameU,         frameV,         Bits(age)};
    for (uint32_t corner = 0; corner < 4; ++corner) {
        uint32_t* v = writer->NextVertex();
        if (v == nullptr) return;
        std::memcpy(v, words, sizeof words);
        // The corner sits in the byte read as v3.w. Corner 3 is stored as 192, read as 192/255,
        // and times 4 plus 21 gives 24.01, which the address register floors to c24. Corners 0 to
        // 3 thus pick (0,0), (1,0), (1,1), (0,1), going round the quad.
        v[9] = colour | corner * 64 << 24;
    }
}

void Glue_DrawParticles(TEffectParticleSystem* system, QvCamera* camera) {
    if (!Glue_Running() || system == nullptr || camera == nullptr) return;
    ZU_CHECK_MSG(!system->bufferToUpdate, , "don't double buffer particles for xbox");
    // Has to come before the ring walk, which indexes the packet table without checks of its own.
    ZU_CHECK_MSG(RingFits(*system), , "particle ring (size %d, oldest %d, %d live) does not fit %d packets",
                 system->capacity, system->fi[0].first, system->fi[0].nbUsed, system->packets);
    const int32_t used = system->fi[0].nbUsed;
    const float detail = system->pSeq != nullptr ? system->pSeq->detail : 1.0f;
    const float intensity = system->FstPart_GetDetailRamp(detail) * system->alpha;
    auto* texture = static_cast<QvTexture*>(system->target);
    // Written as a negated comparison so that a not-a-number intensity draws nothing either.
    if (used == 0 || texture == nullptr || !(intensity > kIntensityGate)) return;
    const ParticleProgram& program = Program();
    // Tested before the first state change, so a failed program leaves the device state as it was.
    if (!program.made) return;

    const uint32_t flags = system->ReadA<uint32_t>(TFastParticleInitPartA::flags);
    const uint32_t flags2 = system->ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    const uint8_t alphaRef = system->ReadA<uint8_t>(TFastParticleInitPartA::alphaRef);
    QvXboxSetCurrentVertexShader(clues.hVSDummy);
    QvXboxSetCurrentPixelShader(nullptr);
    Glue_BindTexture(texture);
    QvXboxSetCachedRenderState(gfx::D3DRS_ZWRITEENABLE, (flags & kPrtFlag_DepthWrite) ? 1 : 0);
    QvXboxSetCachedRenderState(gfx::D3DRS_ZENABLE, (flags2 & kPrtFlag2_NoDepthTest) ? 0 : 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    // Additive wins when both blend flags are set. Subtractive takes source times alpha away from
    // the image, and both keep the whole destination.
    const bool additive = (flags & kPrtFlag_Additive) != 0;
    const bool subtractive = !additive && (flags & kPrtFlag_BlendMode2) != 0;
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, subtractive ? gfx::D3DBLENDOP_REVSUBTRACT : gfx::D3DBLENDOP_ADD);
    QvXboxSetCachedRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    QvXboxSetCachedRenderState(gfx::D3DRS_DESTBLEND,
                               additive || subtractive ? gfx::D3DBLEND_ONE : gfx::D3DBLEND_INVSRCALPHA);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, alphaRef != 0 ? 1 : 0);
    if (alphaRef != 0) {
        // Strictly greater: a reference of 8 drops alpha 8 and keeps 9. A reference of 0 turns the
        // test off above.
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_GREATER);
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHAREF, alphaRef);
    }
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
    // The calls below go straight to the device, so the states cached above are sent first.
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DDevice_LoadVertexShaderProgram(program.words, kGlueProgramSlot);
    gfx::D3DDevice_SelectVertexShaderDirect(&kParticleFormat, kGlueProgramSlot);
    Glue_SetParticleConstants(system, camera, intensity);
    {
        // Reserves four vertices per live particle. The inner scope ends the writer before the
        // texture is unbound and the default state restored.
        InlineArray writer(kPushQuadList, kParticleVertexWords, 4 * static_cast<uint32_t>(used));
        int32_t index = system->fi[0].first;
        TFastParticlePacket* const* packets = system->Packets();
        for (int32_t i = 0; i < used; ++i) {
            Glue_PushParticle(&writer, system, packets[index / TFastParticlePacket::kSlots],
                              index % TFastParticlePacket::kSlots);
            // Wraps at the capacity, not at a packet's end: with a capacity of 10, first 8 and 4
            // used, the slots are 8, 9, 0, 1.
            if (++index == system->capacity) index = 0;
        }
    }
    Glue_BindTexture(nullptr);
    Glue_SetDefaultRenderState();
}
