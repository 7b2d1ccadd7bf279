// Particle objects (child sequences and entities), sprite particles, their
// colour, angle and matrix, and the texture lookup of fast and sprite systems.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

using namespace PrtLayout;

namespace {

// Angles and spins are kept as signed 16-bit values with 4096 steps per radian, which covers -8 up
// to just under 8.
constexpr float kAngleScale = 4096.0f;
constexpr float kFadeGate = 0.005f;
constexpr uint32_t kSeqFlag_ParticleChild = 1u << 3;
// Picks the low 12 bits of a position's float pattern, from which RenderSprite derives its
// animation phase.
constexpr uint32_t kPhaseBits = 0xFFFu;

#if defined(HALDEN_DEBUG)
// The Debug configuration shows a missing texture as a red-tinted stand-in,
// with a budget of reports for each step.
constexpr const char* kFallbackTexture = "halden_eye";
constexpr int32_t kReportBudget = 20;
struct TextureBudgets {
    int32_t missing = 0;
    int32_t fallback = 0;
};
TextureBudgets g_budgets;
#endif

// The narrowing to 16 bits does not saturate, so the value must lie within the range of the scale:
// 1.5 becomes 6144, but 8 would need 32768 and does not fit.
int16_t Fixed12(float value) { return static_cast<int16_t>(FloatToInt(kAngleScale * value)); }

// Reads back one half of the word that FstPart_CreateObject packs: half 0 is the start angle, the
// other the spin. The int16_t cast restores the sign, so 0xF000 gives -4096 and then -1.0.
float Word3Half(float word, int half) {
    uint32_t u;
    std::memcpy(&u, &word, 4);
    return static_cast<float>(static_cast<int16_t>(half == 0 ? u & 0xFFFFu : u >> 16)) / kAngleScale;
}

vec4flt Row(const mat44flt& m, int r) {
    vec4flt v;
    vec4flt_Set(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2], 0.0f, &v);
    return v;
}

void SetRow(mat44flt* m, int r, const vec4flt& v) {
    m->m[4 * r] = v.x, m->m[4 * r + 1] = v.y, m->m[4 * r + 2] = v.z, m->m[4 * r + 3] = 0.0f;
}

// With a sine and a cosine as weights, this turns one axis towards another in the plane of the
// two.
vec4flt Combine(const vec4flt& a, float sa, const vec4flt& b, float sb) {
    vec4flt v;
    vec4flt_Set(a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, 0.0f, &v);
    return v;
}

// The record's position, w = 1, in world space when `toWorld`.
vec4flt PositionOf(const TFastParticleBirth& rec, const mat44flt& world, bool toWorld) {
    vec4flt p = {{rec.pos[0], rec.pos[1], rec.pos[2]}, 1.0f};
    if (!toWorld) return p;
    vec4flt moved;
    mat44flt_TransformVec4(&world, &p, &moved);
    return moved;
}

void IdentityAt(const vec4flt& p, mat44flt* out) {
    mat44flt_Identity(out);
    out->m[12] = p.x, out->m[13] = p.y, out->m[14] = p.z;
}

}  // namespace

// ---------------------------------------------------------------------------
// The user object of child sequences

void VFXParticleUserObject::SetColour(float r, float g, float b, float a) {
    colour[0] = r, colour[1] = g, colour[2] = b, colour[3] = a;
    colourSet = true;
}

// The outputs are left untouched until SetColour has been called, so a caller's preset values
// survive.
bool VFXParticleUserObject::GetColour(float* r, float* g, float* b, float* a) {
    if (colourSet) *r = colour[0], *g = colour[1], *b = colour[2], *a = colour[3];
    return false;
}

void VFXParticleUserObject::SetScale(float value) { scale = value; }

float VFXParticleUserObject::GetScale() { return scale; }

// ---------------------------------------------------------------------------
// Textures

bool TEffectParticleSystem::FstPart_GetTextureInfo() {
    // The other types keep a sequence init or an entity handle in target, which must not be taken
    // for a texture.
    if (type != kParticleType_Fast && type != kParticleType_Sprite) return true;
    // A texture that was found stays in target and later calls skip the search; while target is
    // null, each call searches again.
    if (target == nullptr) {
        target = VFXGlue_FindPackedTexture(pPartA + TFastParticleInitPartA::name);
#if defined(HALDEN_DEBUG)
        if (target == nullptr && g_budgets.missing < kReportBudget) {
            ++g_budgets.missing;
            Pyra::ReportWarning("FstPart_GetTextureInfo: cannot find texture",
                                VFXGuidFromBytes(pPartA + TFastParticleInitPartA::name));
        }
#endif
    }
    state &= ~kPrtState_NoTexture;
    if (target != nullptr) return true;
#if defined(HALDEN_DEBUG)
    target = VFXGlue_FindTexture(kFallbackTexture);
    if (g_budgets.fallback < kReportBudget) {
        ++g_budgets.fallback;
        if (target != nullptr) {
            Pyra::ReportWarning("FstPart_GetTextureInfo: red tint and using '%s' texture", kFallbackTexture);
            // Into the shared init: every system of this init shows red.
            const float colourMax[4] = {255.0f, 255.0f, 255.0f, 255.0f};
            const float colourStart[4] = {255.0f, 0.0f, 0.0f, 255.0f};
            std::memcpy(pPartB + TFastParticleInitPartB::colourMax, colourMax, sizeof colourMax);
            std::memcpy(pPartB + TFastParticleInitPartB::colourStart, colourStart, sizeof colourStart);
            return true;
        }
        Pyra::ReportWarning("FstPart_GetTextureInfo: cannot find texture '%s'", kFallbackTexture);
    }
#endif
    state |= kPrtState_NoTexture;
    return false;
}

// Gives the next step a fresh allowance of reports. Outside the Debug configuration it does
// nothing, so callers need no guard of their own.
void ParticleSystem_ResetTextureBudgets() {
#if defined(HALDEN_DEBUG)
    g_budgets = TextureBudgets{};
#endif
}

// ---------------------------------------------------------------------------
// Objects

bool TEffectParticleSystem::FstPart_CreateObject(int32_t index) {
    // Completes a newly born particle at this ring index and, for effect and entity types, spawns
    // its object. It must run once per birth, because it repacks the record in place. Types other
    // than sprite need the objects array allocated first. False means the spawn failed or an
    // entity had no target.
    TFastParticlePacket* packet = PacketOf(index);
    const int32_t slot = index % TFastParticlePacket::kSlots;
    TFastParticleBirth& rec = packet->birth[slot];
    // Packs both values into the storage of rec.angle, which is no float from here on and must be
    // read through Word3Half. The uint16_t casts keep the sign bits of a negative angle out of the
    // spin half: angle -1 and spin 0.5 give 0xF000 and 0x0800, so the word is 0x0800F000.
    const uint32_t word = static_cast<uint16_t>(Fixed12(rec.angle)) |
                          static_cast<uint32_t>(static_cast<uint16_t>(Fixed12(rec.spin))) << 16;
    std::memcpy(&rec.angle, &word, 4);
    packet->size[slot] = std::min(packet->size[slot], ReadB<float>(TFastParticleInitPartB::sizeMax));
    // Sprites have no object, and their colour word must survive, since the sprite drawing reads
    // the tint and bit 15 from it. The code below overwrites that word.
    if (type == kParticleType_Sprite) return true;

    // The starting alpha, under the same limits that FstPart_GetParticleColour applies, stored in
    // steps of 1/128. A value of 255 becomes 32640, which fits the 16-bit field.
    const float start = std::min(ReadB<float>(TFastParticleInitPartB::colourStart + 12),
                                 ReadB<float>(TFastParticleInitPartB::alphaStart));
    const float clamped = std::max(std::min(start, ReadB<float>(TFastParticleInitPartB::colourMax + 12)),
                                   ReadB<float>(TFastParticleInitPartB::colourMin + 12));
    packet->colour[slot] = static_cast<uint16_t>(FloatToInt(128.0f * clamped));
    const bool local = (effectFlags & kSFXEffectFlag_FollowLocal) != 0;
    const vec4flt p = PositionOf(rec, worldMatrix, local);
    if (local) {
        const vec3flt v = {rec.vel[0], rec.vel[1], rec.vel[2]};
        vec3flt turned;
        mat44flt_RotateVector(&worldMatrix, &v, &turned);
        rec.vel[0] = turned.x, rec.vel[1] = turned.y, rec.vel[2] = turned.z;
    }
    ObjectSlot& object = objects[index];
    if (type == kParticleType_Effect) {
        mat44flt placement;
        IdentityAt(p, &placement);
        TFXSequencer* child = TFXSequencer::Spawn(static_cast<VFXInit*>(target), &placement, 0, {nullptr, -1});
        if (child == nullptr) return false;
        // The child gets the same owner as the sequencer that holds this system.
        child->owner.Set(pSeq->owner.GetTarget());
        object.child.Bind(child);
        child->flags |= kSeqFlag_ParticleChild;
        auto* user = new VFXParticleUserObject();
        user->scale = packet->size[slot];
        if (ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_ChildColour) {
            float c[4];
            VFXInitReadFloats(pPartB, TFastParticleInitPartB::colourStart, c, 4);
            user->SetColour(c[0], c[1], c[2], c[3]);
        }
        child->pcontext = user;
        // A step of zero time places the child and replaces the scale and colour set above with
        // computed ones. It has to follow Bind and pcontext, because FstPart_UpdateObject finds
        // the child and its user object through them.
        FstPart_UpdateObject(index, 0.0f);
        return true;
    }
    if (type == kParticleType_Entity) {
        if (target == nullptr) return false;
        // Moves an entity's record to world space for good, because FstPart_GetParticleMatrix
        // applies the world matrix to sprites alone. Effect records stay local, and
        // FstPart_UpdateObject transforms them at each step.
        if (local) rec.pos[0] = p.x, rec.pos[1] = p.y, rec.pos[2] = p.z;
        mat44flt m;
        FstPart_GetParticleMatrix(packet, slot, &m);
        object.entity = VFXGlue_SpawnEntity(static_cast<FXObjectHandle*>(target), &m);
        return object.entity != nullptr;
    }
    return true;
}

void TEffectParticleSystem::FstPart_UpdateObject(int32_t index, float dt) {
    TFastParticlePacket* packet = PacketOf(index);
    const int32_t slot = index % TFastParticlePacket::kSlots;
    // The particle advances first, so the object below is placed at its new position. This also
    // happens when the system has no objects or the child has already ended.
    FstPart_AdvanceParticle(packet, slot, dt);
    if (objects == nullptr) return;
    ObjectSlot& object = objects[index];
    if (type == kParticleType_Effect && !object.child.IsNull()) {
        TFXSequencer* child = object.child.Get();
        const TFastParticleBirth& rec = packet->birth[slot];
        const bool local = (effectFlags & kSFXEffectFlag_FollowLocal) != 0;
        const vec4flt p = PositionOf(rec, worldMatrix, local);
        // Three ways to orient the child: along the velocity, with the system's rotation when
        // following, or otherwise with the rotation it already has, where just the translation
        // changes.
        if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_AlongVelocity) {
            const vec4flt v = {{rec.vel[0], rec.vel[1], rec.vel[2]}, 0.0f};
            FstPart_BuildDirectionMatrix(&v, FstPart_GetParticleAngle(packet, slot), &child->matrix);
            // FstPart_BuildDirectionMatrix fills rows 0 to 2, so the translation row has to be
            // written here.
            child->matrix.m[12] = p.x, child->matrix.m[13] = p.y, child->matrix.m[14] = p.z, child->matrix.m[15] = 1.0f;
        } else if (local) {
            // The full copy brings the system's own translation along, so the particle's position
            // must be written after it.
            child->matrix = worldMatrix;
            child->matrix.m[12] = p.x, child->matrix.m[13] = p.y, child->matrix.m[14] = p.z;
        } else {
            child->matrix.m[12] = p.x, child->matrix.m[13] = p.y, child->matrix.m[14] = p.z;
        }
        // The user object can be missing: OnInitReloaded attaches none to the children it spawns.
        if (VFXRCBase* user = child->pcontext.Get()) {
            user->SetScale(packet->size[slot]);
            if (ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_ChildColour) {
                float c[4];
                FstPart_GetParticleColour(packet, slot, c);
                user->SetColour(c[0], c[1], c[2], c[3]);
            }
        }
    } else if (type == kParticleType_Entity && object.entity != nullptr) {
        mat44flt m;
        FstPart_GetParticleMatrix(packet, slot, &m);
        VFXGlue_SetEntityMatrix(object.entity, &m);
    }
}

// Lets go of the particle's object and leaves the slot empty, so that a second release does
// nothing and the slot can serve a new particle.
void TEffectParticleSystem::FstPart_ReleaseObject(int32_t index) {
    if (objects == nullptr) return;
    ObjectSlot& object = objects[index];
    if (type == kParticleType_Effect && !object.child.IsNull()) {
        // The child finishes its own particles.
        object.child.Get()->Stop();
        // Once unlinked, the child is no longer moved, scaled or coloured by this system while it
        // plays out.
        object.child.Unlink();
    } else if (type == kParticleType_Entity && object.entity != nullptr) {
        VFXGlue_DeleteEntity(object.entity);
    }
    object.entity = nullptr;
}

void TEffectParticleSystem::FstPart_ReleaseObjects() {
    if (objects == nullptr) return;
    // Walks the live part of the ring from its oldest index and wraps at capacity: with capacity
    // 8, first 6 and 4 used, it visits 6, 7, 0 and 1.
    for (int32_t n = 0, i = fi[0].first; n < fi[0].nbUsed; ++n, i = i + 1 < capacity ? i + 1 : 0) FstPart_ReleaseObject(i);
}

// Swaps the children over when the init they were spawned from is replaced. A null newInit removes
// them without successors and leaves target null. Systems that use another init are not touched.
void TEffectParticleSystem::OnInitReloaded(VFXEvent*, VFXInit* oldInit, VFXInit* newInit) {
    if (type != kParticleType_Effect || oldInit != target || objects == nullptr) return;
    for (int32_t n = 0, i = fi[0].first; n < fi[0].nbUsed; ++n, i = i + 1 < capacity ? i + 1 : 0) {
        ObjectSlot& object = objects[i];
        // A particle whose child has already ended stays without one; the reload does not start it
        // again.
        if (object.child.IsNull()) continue;
        // Unlike FstPart_ReleaseObject, this does not let the child play out, as its init is being
        // replaced.
        object.child.Get()->flags |= kSeqFlag_Killed | kSeqFlag_Released;
        object.child.Unlink();
        if (newInit == nullptr) continue;
        // The particle's record is kept, so the new child takes over at the position its
        // predecessor's particle had reached.
        const TFastParticleBirth& rec = PacketOf(i)->birth[i % TFastParticlePacket::kSlots];
        mat44flt placement;
        IdentityAt(PositionOf(rec, worldMatrix, false), &placement);
        if (TFXSequencer* child = TFXSequencer::Spawn(newInit, &placement, 0, {nullptr, -1})) {
            child->owner.Set(pSeq->owner.GetTarget());
            object.child.Bind(child);
        }
    }
    // Set after the loop, so that later births spawn from the new init.
    target = newInit;
}

void TEffectParticleSystem::OnChainedByte(uint8_t value) {
    if (type != kParticleType_Effect || objects == nullptr) return;
    for (int32_t n = 0, i = fi[0].first; n < fi[0].nbUsed; ++n, i = i + 1 < capacity ? i + 1 : 0)
        if (!objects[i].child.IsNull()) objects[i].child.Get()->OnChainedByte(value);
}

// ---------------------------------------------------------------------------
// Colour, angle and matrices

void TEffectParticleSystem::FstPart_GetParticleColour(const TFastParticlePacket* packet, int32_t slot, float* out) const {
    // Start colour plus rate times age, on a scale of 0 to 255 until the last line divides it
    // down.
    const float a = packet->age[slot];
    float c[4], rate[4], lo[4], hi[4];
    VFXInitReadFloats(pPartB, TFastParticleInitPartB::colourStart, c, 4);
    VFXInitReadFloats(pPartB, TFastParticleInitPartB::colourRate, rate, 4);
    VFXInitReadFloats(pPartB, TFastParticleInitPartB::colourMin, lo, 4);
    VFXInitReadFloats(pPartB, TFastParticleInitPartB::colourMax, hi, 4);
    for (int i = 0; i < 4; ++i) c[i] += rate[i] * a;
    // Alpha is the lower of two straight lines, so it can rise and then fade. With start 0 and
    // rate 510 against alphaStart 255 and alphaFade -255, age 0.25 gives 127.5 from the first line
    // and age 0.5 gives 127.5 from the second.
    c[3] = std::min(
        c[3], a * ReadB<float>(TFastParticleInitPartB::alphaFade) + ReadB<float>(TFastParticleInitPartB::alphaStart));
    const uint32_t w = packet->colour[slot];
    // The tint has five bits per channel, red lowest, with 16 meaning unchanged: 0x4210 holds 16
    // three times. The pattern 0x7FFF is reserved for no tint; read as numbers it would brighten
    // each channel by 31/16. Bit 15 is masked out because it is not part of the tint.
    if ((w & 0x7FFFu) != 0x7FFFu) {
        c[2] *= static_cast<float>((w >> 10) & 31) / 16.0f;
        c[1] *= static_cast<float>((w >> 5) & 31) / 16.0f;
        c[0] *= static_cast<float>(w & 31) / 16.0f;
    }
    // The lower limit is applied last, so it wins where the two limits cross.
    for (int i = 0; i < 4; ++i) out[i] = std::max(std::min(c[i], hi[i]), lo[i]) / 255.0f;
}

float TEffectParticleSystem::FstPart_GetParticleAngle(const TFastParticlePacket* packet, int32_t slot) const {
    const float a = packet->age[slot];
    const float a0 = Word3Half(packet->birth[slot].angle, 0);
    const float s = Word3Half(packet->birth[slot].angle, 1);
    if (!(ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_SpinSlows)) return s * a + a0;
    const float capped = std::min(a, ReadB<float>(TFastParticleInitPartB::spinSlowAge));
    // The spin slows evenly and the cap then holds the angle. With spin 2, spinSlow 0.25 and
    // spinSlowAge 2, the turn is 1.5 at age 1, 2 at age 2 and still 2 at age 5. The rate reaches
    // zero just at the cap here because spinSlowAge equals 1 / (2 * spinSlow); other values stop
    // it abruptly.
    return s * (1.0f - capped * ReadB<float>(TFastParticleInitPartB::spinSlow)) * capped + a0;
}

// Builds axes with row 1 along d and rows 0 and 2 turned about it by the angle. The length of d
// does not matter, but it needs a direction. Row 3 is not written and remains the caller's to set.
void TEffectParticleSystem::FstPart_BuildDirectionMatrix(const vec4flt* d, float angle, mat44flt* out) {
    vec4flt up;
    Vec3Normalize(d, &up);
    up.w = 0.0f;
    vec4flt side;
    vec4flt raw;
    // Both candidates are perpendicular to up, as their dot product with it cancels out. The usual
    // one is made from x and z, which nearly vanish when up is within about 16 degrees of the
    // vertical, so the other takes over there.
    if (std::fabs(up.y) > 0.96f)
        vec4flt_Set(0.0f, -up.z, up.y, 0.0f, &raw);
    else
        vec4flt_Set(-up.z, 0.0f, up.x, 0.0f, &raw);
    Vec3Normalize(&raw, &side);
    side.w = 0.0f;
    vec4flt o;
    Vec3Cross(&up, &side, &o);
    const float s = std::sin(angle), c = std::cos(angle);
    SetRow(out, 1, up);
    // Turning both axes by the same angle keeps them perpendicular; at angle 0, row 2 is side and
    // row 0 is o.
    SetRow(out, 2, Combine(o, s, side, c));
    SetRow(out, 0, Combine(o, c, side, -s));
}

// Rotation comes from the velocity if that flag is set, else from the chosen axis, else from a
// default; the position is added last.
void TEffectParticleSystem::FstPart_GetParticleMatrix(const TFastParticlePacket* packet, int32_t slot, mat44flt* out) const {
    const float a = FstPart_GetParticleAngle(packet, slot);
    const TFastParticleBirth& rec = packet->birth[slot];
    const int8_t axis = static_cast<int8_t>(pPartA[TFastParticleInitPartA::rotationAxis]);
    mat44flt_Identity(out);
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_AlongVelocity) {
        const vec4flt v = {{rec.vel[0], rec.vel[1], rec.vel[2]}, 0.0f};
        FstPart_BuildDirectionMatrix(&v, a, out);
    } else if (axis >= 0 && axis < 3) {
        // With bit 1 clear the particle turns about a fixed coordinate axis; with it set, about
        // the system's own axis of that number.
        if (!(pPartA[TFastParticleInitPartA::rotationMode] & 2)) {
            float e[3] = {0.0f, 0.0f, 0.0f};
            e[axis] = a;
            mat44flt_FromEuler(e[1], e[0], e[2], out);
        } else {
            // Row i is the axis of rotation and stays as it is, while the other two turn in their
            // plane. Axis 1 gives i = 1, j = 2 and l = 0.
            const int i = axis, j = (axis + 1) % 3, l = (axis + 2) % 3;
            const float s = std::sin(a), c = std::cos(a);
            SetRow(out, i, Row(worldMatrix, i));
            SetRow(out, j, Combine(Row(worldMatrix, l), s, Row(worldMatrix, j), c));
            SetRow(out, l, Combine(Row(worldMatrix, l), c, Row(worldMatrix, j), -s));
        }
    } else {
        // The angle goes into the same argument as for axis 1 above, so an axis outside 0 to 2
        // behaves like axis 1 in the fixed mode.
        mat44flt_FromEuler(a, 0.0f, 0.0f, out);
    }
    const vec4flt p = PositionOf(rec, worldMatrix, type == kParticleType_Sprite && (effectFlags & kSFXEffectFlag_FollowLocal));
    out->m[12] = p.x, out->m[13] = p.y, out->m[14] = p.z, out->m[15] = 1.0f;
}

// ---------------------------------------------------------------------------
// Sprites

float TEffectParticleSystem::FstPart_GetSpriteFade() const { return FstPart_GetDetailRamp(pSeq->detail) * alpha; }

// Effect and entity particles need no drawing here, since their objects are separate sequences and
// entities.
void TEffectParticleSystem::FstPart_RenderObjects() {
    if (type == kParticleType_Sprite) FstPart_RenderSprites();
}

void TEffectParticleSystem::FstPart_RenderSprites() {
    const float fade = FstPart_GetSpriteFade();
    // Written as a negated comparison so that a fade that is not a number is also rejected.
    if (!(fade > kFadeGate) || target == nullptr) return;
    const uint32_t flags = ReadA<uint32_t>(TFastParticleInitPartA::flags);
    // Additive wins when both blend flags are set.
    const int32_t mode = (flags & kPrtFlag_Additive) ? 0 : ((flags & kPrtFlag_BlendMode2) ? 2 : 1);
    // Declared in the order they are set; they restore in reverse.
    const CullModeSaver cull(1);
    const RenderStateSaver depthTest(qvRENDERSTATEZTESTENABLE,
                                     (ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_NoDepthTest) ? 0 : 1);
    const ZWriteEnableSaver depthWrite((flags & kPrtFlag_DepthWrite) ? 1 : 0);
    const TextureRasterSaver raster(static_cast<QvTexture*>(target));
    const AlphaRefSaver alphaRef(pPartA[TFastParticleInitPartA::alphaRef]);
    const BlendModeSaver blending(mode);
    // The savers are named locals, so their states hold through this loop and are restored when
    // the function returns.
    for (int32_t n = 0, i = fi[0].first; n < fi[0].nbUsed; ++n, i = i + 1 < capacity ? i + 1 : 0)
        FstPart_RenderSprite(PacketOf(i), i % TFastParticlePacket::kSlots, fade);
}

void TEffectParticleSystem::FstPart_RenderSprite(const TFastParticlePacket* packet, int32_t slot, float fade) {
    mat44flt m;
    FstPart_GetParticleMatrix(packet, slot, &m);
    const uint32_t flags2 = ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    if (flags2 & (kPrtFlag2_SpriteFacing | kPrtFlag2_SpriteUpright)) {
        if (QvCamera* camera = Glue_GetCamera()) {
            // Facing is taken from the system's position, not the particle's, so the sprites of
            // one system share one orientation towards the camera.
            const vec4flt at = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
            mat44flt facing;
            VFXFacingMatrix(camera, &facing, &at, (flags2 & kPrtFlag2_SpriteUpright) != 0);
            // The product needs a second matrix because m is still being read; starting from a
            // copy of m keeps the particle's translation. The particle's own rotation applies
            // first, then the facing.
            mat44flt turned = m;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    turned.m[row * 4 + col] = m.m[row * 4] * facing.m[col] + m.m[row * 4 + 1] * facing.m[4 + col] +
                                              m.m[row * 4 + 2] * facing.m[8 + col];
            for (int row = 0; row < 3; ++row) turned.m[row * 4 + 3] = 0.0f;
            m = turned;
        }
    }
    float c[4];
    FstPart_GetParticleColour(packet, slot, c);
    // The factor of 2 makes a particle alpha of 0.5 fully opaque at fade 1; at fade 0.25, an alpha
    // of 1 gives 0.5.
    c[3] = std::min(2.0f * fade * c[3], 1.0f);
    // Bad colour limits in the data must not reach the byte conversion.
    for (float& channel : c) channel = channel >= 0.0f ? (channel <= 1.0f ? channel : 1.0f) : 0.0f;
    vec4flt colour;
    vec4flt_Set(c[0], c[1], c[2], c[3], &colour);
    uint32_t argb = VFXColourToARGB(&colour);
    // x into bits 16-23, z into 0-7.
    argb = (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);

    const float a = packet->age[slot];
    float phase = 0.0f;
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_RandomPhase) {
        uint32_t x;
        std::memcpy(&x, &packet->birth[slot].pos[0], 4);
        // Places the 12 bits at the top of the mantissa of a float between 1 and 2, so subtracting
        // 1 gives a fraction from 0 up to just under 1. Bits 0x800 make 1.5, hence half of
        // phaseScale.
        const uint32_t bits = 0x3F800000u | ((x & kPhaseBits) << 11);
        float f;
        std::memcpy(&f, &bits, 4);
        phase = (f - 1.0f) * ReadB<float>(TFastParticleInitPartB::phaseScale);
    }
    const float frameU = ReadB<float>(TFastParticleInitPartB::frameU),
                frameV = ReadB<float>(TFastParticleInitPartB::frameV);
    // Picks a frame from the fractional part of the animation time, so the sequence loops. With 4
    // frames of size 0.25, rate 0.5, age 1.5 and no phase, t is 0.75, the frame is 3 and the start
    // is 0.75. One frame or fewer means no animation. U and V run independently.
    auto frameStart = [&](float frames, float rate, float size) {
        if (!(frames > 1.0f)) return 0.0f;
        const float t = (phase + a) * rate;
        return static_cast<float>(FloatToInt((t - std::trunc(t)) * frames)) * size;
    };
    float u0 = frameStart(ReadB<float>(TFastParticleInitPartB::framesU),
                          ReadB<float>(TFastParticleInitPartB::animRateU), frameU);
    float v0 = frameStart(ReadB<float>(TFastParticleInitPartB::framesV),
                          ReadB<float>(TFastParticleInitPartB::animRateV), frameV);
    if (packet->colour[slot] & 0x8000u) {
        u0 = std::copysign(u0, -1.0f);
        v0 = std::copysign(v0, -1.0f);
    }
    const float s = packet->size[slot];
    QvIm3DVertex v[4] = {};
    // The order matches the corner numbers below, where bit 0 of k selects x and bit 1 selects y.
    // V therefore runs along the sprite's x and U along its y, and the four corners form a
    // two-triangle strip.
    const float uv[4][2] = {{u0, v0}, {u0, v0 + frameV}, {u0 + frameU, v0}, {u0 + frameU, v0 + frameV}};
    for (int k = 0; k < 4; ++k) {
        // The size is a half extent: a size of 2 draws a quad 4 units wide.
        const vec4flt corner = {{(k & 1) ? s : -s, (k & 2) ? s : -s, 0.0f}, 1.0f};
        vec4flt w;
        mat44flt_TransformVec4(&m, &corner, &w);
        v[k].objVertex = {w.x, w.y, w.z};
        v[k].color = argb;
        v[k].u = uv[k][0];
        v[k].v = uv[k][1];
    }
    // The primitive is drawn and ended just when the transform succeeded; a null result skips both
    // calls.
    if (QvIm3DTransform(v, 4, nullptr, qvIM3D_VERTEXUV) != nullptr) {
        QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
        QvIm3DEnd();
    }
}
