// Dynamic lighting: the light walk and selection, device lights, the
// ambient sum and the skinned light constants.
#include "framework/core/graphics/dynamiclighting.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

// Plain address arithmetic without a check: callers must make sure that the light is not null and
// the offset is not negative.
DynamicLightingLightData* DataAt(void* light, int32_t offset) {
    return reinterpret_cast<DynamicLightingLightData*>(static_cast<uint8_t*>(light) + offset);
}

// Registered for two of the light extension's callbacks, so a light's record starts out with
// priority 0 and distance 0.
void* Clear(void* light, int32_t offset, int32_t) {
    DataAt(light, offset)->priority = 0;
    DataAt(light, offset)->distance = 0.0f;
    return light;
}

void* Copy(void* dst, const void* src, int32_t offset, int32_t) {
    // The distance is left out because it belongs to the last atomic the light was tested against.
    // The walk's selection writes it anew before it orders the light.
    DataAt(dst, offset)->priority = DataAt(const_cast<void*>(src), offset)->priority;
    return dst;
}

// The engine extension has a size of 0 and therefore nothing to set up or tear down, but
// registering it still takes callbacks.
void* Keep(void* instance, int32_t, int32_t) { return instance; }

// What orders a light: its record at the extension's offset (looked up
// once by the caller: the registry search is dearer than the comparison),
// or an empty one without the extension, and its address.
struct OrderKey {
    DynamicLightingLightData record;
    uintptr_t address;
};

OrderKey KeyOf(QpLight* light, int32_t offset) {
    // The record is copied, so the key holds still while lists are shifted. Lights without a
    // record tie on priority and distance and fall back to the address.
    return {light != nullptr && offset >= 0 ? *DataAt(light, offset) : DynamicLightingLightData{0, 0.0f},
            reinterpret_cast<uintptr_t>(light)};
}

// Light order: higher priority, then smaller distance, then lower address.
bool Before(const OrderKey& a, const OrderKey& b) {
    if (a.record.priority != b.record.priority) return a.record.priority > b.record.priority;
    if (a.record.distance != b.record.distance) return a.record.distance < b.record.distance;
    return a.address < b.address;
}

QvMatrix* LightMatrix(QpLight* light) {
    QvFrame* frame = QpLightGetFrame(light);
    // Null for a light without a frame. PositionIn and DirectionIn turn that into the origin and
    // the +z axis, so callers need no test of their own.
    return frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
}

// The light's world direction: its frame's at-vector (the same for the
// device, the cone test and the skinned constants).
QvV3d DirectionIn(QvMatrix* m) { return m != nullptr ? *QvMatrixGetAt(m) : QvV3d{0, 0, 1}; }
QvV3d PositionIn(QvMatrix* m) { return m != nullptr ? *QvMatrixGetPos(m) : QvV3d{0, 0, 0}; }
QvV3d Direction(QpLight* light) { return DirectionIn(LightMatrix(light)); }
QvV3d Position(QpLight* light) { return PositionIn(LightMatrix(light)); }

uint32_t InsertAt(int32_t offset, QpLight* light, QpLight** list, uint32_t capacity, uint32_t count) {
    // The first entry not before the light, scanning from the end: the
    // lists hold a handful, and a light that misses a full list is turned
    // away by one comparison.
    const OrderKey key = KeyOf(light, offset);
    // The list must already be in light order. Take a full list of capacity 3 with priorities 5, 3
    // and 1 and a new light of priority 4: the scan passes 1 and 3 and stops at 5, so the light
    // goes in at index 1, 3 moves to index 2 and 1 drops off.
    uint32_t at = count;
    OrderKey previous{};
    while (at > 0 && Before(key, previous = KeyOf(list[at - 1], offset))) --at;
    // The scan stopped because the new light does not come before this entry. If the entry does
    // not come before the light either, their addresses are equal and it is the same light.
    const bool present = at > 0 && !Before(previous, key);
    ZU_ASSERT_MSG(!present, "QpDynamicLightingInsertLightIntoList: Light already on the list");
    if (present || at >= capacity) return count;
    // In a full list the shift starts at the last slot, so the last entry is overwritten and
    // nothing is written past the capacity.
    const uint32_t last = count < capacity ? count : capacity - 1;
    for (uint32_t i = last; i > at; --i) list[i] = list[i - 1];
    list[at] = light;
    return count < capacity ? count + 1 : capacity;
}

// The reach test of a point or spot light against a bounding sphere whose
// world centre is known; notes the distance in the light's record.
bool Reaches(QpLight* light, int32_t type, const QvV3d& position, const QvV3d& centre, float radius,
             DynamicLightingLightData* data, float* distance) {
    const QvV3d apart = QvV3dDifference(position, centre);
    *distance = std::sqrt(QvV3dDot(apart, apart));
    // The distance is noted even when the light turns out not to reach, so the record tells of the
    // last test and not of the last hit.
    if (data != nullptr) data->distance = *distance;
    // The distance runs from centre to centre, so the sphere's radius is taken off. With 12
    // between the centres, a sphere of 3 and a light radius of 10, 9 is within 10 and the light
    // reaches. Any other type that gets here goes to the cone test.
    if (type == qpLIGHTPOINT) return *distance - radius <= QpLightGetRadius(light);
    const QvV3d axis = Direction(light);
    return TOVU::QpDynamicLightingSphereInCone(&centre, radius, &position, &axis, QpLightGetRadius(light),
                                               QpLightGetConeAngle(light));
}

// The atomic's bounding sphere centre in world space.
QvV3d WorldCentre(QpAtomic* atomic, const QvSphere* sphere) {
    // Without a frame the object-space centre is used as the world centre.
    QvV3d centre = sphere->center;
    if (QvFrame* frame = QpAtomicGetFrame(atomic)) QvV3dTransformPoint(&centre, &sphere->center, QvFrameGetLTM(frame));
    return centre;
}

// The state of one collection. The arrays belong to the caller and must hold at least the given
// capacities; the counts are handed back when the walk has finished.
struct Selection {
    QpAtomic* atomic;
    int32_t offset;        // the light extension's offset, for the whole walk
    const QvSphere* sphere;  // the atomic's bounds and their world centre,
    QvV3d centre;            // worked out at the first light that needs them
    QpLight** local;
    uint32_t localCapacity;
    uint32_t localCount;
    QpLight** ambient;
    uint32_t ambientCapacity;
    uint32_t ambientCount;
};

// The walk's lights come from the world's own lists, so they are lights:
// their fields are read directly, sparing a checked call per light and atomic.
bool LightsAtomics(const QpLight* light) { return (light->object.object.flags & qpLIGHTLIGHTATOMICS) != 0; }
int32_t TypeOf(const QpLight* light) { return light->object.object.subType; }
QvV3d WalkPosition(const QpLight* light) {
    // Gives the same point as Position, the origin without a frame, but from the light's fields.
    auto* frame = static_cast<QvFrame*>(light->object.object.parent);
    QvMatrix* m = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    return m != nullptr ? m->pos : QvV3d{0, 0, 0};
}

// Files one light of the walk; `position` is its world position when the
// walk already knows it.
void Select(QpLight* light, Selection* s, const QvV3d* position) {
    if (!LightsAtomics(light)) return;
    const int32_t type = TypeOf(light);
    // Null without the light extension. Lights are then still chosen, ordered by address alone.
    DynamicLightingLightData* record = s->offset >= 0 ? DataAt(light, s->offset) : nullptr;
    if (type == qpLIGHTAMBIENT) {
        // Ambient lights have no place, so they share one distance and are ordered among
        // themselves by priority and then by address.
        if (record != nullptr) record->distance = FLT_MAX;
        s->ambientCount = InsertAt(s->offset, light, s->ambient, s->ambientCapacity, s->ambientCount);
        return;
    }
    bool reaches = true;
    if (type == qpLIGHTDIRECTIONAL) {
        // The largest distance puts a directional light behind point and spot lights of the same
        // priority: with equal priorities, a point light 40 units away is placed before it. A
        // higher priority still wins over any distance.
        if (record != nullptr) record->distance = FLT_MAX;
    } else {
        // The sphere is worked out once per atomic and kept in the selection, so an atomic met by
        // ambient and directional lights alone does not pay for it.
        if (s->sphere == nullptr) {
            s->sphere = QpAtomicGetBoundingSphere(s->atomic);
            s->centre = WorldCentre(s->atomic, s->sphere);
        }
        float distance = 0.0f;
        // Global lights arrive without a position and have it looked up here, while sector lights
        // bring the one from their range test.
        reaches = Reaches(light, type, position != nullptr ? *position : Position(light), s->centre,
                          s->sphere->radius, record, &distance);
    }
    if (reaches) s->localCount = InsertAt(s->offset, light, s->local, s->localCapacity, s->localCount);
}

// The walk of the lights that may affect an atomic: every global light,
// then once each the sector lights marked for atomics whose reach meets the
// world bounding sphere (with the position the reach test worked out).
// `visit(light, position)` answers false to stop; the walk then answers
// null, as it does for an atomic its geometry marks unlit.
template <class Visit>
QpAtomic* WalkLightsAffecting(QpAtomic* atomic, Visit& visit) {
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (geometry == nullptr || (QpGeometryGetFlags(geometry) & qxXBRENDERLIGHT) == 0) return nullptr;
    // A fresh mark for each walk lets a light that sits in several sectors be recognised by
    // comparing numbers, with no need to clear the marks of the walk before.
    const uint16_t mark = _qvXBLightsNextPass();
    struct Global {
        Visit& visit;
        bool stopped;
        static QpLight* Each(QpLight* light, void* data) {
            auto* walk = static_cast<Global*>(data);
            if (!walk->visit(light, nullptr)) {
                // The flag carries the stop out of the enumeration, whose own result is not looked
                // at, so that the sector lights are skipped too.
                walk->stopped = true;
                return nullptr;
            }
            return light;
        }
    } global = {visit, false};
    _qpWorldForAllGlobalLights(Global::Each, &global);
    if (global.stopped) return nullptr;
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    // Without a world sphere the sector lights cannot be tested. The global lights have been
    // visited by now and the walk counts as complete.
    if (sphere == nullptr) return atomic;
    QvLink* sectors = &atomic->worldSectorsInAtomic;
    // The lists are circular with the head as the end marker, so an empty one ends at once. The
    // visitor must not unlink entries, as the next link is read after the visit.
    for (QvLink* s = sectors->next; s != sectors; s = s->next) {
        QpWorldSector* sector = QvLinkOwner(s, &QpTie::lWorldSectorInAtomic)->worldSector;
        QvLink* lights = &sector->lightsInSector;
        for (QvLink* l = lights->next; l != lights; l = l->next) {
            QpLight* light = QvLinkOwner(l, &QpLightTie::lLightInWorldSector)->light;
            if (light == nullptr || light->lightFrame == mark || !LightsAtomics(light)) continue;
            // Marked before the range test, so a light that is too far away is not tested again in
            // the atomic's next sector.
            light->lightFrame = mark;
            const QvV3d position = WalkPosition(light);
            const QvV3d apart = QvV3dDifference(position, sphere->center);
            const float reach = light->radius + sphere->radius;
            // Squares are compared to spare the square root. A light radius of 10 and a sphere of
            // 3 reach 13, so a light is visited while the squared distance is below 169; one
            // exactly 13 away is not.
            if (reach * reach > QvV3dDot(apart, apart) && !visit(light, &position)) return nullptr;
        }
    }
    return atomic;
}

uint32_t ToByte(float value) {
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    // Adding 0.5 rounds to the nearest step: 0.5 gives 128 and 0.25 gives 64. Clamping comes first
    // because a sum of lights can pass 1 and would spill into the neighbouring colour byte.
    return static_cast<uint32_t>(clamped * 255.0f + 0.5f);
}

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

float* Put(float* at, float x, float y, float z, float w) {
    at[0] = x, at[1] = y, at[2] = z, at[3] = w;
    // Answers the place after the four floats written, so that calls can be chained without
    // counting.
    return at + 4;
}

}  // namespace

DynamicLightingLightData* QpDynamicLightingGetData(const QpLight* light) {
    const int32_t offset = QpLightGetPluginOffset(DYNAMIC_LIGHTING_PLUGIN_ID);
    if (light == nullptr || offset < 0) return nullptr;
    return DataAt(const_cast<QpLight*>(light), offset);
}

uint32_t QpDynamicLightingInsertLightIntoList(QpLight* light, QpLight** list, uint32_t capacity, uint32_t count) {
    // Looks the offset up on each call, which is why the walk calls InsertAt with an offset it
    // already has.
    return InsertAt(QpLightGetPluginOffset(DYNAMIC_LIGHTING_PLUGIN_ID), light, list, capacity, count);
}

namespace TOVU {

bool QpDynamicLightingPluginAttach() {
    if (QvEngineRegisterPlugin(0, DYNAMIC_LIGHTING_PLUGIN_ID, Keep, Keep) < 1) return false;
    // The light extension must get a positive offset for the attach to count as done.
    return QpLightRegisterPlugin(static_cast<int32_t>(sizeof(DynamicLightingLightData)), DYNAMIC_LIGHTING_PLUGIN_ID,
                                 Clear, Clear, Copy) > 0;
}

bool QpDynamicLightingSphereInCone(const QvV3d* centre, float radius, const QvV3d* apex, const QvV3d* axis,
                                   float /*range*/, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    const QvV3d d = QvV3dDifference(*centre, *apex);
    // The cone grown by the sphere's radius is tested against the centre point instead. Moving the
    // apex back by radius / sin(angle) moves the sides out by just the radius: at 30 degrees and
    // radius 1 it moves 2, and 2 * 0.5 is 1. The axis must have unit length.
    const float shift = radius / s;
    const QvV3d u = {d.x + axis->x * shift, d.y + axis->y * shift, d.z + axis->z * shift};
    const float along = QvV3dDot(u, *axis);
    // The centre lies behind the moved apex. This has to be settled before the next test, because
    // squaring loses the sign.
    if (along <= 0.0f) return false;
    // Compares squared cosines, which spares a square root: the centre is outside when its angle
    // from the axis is wider than the cone's.
    if (QvV3dDot(u, u) * c * c > along * along) return false;
    const float e = -QvV3dDot(d, *axis);
    const float dd = QvV3dDot(d, d);
    // Behind the true apex the grown cone has a sharp tip, but the nearest point of the real cone
    // is the apex itself, so the plain distance decides. At 30 degrees, radius 1 and a centre 1.5
    // straight behind the apex, the tests above pass, yet 2.25 exceeds 1 and the answer is false.
    if (e > 0.0f && dd * s * s <= e * e) return dd <= radius * radius;
    return true;
}

bool QpDynamicLightingLightAffectsAtomic(QpLight* light, QpAtomic* atomic, float* distance) {
    const int32_t type = QpLightGetType(light);
    DynamicLightingLightData* data = QpDynamicLightingGetData(light);
    // These types have no range, so they affect every atomic. The largest distance places them
    // last among lights of equal priority.
    if (type == qpLIGHTDIRECTIONAL || type == qpLIGHTAMBIENT) {
        *distance = FLT_MAX;
        if (data != nullptr) data->distance = *distance;
        return true;
    }
    const QvSphere* sphere = QpAtomicGetBoundingSphere(atomic);
    return Reaches(light, type, Position(light), WorldCentre(atomic, sphere), sphere->radius, data, distance);
}

QpAtomic* QpDynamicLightingForAllLightsAffecting(QpAtomic* atomic, QpDynamicLightingCallBack callback, void* data) {
    // The callback goes on by answering the light it was given; any other answer ends the walk and
    // makes it answer null.
    auto visit = [callback, data](QpLight* light, const QvV3d*) { return callback(light, data) == light; };
    return WalkLightsAffecting(atomic, visit);
}

QpAtomic* QpDynamicLightingCollectLights(QpAtomic* atomic, QpLight** local, uint32_t localCapacity,
                                         uint32_t* localCount, QpLight** ambient, uint32_t ambientCapacity,
                                         uint32_t* ambientCount) {
    Selection s = {atomic, QpLightGetPluginOffset(DYNAMIC_LIGHTING_PLUGIN_ID), nullptr, {}, local, localCapacity, 0,
                   ambient, ambientCapacity, 0};
    // This visitor never stops the walk, so a null answer below means that the atomic has no
    // geometry or is marked unlit. The caller's counts are then left as they were and must be set
    // beforehand.
    auto visit = [&s](QpLight* light, const QvV3d* position) {
        Select(light, &s, position);
        return true;
    };
    if (WalkLightsAffecting(atomic, visit) == nullptr) return nullptr;
    *localCount = s.localCount;
    *ambientCount = s.ambientCount;
    return atomic;
}

void QpDynamicLightingSumColors(QpLight* const* lights, uint32_t count, QvRGBAReal* colour) {
    *colour = {0.0f, 0.0f, 0.0f, 1.0f};
    // The sums are not clamped and alpha starts at 1, so two lights of alpha 1 make 3. Callers
    // clamp where they need a limited range. With no lights the result is opaque black.
    for (uint32_t i = 0; i < count; ++i) {
        const QvRGBAReal* c = QpLightGetColor(lights[i]);
        colour->red += c->red, colour->green += c->green, colour->blue += c->blue, colour->alpha += c->alpha;
    }
}

}  // namespace TOVU

bool SetFixedFunctionLight(uint32_t slot, QpLight* light) {
    gfx::D3DLIGHT8 d = {};
    const QvRGBAReal* c = QpLightGetColor(light);
    d.Diffuse = {c->red, c->green, c->blue, c->alpha};
    d.Specular = d.Diffuse;
    // Fetched once for both position and direction, so the two come from the same matrix.
    QvMatrix* m = LightMatrix(light);
    const QvV3d position = PositionIn(m);
    const QvV3d direction = DirectionIn(m);
    d.Position = {position.x, position.y, position.z};
    d.Direction = {direction.x, direction.y, direction.z};
    const int32_t type = QpLightGetType(light);
    // A directional light keeps the zeroes for range and attenuation, as it has no distance to
    // fade over.
    if (type == qpLIGHTDIRECTIONAL) {
        d.Type = gfx::D3DLIGHT_DIRECTIONAL;
    } else {
        d.Range = QpLightGetRadius(light);
        // With the other two factors left at 0 the attenuation is 1 / 1, so brightness does not
        // fall with distance and the light ends at its range.
        d.Attenuation0 = 1.0f;
        d.Type = type == qpLIGHTPOINT ? gfx::D3DLIGHT_POINT : gfx::D3DLIGHT_SPOT;
        if (type == qpLIGHTSPOT) {
            d.Falloff = 1.0f;
            // Equal inner and outer angles leave no band between them, which gives the spot a hard
            // edge.
            d.Theta = d.Phi = QpLightGetConeAngle(light);
        } else if (type == qpLIGHTSPOTSOFT) {
            d.Falloff = 2.0f;
            // An inner angle of 0 makes the light fade all the way from the axis to the edge.
            d.Theta = 0.0f;
            d.Phi = QpLightGetConeAngle(light);
        }
    }
    // Direct3D reports success with a result that is not negative.
    return gfx::D3DDevice_SetLight(slot, &d) >= 0;
}

namespace {

// What both lighting callbacks start from: the chosen local lights (none
// when the collection fails) and the summed ambient colour.
struct ChosenLights {
    QpLight* local[DYNAMIC_LIGHTING_MAX_LOCAL];
    uint32_t localCount = 0;
    QvRGBAReal ambient;

    explicit ChosenLights(QpAtomic* atomic) {
        // Needed just for the sum, so the array ends with the constructor. An atomic that cannot
        // be lit leaves both counts at 0 and the ambient colour at opaque black.
        QpLight* ambients[DYNAMIC_LIGHTING_MAX_AMBIENT];
        uint32_t ambientCount = 0;
        TOVU::QpDynamicLightingCollectLights(atomic, local, DYNAMIC_LIGHTING_MAX_LOCAL, &localCount, ambients,
                                             DYNAMIC_LIGHTING_MAX_AMBIENT, &ambientCount);
        TOVU::QpDynamicLightingSumColors(ambients, ambientCount, &ambient);
    }
};

}  // namespace

void GenericLightingCallBack(void* object) {
    const ChosenLights chosen(static_cast<QpAtomic*>(object));
    const QvRGBAReal& sum = chosen.ambient;
    const uint32_t localCount = chosen.localCount;
    QpLight* const* local = chosen.local;
    // Packed as alpha, red, green and blue from the top byte down. A sum of red 0.5, green 0.25,
    // blue 0 and alpha 1 becomes 0xFF804000.
    QvXboxSetCachedRenderState(gfx::D3DRS_AMBIENT, ToByte(sum.alpha) << 24 | ToByte(sum.red) << 16 |
                                                        ToByte(sum.green) << 8 | ToByte(sum.blue));
    for (uint32_t i = 0; i < localCount; ++i) {
        const bool success = SetFixedFunctionLight(i, local[i]);
        ZU_ASSERT_MSG(success, "success");
    }
    // The slots were filled from 0 without gaps, so the count is enough to say which of them
    // belong to this atomic.
    QvXboxLightsEnable(static_cast<int32_t>(localCount), localCount > 0);
}

// Writes groups of four floats: the ambient colour, two groups for each directional light, then
// the point lights in batches of up to four, each batch led by a group of inverse ranges. Two
// directional and five point lights take 1 + 4 + 9 + 3 = 17 groups, or 68 floats, for which the
// caller must have room. The answer points just past the last one.
float* SkinGenericEnumerateLightsCallBack(float* constants, int32_t* numDirectional, int32_t* numPoint,
                                          QpAtomic* atomic) {
    *numDirectional = 0;
    *numPoint = 0;
    const ChosenLights chosen(atomic);
    const QvRGBAReal& sum = chosen.ambient;
    const uint32_t localCount = chosen.localCount;
    QpLight* const* local = chosen.local;
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    const bool prelit = geometry != nullptr && (QpGeometryGetFlags(geometry) & qpGEOMETRYPRELIT) != 0;
    const float fourth = prelit ? 0.0f : 1.0f;
    float* at = Put(constants, sum.red, sum.green, sum.blue, fourth);
    // The shared copy is clamped to 0..1, while the constants above keep the full sum.
    SkinAmbientColour[0] = Clamp01(sum.red);
    SkinAmbientColour[1] = Clamp01(sum.green);
    SkinAmbientColour[2] = Clamp01(sum.blue);
    SkinAmbientColour[3] = fourth;

    QvMatrix inverse;
    QvMatrixSetIdentity(&inverse);
    // Lights are moved into the atomic's object space, so that vertices need not be brought into
    // the world to be lit. Without a frame the identity stays and world space serves as object
    // space.
    if (QvFrame* frame = QpAtomicGetFrame(atomic)) QvMatrixInvert(&inverse, QvFrameGetLTM(frame));
    QvMatrixOptimize(&inverse, nullptr);
    // The whole mask is compared, because the type may consist of several bits and some of them
    // alone would not do.
    const bool orthonormal = (inverse.flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL;
    QvMatrix directions = inverse;
    // A scaled atomic would shorten or stretch the light directions, so they go through a matrix
    // without the scale. Positions still use the full inverse.
    if (!orthonormal) QvMatrixOrthoNormalize(&directions, &inverse);

    for (uint32_t i = 0; i < localCount; ++i) {
        // Directional lights need a pass of their own, as they must all stand before the first
        // point light whatever order the selection gave.
        if (QpLightGetType(local[i]) != qpLIGHTDIRECTIONAL) continue;
        const QvV3d world = Direction(local[i]);
        QvV3d object;
        QvV3dTransformVector(&object, &world, &directions);
        const QvRGBAReal* c = QpLightGetColor(local[i]);
        at = Put(at, object.x, object.y, object.z, 0.0f);
        at = Put(at, c->red, c->green, c->blue, 1.0f);
        ++*numDirectional;
    }
    float scale = 1.0f;
    if (!orthonormal) {
        const float k = 1.0f / std::sqrt(3.0f);
        const QvV3d unit = {k, k, k};
        QvV3d scaled;
        QvV3dTransformVector(&scaled, &unit, &inverse);
        // The length that a world-space unit vector has in object space. For an atomic scaled by 2
        // the inverse halves it to 0.5, so a light radius of 10 is 5 in object units and the value
        // stored below is 0.2.
        scale = std::sqrt(QvV3dDot(scaled, scaled));
    }
    float* ranges = nullptr;
    for (uint32_t i = 0; i < localCount; ++i) {
        if (QpLightGetType(local[i]) != qpLIGHTPOINT) continue;
        const int32_t inGroup = *numPoint % 4;
        if (inGroup == 0) {
            // The group is reserved ahead of its four lights and filled in as they come. Starting
            // from zeroes leaves 0 in the places of a batch that is not full.
            ranges = at;
            at = Put(at, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        const QvV3d world = Position(local[i]);
        QvV3d object;
        QvV3dTransformPoint(&object, &world, &inverse);
        const QvRGBAReal* c = QpLightGetColor(local[i]);
        at = Put(at, object.x, object.y, object.z, 0.0f);
        at = Put(at, c->red, c->green, c->blue, 1.0f);
        // The program measures distance in object units and the radius is in
        // world units: dividing by the radius in object units lights a scaled
        // atomic exactly as far as an unscaled one.
        ranges[inGroup] = 1.0f / (scale * QpLightGetRadius(local[i]));
        ++*numPoint;
    }
    return at;
}
