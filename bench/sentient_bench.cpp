// The characters' frame: 30 characters on a floor over a small navigation
// graph, each with one trivial state machine, walking in small circles (the
// velocity that root motion would give their proxies), ticked through the
// running-tick message, then asked once for their view point, once for
// their nearest navigation node and 17 times for the characters within
// 2.0 (filters all, friendly and hostile in turn). Beside it a plain loop
// makes the same proxy steps, nearest-node searches and distance counts on
// its own 30 proxies and plain arrays of positions and teams. Both run in
// one benchmark, interleaved, so the ratio is taken within one run.
// Counters: microseconds per frame of each side, their ratio, and the
// allocations per steady frame of ours (operator new, the kit's Bullet
// blocks, the state-machine and graph allocators).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/countingallocator.h"
#include "bench/charactermessages.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/graphfixtures.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/world/qpworld.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr int kCharacters = 30;
constexpr int kColumns = 6;
constexpr float kSpacing = 1.5f;
constexpr int kCounts = 17;
constexpr float kCountRadius = 2.0f;
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kFrameMs = 16;
constexpr float kWalkRadius = 0.5f;  // of each character's circle
constexpr float kTurnPerFrame = 0.05f;
constexpr uint32_t kLayer = 4, kLayerMask = 0x4053E, kMaterialMask = 0x20000;
constexpr uint32_t kUpdate = 10;
constexpr uint32_t kMachineClass = 0x5E47B001;
// Our characters stand left of x = 0 and the plain loop's proxies right of
// it, so that neither set meets the other.
constexpr float kOursX = -11.0f, kPlainX = 4.0f;

using bench::CountingAllocator;

// One state that sends one update message a tick, which the machine takes.
class TrivialSM : public StateMachine {
public:
    explicit TrivialSM(uint32_t tableID) : StateMachine(tableID) {}
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        if (messageID != kUpdate) return StateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        ++updates;
        return true;
    }
    uint32_t updates = 0;
};

uint32_t g_table = 0;

int Team(int c) { return c % 3 == 0 ? 1 : 0; }
QvV3d Home(int c, float x0) {
    return {x0 + float(c % kColumns) * kSpacing, 0.0f, float(c / kColumns) * kSpacing - 3.0f};
}
// The walk's velocity in frame f: round a circle of kWalkRadius.
QvV3d Walk(int f) {
    const float a = kTurnPerFrame * float(f), speed = kWalkRadius * kTurnPerFrame / kFrame;
    return {-std::sin(a) * speed, 0.0f, std::cos(a) * speed};
}
int CountFilter(int k) { return k % 3 - 1; }

// A character as the NPC code makes one: its filter, a team, and its one
// machine made when the tick finds none.
class BenchCharacter : public Sentient {
public:
    BenchCharacter(const AttributePacket* pPacket, int team) : Sentient(pPacket), m_team(team) {
        SetCollisionFilter(kLayer, kLayerMask, kMaterialMask);
    }
    ~BenchCharacter() override { m_smTree.RemoveRoot(); }
    float GetHostility(Entity* pOther) override {
        auto* other = Base::QueryInterface<BenchCharacter>(pOther, Sentient::s_classId);
        return other != nullptr && other->m_team == m_team ? 0.0f : 1.0f;
    }
    void InitStateMachine() override {
        StateMachine* pMachine = StateMachineManager::GetSingleton().CreateStateMachineForTable(g_table, this);
        if (pMachine != nullptr) m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
    }

private:
    int m_team;
};

// Nodes every 2 m under both sets of characters.
test::GraphImageBuilder Floor() {
    test::GraphImageBuilder g;
    g.guid = Guid(0x5E, 0, 0, 1);
    for (int z = -6; z <= 6; z += 2)
        for (int x = -14; x <= 14; x += 2) g.nodes.emplace_back(float(x), 0.0f, float(z));
    g.RTreeOver(4);
    return g;
}

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{256, 256, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    PhysicsKit::RigidBody* ground = nullptr;
    CountingAllocator machineHeap, graphHeap;
    StateMachineManager machines{StateMachineManager::kGameCapacity, StateMachineManager::kGameCapacity,
                                 &machineHeap};
    GraphManager graphs{&graphHeap, 100};
    std::vector<std::vector<uint8_t>> packets;
    alignas(BenchCharacter) unsigned char storage[kCharacters][sizeof(BenchCharacter)];
    std::vector<BenchCharacter*> characters;
    int ourFrame = 0;

    // The plain loop's proxies and arrays.
    std::vector<std::unique_ptr<CharacterProxy>> proxies;
    std::vector<QvV3d> positions, facings, lookedUpAt, viewPositions, viewDirections;
    std::vector<int> teams;
    std::vector<GraphNodeHandle> nodes;
    int plainFrame = 0;
    uint64_t sink = 0;
    // What each side found, summed over its frames: the two agree.
    uint64_t oursFound = 0, plainFound = 0, oursNodes = 0, plainNodes = 0;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok) return;
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrame;
        ground = test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        if (test::LoadGraph(graphs, Floor()) == nullptr) return;
        StateMachineBuilder table("BenchTrivial", &machineHeap);
        table.AddState("idle", -1)->AddUpdateMessage(kUpdate);
        if (!table.RegisterStateMachine(kMachineClass, &StateMachine::Create<TrivialSM>, "BenchTrivial")) return;
        g_table = StateMachineManager::GetStateTableIDFromName("BenchTrivial");
        for (int c = 0; c < kCharacters; ++c) {
            const QvV3d home = Home(c, kOursX);
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, home.x, home.y, home.z, 0};
            test::AttributePacketBuilder b;
            b.Create("BenchCharacter").Instance(Guid(0x5E, 0, 0, uint32_t(c + 1))).CreationFlags(1);
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            BenchCharacter* character = new (storage[c]) BenchCharacter(packet, Team(c));
            character->HandleAttributes(packet);
            if (!character->HasCharacterProxy()) return;
            characters.push_back(character);

            const QvV3d at = Home(c, kPlainX);
            QvMatrix start;
            QvMatrixSetIdentity(&start);
            start.pos = at;
            proxies.push_back(std::make_unique<CharacterProxy>(character, Sentient::kStandHeight, Sentient::kCrouchHeight,
                                                               Sentient::kRadius, Sentient::kRadius, &start,
                                                               character->GetCollisionFilterWord()));
            positions.push_back(at);
            facings.push_back({0.0f, 0.0f, 1.0f});
            lookedUpAt.push_back({0.0f, 0.0f, 0.0f});
            teams.push_back(Team(c));
        }
        viewPositions.resize(kCharacters);
        viewDirections.resize(kCharacters);
        nodes.resize(kCharacters);
        CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize, uintptr_t{0}));
        ready = true;
        // A few frames of each side to settle the proxies on the floor and
        // grow what grows once.
        for (int f = 0; f < 30; ++f) {
            Ours();
            Plain();
        }
    }
    ~Scene() {
        proxies.clear();
        for (BenchCharacter* c : characters) c->~BenchCharacter();
        if (ground != nullptr) {
            world->RemoveEntity(ground);  // the world held the floor's last reference
        }
        PhysicsManager::Destroy();
    }

    void Ours() {
        ++ourFrame;
        g_gameTime.gameMs += kFrameMs;
        const QvV3d v = Walk(ourFrame);
        for (BenchCharacter* c : characters) c->GetCharacterProxy()->SetVelocity(v);
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{g_gameTime.gameMs}));
        for (BenchCharacter* c : characters) {
            QvV3d position, direction;
            c->GetViewPoint(&position, &direction);
            GraphNodeHandle node;
            c->GetCurrentNavNode(node);
            uint32_t found = 0;
            for (int k = 0; k < kCounts; ++k) found += c->CountSentientsInRadius(kCountRadius, nullptr, CountFilter(k));
            oursFound += found;
            oursNodes += node.IsValid() ? 1u : 0u;
            sink += position.y > direction.y ? 1u : 0u;
        }
    }

    // The same proxy steps, view points, nearest-node searches (after a move
    // over the tolerance) and distance counts, on arrays.
    void Plain() {
        ++plainFrame;
        const QvV3d v = Walk(plainFrame);
        for (int c = 0; c < kCharacters; ++c) {
            CharacterProxy& proxy = *proxies[size_t(c)];
            proxy.SetVelocity(v);
            proxy.Update(kFrame);
            proxy.GetPosition(positions[size_t(c)]);
        }
        for (int c = 0; c < kCharacters; ++c) {
            const QvV3d& p = positions[size_t(c)];
            viewPositions[size_t(c)] = p;
            viewDirections[size_t(c)] = facings[size_t(c)];
            if (!Vec3EqualWithin(p, lookedUpAt[size_t(c)], Sentient::kNavMoveTolerance)) {
                ProxyNodeVisitor visitor(proxies[size_t(c)].get());
                NavGraph::FindNearestNode(p, visitor);
                nodes[size_t(c)] = visitor.GetNode();
                lookedUpAt[size_t(c)] = p;
            }
            uint32_t found = 0;
            const float r2 = kCountRadius * kCountRadius;
            for (int k = 0; k < kCounts; ++k) {
                const int filter = CountFilter(k);
                for (int o = 0; o < kCharacters; ++o) {
                    if (o == c) continue;
                    if (filter >= 0 && (teams[size_t(o)] != teams[size_t(c)]) != (filter >= 1)) continue;
                    const QvV3d& q = positions[size_t(o)];
                    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
                    found += dx * dx + dy * dy + dz * dz < r2 ? 1u : 0u;
                }
            }
            plainFound += found;
            plainNodes += nodes[size_t(c)].IsValid() ? 1u : 0u;
            sink += viewPositions[size_t(c)].y > viewDirections[size_t(c)].y ? 1u : 0u;
        }
    }
};

uint64_t Allocations(const Scene& s) {
    return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken() + s.machineHeap.calls + s.graphHeap.calls;
}

void BM_CharacterFrames(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the characters, their floor or their graph could not be made");
        return;
    }
    bench::SideAllocations ours;
    const std::vector<double> totals = bench::RunInterleaved(
        state, 0,
        {bench::Counted([&] { scene.Ours(); }, [&] { return Allocations(scene); }, ours), [&] { scene.Plain(); }});
    bench::SetComparisonCounters(state, totals, "us_per_frame", "plain_us_per_frame");
    state.counters["allocs_per_frame"] = ours.PerCall();
    state.counters["allocating_frames"] = double(ours.allocatingCalls);
    // Per frame: characters counted by all the counts, and characters on a node.
    const double oursFrames = double(scene.ourFrame), plainFrames = double(scene.plainFrame);
    state.counters["counted"] = double(scene.oursFound) / oursFrames;
    state.counters["plain_counted"] = double(scene.plainFound) / plainFrames;
    state.counters["on_node"] = double(scene.oursNodes) / oursFrames;
    state.counters["plain_on_node"] = double(scene.plainNodes) / plainFrames;
    benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_CharacterFrames)->UseManualTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
