// The skinned vertex programs: their text, assembly and splicing, the
// program cache by key and the multitexture program cache.
#include "vandre/plugin/skin2/xbox/skinshaders.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/xgraphics.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpgeometry.h"

namespace gfx = platform::gfx;

namespace {

// Builds Xbox vertex programs for skinned geometry from a 32-bit key and keeps them for reuse. A
// key is decoded into weights, light counts, effect and flags. From these the variable parts are
// written as text and assembled, then spliced with fixed fragments assembled at start-up. The
// finished programs sit in a table sorted by key. Multitexture materials take one more step, which
// appends stage fragments to the keyed program and stores the result in a second cache. Both
// caches, the fragments and the record of what the device last loaded live in g_shaders.
constexpr uint32_t kAssembleFlags = gfx::XGASSEMBLE_ACCEPTED;
constexpr uint32_t kSecondTexCoordSet = 0x80;  // geometry flag: a second coordinate set
constexpr uint32_t kProjected = 0x100;         // stage transform flag: divide by a component
constexpr uint32_t kMTSourceTexGenFirst = 0x10000;
constexpr uint32_t kMTSourceTexGenStep = 0x10000;
// Marks the record of the loaded shader as empty. The null program stored beside it is what
// guarantees a mismatch, because _qpSkinXboxSetShader rejects null programs.
constexpr uint32_t kForgottenHandle = 0xFFFFFFFF;
constexpr uint32_t kNewSlot = 0xFFFFFFFF;
constexpr int32_t kMultiTextureEffect = qpSKINXBOXMULTITEXTUREEFFECT;

const char kComponents[] = "xyzw";
// Indexed by the number of lights in a group of up to four, so one max or mul serves exactly the
// components the group filled. Two lights give "xy".
const char* const kMasks[] = {"", "x", "xy", "xyz", "xyzw"};

// Fixed fragments, assembled at start-up.
enum Fixed : int32_t {
    // The order must match kFixedTexts entry for entry, and the effect fragments must stay
    // consecutive because they are reached as kEffect0 + effect.
    kNormal,
    kColourUnlit,
    kColourPreLit,
    kEffect0,  // 7 effect fragments, 0-6
    kClosing = kEffect0 + 7,
    kTangentClosing,
    kFixedCount,
};

// The fragments agree on registers with the generated texts: r3 is the skinned position, r5 the
// skinned normal and r11 the colour that the lights add to. Both closings write oPos, then read it
// back as r12 to divide by w and add c[-96]. The tangent closing leaves out oD0, since the tangent
// text may have put vertex colour or a light vector there. Constants c[-96] to c[-91] are taken
// here, so light data starts at c[-90].
const char* const kFixedTexts[kFixedCount] = {
    "dp3 r5.w, r5, r5\nrsq r5.w, r5.w\nmul r5.xyz, r5, r5.w\n",
    "mov r11, c[-91]\n",
    "add r11, v4, c[-91]\n",
    "mov oT0, v5\n",
    "mov oT0, v5\ndp3 r1.x, r5, c[90]\ndp3 r1.y, r5, c[91]\ndp3 r1.z, r5, c[92]\ndp3 r1.w, r1, r1\n"
    "rsq r1.w, r1.w\nmul r1.xyz, r1, r1.w\ndp3 r9.x, c[89], r1\ndp3 r9.y, c[88], r1\nadd oT1.xy, r9.xy, v5.xy\n",
    "dph oT1.x, r5, c[93]\ndph oT1.y, r5, c[94]\nmov oT0, v5\n",
    "dph oT2.x, r5, c[93]\ndph oT2.y, r5, c[94]\n"
    "mov oT0, v5\ndp3 r1.x, r5, c[90]\ndp3 r1.y, r5, c[91]\ndp3 r1.z, r5, c[92]\ndp3 r1.w, r1, r1\n"
    "rsq r1.w, r1.w\nmul r1.xyz, r1, r1.w\ndp3 r9.x, c[89], r1\ndp3 r9.y, c[88], r1\nadd oT1.xy, r9.xy, v5.xy\n",
    "mov oT0, v6\n",
    "dph oT0.x, v5, c[93]\ndph oT0.y, v5, c[94]\n",
    "dph oT0.x, v6, c[93]\ndph oT0.y, v6, c[94]\n",
    "dph oPos.x, r3, c[-95]\ndph oPos.w, r3, c[-92]\ndph oPos.y, r3, c[-94]\ndph oPos.z, r3, c[-93]\n"
    "mov oFog.x, r12.w || rcc r1.x, r12.w\nmul oD0, c[95], r11\nmad oPos.xyz, r12, r1.x, c[-96]\n",
    "dph oPos.x, r3, c[-95]\ndph oPos.w, r3, c[-92]\ndph oPos.y, r3, c[-94]\ndph oPos.z, r3, c[-93]\n"
    "mov oFog.x, r12.w || rcc r1.x, r12.w\nmad oPos.xyz, r12, r1.x, c[-96]\n",
};

// An assembled part without the epilogue the assembler appends (splicing
// keeps only the parts' own instructions).
using Program = std::vector<uint32_t>;

// State shared by all functions here. Entries of cache up to numShadersInCache are in ascending
// key order and own their program blocks; a null program records a key that could not be built.
// Entries of mtCache hold their program inside themselves. The addresses in stagePointers point
// into stages, so the two must be filled and cleared together.
struct SkinShadersModule {
    bool initialised = false;
    VertexShaderDesc cache[qpSKINXBOXMAXSHADERS] = {};
    int32_t numShadersInCache = 0;
    int32_t last = 0;  // LastVertexShaderDesc
    uint32_t memoHandle = kForgottenHandle;
    const uint32_t* memoProgram = nullptr;
    Program fixed[kFixedCount];
    Program stages[qpSKINXBOXMTFRAGMENTS];
    const uint32_t* stagePointers[qpSKINXBOXMTFRAGMENTS] = {};
    QpSkinXboxMTShaderDesc* mtCache = nullptr;
    int32_t mtCount = 0;
    int32_t mtCapacity = 0;
};
SkinShadersModule g_shaders;

// Writes one text bounded by the buffer; an overflow is remembered and the
// text stays cut short.
class ShaderTextWriter {
public:
    // vsnprintf returns the length the whole line would need, so a result equal to the room left
    // already means a cut line. The terminator is then put back at used_, which removes the
    // partial line, and later calls do nothing. The text therefore ends on a complete line.
    __attribute__((format(printf, 2, 3))) void Line(const char* format, ...) {
        if (overflow_) return;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
        va_end(args);
        if (written < 0 || size_t(written) >= sizeof text_ - used_) {
            text_[used_] = 0;
            overflow_ = true;
            return;
        }
        used_ += size_t(written);
    }
    bool Overflowed() const { return overflow_; }
    const char* Text() const { return text_; }
    uint32_t Length() const { return uint32_t(used_); }

private:
    char text_[qpSKINXBOXTEXTSIZE] = {};
    size_t used_ = 0;
    bool overflow_ = false;
};

// Wraps the index to 0-3, so index 5 gives 'y' and no read goes past the four letters.
char C(int32_t i) { return kComponents[i & 3]; }

// Writes the code that takes position v0, and normal v3 if needed, through the bone palette. v2
// holds palette offsets and v1 the weights. Each bone takes three registers, one per matrix row,
// addressed from paletteBase. The weights are used as they come, without normalising their sum.
void SkinningText(ShaderTextWriter& w, const QpSkinXboxShaderKeyInfo& k) {
    const int32_t b = k.paletteBase;
    w.Line("xvs.1.1\n");
    if (k.weights == 1) {
        // With a single bone the weight in v1 is not read at all. TangentText relies on a0.x still
        // holding this bone's offset, so no part placed between the two may write a0.
        w.Line("mov a0.x, v2.x\n");
        for (int32_t r = 0; r < 3; ++r) w.Line("dp4 r3.%c, v0, c[a0.x + %d]\n", C(r), b + r);
        if (k.normals)
            for (int32_t r = 0; r < 3; ++r) w.Line("dp3 r5.%c, v3, c[a0.x + %d]\n", C(r), b + r);
        return;
    }
    // Without normals only the position matters, so it is transformed by each bone and the results
    // are blended in r3. The first bone uses mul to set r3 and the others use mad to add to it.
    if (!k.normals) {
        for (int32_t j = 0; j < k.weights; ++j) {
            w.Line("mov a0.x, v2.%c\n", C(j));
            for (int32_t r = 0; r < 3; ++r) w.Line("dp4 r2.%c, v0, c[a0.x + %d]\n", C(r), b + r);
            if (j == 0)
                w.Line("mul r3.xyz, v1.%c, r2.xyz\n", C(0));
            else
                w.Line("mad r3.xyz, v1.%c, r2.xyz, r3.xyz\n", C(j));
        }
        return;
    }
    // With normals the three matrix rows are blended first, into r8 to r10, so that position and
    // normal both go through the same blended matrix. The result need not keep unit length, which
    // is why the kNormal fragment follows this part.
    for (int32_t j = 0; j < k.weights; ++j) {
        w.Line("mov a0.x, v2.%c\n", C(j));
        for (int32_t r = 0; r < 3; ++r) {
            if (j == 0)
                w.Line("mul r%d, v1.%c, c[a0.x + %d]\n", 8 + r, C(0), b + r);
            else
                w.Line("mad r%d, v1.%c, c[a0.x + %d], r%d\n", 8 + r, C(j), b + r, 8 + r);
        }
    }
    for (int32_t r = 0; r < 3; ++r) w.Line("dp4 r3.%c, v0, r%d\n", C(r), 8 + r);
    for (int32_t r = 0; r < 3; ++r) w.Line("dp3 r5.%c, v3, r%d\n", C(r), 8 + r);
}

// Adds directional lights to r11, four at a time because r6 holds one dot product per component.
// Light i has its direction at c[2i - 90] and its colour in the next register. Six lights make a
// group of four and a group of two. The part needs r5 normalised and r11 set by a colour fragment
// before it.
void DirectionalText(ShaderTextWriter& w, const QpSkinXboxShaderKeyInfo& k) {
    w.Line("xvs.1.1\n");
    for (int32_t g = 0; g < k.dirLights; g += 4) {
        const int32_t n = k.dirLights - g < 4 ? k.dirLights - g : 4;
        for (int32_t i = 0; i < n; ++i) w.Line("dp3 r6.%c, c[%d + -90], r5\n", C(i), 2 * (g + i));
        // The dot product is negated because the stored direction points away from the light: a
        // surface facing it gives, say, -0.7 and ends up at 0.7. The lower bound comes from the w
        // of the first light's direction register.
        w.Line("max r6.%s, c[-90].w, -r6.%s\n", kMasks[n], kMasks[n]);
        for (int32_t i = 0; i < n; ++i)
            w.Line("mad r11.xyz, c[%d + 1 + -90].xyz, r6.%c%c%c, r11.xyz\n", 2 * (g + i), C(i), C(i), C(i));
    }
}

// Adds point lights in groups of up to four. A group occupies one register of per-light falloff
// terms followed by a position and a colour for each light, that is 1 + 2n registers, directly
// after the directional lights. The palette base in the key decoder counts the same layout, so the
// two must change together.
void PointText(ShaderTextWriter& w, const QpSkinXboxShaderKeyInfo& k) {
    w.Line("xvs.1.1\n");
    int32_t r = 2 * k.dirLights;
    for (int32_t g = 0; g < k.pointLights; g += 4) {
        const int32_t n = k.pointLights - g < 4 ? k.pointLights - g : 4;
        const char* m = kMasks[n];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t q = r + 1 + 2 * i;
            // r7 runs from the light to the vertex and is left unnormalised, so the dot product in
            // r6 carries the distance as a factor. The falloff below depends on that, and r1
            // receives one over the distance.
            w.Line("add r7.xyz, - c[%d + -90].xyz, r3.xyz\n", q);
            w.Line("dp3 r1.%c, r7, r7\n", C(i));
            w.Line("rsq r1.%c, r1.%c\n", C(i), C(i));
            w.Line("dp3 r6.%c, r5, r7\n", C(i));
        }
        // With distance d and falloff term h, the factor is max(1/d, h) - h, which is zero once
        // 1/d drops to h. Multiplied by a dot product of d times the cosine, it gives the cosine
        // times (1 - h*d). For h = 0.1, d = 2 and a light straight ahead, 2 x (0.5 - 0.1) = 0.8;
        // at d = 20 the result is 0.
        w.Line("max r8.%s, c[%d + -90].%s, r1.%s\n", m, r, m, m);
        w.Line("max r6.%s, c[%d + 1 + -90].wwww, -r6.%s\n", m, r, m);
        w.Line("add r8.%s, -c[%d + -90].%s, r8.%s\n", m, r, m, m);
        w.Line("mul r6.%s, r6.%s, r8.%s\n", m, m, m);
        for (int32_t i = 0; i < n; ++i)
            w.Line("mad r11.xyz, c[%d + 1 + -90].xyz, r6.%c%c%c, r11.xyz\n", r + 1 + 2 * i, C(i), C(i), C(i));
        // Steps over the group's falloff register and its light pairs. With 2 directional and 5
        // point lights, r goes from 4 to 13 to 16.
        r += 1 + 2 * n;
    }
}

// Writes the per-pixel lighting setup: it skins the tangent v9 into r4, builds the third axis in
// r2 and moves one light's direction into that space. The first directional light is used if there
// is one, otherwise the first point light. It also writes the texture coordinates, so no effect
// fragment is added in tangent space.
void TangentText(ShaderTextWriter& w, const QpSkinXboxShaderKeyInfo& k) {
    const int32_t b = k.paletteBase;
    const bool env = k.effect == 2 || k.effect == 3;
    w.Line("xvs.1.1\n");
    if (k.weights == 1)
        for (int32_t r = 0; r < 3; ++r) w.Line("dp3 r4.%c, v9, c[a0.x + %d]\n", C(r), b + r);
    else
        for (int32_t r = 0; r < 3; ++r) w.Line("dp3 r4.%c, v9, r%d\n", C(r), 8 + r);
    if (k.preLit) w.Line("mov oD0, v4\n");
    // These two instructions form the cross product of r4 and r5 by swizzles. For x, the second
    // yields r4.y*r5.z minus the r4.z*r5.y left by the first.
    w.Line("mul r2, r4.zxyw, r5.yzxw\n");
    w.Line("mad r2, r4.yzxw, r5.zxyw, -r2\n");
    // Environment effects use oT2 and oT3 for their matrix rows, so the light vector has to travel
    // in a colour output. That is oD0, or oD1 when oD0 already carries the vertex colour.
    const char* carrier = env ? (k.preLit ? "oD1" : "oD0") : "oT2";
    if (k.dirLights == 0 && k.pointLights > 0) {
        w.Line("add r7.xyz, c[1 + -90].xyz, -r3.xyz\n");
        w.Line("dp3 r7.w, r7, r7\n");
        w.Line("rsq r7.w, r7.w\n");
        w.Line("mul r7.xyz, r7, r7.w\n");
        // r7.w holds one over the distance after normalising, so the reciprocal brings the
        // distance back. The next two lines make a linear falloff from it, distance times x plus
        // y, held at or above w.
        w.Line("rcp r7.w, r7.w\n");
        w.Line("mad r7.w, r7.w, c[0 + -90].x, c[0 + -90].y\n");
        w.Line("max r7.w, r7.w, c[0 + -90].w\n");
        w.Line("dp3 r1.x, r7, r4\n");
        w.Line("dp3 r1.y, r7, r2\n");
        w.Line("dp3 r1.z, r7, r5\n");
        w.Line("dp3 r1.w, r1, r1\n");
        w.Line("rsq r1.w, r1.w\n");
        w.Line("mul r1.xyz, r1, r1.w\n");
        w.Line("mul r1.xyz, r1, r7.w\n");
        // The same constant s serves as scale and offset, which maps components from -1..1 to
        // 0..2s. With s = 0.5 that is 0..1, the range a colour output can carry.
        w.Line("mad %s.xyz, r1, c[0 + -90].z, c[0 + -90].z\n", carrier);
    } else if (k.dirLights > 0) {
        w.Line("dp3 r1.x, c[0 + -90], r4\n");
        w.Line("dp3 r1.y, c[0 + -90], r2\n");
        w.Line("dp3 r1.z, c[0 + -90], r5\n");
        w.Line("dp3 r1.w, r1, r1\n");
        w.Line("rsq r1.w, r1.w\n");
        w.Line("mul r1.xyz, r1, r1.w\n");
        w.Line("mad %s.xyz, r1, c[0 + -90].w, c[0 + -90].w\n", carrier);
    }
    if (env) {
        for (int32_t row = 0; row < 2; ++row) {
            w.Line("dp3 oT%d.x, c[%d + 93], r4\n", 2 + row, row);
            w.Line("dp3 oT%d.y, c[%d + 93], r2\n", 2 + row, row);
            w.Line("dp3 oT%d.z, c[%d + 93], r5\n", 2 + row, row);
        }
    }
    // Tangent set 1 selects v5 and set 2 selects v6. Set 0 does not get here, because it turns
    // tangent space off in the decoded key.
    w.Line("mov oT0.xy, v%d\n", k.tangentSet + 4);
    w.Line("mov oT1.xy, v5\n");
}

// Decides whether a part applies to the key and writes it if so. False means the part is not
// needed and the writer was left untouched; it is not an error. Overflow is reported by the writer
// alone.
bool WriteText(const QpSkinXboxShaderKeyInfo& k, QpSkinXboxShaderText part, ShaderTextWriter& w) {
    switch (part) {
    case qpSKINXBOXTEXTSKINNING:
        SkinningText(w, k);
        return true;
    case qpSKINXBOXTEXTDIRECTIONAL:
        if (k.tangentSpace || k.dirLights == 0) return false;
        DirectionalText(w, k);
        return true;
    case qpSKINXBOXTEXTPOINT:
        // In tangent space the tangent text stands for the point lights
        // when there is no directional light.
        if (k.pointLights == 0 || (k.tangentSpace && k.dirLights == 0)) return false;
        PointText(w, k);
        return true;
    case qpSKINXBOXTEXTTANGENT:
        if (!k.tangentSpace || (k.dirLights == 0 && k.pointLights == 0)) return false;
        TangentText(w, k);
        return true;
    default:
        return false;
    }
}

// Assembles one text and drops the two-instruction epilogue the assembler
// appends; an empty program on failure.
Program AssemblePart(const char* text, uint32_t length) {
    gfx::XGBUFFER* compiled = nullptr;
    if (gfx::XGAssembleShader(nullptr, text, length, kAssembleFlags, nullptr, &compiled, nullptr, nullptr) !=
            gfx::D3D_OK ||
        compiled == nullptr)
        return {};
    const auto* words = static_cast<const uint32_t*>(compiled->GetBufferPointer());
    const uint32_t count = words[0] & gfx::kVertexProgramCountMask;
    Program part;
    // The first word holds the instruction count in its masked bits and the instructions follow
    // it. A text that yields nothing beyond the epilogue gives an empty program, which the callers
    // treat as a failure. The header is rebuilt so that its count matches the instructions kept.
    if (count > gfx::kVertexEpilogueInstructions) {
        const uint32_t kept = count - gfx::kVertexEpilogueInstructions;
        part.assign(words, words + 1 + kept * gfx::kWordsPerInstruction);
        part[0] = gfx::VertexProgramHeader(kept);
    }
    compiled->Release();
    return part;
}

Program AssembleText(const std::string& body) {
    const std::string text = "xvs.1.1\n" + body;
    return AssemblePart(text.c_str(), uint32_t(text.size()));
}

uint32_t Instructions(const uint32_t* program) { return program[0] & gfx::kVertexProgramCountMask; }

// Splices the parts into a new block of (instructions x 4 + 16) words.
uint32_t* Splice(const std::vector<const uint32_t*>& parts) {
    uint32_t total = 0;
    for (const uint32_t* part : parts) total += Instructions(part);
    const uint32_t words = total * gfx::kWordsPerInstruction + 16;
    auto* out = static_cast<uint32_t*>(QvMalloc(words * sizeof(uint32_t), qpSKINXBOXSHADERHINT));
    if (out == nullptr) return nullptr;
    uint32_t spliced = 0;
    if (gfx::XGSpliceVertexShaders(out, words, nullptr, &spliced, parts.data(), uint32_t(parts.size()),
                                   gfx::XGSPLICE_INSTRUCTIONORDERING) != gfx::D3D_OK) {
        QvFree(out);
        return nullptr;
    }
    QVASSERT(spliced <= total);
    return out;
}

// A hit returns its index. A miss returns -(position + 1), a negative value that still tells where
// the key belongs.
int32_t BinaryFindVertexShader(uint32_t key) {
    return FindSortedKey(g_shaders.cache, g_shaders.numShadersInCache, key);
}

uint16_t RenderFrame() { return QVSRCGLOBAL(renderTick); }

// Age in render frames, so that the counter's wrap does not make the newest
// entry look the stalest.
uint32_t Age(uint32_t stamp, uint32_t now, uint32_t mask) { return (now - stamp) & mask; }

// Frees the blocks the table owns and empties it, so program pointers handed out earlier by
// _qpSkinXboxGetShader are no longer valid.
void ResetCache() {
    for (int32_t i = 0; i < g_shaders.numShadersInCache; ++i)
        if (g_shaders.cache[i].program != nullptr) QvFree(g_shaders.cache[i].program);
    for (VertexShaderDesc& d : g_shaders.cache) d = {};
    g_shaders.numShadersInCache = 0;
    g_shaders.last = 0;
    // The first entry matches no key in use: weights 0 and no lights.
    g_shaders.cache[0].key &= 0x0F000000;
}

// Stops at the first failure and may leave some fragments filled, so the caller has to release
// them all. Stage fragments are numbered by stage, then source, then transform, the same formula
// that StageFragment uses.
bool AssembleFragments() {
    for (int32_t f = 0; f < kFixedCount; ++f) {
        g_shaders.fixed[f] = AssembleText(kFixedTexts[f]);
        if (g_shaders.fixed[f].empty()) return false;
    }
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t source = 0; source < qpSKINXBOXMTSOURCES; ++source)
            for (uint32_t t = 0; t < qpSKINXBOXMTTRANSFORMS; ++t) {
                const uint32_t i = (s * qpSKINXBOXMTSOURCES + source) * qpSKINXBOXMTTRANSFORMS + t;
                g_shaders.stages[i] = AssembleText(_qpSkinXboxMTFragmentText(s, source, t));
                if (g_shaders.stages[i].empty()) return false;
                // The address stays good because the vector is not changed again until
                // ReleaseFragments clears it together with this pointer.
                g_shaders.stagePointers[i] = g_shaders.stages[i].data();
            }
    return true;
}

void ReleaseFragments() {
    for (Program& p : g_shaders.fixed) p = {};
    for (Program& p : g_shaders.stages) p = {};
    for (const uint32_t*& p : g_shaders.stagePointers) p = nullptr;
}

// The stage fragment of one multitexture stage; -1 drops the stage (a
// source or transform the fragment table has no entry for).
int32_t StageFragment(const QpXboxMTStage& stage, uint32_t s) {
    uint32_t source;
    const uint32_t tci = stage.texCoordIndex;
    if (tci < 4) {
        source = tci;
    } else if (tci >= kMTSourceTexGenFirst && (tci - kMTSourceTexGenFirst) % kMTSourceTexGenStep == 0 &&
               (tci - kMTSourceTexGenFirst) / kMTSourceTexGenStep + 4 < qpSKINXBOXMTSOURCES) {
        source = (tci - kMTSourceTexGenFirst) / kMTSourceTexGenStep + 4;
    } else {
        QVMESSAGE("multitexture stage %u: coordinate source 0x%X has no skinned form; stage dropped", s, tci);
        return -1;
    }
    int32_t transform = 0;
    // The flag is combined with a component count, and the last counted component is the divisor:
    // a count of 3 gives transform 2, division by z. A count of 0 gives -1 and the stage is
    // dropped. Without the flag the other transform bits are ignored.
    if (stage.textureTransformFlags & kProjected) transform = int32_t(stage.textureTransformFlags & ~kProjected) - 1;
    if (transform < 0 || transform >= int32_t(qpSKINXBOXMTTRANSFORMS)) {
        QVMESSAGE("multitexture stage %u: transform 0x%X has no skinned form; stage dropped", s,
                  stage.textureTransformFlags);
        return -1;
    }
    return int32_t((s * qpSKINXBOXMTSOURCES + source) * qpSKINXBOXMTTRANSFORMS + uint32_t(transform));
}

}  // namespace

// Splits the key into its bytes: weights, directional lights, point lights, then effect and flags.
QpSkinXboxShaderKeyInfo _qpSkinXboxDecodeShaderKey(uint32_t key) {
    QpSkinXboxShaderKeyInfo k{};
    k.weights = int32_t(key & 0xFF);
    k.dirLights = int32_t(key >> 8 & 0xFF);
    k.pointLights = int32_t(key >> 16 & 0xFF);
    const uint32_t byte3 = key >> 24;
    k.effect = int32_t(byte3 & qpSKINXBOXKEYEFFECTMASK);
    k.tangentSet = int32_t(byte3 >> qpSKINXBOXKEYTANGENTSHIFT & qpSKINXBOXKEYTANGENTMASK);
    k.preLit = (byte3 & qpSKINXBOXKEYPRELIT) != 0;
    // Lights read r5, and so do the fragments of effects 1 to 3. Multitexture is included because
    // a stage may take its coordinates from the normal, and the stages are chosen only after this
    // program is built.
    k.normals = k.dirLights != 0 || k.pointLights != 0 || k.effect == 1 || k.effect == 2 || k.effect == 3 ||
                k.effect == kMultiTextureEffect;
    k.tangentSpace = k.normals && k.tangentSet != 0;
    // The palette follows the light constants: two registers per light plus one for each started
    // group of four point lights. With 2 directional and 5 point lights, -90 + 4 + 10 + 2 = -74.
    k.paletteBase = -90 + 2 * k.dirLights + 2 * k.pointLights + (k.pointLights > 0 ? (k.pointLights + 3) / 4 : 0);
    return k;
}

// A part that the key does not need gives true with an empty text. False means the text did not
// fit, and the string then holds the lines that did.
bool _qpSkinXboxWriteShaderText(uint32_t key, QpSkinXboxShaderText part, std::string* text) {
    QVCHECK(text != nullptr, false);
    ShaderTextWriter w;
    text->clear();
    if (!WriteText(_qpSkinXboxDecodeShaderKey(key), part, w)) return true;
    text->assign(w.Text(), w.Length());
    return !w.Overflowed();
}

// Joins the text of the complete program in the same order in which _qpSkinXboxGenerateShader
// splices it, so a change of order there must be repeated here. Each written part carries its own
// version line, which is stripped before joining. An empty string means that a part overflowed.
std::string _qpSkinXboxShaderProgramText(uint32_t key) {
    const QpSkinXboxShaderKeyInfo k = _qpSkinXboxDecodeShaderKey(key);
    const std::string header = "xvs.1.1\n";
    auto body = [&](const std::string& text) { return text.compare(0, header.size(), header) == 0 ? text.substr(header.size()) : text; };
    std::string parts[qpSKINXBOXTEXTCOUNT];
    for (int32_t p = 0; p < qpSKINXBOXTEXTCOUNT; ++p)
        if (!_qpSkinXboxWriteShaderText(key, QpSkinXboxShaderText(p), &parts[p])) return "";
    std::string out = body(parts[qpSKINXBOXTEXTSKINNING]);
    if (k.normals) out += kFixedTexts[kNormal];
    out += kFixedTexts[k.preLit ? kColourPreLit : kColourUnlit];
    for (int32_t p = qpSKINXBOXTEXTDIRECTIONAL; p < qpSKINXBOXTEXTCOUNT; ++p) out += body(parts[p]);
    if (k.tangentSpace) return out + kFixedTexts[kTangentClosing];
    if (k.effect < kMultiTextureEffect) out += kFixedTexts[kEffect0 + k.effect];
    return out + kFixedTexts[kClosing];
}

// Writes the code that takes one coordinate source through a stage's 4x4 matrix. The matrix rows
// start at c[79 + 4 x stage], so stage 2 uses c[87] to c[90] and the four stages fill c[79] to
// c[94].
std::string _qpSkinXboxMTFragmentText(uint32_t stage, uint32_t source, uint32_t transform) {
    static const char* const kInputs[] = {"v5", "v6", "v7", "v8", "r5", "r3"};
    // The operation fits the input: a full dp4 for vertex coordinate sets, dp3 for the normal so
    // that translation is left out, and dph for the position in r3, which takes its w as 1.
    const char* op = source < 4 ? "dp4" : source == 4 ? "dp3" : "dph";
    const char* input = kInputs[source % qpSKINXBOXMTSOURCES];
    const int32_t row = 79 + 4 * int32_t(stage);
    char line[64];
    std::string text;
    if (transform == 0) {
        for (int32_t r = 0; r < 4; ++r) {
            std::snprintf(line, sizeof line, "%s oT%u.%c, %s, c[%d]\n", op, stage, C(r), input, row + r);
            text += line;
        }
        return text;
    }
    // Projected: the four rows into r10, then divided by component t. The
    // reciprocal shares the last slot only when it does not read what that
    // slot writes (paired operations read before either writes).
    const char divisor = C(int32_t(transform));
    for (int32_t r = 0; r < 4; ++r) {
        std::snprintf(line, sizeof line, "%s r10.%c, %s, c[%d]", op, C(r), input, row + r);
        text += line;
        if (r == 3 && transform != 3) {
            std::snprintf(line, sizeof line, " || rcp r1.x, r10.%c", divisor);
            text += line;
        }
        text += "\n";
    }
    // Division by w needs an instruction of its own, since r10.w is written by the very slot the
    // reciprocal would share.
    if (transform == 3) text += "rcp r1.x, r10.w\n";
    std::snprintf(line, sizeof line, "mul oT%u, r10, r1.x\n", stage);
    return text + line;
}

// Returns true even when the fragments fail to assemble, so callers cannot learn of that from the
// result. A second call does nothing. The program table is emptied last, which also drops null
// entries cached by requests made before start-up.
bool _qpSkinXboxInitShaders() {
    if (g_shaders.initialised) return true;
    _qpSkinXboxVertexFormatCreate();
    if (!AssembleFragments()) {
        // Without its fragments no program can be spliced: every key caches null.
        QVMESSAGE("skinned vertex program fragments could not be assembled");
        ReleaseFragments();
    }
    g_shaders.initialised = true;
    _qpSkinXboxPurgeShaderCache();
    ResetCache();
    return true;
}

void _qpSkinXboxDestroyShaders() {
    if (g_shaders.initialised) {
        _qpSkinXboxVertexFormatDestroy();
        _qpSkinXboxPurgeShaderCache();
        ReleaseFragments();
        g_shaders.initialised = false;
    }
    // Runs even without a successful start-up, because _qpSkinXboxGetShader can add entries to the
    // table at any time.
    QpXboxSkinVertexShaderCachePurge();
}

// Frees no programs. It only forgets what was last loaded, so the next _qpSkinXboxSetShader loads
// and selects again. Call it after other code has changed the device's vertex shader.
void _qpSkinXboxPurgeShaderCache() {
    g_shaders.memoHandle = kForgottenHandle;
    g_shaders.memoProgram = nullptr;
}

// Skips the device calls when handle and program are both unchanged. Programs are compared by
// address, not by content.
void _qpSkinXboxSetShader(uint32_t vertexShaderHandle, const uint32_t* program) {
    QVCHECK(program != nullptr);
    if (vertexShaderHandle == g_shaders.memoHandle && program == g_shaders.memoProgram) return;
    g_shaders.memoHandle = vertexShaderHandle;
    g_shaders.memoProgram = program;
    gfx::D3DDevice_LoadVertexShaderProgram(program, qpSKINXBOXSHADERADDRESS);
    gfx::D3DDevice_SelectVertexShader(vertexShaderHandle, qpSKINXBOXSHADERADDRESS);
}

uint32_t* _qpSkinXboxGenerateShader(uint32_t key) {
    const QpSkinXboxShaderKeyInfo k = _qpSkinXboxDecodeShaderKey(key);
    // One fragment stands for all of them: a failed start-up clears the whole set, and before
    // start-up none exist.
    if (g_shaders.fixed[kClosing].empty()) return nullptr;
    // Every text is written before any is assembled, so that a text past
    // its buffer is reported as such.
    ShaderTextWriter texts[qpSKINXBOXTEXTCOUNT];
    bool present[qpSKINXBOXTEXTCOUNT];
    for (int32_t p = 0; p < qpSKINXBOXTEXTCOUNT; ++p) {
        present[p] = WriteText(k, QpSkinXboxShaderText(p), texts[p]);
        QVCHECK(!texts[p].Overflowed(), nullptr);
    }
    Program parts[qpSKINXBOXTEXTCOUNT];
    for (int32_t p = 0; p < qpSKINXBOXTEXTCOUNT; ++p) {
        if (!present[p]) continue;
        parts[p] = AssemblePart(texts[p].Text(), texts[p].Length());
        if (parts[p].empty()) return nullptr;
    }
    // The order carries data: skinning sets r3 and r5, then the normal is normalised, r11 gets its
    // starting colour, and only then do the lights add to it. Texture outputs and the closing come
    // last.
    std::vector<const uint32_t*> order;
    order.push_back(parts[qpSKINXBOXTEXTSKINNING].data());
    if (k.normals) order.push_back(g_shaders.fixed[kNormal].data());
    order.push_back(g_shaders.fixed[k.preLit ? kColourPreLit : kColourUnlit].data());
    for (int32_t p = qpSKINXBOXTEXTDIRECTIONAL; p < qpSKINXBOXTEXTCOUNT; ++p)
        if (!parts[p].empty()) order.push_back(parts[p].data());
    if (k.tangentSpace) {
        order.push_back(g_shaders.fixed[kTangentClosing].data());
    } else {
        if (k.effect < kMultiTextureEffect) order.push_back(g_shaders.fixed[kEffect0 + k.effect].data());
        order.push_back(g_shaders.fixed[kClosing].data());
    }
    return Splice(order);
}

// Returns the program for a key and builds it on first use. The table keeps ownership, so the
// pointer holds only until the entry is evicted or the table is purged. The entry used last is
// tried first, which saves the search when successive requests share a key.
const uint32_t* _qpSkinXboxGetShader(uint32_t key) {
    SkinShadersModule& m = g_shaders;
    const uint16_t now = RenderFrame();
    if (m.cache[m.last].key == key && m.last < m.numShadersInCache) {
        m.cache[m.last].lastUsed = now;
        return m.cache[m.last].program;
    }
    const int32_t found = BinaryFindVertexShader(key);
    if (found >= 0) {
        m.cache[found].lastUsed = now;
        m.last = found;
        return m.cache[found].program;
    }
    uint32_t* program = _qpSkinXboxGenerateShader(key);
    // The null result is stored like any other, so a key that cannot be built costs one attempt
    // and one message while its entry stays in the table.
    if (program == nullptr)
        QVMESSAGE("No suitable vertex shader can be generated for this combination of lights & materials");
    // Undoes the encoding of a missed search: -3 becomes position 2. Inserting there keeps the
    // table sorted, which the search needs.
    int32_t at = -(found + 1);
    if (m.numShadersInCache < int32_t(qpSKINXBOXMAXSHADERS)) {
        std::memmove(&m.cache[at + 1], &m.cache[at], size_t(m.numShadersInCache - at) * sizeof(VertexShaderDesc));
        ++m.numShadersInCache;
    } else {
        int32_t stalest = 0;
        for (int32_t i = 1; i < m.numShadersInCache; ++i)
            if (Age(m.cache[i].lastUsed, now, 0xFFFF) > Age(m.cache[stalest].lastUsed, now, 0xFFFF)) stalest = i;
        if (m.cache[stalest].program != nullptr) QvFree(m.cache[stalest].program);
        // Close the evicted slot's gap towards the insertion point.
        if (stalest < at) {
            // Removing an entry below the insertion point shifts that point down by one. With
            // stalest 2 and at 5, entries 3 and 4 move to 2 and 3 and the new one goes to 4. In
            // the other case, with stalest 7 and at 5, entries 5 and 6 move up to 6 and 7.
            --at;
            std::memmove(&m.cache[stalest], &m.cache[stalest + 1], size_t(at - stalest) * sizeof(VertexShaderDesc));
        } else {
            std::memmove(&m.cache[at + 1], &m.cache[at], size_t(stalest - at) * sizeof(VertexShaderDesc));
        }
    }
    m.cache[at] = {key, now, program};
    m.last = at;
    return program;
}

void QpXboxSkinVertexShaderCachePurge() { ResetCache(); }

// Packs the arguments as a draw would and discards the result, so that assembly happens now and
// not at first use. For multitexture this prepares only the base program; splicing in the stages
// still waits for a material.
void QpXboxSkinVertexShaderCachePreLoad(int32_t weights, int32_t dirLights, int32_t pointLights, int32_t effect,
                                        bool preLit, int32_t tangentSet) {
    const uint32_t byte3 = (uint32_t(effect) & qpSKINXBOXKEYEFFECTMASK) |
                           (uint32_t(tangentSet) & qpSKINXBOXKEYTANGENTMASK) << qpSKINXBOXKEYTANGENTSHIFT |
                           (preLit ? qpSKINXBOXKEYPRELIT : 0);
    _qpSkinXboxGetShader(QpSkinXboxShaderKey(uint32_t(weights), uint32_t(dirLights), uint32_t(pointLights), byte3));
}

// A multitexture with an effect attached takes priority over the material's own effect. A null
// material, or an effect number out of range, counts as effect 0.
int32_t _qpSkinXboxMaterialEffectIndex(const QpMaterial* material) {
    if (material == nullptr) return 0;
    const QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(material, qvID_XBOX);
    if (multiTexture != nullptr && QpMultiTextureGetEffect(multiTexture) != nullptr) return kMultiTextureEffect;
    const uint32_t effects = QpMatFXMaterialGetEffects(material);
    return effects < qpMATFXEFFECTMAX ? int32_t(effects) : 0;
}

// Builds the key from material and geometry, with the tangent set left at 0. Without material
// effects the material is not looked at, so its multitexture is ignored too.
const uint32_t* _qpSkinXboxFindBestShader(const QpMaterial* material, bool materialEffects, uint32_t geometryFlags,
                                          int32_t weights, int32_t dirLights, int32_t pointLights, int32_t pass) {
    const uint32_t preLit = (geometryFlags & qpGEOMETRYPRELIT) ? qpSKINXBOXKEYPRELIT : 0;
    if (!materialEffects)
        return _qpSkinXboxGetShader(
            QpSkinXboxShaderKey(uint32_t(weights), uint32_t(dirLights), uint32_t(pointLights), preLit));
    const int32_t effect = _qpSkinXboxMaterialEffectIndex(material);
    int32_t keyEffect = effect;
    const bool secondSet = (geometryFlags & kSecondTexCoordSet) != 0;
    // The dual effects need the second coordinate set. In pass 1, or when the geometry has no such
    // set, they fall back to their single-set forms, so dual texturing becomes effect 0, which
    // copies v5.
    if (pass == 1 || !secondSet) {
        if (effect == qpMATFXEFFECTDUALTEX) keyEffect = 0;
        if (effect == qpMATFXEFFECTDUALUVXFORM) keyEffect = qpMATFXEFFECTUVXFORM;
    }
    const VertexShaderDesc desc = {
        QpSkinXboxShaderKey(uint32_t(weights), uint32_t(dirLights), uint32_t(pointLights), uint32_t(keyEffect) | preLit),
        0, nullptr};
    VertexShaderDesc found = desc;
    found.program = const_cast<uint32_t*>(_qpSkinXboxGetShader(desc.key));
    return _qpSkinXboxGetShaderBytecode(found, keyEffect, material);
}

// Returns the keyed program unchanged unless the effect is multitexture and a configuration
// exists. Otherwise the stage fragments are appended after it and may read r3 and r5, which the
// keyed program has left filled.
const uint32_t* _qpSkinXboxGetShaderBytecode(const VertexShaderDesc& desc, int32_t effect,
                                             const QpMaterial* material) {
    if (effect != kMultiTextureEffect || desc.program == nullptr) return desc.program;
    QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(material, qvID_XBOX);
    QpMTEffect* mtEffect = multiTexture != nullptr ? QpMultiTextureGetEffect(multiTexture) : nullptr;
    const QpXboxMTEffectConfig* config = mtEffect != nullptr ? QpXboxMTEffectGetConfig(mtEffect) : nullptr;
    if (config == nullptr) return desc.program;
    std::vector<const uint32_t*> parts{desc.program};
    uint32_t fragmentKey = 0;
    const uint32_t stages = config->numStages < MAXXBOXSTAGES ? config->numStages : MAXXBOXSTAGES;
    for (uint32_t s = 0; s < stages && config->stages != nullptr; ++s) {
        const int32_t fragment = StageFragment(config->stages[s], s);
        if (fragment < 0 || g_shaders.stagePointers[fragment] == nullptr) continue;
        parts.push_back(g_shaders.stagePointers[fragment]);
        // Each stage's fragment index takes one byte of the key, so indices must stay below 256
        // and there can be at most four stages.
        fragmentKey |= uint32_t(fragment) << (8 * s);
    }
    if (QpSkinXboxMTShaderDesc* hit = ShaderCacheFind(desc.key, fragmentKey)) {
        hit->lastUsed = RenderFrame();
        // A combination that failed before is found here as well and gives null without another
        // attempt at splicing.
        return hit->valid ? hit->program : nullptr;
    }
    QpSkinXboxMTShaderDesc* slot = ShaderCacheAdd();
    if (slot == nullptr) return nullptr;
    slot->skinKey = desc.key;
    slot->fragmentKey = fragmentKey;
    slot->lastUsed = RenderFrame();
    uint32_t total = 0;
    for (const uint32_t* part : parts) total += Instructions(part);
    // Programs over the instruction limit are turned away before splicing. The count is a plain
    // sum of the parts, so any saving that splicing might bring is not considered.
    const gfx::HRESULT err = total <= qpSKINXBOXMTPROGRAMINSTRUCTIONS
                            ? gfx::XGSpliceVertexShaders(slot->program, uint32_t(std::size(slot->program)), nullptr,
                                                         nullptr, parts.data(), uint32_t(parts.size()),
                                                         gfx::XGSPLICE_INSTRUCTIONORDERING)
                            : gfx::D3DERR_INVALIDCALL;
    QVASSERT(gfx::D3D_OK == err);
    slot->valid = err == gfx::D3D_OK;
    return slot->valid ? slot->program : nullptr;
}

// Testing the first pointer is enough, since start-up leaves the table either completely filled or
// completely cleared.
const uint32_t* const* _qpSkinMTXboxGetShaderFrags() {
    return g_shaders.stagePointers[0] != nullptr ? g_shaders.stagePointers : nullptr;
}

// Allocates nothing; it only drops an earlier table. Memory comes with the first ShaderCacheAdd.
bool ShaderCacheCreate() {
    ShaderCacheDestroy();
    return true;
}

// Hands out an entry for the caller to fill, including both keys, the stamp and the valid flag,
// because a reused entry still holds its old contents. Growing can move the table, so pointers to
// entries, and to the programs inside them, hold only until the next call.
QpSkinXboxMTShaderDesc* ShaderCacheAdd() {
    SkinShadersModule& m = g_shaders;
    if (m.mtCount == m.mtCapacity && m.mtCapacity < qpSKINXBOXMTCACHEMAX) {
        const int32_t capacity = m.mtCapacity + qpSKINXBOXMTCACHEGROWTH;
        const size_t bytes = size_t(capacity) * sizeof(QpSkinXboxMTShaderDesc);
        void* grown = m.mtCache == nullptr ? QvMalloc(bytes, qpSKINXBOXMTCACHEHINT)
                                           : QvResize(m.mtCache, bytes, qpSKINXBOXMTCACHEHINT);
        // If the table cannot grow, the old one is kept and an existing entry is reused below.
        // Null is returned only when there is no entry at all.
        if (grown != nullptr) {
            m.mtCache = static_cast<QpSkinXboxMTShaderDesc*>(grown);
            for (int32_t i = m.mtCapacity; i < capacity; ++i) {
                std::memset(&m.mtCache[i], 0, sizeof(QpSkinXboxMTShaderDesc));
                m.mtCache[i].lastUsed = kNewSlot;
            }
            m.mtCapacity = capacity;
        }
    }
    if (m.mtCount < m.mtCapacity) return &m.mtCache[m.mtCount++];
    if (m.mtCount == 0) return nullptr;
    // Full: the entry used longest ago.
    const uint32_t now = RenderFrame();
    int32_t stalest = 0;
    for (int32_t i = 1; i < m.mtCount; ++i)
        if (Age(m.mtCache[i].lastUsed, now, 0xFFFF) > Age(m.mtCache[stalest].lastUsed, now, 0xFFFF)) stalest = i;
    return &m.mtCache[stalest];
}

// A linear search, since entries stay in the order they were added or reused and are not sorted.
// Both keys must match.
QpSkinXboxMTShaderDesc* ShaderCacheFind(uint32_t skinKey, uint32_t fragmentKey) {
    for (int32_t i = 0; i < g_shaders.mtCount; ++i)
        if (g_shaders.mtCache[i].skinKey == skinKey && g_shaders.mtCache[i].fragmentKey == fragmentKey)
            return &g_shaders.mtCache[i];
    return nullptr;
}

void ShaderCacheDestroy() {
    if (g_shaders.mtCache != nullptr) QvFree(g_shaders.mtCache);
    g_shaders.mtCache = nullptr;
    g_shaders.mtCount = 0;
    g_shaders.mtCapacity = 0;
}

// Gives a direct view of the live table, not a copy. Only the first count entries are in use, and
// when the count is 0 the last pointer refers to an unused slot.
const VertexShaderDesc* _qpSkinXboxGetShaderCache(int32_t* count, const VertexShaderDesc** last) {
    if (count != nullptr) *count = g_shaders.numShadersInCache;
    if (last != nullptr) *last = &g_shaders.cache[g_shaders.last];
    return g_shaders.cache;
}

// The returned pointer is null until the first entry is added, and growth of the table can make it
// stale.
const QpSkinXboxMTShaderDesc* _qpSkinXboxGetMTShaderCache(int32_t* count, int32_t* capacity) {
    if (count != nullptr) *count = g_shaders.mtCount;
    if (capacity != nullptr) *capacity = g_shaders.mtCapacity;
    return g_shaders.mtCache;
}
