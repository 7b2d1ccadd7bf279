// The remote gadget's rotor contacts and its four engine sounds.
#include "modules/whirlet/whirlet.h"

#include <cmath>

#include "audio/game/sys/audiosys.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "physics/collisionfilter.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "platform/physics/kitshape.h"
#include "pyra/src/vfxbyname.h"

namespace {

constexpr float kFltEpsilon = 1.1920929e-7f;
// Half sizes: the box is 0.3 by 0.1 by 0.3, and the convex radius below equals its half height.
const PhysicsKit::Vector4 kRotorHalfExtents{0.15f, 0.05f, 0.15f, 0.0f};
constexpr float kRotorConvexRadius = 0.05f;
constexpr const char* kRotorImpactName = "ammo_default";
// A touched shape without a surface material counts as this one.
constexpr uint32_t kDefaultSurface = 1;

// Pitch from rest to full load, in 4096ths.
constexpr float kPitchRest = 2500.0f;
constexpr float kPitchFull = 5000.0f;
// Turns the pitch numbers into factors: 2500 becomes about 0.61 and 5000 about 1.22.
constexpr float kPitchUnit = 4096.0f;
constexpr float kLevelUnit = 32767.0f;
constexpr float kEngineRest = 25000.0f;
// Lower than the rest value: the engine gets quieter as the load rises, from about 0.76 down to
// 0.38, while the pitch climbs.
constexpr float kEngineFull = 12500.0f;
constexpr float kMotionFloor = 10000.0f;
constexpr float kMotionFull = 25000.0f;
constexpr float kSidewaysKnee = 10000.0f;
constexpr float kSidewaysFull = 15000.0f;
// Below this share of the horizontal cap the motion level holds and the
// sideways level ramps up from 0.
constexpr float kLevelKnee = 0.2f;

// The query follows a frame it is handed already resolved.
class RotorQuery : public ShapeQueryBase {
public:
    void SetFrame(FrameQuery frame) { m_frameQuery = frame; }
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// v / limit clamped to [0, 1]; 0 without a limit (no NaN level).
float Share(float v, float limit) { return limit > 0.0f ? Clamp01(v / limit) : 0.0f; }

// A missing collidable, shape or material and a material type of 0 all end in kDefaultSurface.
uint32_t SurfaceOf(const PhysicsKit::CollectedPoint& point) {
    const PhysicsKit::Shape* shape = point.collidableB != nullptr ? point.collidableB->GetShape() : nullptr;
    const ZuMaterial* material = shape != nullptr ? GetStorageMeshMaterial(shape, point.shapeKeyB) : nullptr;
    return material != nullptr && material->materialType != 0 ? uint32_t(material->materialType) : kDefaultSurface;
}

// At the contact, facing along its separating normal (off the surface).
QvMatrix ContactFrame(const PhysicsKit::CollectedPoint& point, const QvV3d& gadgetUp) {
    QvMatrix m{};
    QvV3d d{point.normal.x, point.normal.y, point.normal.z};
    const float dLength = QvV3dLengthOf(d);
    d = dLength > 0.0f ? QvV3dScaled(d, 1.0f / dLength) : QvV3d{0.0f, 1.0f, 0.0f};
    QvV3d right = QvV3dCross(d, gadgetUp);
    const float rightLength = QvV3dLengthOf(right);
    // A normal parallel to gadgetUp crosses to almost nothing; setting x to 1 avoids dividing by a
    // length near 0.
    if (rightLength < kFltEpsilon) {
        right.x = 1.0f;
    } else {
        right = QvV3dScaled(right, 1.0f / rightLength);
    }
    m.at = d;
    m.right = right;
    m.up = QvV3dCross(right, d);
    m.pos = {point.position.x, point.position.y, point.position.z};
    return m;
}

}  // namespace

// A slot with no GUID or no asset found keeps the handle it had. A started slot's old handle is
// overwritten without a stop, so StopSounds has to come first when the sounds already run.
void Whirlet::StartSounds() {
    for (uint32_t slot = 0; slot < kNumSounds; ++slot) {
        if (m_soundGuid[slot].IsNull()) continue;
        const AudioScriptAsset* pAsset = FindAudioAsset<AudioScriptAsset>(m_soundGuid[slot]);
        if (pAsset != nullptr) m_sound[slot] = PlaySound(pAsset->GetData());
        // Inaudible at first: the mix raises them.
        if (m_sound[slot] != 0) Audio_SetSoundAttenuation(m_sound[slot], 0.0f);
    }
}

// Clearing each handle makes a second call do nothing and lets UpdateSounds skip the slot.
void Whirlet::StopSounds() {
    for (uint32_t& handle : m_sound) {
        if (handle == 0) continue;
        Audio_StopSound(handle);
        handle = 0;
    }
}

// The first call builds the query and later calls reuse it, moving it to the current
// m_effectFrame. The contact flag left here is what UpdateSounds reads, so this has to run first
// for the mix to reflect the same tick's contacts.
void Whirlet::CheckRotorContacts() {
    if (m_pRotorQuery == nullptr) {
        auto pQuery = std::make_unique<RotorQuery>();
        auto* pBox = new PhysicsKit::BoxShape(kRotorHalfExtents, kRotorConvexRadius);
        pQuery->SetShape(pBox);
        // The query holds its own reference.
        pBox->RemoveReference();
        pQuery->GetCollidable().SetCollisionFilterInfo(
            CollisionFilter::MakeFilterInfo(kFlightLayer, kFlightMaterial, GetCollisionId()));
        pQuery->SetEntity(this);
        m_pRotorQuery = std::move(pQuery);
    }
    // The frame goes in before FollowFrameMatrix, or the box would be placed by the previous
    // call's frame.
    static_cast<RotorQuery*>(m_pRotorQuery.get())->SetFrame(m_effectFrame);
    m_pRotorQuery->FollowFrameMatrix();
    m_pRotorQuery->GetClosestPoints(PhysicsKit::CollisionInput{}, m_rotorContacts);

    SetWhirletFlag(FLAG_ROTORCONTACT, false);
    ImpactSurfaceMatrix* pImpacts = ImpactSurfaceMatrix::GetSingletonPtr();
    const QvV3d up = GetUp();
    for (const PhysicsKit::CollectedPoint& point : m_rotorContacts.hits) {
        // Set before the effect lookup, so a contact that has no effect still counts as scraping
        // for the sounds.
        SetWhirletFlag(FLAG_ROTORCONTACT, true);
        const VFXGuid* pEffect =
            pImpacts != nullptr ? pImpacts->GetVFXForImpactName(kRotorImpactName, SurfaceOf(point), 0) : nullptr;
        if (pEffect == nullptr || pEffect->IsNull()) continue;
        QvMatrix frame = ContactFrame(point, up);
        VFXHandle handle;
        Create_ByName(&handle, *pEffect, &frame, 0, nullptr, -1);
        handle.Release();
    }
}

WhirletSoundMix Whirlet::MixSounds(const QvV3d& v, const QvMatrix& frame, bool rotorContact, float maxSpeed,
                                   float maxHorizontalSpeed) {
    const float s = QvV3dLengthOf(v);
    const float a = QvV3dLengthOf(AirVehiclePerpendicular(v, frame.right));
    const QvV3d notAlong = AirVehiclePerpendicular(v, frame.at);
    const float b = QvV3dLengthOf(AirVehiclePerpendicular(notAlong, frame.up));
    // With r equal to the whole speed, the load below drops to 0 while scraping: a and b are
    // perpendicular parts of v, so a + b is at most about 1.41 s, less than the 2 s taken off.
    // Without contact, 3 along at and 4 along right with a maxSpeed of 10 give a load of 0.7 and a
    // pitch of 4250 / 4096, about 1.04.
    const float r = rotorContact ? s : 0.0f;
    // A scraping rotor cuts the load by twice the speed.
    const float t = Share(a + b - 2.0f * r, maxSpeed);
    const float u = Share(a, maxHorizontalSpeed);
    const float w = Share(b, maxHorizontalSpeed);
    WhirletSoundMix mix;
    mix.pitch = (kPitchRest + (kPitchFull - kPitchRest) * t) / kPitchUnit;
    mix.level[SOUND_ENGINE] = (kEngineRest + (kEngineFull - kEngineRest) * t) / kLevelUnit;
    // The 0.8 is 1 - kLevelKnee and has to change with it, or full speed no longer lands on
    // kMotionFull. At u = 0.6 the level is 17500 / 32767, about 0.53.
    mix.level[SOUND_MOTION] =
        (u < kLevelKnee ? kMotionFloor : kMotionFloor + (kMotionFull - kMotionFloor) * (u - kLevelKnee) / 0.8f) /
        kLevelUnit;
    // Both branches give kSidewaysKnee at w = 0.2, so the level has no jump there; w = 0.1 gives
    // 5000 / 32767, about 0.15.
    mix.level[SOUND_SIDEWAYS] = (w < kLevelKnee ? kSidewaysKnee * w / kLevelKnee
                                                : kSidewaysKnee + (kSidewaysFull - kSidewaysKnee) * (w - kLevelKnee) / 0.8f) /
                                kLevelUnit;
    // On or off, with no ramp; a contact without any speed stays silent.
    mix.level[SOUND_SCRAPE] = r > 0.0f ? 1.0f : 0.0f;
    return mix;
}

// All running slots share one pitch; only the level differs by slot. Slots that never started have
// handle 0 and are passed over.
void Whirlet::UpdateSounds() {
    const WhirletSoundMix mix = MixSounds(m_airVehicle.GetVelocity(), m_flightMatrix, TestWhirletFlag(FLAG_ROTORCONTACT),
                                          m_airVehicle.GetMaxSpeed(), m_airVehicle.GetMaxHorizontalSpeed());
    for (uint32_t slot = 0; slot < kNumSounds; ++slot) {
        if (m_sound[slot] == 0) continue;
        Audio_SetSoundPitchFactor(m_sound[slot], mix.pitch);
        Audio_SetSoundAttenuation(m_sound[slot], mix.level[slot]);
    }
}
