// The doors' frame: 32 sliding doors that open as soon as they are closed
// (as someone standing in each doorway would have them do) and close at the
// first tick after they are open, so that every frame some doors start,
// some move and some arrive; each door is ticked through the running-tick
// message. Beside them a plain loop drives 32 bare bodies of the same shape
// with trigger boxes of their own through the same kit calls (key-frame
// step, set-down, motion type, trigger out of and back into the world) with
// the motion worked out inline. The world's step is shared and untimed.
// Counters: microseconds per frame of each side, their ratio, and the
// allocations per steady frame of ours (operator new and the kit's Bullet
// blocks).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/charactermessages.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/doors/door.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/support/physicsdatabuilder.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using PhysicsKit::Vector4;

constexpr int kDoors = 32;
constexpr float kFrame = 1.0f / 60.0f;
// At kFrame a travel is about 15 frames, so a moving slab covers 1/15 of kSlide, some 0.067 m, in
// each of them.
constexpr float kTravel = 0.25f;
constexpr float kSlide = 1.0f;
// A slab with half width 0.5 that slides 1.0 along x reaches 1.5 from its door's origin, while the
// next door's trigger begins at 3.0 - 0.75 = 2.25, so neighbours never meet.
constexpr float kSpacing = 3.0f;
const Guid kBody(0xB0D0, 0, 0, 1);
const Guid kNoModel(0xB0D0, 0, 0, 2);

// One door of the plain loop. The trigger is made at the closed position and is never moved; it
// only leaves the world while the body travels. left is the travel time still to go, in seconds,
// and means something only in states 1 and 3.
struct PlainDoor {
    PhysicsKit::RigidBody* body = nullptr;
    PhysicsKit::SimpleShapePhantom* trigger = nullptr;
    Vector4 closed, open;
    int state = 2;  // as the door's: 0 open, 1 opening, 2 closed, 3 closing
    float left = 0.0f;
};

// Both sides in one physics world. Members are initialised in declaration order, so the engine is
// up before the managers, and the manager exists before its world is read. They are destroyed in
// reverse after the destructor's body has run, so that body must empty the world while the
// managers still stand.
struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{256, 256, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    HavokResourceHeader* resource = nullptr;
    CResource* record = nullptr;
    std::vector<SlidingDoor*> doors;
    std::vector<PlainDoor> plain;
    PhysicsKit::BoxShape* plainBox = nullptr;
    PhysicsKit::BoxShape* plainTrigger = nullptr;
    // Door-frames spent moving, summed over the doors: 32 doors moving for one frame add 32.
    uint64_t oursMoves = 0, plainMoves = 0;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        // The tick message sent in Ours carries no time step, so the game clock is set to the same
        // kFrame that the plain loop and the world's step use.
        g_gameTime.gameDeltaSeconds = kFrame;
        resource = test::LoadPhysicsResource(test::PhysicsDataBuilder(test::PhysicsDataBuilder::Format::kBinary, true)
                                                 .Box("slab", {0.5f, 1.0f, 0.1f, 0})
                                                 .Body("DynamicObject", "slab", 10.0f, {0, 0, 0, 1})
                                                 .Build(),
                                             "HKO", "bench\\slab.hko");
        if (resource == nullptr) return;
        CClassFactory::Register("SlidingDoor", CreateFromPacket<SlidingDoor>, sizeof(SlidingDoor));
        // The slab is registered under kBody before any door is created, because the doors'
        // packets name their body by that id alone.
        record = CResourceManager::Add("slab", &kBody, "HKO", resource, 0);
        for (int d = 0; d < kDoors; ++d) {
            const float x = float(d) * kSpacing;
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 1.0f, 0.0f, 0};
            test::AttributePacketBuilder b;
            // The second part of the id is 1 here and 0 in kBody and kNoModel, so door 1 does not
            // share an id with the slab.
            b.Create("SlidingDoor").Instance(Guid(0xB0D0, 1, 0, uint32_t(d + 1))).CreationFlags(1);
            // A model that is not loaded first, so the door keeps its own frame.
            b.Section("CSystemCommands").Command(0, test::GuidBytes(kNoModel).data(), 16);
            b.Command(0, test::GuidBytes(kBody).data(), 16);
            b.Command(1, m, sizeof m);
            b.Section("Door").F32(Door::CMD_TravelTime, kTravel).F32(Door::CMD_AutoCloseDelay, 0.0f);
            b.Section("SlidingDoor").F32(SlidingDoor::CMD_SlideDistance, kSlide).U32(SlidingDoor::CMD_SlideAxis, 0);
            const std::vector<uint8_t> payload = b.CreationPayload(0);
            auto* door = dynamic_cast<SlidingDoor*>(static_cast<Base*>(
                sim.CreateEntity(payload.data(), uint32_t(payload.size()), SimManager::CREATE_ENTITY_CHUNK_ID)));
            // Any early return leaves ready false, and the benchmark then skips. The destructor
            // still runs, so it has to cope with a half-built scene.
            if (door == nullptr || door->GetRigidBody() == nullptr || door->GetTrigger() == nullptr) return;
            doors.push_back(door);
        }
        // The plain side: the same bodies and triggers, 10 m behind.
        plainBox = new PhysicsKit::BoxShape({0.5f, 1.0f, 0.1f, 0}, PhysicsKit::BoxShape::kDefaultRadius);
        // The slab's half extents grown by 0.25 on each axis: 0.5 to 0.75, 1.0 to 1.25, 0.1 to
        // 0.35.
        plainTrigger = new PhysicsKit::BoxShape({0.75f, 1.25f, 0.35f, 0}, Door::kTriggerConvexRadius);
        for (int d = 0; d < kDoors; ++d) {
            PlainDoor p;
            p.closed = {float(d) * kSpacing, 1.0f, -10.0f, 0};
            p.open = p.closed + Vector4{kSlide, 0, 0, 0};
            PhysicsKit::RigidBodyCinfo info;
            info.shape = plainBox;
            info.position = p.closed;
            info.motionType = PhysicsKit::MOTION_FIXED;
            info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(8, 31, 0);
            p.body = PhysicsKit::RigidBody::Create(info);
            // Returning before the push keeps half-made doors out of plain, so the destructor can
            // use each entry's body and trigger without a null test.
            if (p.body == nullptr) return;
            world->AddEntity(p.body);
            PhysicsKit::Transform at;
            at.translation = p.closed;
            p.trigger = new PhysicsKit::SimpleShapePhantom(plainTrigger, at, CollisionFilter::MakeFilterInfo(3, 31, 0));
            world->AddPhantom(p.trigger);
            plain.push_back(p);
        }
        ready = true;
        // Two whole cycles of each side, so that what grows once has grown.
        for (int f = 0; f < 120; ++f) {
            Ours();
            Plain();
            Step();
        }
    }
    ~Scene() {
        // The simulation manager owns the sliding doors and the vector only borrows them. They go
        // first, while the physics world and the slab's resource they were built from still exist.
        sim.DeleteAllEntities();
        doors.clear();
        for (PlainDoor& p : plain) {
            // A door stopped in mid-travel has its trigger out of the world already, so only one
            // that is still in it is removed.
            if (p.trigger->GetWorld() != nullptr) world->RemovePhantom(p.trigger);
            p.trigger->RemoveReference();
            world->RemoveEntity(p.body);
            p.body->RemoveReference();
        }
        if (plainBox != nullptr) plainBox->RemoveReference();
        if (plainTrigger != nullptr) plainTrigger->RemoveReference();
        // The record was added with a pointer to the resource, so it goes before the resource is
        // unloaded.
        delete record;
        if (resource != nullptr) test::UnloadPhysicsResource("HKO", resource);
        PhysicsManager::Destroy();
    }

    void Ours() {
        for (SlidingDoor* door : doors) {
            // Someone stands in every doorway.
            if (door->GetState() == Door::STATE_CLOSED) door->Open(nullptr, false);
            // Sent as a message rather than called directly, so the dispatch is part of our side's
            // time.
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), door);
            oursMoves += door->GetState() == Door::STATE_OPENING || door->GetState() == Door::STATE_CLOSING;
        }
    }
    // A closed door starts and makes its first step in the same call, as the first test falls
    // through to the second. An open one only starts closing, and first moves in the next call. A
    // cycle is thus about 15 + 1 + 15 = 31 calls.
    void Plain() {
        for (PlainDoor& p : plain) {
            if (p.state == 2) {
                p.state = 1;
                p.left = kTravel;
                p.body->SetMotionType(PhysicsKit::MOTION_KEYFRAMED);
                world->RemovePhantom(p.trigger);
            }
            if (p.state == 1 || p.state == 3) {
                const Vector4 from = p.state == 1 ? p.closed : p.open, to = p.state == 1 ? p.open : p.closed;
                const Vector4 target = p.body->GetPosition() + (to - from) * (kFrame / kTravel);
                // This only gives the body the velocity that reaches the target in one frame; the
                // world's step afterwards moves it. The next call's GetPosition therefore depends
                // on Step having run in between.
                p.body->ApplyHardKeyFrame(target, PhysicsKit::Quaternion{}, 1.0f / kFrame);
                p.left -= kFrame;
                if (p.left <= 0.0f) {
                    // The body is set exactly on its end position, so rounding from the small
                    // steps does not build up over the cycles. Making it fixed then keeps the
                    // velocity given just above from carrying it further.
                    p.body->SetPositionAndRotation(to, PhysicsKit::Quaternion{});
                    p.body->SetMotionType(PhysicsKit::MOTION_FIXED);
                    world->AddPhantom(p.trigger);
                    p.state = p.state == 1 ? 0 : 2;
                }
            } else if (p.state == 0) {
                p.state = 3;
                p.left = kTravel;
                p.body->SetMotionType(PhysicsKit::MOTION_KEYFRAMED);
                world->RemovePhantom(p.trigger);
            }
            // Counted by the state after the call, as in Ours: a door arriving in this call is not
            // counted, one that has just started closing is.
            plainMoves += p.state == 1 || p.state == 3;
        }
    }
    void Step() { world->StepDeltaTime(kFrame); }
};

// Both counts only grow, so callers take the difference around the work they measure.
uint64_t Allocations() { return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

void BM_DoorsFrame(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; each
    // call builds, warms up and tears down a scene of its own, outside the measured loop.
    Scene s;
    if (!s.ready) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    // Drops the door-frames of the warm-up, which would otherwise be divided among the measured
    // frames.
    s.oursMoves = s.plainMoves = 0;
    uint64_t oursAllocations = 0;
    const auto ours = [&] {
        const uint64_t before = Allocations();
        s.Ours();
        oursAllocations += Allocations() - before;
    };
    uint64_t plainAllocations = 0;
    const auto plain = [&] {
        const uint64_t before = Allocations();
        s.Plain();
        plainAllocations += Allocations() - before;
    };
    // The totals come back in seconds in the order of the functions given: 0 is ours, 1 is plain.
    // The step must run every frame to move the bodies, but its total is not read.
    const std::vector<double> totals = bench::RunInterleaved(state, 0, {ours, plain, [&] { s.Step(); }});
    const double frames = double(state.iterations());
    state.counters["us_ours"] = totals[0] * 1e6 / frames;
    state.counters["us_plain"] = totals[1] * 1e6 / frames;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_frame"] = double(oursAllocations) / frames;
    state.counters["allocs_plain"] = double(plainAllocations) / frames;
    // The average number of doors moving per frame, at most 32. The ratio compares like work only
    // while the two sides' figures are close.
    state.counters["moving_ours"] = double(s.oursMoves) / frames;
    state.counters["moving_plain"] = double(s.plainMoves) / frames;
}
BENCHMARK(BM_DoorsFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
