// Material pixel shaders: the probed layout, the pool, references and constants.
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"

#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// Builds reference-counted pixel shaders that the device accepts as its own, and attaches them to
// materials. The first creation has the device make a probe shader, finds where the definition
// lies in it, and sizes a pool from those offsets. Later creations copy the probe's prefix into a
// pool entry and put the caller's definition behind it. All of this state sits in one module
// record, so accessors that use its offsets need a shader made since the last close. Material
// slots hold counted references, and constant changes go into the shader's definition and, for the
// current shader, into device state too.
constexpr uint32_t definitionBytes = sizeof(gfx::D3DPIXELSHADERDEF);
constexpr uint32_t refCountBytes = 4;
constexpr uint32_t poolBlockBytes = 4096;
constexpr uint32_t poolAlignment = 16;
constexpr uint32_t poolHint = 0x40501;
constexpr uint32_t nibbleBits = 4;
constexpr uint32_t nibbleMask = 0xF;
constexpr uint32_t finalConstant1Shift = 4;
constexpr float channelScale = 255.0f;

struct PixelShaderModule {
    gfx::D3DPixelShader* probe = nullptr;
    // 0 doubles as the mark for "not probed yet"; a found offset is at least 4, because the search
    // starts there.
    uint32_t definitionOffset = 0;  // P
    uint32_t pointerOffset = 0;     // Q
    uint32_t refCountOffset = 0;
    QvFreeList* pool = nullptr;
    // 0 asks MakePool to work the number out; the result is stored here and so also serves a pool
    // made after a close.
    int32_t entriesPerBlock = 0;
    int32_t blocksInAdvance = 1;
    int32_t materialOffset = -1;
};

PixelShaderModule module;

// Any definition the device takes: one stage of zero inputs, with constants
// unlikely to appear elsewhere in the object.
gfx::D3DPIXELSHADERDEF ProbeDefinition() {
    // The stage number in the low bits makes every constant differ: stage 3 gets 0xC0DE0003 and
    // 0xC1DE0003. A match on the whole definition is therefore very unlikely to be accidental.
    gfx::D3DPIXELSHADERDEF definition{};
    for (uint32_t s = 0; s < gfx::kCombinerStages; ++s) {
        definition.PSConstant0[s] = 0xC0DE0000u + s;
        definition.PSConstant1[s] = 0xC1DE0000u + s;
    }
    definition.PSC0Mapping = 0xFFFFFFFFu;
    definition.PSC1Mapping = 0xFFFFFFFFu;
    definition.PSCombinerCount = 1;
    return definition;
}

uint8_t* Bytes(QpXboxPixelShader* shader) { return reinterpret_cast<uint8_t*>(shader); }
const uint8_t* Bytes(const QpXboxPixelShader* shader) { return reinterpret_cast<const uint8_t*>(shader); }

gfx::D3DPIXELSHADERDEF* DefinitionOf(QpXboxPixelShader* shader) {
    return reinterpret_cast<gfx::D3DPIXELSHADERDEF*>(Bytes(shader) + module.definitionOffset);
}

// The count lives at a computed byte offset, not in a declared member, so it is copied in and out
// with memcpy.
int32_t RefCount(const QpXboxPixelShader* shader) {
    int32_t count = 0;
    std::memcpy(&count, Bytes(shader) + module.refCountOffset, sizeof count);
    return count;
}

void SetRefCount(QpXboxPixelShader* shader, int32_t count) {
    std::memcpy(Bytes(shader) + module.refCountOffset, &count, sizeof count);
}

// Learns where a device pixel shader keeps its definition (P) and the word
// that points at it (Q) from a probe made by the device.
bool Probe() {
    if (module.definitionOffset != 0) return true;
    const gfx::D3DPIXELSHADERDEF definition = ProbeDefinition();
    // A probe left over from a search that failed is used again, so a retry does not create a
    // second device object.
    if (module.probe == nullptr &&
        gfx::D3DDevice_CreatePixelShader(&definition, &module.probe) != gfx::D3D_OK) {
        module.probe = nullptr;
        QVMESSAGE("Pixel shaders: the device refused the probe shader");
        return false;
    }
    const uint8_t* object = reinterpret_cast<const uint8_t*>(module.probe);
    constexpr uint32_t objectBytes = sizeof(gfx::D3DPixelShader);
    uint32_t p = 0;
    // Running off the end leaves p + definitionBytes above objectBytes, which the check after both
    // searches takes as "not found".
    for (p = 4; p + definitionBytes <= objectBytes; p += 4)
        if (std::memcmp(object + p, &definition, definitionBytes) == 0) break;
    uint32_t q = 0;
    const uintptr_t target = reinterpret_cast<uintptr_t>(object + p);
    // Only words that lie wholly before P are candidates, because the prefix [0, P) is all that a
    // new shader copies from the probe.
    for (q = 0; q + sizeof(uintptr_t) <= p; q += 4) {
        uintptr_t word = 0;
        std::memcpy(&word, object + q, sizeof word);
        if (word == target) break;
    }
    if (p + definitionBytes > objectBytes || q + sizeof(uintptr_t) > p) {
        QVMESSAGE("Pixel shaders: the probe shader does not hold its definition");
        return false;
    }
    // The offsets are stored only once both searches have succeeded, so a failure leaves P at 0
    // and the next creation probes again.
    module.definitionOffset = p;
    module.pointerOffset = q;
    // The count directly follows the definition; whatever the device's object holds from there on
    // is not carried over.
    module.refCountOffset = p + definitionBytes;
    return true;
}

bool MakePool() {
    if (module.pool != nullptr) return true;
    // An entry is prefix, definition and count, so its size is known only after Probe has run.
    // With 256-byte entries, for example, a block would hold 4096 / 256 = 16.
    const uint32_t entryBytes = module.refCountOffset + refCountBytes;
    if (module.entriesPerBlock == 0) module.entriesPerBlock = static_cast<int32_t>(poolBlockBytes / entryBytes);
    module.pool = QvFreeListCreateAndPreallocateSpace(entryBytes, static_cast<uint32_t>(module.entriesPerBlock),
                                                      poolAlignment, static_cast<uint32_t>(module.blocksInAdvance),
                                                      nullptr, poolHint);
    if (module.pool == nullptr) QVMESSAGE("Pixel shaders: the pool of shaders cannot be made");
    return module.pool != nullptr;
}

// {1, 0.5, 0, 1} gives 255, 127 (127.5 cut), 0 and 255, packed as 0xFF007FFF with red lowest and
// alpha highest.
uint32_t ColourOf(const float* rgba) {
    uint32_t value = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // fmax/fmin also send NaN to 0.
        const float channel = std::fmin(std::fmax(rgba[c] * channelScale, 0.0f), channelScale);
        value |= static_cast<uint32_t>(channel) << (8 * c);
    }
    return value;
}

// Writes a live shader's constant to the device's own state when it differs.
void SendIfLive(bool live, uint32_t state, uint32_t value) {
    if (live && gfx::D3DDevice_GetRenderState(state) != value) gfx::D3DDevice_SetRenderState(state, value);
}

// Stores value in every stage slot mapped to register r; the scan ends where
// only unused (0xF) nibbles remain.
bool StoreMapped(uint32_t mapping, uint32_t* slots, uint32_t firstState, uint32_t r, uint32_t value, bool live) {
    bool used = false;
    for (uint32_t s = 0; s < gfx::kCombinerStages; ++s) {
        // With mapping 0xFFFFFF10 and r = 1, stage 0 reads nibble 0 and is passed over, stage 1
        // reads nibble 1 and is stored, and at stage 2 the rest is 0x00FFFFFF, so the scan stops.
        const uint32_t rest = mapping >> (nibbleBits * s);
        if (rest == (0xFFFFFFFFu >> (nibbleBits * s))) break;
        if ((rest & nibbleMask) != r) continue;
        slots[s] = value;
        SendIfLive(live, firstState + s, value);
        used = true;
    }
    return used;
}

void SetConstantValue(QpXboxPixelShader* shader, uint32_t r, uint32_t value, bool live) {
    gfx::D3DPIXELSHADERDEF* def = DefinitionOf(shader);
    bool used = StoreMapped(def->PSC0Mapping, def->PSConstant0, gfx::D3DRS_PSCONSTANT0_0, r, value, live);
    // The |= runs the second scan even when the first one found a use; a short-circuiting || would
    // leave the constant-1 slots stale.
    used |= StoreMapped(def->PSC1Mapping, def->PSConstant1, gfx::D3DRS_PSCONSTANT1_0, r, value, live);
    // The lowest nibble names the register feeding final constant 0 and the next nibble the one
    // feeding constant 1: 0x21 means registers 1 and 2. One register may feed both.
    if ((def->PSFinalCombinerConstants & nibbleMask) == r) {
        def->PSFinalCombinerConstant0 = value;
        SendIfLive(live, gfx::D3DRS_PSFINALCOMBINERCONSTANT0, value);
        used = true;
    }
    if (((def->PSFinalCombinerConstants >> finalConstant1Shift) & nibbleMask) == r) {
        def->PSFinalCombinerConstant1 = value;
        SendIfLive(live, gfx::D3DRS_PSFINALCOMBINERCONSTANT1, value);
        used = true;
    }
    if (!used) QVMESSAGE("The constant #%d is set but never used.", static_cast<int32_t>(r));
}

// The stride counts elements of Value: four floats or one ready word per constant. Registers are
// checked one at a time, so index 14 with count 4 writes 14 and 15 before 16 is refused.
template <typename Value, typename Convert>
void SetConstants(QpXboxPixelShader* shader, int32_t index, const Value* constants, int32_t count,
                  uint32_t stride, Convert convert) {
    QVCHECK(shader != NULL && constants != NULL && count > 0);
    // Decided once per call; a shader that is not current changes only in its own definition.
    const bool live = QvXboxGetCurrentPixelShader() == QpXboxPixelShaderGetD3D(shader);
    static_assert(qpXBPIXELSHADERCONSTANTS == 16);
    for (int32_t k = 0; k < count; ++k, ++index) {
        QVCHECK(index >= 0);
        QVCHECK(index < 16);
        SetConstantValue(shader, static_cast<uint32_t>(index), convert(constants + stride * static_cast<uint32_t>(k)),
                         live);
    }
}

QpXboxPixelShader** SlotOf(const QpMaterial* material) {
    return reinterpret_cast<QpXboxPixelShader**>(const_cast<uint8_t*>(
        reinterpret_cast<const uint8_t*>(material) + module.materialOffset));
}

// The slot must start as null, because QpXboxMaterialSetPixelShader releases whatever it finds
// there.
void* Construct(void* object, int32_t offset, int32_t) {
    QpXboxPixelShader* none = nullptr;
    std::memcpy(static_cast<uint8_t*>(object) + offset, &none, sizeof none);
    return object;
}

// Setting null drops the material's reference, which frees the shader if it was the last one.
void* Destruct(void* object, int32_t, int32_t) {
    QpXboxMaterialSetPixelShader(static_cast<QpMaterial*>(object), nullptr);
    return object;
}

// Both materials end up sharing one shader with its count raised; the definition is not
// duplicated, so a later constant change shows in both.
void* Copy(void* destination, const void* source, int32_t, int32_t) {
    QpXboxMaterialSetPixelShader(static_cast<QpMaterial*>(destination),
                                 QpXboxMaterialGetPixelShader(static_cast<const QpMaterial*>(source)));
    return destination;
}

}  // namespace

void _qpXboxPixelShaderSetFreeListParams(int32_t entriesPerBlock, int32_t blocksInAdvance) {
    QVCHECK(entriesPerBlock >= 0 && blocksInAdvance >= 0);
    module.entriesPerBlock = entriesPerBlock;
    module.blocksInAdvance = blocksInAdvance;
}

// Only reserves the slot in materials; the probe and the pool wait for the first shader to be
// created.
bool _qpXboxMaterialPixelShaderOpen() {
    module.materialOffset = QpMaterialRegisterPlugin(static_cast<int32_t>(sizeof(QpXboxPixelShader*)),
                                                     qpXBPIXELSHADERPLUGINID, Construct, Destruct, Copy);
    return module.materialOffset >= 0;
}

// The pointers are cleared along with the objects, so a second call destroys nothing and a later
// creation probes and builds the pool afresh. The material offset and the pool parameters stay.
void _qpXboxMaterialPixelShaderClose() {
    if (module.pool != nullptr) QvFreeListDestroy(module.pool);
    module.pool = nullptr;
    if (module.probe != nullptr) gfx::D3DDevice_DeletePixelShader(module.probe);
    module.probe = nullptr;
    module.definitionOffset = 0;
    module.pointerOffset = 0;
    module.refCountOffset = 0;
}

QpXboxPixelShader* QpXboxPixelShaderCreate(const gfx::D3DPIXELSHADERDEF* definition) {
    QVCHECK(definition != NULL, nullptr);
    if (!Probe() || !MakePool()) return nullptr;
    auto* shader = static_cast<QpXboxPixelShader*>(QVSRCGLOBAL(objectAlloc)(module.pool, poolHint));
    if (shader == nullptr) return nullptr;
    // The device's prefix, with the definition pointer aimed at our own copy.
    std::memcpy(Bytes(shader), module.probe, module.definitionOffset);
    // The copied prefix still points at the definition inside the probe. Without this redirection
    // every shader would refer to the probe's constants instead of its own.
    const uintptr_t self = reinterpret_cast<uintptr_t>(Bytes(shader) + module.definitionOffset);
    std::memcpy(Bytes(shader) + module.pointerOffset, &self, sizeof self);
    std::memcpy(Bytes(shader) + module.definitionOffset, definition, definitionBytes);
    // The first reference belongs to the caller, who gives it up with QpXboxPixelShaderDestroy;
    // materials add their own.
    SetRefCount(shader, 1);
    return shader;
}

void QpXboxPixelShaderDestroy(QpXboxPixelShader* shader) {
    QVCHECK(shader != NULL);
    const int32_t count = RefCount(shader);
    QVCHECK(count > 0);
    // The lowered count is written before the entry goes back to the pool, so the memory is not
    // touched after it is freed.
    SetRefCount(shader, count - 1);
    if (count == 1) QVSRCGLOBAL(objectFree)(module.pool, shader);
}

void _qpXboxPixelShaderAddRef(QpXboxPixelShader* shader) {
    QVCHECK(shader != NULL);
    const int32_t count = RefCount(shader);
    QVCHECK(count > 0);
    SetRefCount(shader, count + 1);
}

int32_t _qpXboxPixelShaderGetRefCount(const QpXboxPixelShader* shader) {
    QVCHECK(shader != NULL, 0);
    return RefCount(shader);
}

// Writing through the result changes only the shader's copy; device state follows only when
// constants go through the set functions.
gfx::D3DPIXELSHADERDEF* QpXboxPixelShaderGetDefinition(QpXboxPixelShader* shader) {
    QVCHECK(shader != NULL, nullptr);
    return DefinitionOf(shader);
}

// The cast works because the object begins with the device's own prefix at the same offsets.
const gfx::D3DPixelShader* QpXboxPixelShaderGetD3D(const QpXboxPixelShader* shader) {
    return reinterpret_cast<const gfx::D3DPixelShader*>(shader);
}

void QpXboxPixelShaderSetConstant(QpXboxPixelShader* shader, int32_t index, const float* constants,
                                  int32_t count) {
    SetConstants(shader, index, constants, count, 4, ColourOf);
}

void QpXboxPixelShaderSetConstantFast(QpXboxPixelShader* shader, int32_t index,
                                      const uint32_t* constants, int32_t count) {
    SetConstants(shader, index, constants, count, 1, [](const uint32_t* value) { return *value; });
}

void QpXboxMaterialSetPixelShader(QpMaterial* material, QpXboxPixelShader* shader) {
    QVCHECK(material != NULL && module.materialOffset > 0);
    QpXboxPixelShader** slot = SlotOf(material);
    // Leaving early also protects a shader whose only reference is this slot: releasing it first
    // would free it before the new reference was taken.
    if (*slot == shader) return;
    if (*slot != nullptr) QpXboxPixelShaderDestroy(*slot);
    *slot = nullptr;
    if (shader != nullptr) {
        _qpXboxPixelShaderAddRef(shader);
        *slot = shader;
    }
}

// The result is borrowed: no reference is added, so a caller that keeps it beyond the material's
// hold must add one.
QpXboxPixelShader* QpXboxMaterialGetPixelShader(const QpMaterial* material) {
    QVCHECK(material != NULL && module.materialOffset > 0, nullptr);
    return *SlotOf(material);
}

void _qpXboxPixelShaderGetLayout(uint32_t* definitionOffset, uint32_t* pointerOffset) {
    if (definitionOffset != nullptr) *definitionOffset = module.definitionOffset;
    if (pointerOffset != nullptr) *pointerOffset = module.pointerOffset;
}
