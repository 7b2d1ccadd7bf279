// The force-wave effect type and its instances.
#include "pyra/src/types/teffectefe.h"

#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"

namespace {

// Moves a spherical front outwards and pushes the entities it passes. Update first advances the
// radius and stores the squares of its old and new values, then has the glue visit the entities
// inside the sphere. For each visited entity the callback asks Strength, which reads those two
// squares, and passes a positive result to Push. The radii must therefore be settled before the
// query runs.
VFXInstanceType<TEffectEFE> g_efeType("EFE", VFXTypeId(".efe"), kSFXTypeFlag_NoSubmit, 0);

// Radii closer than this are taken as one: the strength line between them is flat.
constexpr float kSameRadius = 0.01f;

struct Wave {
    float centreStrength, innerRadius, innerStrength, outerRadius, speed, life, push, lift;
};

// The list follows the field order of Wave; the offsets are not contiguous, jumping from 44 to 76
// for push and lift.
Wave Read(const uint8_t* b) {
    return {VFXInitRead<float>(b, 24), VFXInitRead<float>(b, 28), VFXInitRead<float>(b, 32), VFXInitRead<float>(b, 36),
            VFXInitRead<float>(b, 40), VFXInitRead<float>(b, 44), VFXInitRead<float>(b, 76), VFXInitRead<float>(b, 80)};
}

vec4flt Centre(const mat44flt& m) { return {{m.m[12], m.m[13], m.m[14]}, 1.0f}; }

}  // namespace

TEffectEFE::TEffectEFE(CreateParams* params, const void* data)
    : TEffect(params), pInit(static_cast<const uint8_t*>(data)), previousRadiusSquared(0.0f), radiusSquared(0.0f) {
    const Wave w = Read(pInit);
    lifeLeft = w.life;
    // A steady field has no growth to wait for, so it begins at full size.
    radius = w.speed == 0.0f ? w.outerRadius : 0.0f;
    VFXInitReadFloats(pInit, 12, &localMatrix.m[12], 3);
    // Strength and Push take the centre from the world matrix, which has to be rebuilt after the
    // local position is overwritten.
    ComputeWorldMatrix();
}

TEffect::TType* TEffectEFE::GetType() { return &g_efeType; }

// Strength runs linearly from the centre value to the inner value, then down to 0 at the outer
// radius. With centre strength 10, inner radius 2, inner strength 6 and outer radius 4, a distance
// of 1 gives 8 and a distance of 3 gives 3.
float TEffectEFE::Strength(const vec4flt& p) const {
    const Wave w = Read(pInit);
    const vec4flt c = Centre(worldMatrix);
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The band includes its inner edge and excludes its outer one. As the next update starts its
    // band where this one ended, an entity at rest is not hit twice by a moving front.
    if (d2 < previousRadiusSquared || d2 >= radiusSquared) return 0.0f;
    const float d = std::sqrt(d2);
    const float r1 = w.innerRadius, r2 = w.outerRadius;
    if (d < r1) return std::fabs(r1) >= kSameRadius ? w.centreStrength + (d / r1) * (w.innerStrength - w.centreStrength)
                                                    : w.centreStrength;
    return std::fabs(r1 - r2) >= kSameRadius ? (d - r2) / (r1 - r2) * w.innerStrength : w.innerStrength;
}

void TEffectEFE::Push(Entity* entity, const vec4flt& p, float s) const {
    if (!(VFXInitRead<uint32_t>(pInit, 0) & kFlag_PushPlayers) && VFXGlue_IsPlayer(entity)) return;
    const Wave w = Read(pInit);
    const vec4flt c = Centre(worldMatrix);
    float v[3] = {p.x - c.x, p.y - c.y, p.z - c.z};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // An entity exactly at the centre has no direction to be pushed in, so it gets just the lift.
    const float k = length > 0.0f ? s * w.push / length : 0.0f;
    for (float& x : v) x *= k;
    v[1] += s * w.lift;
    const vec4flt linear = {{v[0], v[1], v[2]}, 0.0f};
    // This is the up axis crossed with the push: a horizontal axis at right angles to it, so the
    // spin tips the entity over in the direction it is thrown.
    const vec4flt angular = {{v[2], 0.0f, -v[0]}, 0.0f};
    VFXGlue_PushEntity(entity, &linear, &angular);
}

void TEffectEFE::Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Finished) return;
    const Wave w = Read(pInit);
    if (w.speed != 0.0f) {
        previousRadiusSquared = radius * radius;
        radius += dt * w.speed;
    } else {
        previousRadiusSquared = 0.0f;
    }
    radiusSquared = radius * radius;
    // Clamping makes the following band empty, because old and new radius are then equal, so a
    // wave waiting out its life at full size pushes nothing more.
    if (radius >= w.outerRadius) {
        radius = w.outerRadius;
        radiusSquared = radius * radius;
        // The flag is set before the query, yet this update still delivers its last band; the
        // early return takes effect from the next update.
        if (lifeLeft <= 0.0f && w.speed != 0.0f) effectFlags |= kSFXEffectFlag_Finished;
    }
    const vec4flt centre = Centre(worldMatrix);
    VFXGlue_ForEntitiesInSphere(
        &centre, radius,
        [](Entity* entity, void* self) {
            const auto* efe = static_cast<const TEffectEFE*>(self);
            vec4flt p;
            VFXGlue_GetEntityPosition(entity, &p);
            const float s = efe->Strength(p);
            if (s > 0.0f) efe->Push(entity, p, s);
        },
        this);
    // A positive life ends the effect when it runs out, even if the front is still short of the
    // outer radius. A steady field that starts with no life runs until Stop.
    if (lifeLeft > 0.0f) {
        lifeLeft -= dt;
        if (lifeLeft <= 0.0f) effectFlags |= kSFXEffectFlag_Finished;
    }
}

void TEffectEFE::Stop() { effectFlags |= kSFXEffectFlag_Finished; }

void TEffectEFE::Restart() {
    effectFlags &= ~kSFXEffectFlag_Finished;
    radius = 0.0f;
}

TEffect::TType* VFXEFEType() { return &g_efeType; }
