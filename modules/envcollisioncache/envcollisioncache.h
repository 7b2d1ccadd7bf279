#pragma once

// A character's cheap, always fresh picture of the geometry around it: a
// fixed set of short rays in directions relative to the owner (forward,
// right, down, ...), a few cast per frame in rotation so that each runs once
// every refresh period, with the last result of each kept for the movement
// machines to query. Queries never cast. Horizontal rays can go against an
// axis-aligned box phantom kept around the start point, instead of the
// whole world: the phantom spans the rays' box with some slack, and is moved
// at most once per frame, only when the rays' box has left it.
//
// Main thread only, between world steps. Each test has exactly one
// direction bit; a test of any other value asserts "Direction not handled"
// when it runs and casts nothing (its result says no hit, stamped with the
// frame). A ray meant for the phantom that leaves the phantom's box, or one
// cast while there is no phantom, asserts and goes against the world
// instead. A refresh period of 0 counts as 1. Without a physics world the
// cache makes no phantom and every test misses.

#include <cstdint>
#include <vector>

#include "platform/physics/kitquery.h"
#include "vandre/src/qvvector.h"

class Entity;
class ZuMaterial;

namespace PhysicsKit {
class AabbPhantom;
class World;
}  // namespace PhysicsKit

// Direction bits: one per test, worked out from the owner's forward (A),
// right (R) and up (U) axes; the diagonals are normalised.
enum : uint32_t {
    ENVDIR_FORWARD_RIGHT = 1,  // A + R
    ENVDIR_FORWARD = 2,        // A
    ENVDIR_FORWARD_LEFT = 4,   // A - R
    ENVDIR_LEFT = 8,           // -R
    ENVDIR_BACK_LEFT = 16,     // -A - R
    ENVDIR_BACK = 32,          // -A
    ENVDIR_BACK_RIGHT = 64,    // -A + R
    ENVDIR_RIGHT = 128,        // R
    ENVDIR_DOWN = 256,         // -U
    ENVDIR_ALL = 511,
};

struct EnvDirTestInfo {
    enum : uint32_t {
        FLAG_USE_PHANTOM = 1,  // cast through the phantom
        FLAG_ENABLED = 2,
    };
    uint32_t m_dir = ENVDIR_FORWARD;
    float m_length = 0.0f;
    uint32_t m_flags = FLAG_USE_PHANTOM | FLAG_ENABLED;
    uint32_t m_phase = 0;  // the frame within the refresh period; computed
};

struct EnvDirTestResult {
    uint32_t m_hit = 0;
    float m_hitFraction = 0.0f;
    QvV3d m_hitPoint{0.0f, 0.0f, 0.0f};
    float m_distanceSq = 0.0f;  // start to hit point; the squared length without a hit
    QvV3d m_hitNormal{0.0f, 0.0f, 0.0f};
    // The surface hit: its flag word is what FindNearestHit's property mask
    // tests. Null without a hit or on a body without a surface record.
    const ZuMaterial* m_pHitProperty = nullptr;
    uint32_t m_frame = 0;
};

class EnvCollisionCache {
public:
    enum : uint32_t {
        FLAG_USING_PHANTOM = 1,
        FLAG_ENABLED = 2,
    };
    // Gives the rays' start point for the owner.
    using TestStartPtCallbackFn = void (*)(Entity* pOwner, QvV3d& out);

    // Unconfigured and enabled; no phantom.
    EnvCollisionCache() = default;
    // Takes the phantom out of the world and releases it.
    ~EnvCollisionCache();
    EnvCollisionCache(const EnvCollisionCache&) = delete;
    EnvCollisionCache& operator=(const EnvCollisionCache&) = delete;

    // Asserts "pOwner". The filter word is the phantom's.
    void Init(Entity* pOwner, uint32_t filterInfo, TestStartPtCallbackFn fn);
    // Copies the tests, zeroes their results and spreads the enabled ones
    // evenly over the period. Asserts "!(dirsFound & dirTestInfo.m_dir)" for
    // two tests sharing a direction bit. When any test casts through the
    // phantom, the phantom box spans the longest such ray plus 0.05 across
    // and 0.05 up and down, and the phantom is made (with a physics world).
    // A count of 0 leaves no tests.
    void Configure(const EnvDirTestInfo* tests, uint32_t count, uint32_t refreshPeriod);
    // Runs this frame's tests when enabled; with debug drawing on, draws the
    // phantom box. The frame is the render frame count.
    void Update(float frameTime);

    // The result of the test of that direction when it hit and is fresh (no
    // older than the refresh period); null otherwise.
    const EnvDirTestResult* GetResult(uint32_t dir) const;
    // Among the fresh hits of the directions in the mask, the nearest one,
    // skipping: with a property mask, hits whose surface shares no flag with
    // it (or that have none); with a distance above 0, farther hits; with an
    // angle above 0, hits whose normal is more than that angle (radians) from
    // the owner's backward axis. Null when none is left.
    const EnvDirTestResult* FindNearestHit(uint32_t dirMask, uint32_t propertyMask, float maxDistance,
                                           float maxAngle) const;

    // Switch the tests of the directions in the mask and spread the enabled
    // ones again. DisableTests answers every test's direction bits together.
    void EnableTests(uint32_t dirMask);
    uint32_t DisableTests(uint32_t dirMask);
    void Enable() { m_flags |= FLAG_ENABLED; }
    void Disable() { m_flags &= ~uint32_t(FLAG_ENABLED); }
    bool IsEnabled() const { return (m_flags & FLAG_ENABLED) != 0; }

    // Puts the test in place of the one with its direction and answers the
    // old one; asserts "testFound" and answers the given test when there is
    // none. The phase is kept.
    EnvDirTestInfo ReplaceTest(const EnvDirTestInfo& test);

    // Asserts "m_testStartPtCallbackFn" (out is then left as it was).
    void GetTestStartPoint(QvV3d& out) const;
    // Casts against the world, or against the phantom when asked to or when
    // the ray lies inside the phantom's box (moving the phantom first, at
    // most once a frame, when the box has left it). Without a physics world
    // nothing is hit.
    void CastRay(const PhysicsKit::WorldRayCastInput& rayCastInput, PhysicsKit::RayHitCollector& collector,
                 bool throughPhantom);
    // Whether the box spanned by the ray's ends lies inside the phantom box
    // placed at the current start point.
    bool IsTestContainedInPhantom(const PhysicsKit::WorldRayCastInput& rayCastInput) const;
    bool UsingPhantom() const { return (m_flags & FLAG_USING_PHANTOM) != 0; }

    // Debug drawing of the box, the rays and the surfaces hit (debug menu).
    void SetDebugDraw(bool on) { m_debugDraw = on ? 1u : 0u; }
    bool IsDebugDrawOn() const { return m_debugDraw != 0; }

    Entity* GetOwner() const { return m_pOwner; }
    uint32_t GetNumTests() const { return m_numTests; }
    uint32_t GetNumEnabledTests() const { return m_numEnabledTests; }
    uint32_t GetRefreshPeriod() const { return m_refreshPeriod; }
    // Null for an index out of range.
    const EnvDirTestInfo* GetTest(uint32_t index) const;
    const EnvDirTestResult* GetTestResult(uint32_t index) const;
    const PhysicsKit::AabbPhantom* GetPhantom() const { return m_pAabbPhantom; }
    void GetPhantomBox(QvV3d& min, QvV3d& max) const { min = m_phantomMin, max = m_phantomMax; }

private:
    void ComputePhases();
    void RunTest(uint32_t index, const QvV3d& start, uint32_t frame);
    // Places the phantom (the phantom box grown by the slack) at the start
    // point, making the phantom first when there is none; false when there
    // can be none.
    bool UpdatePhantom();
    // Whether the phantom box at the start point lies inside the placed one.
    bool IsRayBoxInPlacedBox() const;
    bool IsFresh(const EnvDirTestResult& result, uint32_t frame) const;
    PhysicsKit::World* GetWorld() const;

    Entity* m_pOwner = nullptr;
    std::vector<EnvDirTestInfo> m_tests;
    std::vector<EnvDirTestResult> m_results;
    uint32_t m_numTests = 0;
    uint32_t m_numEnabledTests = 0;
    uint32_t m_refreshPeriod = 1;
    uint32_t m_filterInfo = 0;
    TestStartPtCallbackFn m_testStartPtCallbackFn = nullptr;
    PhysicsKit::AabbPhantom* m_pAabbPhantom = nullptr;
    QvV3d m_phantomMin{0.0f, 0.0f, 0.0f};
    QvV3d m_phantomMax{0.0f, 0.0f, 0.0f};
    // Where the phantom is: the phantom box grown by the slack.
    QvV3d m_placedMin{0.0f, 0.0f, 0.0f};
    QvV3d m_placedMax{0.0f, 0.0f, 0.0f};
    int64_t m_lastPhantomFrame = -1;
    uint32_t m_flags = FLAG_ENABLED;
    uint32_t m_debugDraw = 0;
    // Kept from frame to frame so that a steady frame allocates nothing.
    PhysicsKit::ClosestRayHitCollector m_collector;
};
