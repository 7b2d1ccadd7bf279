// Targeting: one frame of 16 UpdateTargeting calls (4 purposes x 4 players)
// over 125 registered entities, 64 of them in front of the viewers and so
// culled, every call acquiring anew (the worst frame: nothing held), with
// rays cast in sorted order until the first visible target (a ball near the
// viewers hides the first few). Beside it a plain loop makes the same range
// and angle tests (acos), scores, sorts with std::sort and casts the same
// rays over plain arrays. Both run interleaved in one benchmark, so the
// ratio is taken within one run. Counters: microseconds per frame of each
// side, their ratio and the allocations per update of ours (operator new and
// the kit's blocks).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/characterscene.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/targeting/targetingmanager.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "platform/physics/kitbase.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

// Builds a scene whose right answer is known in advance, then lets two implementations pick
// targets from it. Scene registers the entities with the TargetingManager and keeps their
// positions in an array, so Ours and Plain read the same world and cast against the same bodies.
// Both walk players first and purposes second, which makes their last picks comparable. Scene's
// constructor sets ready only once the counts come out right, and the benchmark must check it
// before timing anything.
constexpr int kTargets = 125;
constexpr int kInFront = 64;
constexpr int kPlayers = 4;
constexpr int kPurposes = 4;

// In front: a fan 4 to 40 ahead within 50 degrees of +z; behind: the same mirrored.
QvV3d TargetAt(int i) {
    // Indices from 64 up restart k at 0, so the back fan repeats the front one's first 61 places.
    // Index 70 gives k = 6, angle (6 - 4) * 0.2 = 0.4 and distance 7.3, hence about (2.84, 0,
    // -6.72). The farthest target, k = 63, is 38.65 out.
    const bool front = i < kInFront;
    const int k = front ? i : i - kInFront;
    const float angle = (float(k % 9) - 4.0f) * 0.2f;  // up to 0.8 rad
    const float distance = 4.0f + float(k) * 0.55f;
    const float z = std::cos(angle) * distance;
    return {std::sin(angle) * distance, float(k % 3) * 0.5f, front ? z : -z};
}

// The range of 60 exceeds every target's distance and both angle limits exceed the fan's 0.8 rad,
// so only the angle tests reject anything here: they drop the targets behind. Narrowing a limit
// changes how many are culled and fails the count check in Scene.
const TargetingModeParameters kModes[kPurposes] = {
    {0, 60.0f, 1.0f, 1.2f, 500, TargetingModeParameters::SCORE_ANGLE, TargetingModeParameters::TARGETING_FRONT, nullptr},
    {0, 60.0f, 1.0f, 1.2f, 500, TargetingModeParameters::SCORE_DISTANCE, TargetingModeParameters::TARGETING_FRONT,
     nullptr},
    {0, 60.0f, 1.0f, 1.2f, 0, TargetingModeParameters::SCORE_ANGLE, 0, nullptr},
    {0, 60.0f, 1.0f, 1.2f, 0, TargetingModeParameters::SCORE_DISTANCE, 0, nullptr},
};

struct PlainEntry {
    int index;
    float score;
    bool behind;
};

// Rounding can push a quotient of lengths just past 1, where acos gives NaN. A NaN compares false
// with the limit, so without the clamp such a target would pass the angle test.
float Clamp(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

struct Scene : bench::CharacterScene {
    // Runs after the base class is built, since it reads the base's manager.
    PhysicsKit::World* world = manager->GetWorld();
    PhysicsKit::RigidBody* blocker = nullptr;
    TargetingManager targeting{6, 128, 64};
    // The bytes each entity is made from are kept for the scene's lifetime. Growing the outer
    // vector moves the inner ones without moving their bytes, so earlier packet addresses hold.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Entity*> entities;
    TargetingState states[kPlayers][kPurposes];
    // The plain loop's arrays.
    std::vector<QvV3d> positions;
    std::vector<PlainEntry> plainCulled;
    QvV3d viewer[kPlayers];
    Entity* oursTaken = nullptr;
    // An index into positions and entities; -1 when every candidate was hidden.
    int plainTaken = -1;
    bool ready = false;

    Scene() {
        // Each early return leaves ready false, which the benchmark reports as an error instead of
        // timing a partial scene.
        if (!engine.started || !messages.ok || world == nullptr) return;
        g_gameTime.gameMs = 1000;
        // A ball 2.5 ahead on the axis hides the most central targets.
        blocker = test::AddSphere(*world, test::Point(0, 0.5f, 2.5f), 0.8f, CollisionFilter::MakeFilterInfo(1, 0, 0),
                                  PhysicsKit::MOTION_FIXED);
        for (int i = 0; i < kTargets; ++i) {
            const QvV3d at = TargetAt(i);
            // Identity axes with the position in elements 12 to 14.
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
            test::AttributePacketBuilder b;
            b.Create("Entity").Instance(Guid(0xD0, 0, 0, uint32_t(i + 1))).CreationFlags(1);
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* entity = new Entity(packet);
            entity->HandleAttributes(packet);
            entities.push_back(entity);
            // Read back from the entity, not copied from TargetAt, so the plain loop works on the
            // position the entity really holds.
            positions.push_back(entity->GetPosition());
            if (!targeting.AddTarget(TargetingInfo(entity), 0)) return;
        }
        for (int p = 0; p < kPlayers; ++p) {
            // The viewers stand 0.05 apart along x, at 0 to 0.15, close enough that the same 64
            // targets pass for all four.
            viewer[p] = {float(p) * 0.05f, 0.5f, 0.0f};
            for (TargetingState& s : states[p]) {
                s.m_position = viewer[p];
                s.m_at = {0, 0, 1};
                s.m_up = {0, 1, 0};
                s.m_right = {1, 0, 0};
            }
            // The states hold pointers into kModes, so the four players share one set of
            // parameters per purpose.
            for (int k = 0; k < kPurposes; ++k) states[p][k].m_modeParameters = &kModes[k];
        }
        // The culled list is filled by an update, so one frame must run before its size can be
        // checked. The rounds after it let both sides grow their storage before timing starts.
        Ours();
        ready = targeting.GetTargetCount() == uint32_t(kTargets) && targeting.GetCulledTargets().size() == size_t(kInFront);
        for (int i = 0; i < 5; ++i) {
            Ours();
            Plain();
        }
    }
    ~Scene() {
        // The ball is taken out while the world still exists; Destroy comes last because the world
        // was obtained from the manager.
        for (Entity* e : entities) delete e;
        if (blocker != nullptr) world->RemoveEntity(blocker);
        PhysicsManager::Destroy();
    }

    void Ours() {
        for (auto& player : states)
            for (TargetingState& s : player) {
                s.m_target = nullptr;
                targeting.UpdateTargeting(s);
                // Overwritten by each call, so after a frame it holds the pick of the last
                // player's last purpose, as plainTaken does after Plain.
                oursTaken = s.GetTarget();
            }
    }

    bool PlainVisible(const QvV3d& from, int i) const {
        const RayQuery ray(from, positions[size_t(i)], 2, 0x40000, nullptr, 0);
        PhysicsKit::WorldRayCastOutput output;
        world->CastRay(ray, output);
        // A ray that hits nothing counts as a clear view. If it hits, the body must belong to the
        // target itself; the ball or another entity in between hides it.
        return !output.HasHit() || PhysicsProperty::GetEntityFromCollidable(output.rootCollidable) == entities[size_t(i)];
    }

    void PlainUpdate(const QvV3d& from, const TargetingModeParameters& mode) {
        // Keeps the capacity, so once the array has grown later updates do not allocate.
        plainCulled.clear();
        const float r2 = mode.range * mode.range;
        for (int i = 0; i < kTargets; ++i) {
            const QvV3d& p = positions[size_t(i)];
            const QvV3d d = {p.x - from.x, p.y - from.y, p.z - from.z};
            if (d.x * d.x + d.y * d.y + d.z * d.z > r2) continue;
            // The viewer's axes are the world's: the planes drop y, then x.
            const float hLength = std::sqrt(d.x * d.x + d.z * d.z);
            // A target straight above or below has no horizontal direction; cosine 0 puts it at
            // 1.57 rad, beyond the limits in kModes. That also rejects a target at the viewer's
            // own position, so length is not zero in the division below.
            const float ch = hLength > 0.0f ? Clamp(d.z / hLength) : 0.0f;
            // Negating the cosine measures the angle from straight behind instead of straight
            // ahead.
            const float c = (mode.flags & TargetingModeParameters::TARGETING_BEHIND) != 0 ? -ch : ch;
            if (std::acos(c) > mode.maxHorizontalAngle) continue;
            const float vLength = std::sqrt(d.y * d.y + d.z * d.z);
            const float cv = vLength > 0.0f ? Clamp(d.z / vLength) : 0.0f;
            if (std::acos(cv) > mode.maxVerticalAngle) continue;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Lower is better for both scores. The angle score is 0 dead ahead and grows with the
            // angle. The distance score counts height extra: a target 4 ahead and 0.5 up scores
            // about 4.03 + 4 + 1 = 9.03, against 8 for one level with the viewer.
            const float score = mode.scoreType == TargetingModeParameters::SCORE_ANGLE
                                    ? 1.0f - Clamp(d.z / length)
                                    : length + hLength + std::fabs(d.y) * 2.0f;
            plainCulled.push_back({i, score, ch < 0.0f});
        }
        // Targets ahead come before those behind whatever their scores, and the score decides only
        // within each group.
        std::sort(plainCulled.begin(), plainCulled.end(), [](const PlainEntry& a, const PlainEntry& b) {
            return a.behind != b.behind ? !a.behind : a.score < b.score;
        });
        plainTaken = -1;
        for (const PlainEntry& e : plainCulled)
            if (PlainVisible(from, e.index)) {
                plainTaken = e.index;
                return;
            }
    }

    void Plain() {
        for (const QvV3d& from : viewer)
            for (const TargetingModeParameters& mode : kModes) PlainUpdate(from, mode);
    }
};

// Both counts are running totals, so callers take the difference around the work they measure.
uint64_t Allocations() { return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

void BM_UpdateTargeting(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the targets could not be made or registered");
        return;
    }
    // An update appends at most one entry per target, so the plain side cannot allocate during the
    // timed run.
    scene.plainCulled.reserve(kTargets);
    uint64_t allocations = 0, heapCalls = 0, frames = 0;
    // The totals come back in the order of the two functions: ours first, the plain loop second.
    // The counters are read inside our function, so only its own allocations are attributed to it.
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = Allocations();
                                                                  const uint64_t heapBefore = bench::HeapCalls();
                                                                  scene.Ours();
                                                                  allocations += Allocations() - before;
                                                                  heapCalls += bench::HeapCalls() - heapBefore;
                                                                  ++frames;
                                                              },
                                                              [&] { scene.Plain(); }});
    const double perFrame = 1e6 / double(state.iterations());
    // frames counts the calls made to our function, so the allocation averages divide by the
    // updates that really ran, 16 a frame.
    const double updates = double(frames) * kPlayers * kPurposes;
    state.counters["us_per_frame"] = totals[0] * perFrame;
    state.counters["plain_us_per_frame"] = totals[1] * perFrame;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_update"] = updates > 0 ? double(allocations) / updates : 0.0;
    state.counters["new_per_update"] = updates > 0 ? double(heapCalls) / updates : 0.0;
    // Both sides take a target behind the ball.
    state.counters["ours_taken"] = scene.oursTaken != nullptr ? double(scene.oursTaken->GetPosition().z) : -1.0;
    state.counters["plain_taken"] = scene.plainTaken >= 0 ? double(scene.positions[size_t(scene.plainTaken)].z) : -1.0;
}
// The fixed count spares the library's search for an iteration count, which would build the scene
// again for each trial.
BENCHMARK(BM_UpdateTargeting)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
