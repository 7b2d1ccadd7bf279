// The environment collision cache: configuration and phases, the tests of a
// frame, the queries, and the phantom the horizontal rays are cast against.

#include "modules/envcollisioncache/envcollisioncache.h"

#include <cmath>
#include <cstdio>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "platform/physics/kitworld.h"
#include "vandre/src/qvmatrix.h"

namespace {

// What the rays hit: layer 1 (the level) and surfaces of material 16.
constexpr uint32_t kRayLayerMask = 2;
// Both masks hold one bit per number: 2 is 1 << 1 and 0x10000 is 1 << 16.
constexpr uint32_t kRayMaterialMask = 0x10000;
// The phantom box's margin around the longest ray, and its half height.
constexpr float kPhantomMargin = 0.05f;
// How far the start point may wander before the phantom is placed again.
// The placed box is the ray box grown by this slack, so a ray inside the ray
// box finds every body it can hit among the phantom's overlaps, while moving
// the phantom (and recomputing its overlaps) happens only every few frames
// of a walking character.
constexpr float kPhantomSlack = 0.5f;
// With the 0.05 margin the placed box reaches 0.30 above and below the point it was placed at, so
// a step up or down of more than 0.25 places it again.
constexpr float kPhantomSlackUp = 0.25f;

// A zero vector comes back unchanged, which avoids a division by zero.
QvV3d Normalised(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

// The direction of a test bit from the owner's axes; false for any value
// that is not one of the nine bits.
bool DirectionOf(Entity& owner, uint32_t dir, QvV3d& out) {
    switch (dir) {
        // The sum of two perpendicular unit axes is about 1.414 long. Unscaled, a diagonal ray
        // would run past its test's length and out of the phantom's ray box.
        case ENVDIR_FORWARD_RIGHT: out = Normalised(QvV3dSum(owner.GetAt(), owner.GetRight())); return true;
        case ENVDIR_FORWARD: out = owner.GetAt(); return true;
        case ENVDIR_FORWARD_LEFT: out = Normalised(QvV3dDifference(owner.GetAt(), owner.GetRight())); return true;
        case ENVDIR_LEFT: out = QvV3dScaled(owner.GetRight(), -1.0f); return true;
        case ENVDIR_BACK_LEFT:
            out = Normalised(QvV3dScaled(QvV3dSum(owner.GetAt(), owner.GetRight()), -1.0f));
            return true;
        case ENVDIR_BACK: out = QvV3dScaled(owner.GetAt(), -1.0f); return true;
        case ENVDIR_BACK_RIGHT: out = Normalised(QvV3dDifference(owner.GetRight(), owner.GetAt())); return true;
        case ENVDIR_RIGHT: out = owner.GetRight(); return true;
        case ENVDIR_DOWN: out = QvV3dScaled(owner.GetUp(), -1.0f); return true;
        default: return false;
    }
}

QvV3d ToV3d(const PhysicsKit::Vector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

// The phantom leaves its world before the cache gives up its reference, so the world never lists a
// phantom that this release may have destroyed.
EnvCollisionCache::~EnvCollisionCache() {
    if (m_pAabbPhantom == nullptr) return;
    if (PhysicsKit::World* world = m_pAabbPhantom->GetWorld()) world->RemovePhantom(m_pAabbPhantom);
    m_pAabbPhantom->RemoveReference();
}

// Must come before Configure when a test uses the phantom, because Configure places the phantom at
// once from these three values. The filter info is read only when the phantom is created, so a
// later change does not reach an existing one. The owner is kept as a plain pointer and must
// outlive its use here.
void EnvCollisionCache::Init(Entity* pOwner, uint32_t filterInfo, TestStartPtCallbackFn fn) {
    ZU_ASSERT_MSG(pOwner, "pOwner");
    m_pOwner = pOwner;
    m_filterInfo = filterInfo;
    m_testStartPtCallbackFn = fn;
}

PhysicsKit::World* EnvCollisionCache::GetWorld() const {
    const PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// ---- configuration ----

void EnvCollisionCache::Configure(const EnvDirTestInfo* tests, uint32_t count, uint32_t refreshPeriod) {
    m_numTests = tests != nullptr ? count : 0;
    // Spreading over no frames would divide by zero; one frame is the least.
    m_refreshPeriod = refreshPeriod != 0 ? refreshPeriod : 1;
    // Cleared first because the previous configuration may have used the phantom; it is set again
    // below only if one of the new tests asks for it.
    m_flags &= ~uint32_t(FLAG_USING_PHANTOM);
    m_numEnabledTests = 0;
    if (m_numTests == 0) return;

    m_results.assign(m_numTests, EnvDirTestResult{});
    m_tests.assign(tests, tests + m_numTests);
    for (const EnvDirTestInfo& test : m_tests) m_numEnabledTests += (test.m_flags & EnvDirTestInfo::FLAG_ENABLED) != 0;
    ComputePhases();

    uint32_t dirsFound = 0;
    float longest = 0.0f;
    bool anyPhantom = false;
    for (const EnvDirTestInfo& dirTestInfo : m_tests) {
        // Each direction may appear once: GetResult and ReplaceTest look a test up by its
        // direction and stop at the first match, so a second one would be out of their reach.
        ZU_ASSERT_MSG(!(dirsFound & dirTestInfo.m_dir), "!(dirsFound & dirTestInfo.m_dir)");
        dirsFound |= dirTestInfo.m_dir;
        if (dirTestInfo.m_flags & EnvDirTestInfo::FLAG_USE_PHANTOM) {
            anyPhantom = true;
            if (dirTestInfo.m_length > longest) longest = dirTestInfo.m_length;
        }
    }
    if (!anyPhantom) return;
    const float reach = longest + kPhantomMargin;
    m_flags |= FLAG_USING_PHANTOM;
    // The ray box is relative to the start point and aligned with the world's axes. It reaches
    // equally far along x and z because the owner may turn, and it is flat because it serves
    // horizontal rays. With a longest ray of 1.0 it spans 1.05 to each side and 0.05 up and down.
    m_phantomMin = {-reach, -kPhantomMargin, -reach};
    m_phantomMax = {reach, kPhantomMargin, reach};
    UpdatePhantom();
}

// Needs m_numEnabledTests to be exact already, and overwrites phases that came in with the tests.
// With a period of 8 and three enabled tests the step is about 2.67 and the phases are 0, 2 and 5.
// With more tests than frames several share one: eight tests over 4 frames give a step of 0.5, two
// tests a frame.
void EnvCollisionCache::ComputePhases() {
    // Enabled tests share the period evenly in order; a disabled test takes
    // the phase of the next enabled one, so the frame's walk can stop at the
    // first later phase.
    const float step = m_numEnabledTests != 0 ? float(m_refreshPeriod) / float(m_numEnabledTests) : 0.0f;
    uint32_t enabledTestCount = 0;
    for (uint32_t i = 0; i < m_numTests; ++i) {
        EnvDirTestInfo& test = m_tests[i];
        test.m_phase = uint32_t(std::floor(float(enabledTestCount) * step));
        if (test.m_flags & EnvDirTestInfo::FLAG_ENABLED) ++enabledTestCount;
    }
    ZU_ASSERT_MSG(enabledTestCount == m_numEnabledTests, "enabledTestCount == m_numEnabledTests");
}

void EnvCollisionCache::EnableTests(uint32_t dirMask) {
    for (uint32_t i = 0; i < m_numTests; ++i) {
        EnvDirTestInfo& test = m_tests[i];
        // Tests that are already enabled are skipped so that the count does not take them twice.
        if (!(test.m_dir & dirMask) || (test.m_flags & EnvDirTestInfo::FLAG_ENABLED)) continue;
        test.m_flags |= EnvDirTestInfo::FLAG_ENABLED;
        ++m_numEnabledTests;
    }
    ComputePhases();
}

// The phases of the remaining tests are spread anew. A disabled test keeps its last result, which
// the queries go on returning until it is too old.
uint32_t EnvCollisionCache::DisableTests(uint32_t dirMask) {
    uint32_t dirs = 0;
    for (uint32_t i = 0; i < m_numTests; ++i) {
        EnvDirTestInfo& test = m_tests[i];
        // Gathered before the filter, so the answer holds the directions of the whole
        // configuration and not just those switched off: with forward and left configured,
        // disabling forward returns both bits.
        dirs |= test.m_dir;
        if (!(test.m_dir & dirMask) || !(test.m_flags & EnvDirTestInfo::FLAG_ENABLED)) continue;
        test.m_flags &= ~uint32_t(EnvDirTestInfo::FLAG_ENABLED);
        --m_numEnabledTests;
    }
    ComputePhases();
    return dirs;
}

// Swaps the test with the same direction and returns the old one, or the argument itself when no
// test has that direction. Only Configure sizes the ray box, so a phantom test that is longer than
// the box allows is cast against the whole world. The stored result stays until the new test runs.
EnvDirTestInfo EnvCollisionCache::ReplaceTest(const EnvDirTestInfo& test) {
    uint32_t index = 0;
    while (index < m_numTests && m_tests[index].m_dir != test.m_dir) ++index;
    const bool testFound = index < m_numTests;
    ZU_CHECK_MSG(testFound, test, "testFound");
    const EnvDirTestInfo old = m_tests[index];
    m_tests[index] = test;
    const bool was = (old.m_flags & EnvDirTestInfo::FLAG_ENABLED) != 0;
    const bool is = (test.m_flags & EnvDirTestInfo::FLAG_ENABLED) != 0;
    // One more, one less or no change: replacing an enabled test by a disabled one among four
    // enabled gives 4 + 0 - 1 = 3.
    m_numEnabledTests = m_numEnabledTests + uint32_t(is) - uint32_t(was);
    // The phases are the cache's: the frame's walk relies on them in order.
    ComputePhases();
    return old;
}

// The pointer leads into the cache's own array and must not be kept across a call to Configure,
// which refills it.
const EnvDirTestInfo* EnvCollisionCache::GetTest(uint32_t index) const {
    return index < m_numTests ? &m_tests[index] : nullptr;
}

// Gives the stored result as it is, be it a miss or long out of date; GetResult is the one that
// checks its age.
const EnvDirTestResult* EnvCollisionCache::GetTestResult(uint32_t index) const {
    return index < m_numTests ? &m_results[index] : nullptr;
}

// ---- the tests of a frame ----

void EnvCollisionCache::GetTestStartPoint(QvV3d& out) const {
    // Without a callback the point is left untouched, which is why callers set it to zero
    // beforehand.
    ZU_CHECK_MSG(m_testStartPtCallbackFn, , "m_testStartPtCallbackFn");
    m_testStartPtCallbackFn(m_pOwner, out);
}

void EnvCollisionCache::Update(float /*frameTime*/) {
    if (IsEnabled()) {
        ZU_CHECK_MSG(m_pOwner, , "m_pOwner");
        ZU_CHECK_MSG(m_testStartPtCallbackFn, , "m_testStartPtCallbackFn");
        QvV3d start{0.0f, 0.0f, 0.0f};
        GetTestStartPoint(start);
        const uint32_t frame = MainLoop::Render::GetFrameCount();
        // With a period of 4, frame 10 has phase 2. The phase comes from the frame counter, so
        // tests whose frame passes without an Update wait for the next round.
        const uint32_t phase = frame % m_refreshPeriod;
        for (uint32_t i = 0; i < m_numTests; ++i) {
            const EnvDirTestInfo& test = m_tests[i];
            // Relies on the phases never falling along the array, which ComputePhases ensures.
            if (test.m_phase > phase) break;
            // The flag is checked as well because a disabled test carries the phase of an enabled
            // one.
            if (test.m_phase == phase && (test.m_flags & EnvDirTestInfo::FLAG_ENABLED)) RunTest(i, start, frame);
        }
    }
    // Stands outside the enabled check, so the shape is drawn for a disabled cache too. It shows
    // the ray box around the present start point, not the larger placed box.
    if (m_debugDraw != 0 && UsingPhantom() && m_pOwner != nullptr && m_testStartPtCallbackFn != nullptr) {
        QvV3d start{0.0f, 0.0f, 0.0f};
        GetTestStartPoint(start);
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        m.right.x = m_phantomMax.x - m_phantomMin.x;
        m.up.y = m_phantomMax.y - m_phantomMin.y;
        m.at.z = m_phantomMax.z - m_phantomMin.z;
        m.pos = QvV3dSum(start, QvV3dScaled(QvV3dSum(m_phantomMin, m_phantomMax), 0.5f));
        DebugDrawSphere(&m, 0, 0x80, 0x80);
    }
}

void EnvCollisionCache::RunTest(uint32_t index, const QvV3d& start, uint32_t frame) {
    const EnvDirTestInfo& test = m_tests[index];
    EnvDirTestResult& result = m_results[index];
    // Starts from a clean miss, so that no hit point or property of an earlier run stays behind:
    // fraction 1 and the square of the full length.
    result = EnvDirTestResult{};
    result.m_hitFraction = 1.0f;
    result.m_distanceSq = test.m_length * test.m_length;
    result.m_frame = frame;
    QvV3d dir{0.0f, 0.0f, 0.0f};
    if (!DirectionOf(*m_pOwner, test.m_dir, dir)) {
        ZU_ASSERT_MSG(false, "Direction not handled");
        return;
    }
    const QvV3d end = QvV3dSum(start, QvV3dScaled(dir, test.m_length));
    const RayQuery ray(start, end, kRayLayerMask, kRayMaterialMask, nullptr, 0);
    // All tests share one collector; without the reset a ray that hits nothing could show the hit
    // of the test before it.
    m_collector.Reset();
    CastRay(ray, m_collector, (test.m_flags & EnvDirTestInfo::FLAG_USE_PHANTOM) != 0);
    const PhysicsKit::WorldRayCastOutput& hit = m_collector.GetHit();
    result.m_hit = hit.HasHit() ? 1u : 0u;
    result.m_hitFraction = hit.hitFraction;
    if (hit.HasHit()) {
        // The fraction is a share of the ray's length: a ray of length 2 hit at 0.25 ends 0.5 from
        // the start, and m_distanceSq becomes 0.25.
        result.m_hitPoint = QvV3dSum(start, QvV3dScaled(dir, test.m_length * hit.hitFraction));
        result.m_hitNormal = ToV3d(hit.normal);
        result.m_pHitProperty = GetStorageMeshMaterial(hit.rootCollidable->GetShape(), hit.shapeKey);
        const QvV3d toHit = QvV3dDifference(result.m_hitPoint, start);
        result.m_distanceSq = QvV3dDot(toHit, toHit);
    }
    if (m_debugDraw != 0) {
        // Red for a hit, green for a miss.
        DebugDrawLine(&start, &end, hit.HasHit() ? 0xFF : 0, hit.HasHit() ? 0 : 0xFF, 0);
        if (result.m_pHitProperty != nullptr) {
            char text[16];
            std::snprintf(text, sizeof(text), "0x%X", unsigned(result.m_pHitProperty->materialType));
            DebugDrawText3D(&result.m_hitPoint, text);
        }
    }
}

// ---- casts and the phantom ----

void EnvCollisionCache::CastRay(const PhysicsKit::WorldRayCastInput& rayCastInput,
                                PhysicsKit::RayHitCollector& collector, bool throughPhantom) {
    PhysicsKit::World* world = GetWorld();
    if (world == nullptr) return;
    // A ray that did not ask for the phantom still uses it when it fits the ray box, since the
    // phantom's overlaps then hold what it can hit.
    const bool contained = UsingPhantom() && IsTestContainedInPhantom(rayCastInput);
    if (!throughPhantom && !contained) {
        world->CastRay(rayCastInput, collector);
        return;
    }
    const int64_t frame = int64_t(MainLoop::Render::GetFrameCount());
    // The placement is checked at most once a frame, by the first ray that gets here; later rays
    // of that frame reuse it.
    if (m_lastPhantomFrame != frame) {
        if (m_pAabbPhantom == nullptr || !IsRayBoxInPlacedBox()) UpdatePhantom();
        m_lastPhantomFrame = frame;
    }
    // The phantom only knows what overlaps its box: a ray it cannot answer
    // goes against the whole world, so that no wall is missed.
    if (m_pAabbPhantom == nullptr) {
        ZU_ASSERT_MSG(m_pAabbPhantom,
                      "EnvCollisionCache - Phantom pointer is NULL, but we are still trying to do a phantom raycast.");
        world->CastRay(rayCastInput, collector);
        return;
    }
    if (!contained) {
        ZU_ASSERT_MSG(IsTestContainedInPhantom(rayCastInput),
                      "EnvCollisionCache - Attempting to perform a raycast outside the Phantom.");
        world->CastRay(rayCastInput, collector);
        return;
    }
    m_pAabbPhantom->CastRay(rayCastInput, collector);
}

// Compares the ray's two ends with the ray box around the present start point. The box is convex,
// so a segment with both ends inside lies inside entirely.
bool EnvCollisionCache::IsTestContainedInPhantom(const PhysicsKit::WorldRayCastInput& rayCastInput) const {
    QvV3d start{0.0f, 0.0f, 0.0f};
    GetTestStartPoint(start);
    const QvV3d lo = QvV3dSum(start, m_phantomMin), hi = QvV3dSum(start, m_phantomMax);
    const PhysicsKit::Vector4& a = rayCastInput.from;
    const PhysicsKit::Vector4& b = rayCastInput.to;
    return std::fmin(a.x, b.x) >= lo.x && std::fmax(a.x, b.x) <= hi.x && std::fmin(a.y, b.y) >= lo.y &&
           std::fmax(a.y, b.y) <= hi.y && std::fmin(a.z, b.z) >= lo.z && std::fmax(a.z, b.z) <= hi.z;
}

// After a walk of 0.4 along x the ray box still fits within the slack of 0.5 and the phantom
// stays; after 0.6 it sticks out and the phantom is moved.
bool EnvCollisionCache::IsRayBoxInPlacedBox() const {
    QvV3d start{0.0f, 0.0f, 0.0f};
    GetTestStartPoint(start);
    const QvV3d lo = QvV3dSum(start, m_phantomMin), hi = QvV3dSum(start, m_phantomMax);
    return lo.x >= m_placedMin.x && lo.y >= m_placedMin.y && lo.z >= m_placedMin.z && hi.x <= m_placedMax.x &&
           hi.y <= m_placedMax.y && hi.z <= m_placedMax.z;
}

// Creates the phantom on the first call and moves it on later ones. False means that nothing was
// placed and the old bounds still stand.
bool EnvCollisionCache::UpdatePhantom() {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    ZU_CHECK_MSG(UsingPhantom(), false, "UsingPhantom()");
    PhysicsKit::World* world = GetWorld();
    if (world == nullptr) return false;
    QvV3d start{0.0f, 0.0f, 0.0f};
    GetTestStartPoint(start);
    const QvV3d slack{kPhantomSlack, kPhantomSlackUp, kPhantomSlack};
    m_placedMin = QvV3dDifference(QvV3dSum(start, m_phantomMin), slack);
    m_placedMax = QvV3dSum(QvV3dSum(start, m_phantomMax), slack);
    const QvV3d &lo = m_placedMin, &hi = m_placedMax;
    const PhysicsKit::Vector4 min{lo.x, lo.y, lo.z, 0.0f}, max{hi.x, hi.y, hi.z, 0.0f};
    if (m_pAabbPhantom == nullptr) {
        m_pAabbPhantom = new PhysicsKit::AabbPhantom(min, max, m_filterInfo);
        // The owner is attached before the phantom joins the world, so the world never holds it
        // without one.
        PhysicsProperty::SetEntityPtr(*m_pAabbPhantom, m_pOwner);
        world->AddPhantom(m_pAabbPhantom);
    } else {
        m_pAabbPhantom->SetAabb(min, max);
    }
    m_lastPhantomFrame = MainLoop::Render::GetFrameCount();
    return true;
}

// ---- queries ----

bool EnvCollisionCache::IsFresh(const EnvDirTestResult& result, uint32_t frame) const {
    // Only hits count as fresh. With a period of 4, a hit from frame 10 is good up to and
    // including frame 14, one full round later. The sum is made in 64 bits so that it cannot wrap
    // near the end of the 32-bit counter.
    return result.m_hit != 0 && uint64_t(result.m_frame) + m_refreshPeriod >= frame;
}

const EnvDirTestResult* EnvCollisionCache::GetResult(uint32_t dir) const {
    const uint32_t frame = MainLoop::Render::GetFrameCount();
    for (uint32_t i = 0; i < m_numTests; ++i) {
        // Compares for equality, so dir must be a single direction; a mask of several bits matches
        // no test.
        if (m_tests[i].m_dir == dir) return IsFresh(m_results[i], frame) ? &m_results[i] : nullptr;
    }
    return nullptr;
}

// Returns the closest fresh hit that passes the filters, or null. A property mask of 0, or a
// distance or angle of 0 or less, switches that filter off. The pointer leads into the stored
// results, which later tests overwrite.
const EnvDirTestResult* EnvCollisionCache::FindNearestHit(uint32_t dirMask, uint32_t propertyMask, float maxDistance,
                                                          float maxAngle) const {
    const uint32_t frame = MainLoop::Render::GetFrameCount();
    const float maxDistanceSq = maxDistance * maxDistance;
    // The angle, in radians, lies between the surface normal and the reverse of the owner's
    // forward axis. A wall met head on gives a dot product of 1; a limit of 60 degrees asks for at
    // least 0.5.
    const float minCos = maxAngle > 0.0f ? std::cos(maxAngle) : 0.0f;
    QvV3d back{0.0f, 0.0f, 0.0f};
    if (maxAngle > 0.0f && m_pOwner != nullptr) back = QvV3dScaled(m_pOwner->GetAt(), -1.0f);
    const EnvDirTestResult* nearest = nullptr;
    for (uint32_t i = 0; i < m_numTests; ++i) {
        const EnvDirTestResult& result = m_results[i];
        if (!(m_tests[i].m_dir & dirMask) || !IsFresh(result, frame)) continue;
        // A surface without a property cannot match a mask and is passed over; one shared bit is
        // enough for the others.
        if (propertyMask != 0 && (result.m_pHitProperty == nullptr ||
                                  (uint32_t(result.m_pHitProperty->materialFlags) & propertyMask) == 0)) {
            continue;
        }
        if (maxDistance > 0.0f && result.m_distanceSq > maxDistanceSq) continue;
        if (maxAngle > 0.0f && QvV3dDot(result.m_hitNormal, back) < minCos) continue;
        // The comparison is strict, so of two equally near hits the earlier test in the array
        // wins.
        if (nearest == nullptr || result.m_distanceSq < nearest->m_distanceSq) nearest = &result;
    }
    return nearest;
}
