// The attack-position search of one combat NPC on a 40 x 25 grid of 1,000
// navigation nodes 3 m apart, with 8 team-mates and 4 known enemies,
// beside Detour on the same grid as a navmesh (one square polygon per
// node): dtNavMeshQuery::findNearestPoly, findPolysAroundCircle over 16 m
// and findPath to each of the 32 polygons it returns. The scene leans to
// the search's worst case: the node visibility is laid out so that the
// candidates, in the order the walk offers them, see more and more of the
// team's claimed nodes and so each beat the best so far and run a path
// search, as far as the score's steps allow (the path_searches counter says
// how many do); the others score lower.
// Both sides run interleaved in one run. Counters: microseconds per
// decision of each side and their ratio, path searches per decision, and
// our allocations per decision (operator new and the path searcher's
// allocator).

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "graph/pathsearcher.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/sentient/sentient.h"
#include "physics/physicsmanager.h"
#include "tests/support/graphfixtures.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

constexpr uint32_t kWidth = 40;
constexpr uint32_t kDepth = 25;
constexpr uint32_t kNodes = kWidth * kDepth;
constexpr float kSpacing = 3.0f;
constexpr int kMates = 8;
constexpr int kEnemies = 4;
constexpr uint32_t kCandidates = 32;
constexpr uint32_t kLevels = kMates + 2;  // members with a claimed node, the NPC included, plus none
constexpr float kRadius = 16.0f;

QvV3d NodeAt(uint32_t n) { return {float(n % kWidth) * kSpacing, 0.0f, float(n / kWidth) * kSpacing}; }
uint32_t Index(uint32_t i, uint32_t j) { return i + kWidth * j; }

// The path searcher's allocator, counted.
class CountingAllocator : public DefaultIAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override {
        ++calls;
        return DefaultIAllocator::Alloc(size, params);
    }
    uint64_t calls = 0;
};

// An enemy of every NPC.
class BenchEnemy : public Sentient {
public:
    using Sentient::Sentient;
    float GetHostility(Entity*) override { return 1.0f; }
};

// The same grid as a Detour navmesh: the square cell round each node.
struct DetourGrid {
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    dtQueryFilter filter;
    bool ready = false;

    DetourGrid() {
        constexpr float cs = 0.5f, ch = 0.5f;
        constexpr int step = int(kSpacing / cs);
        const float bmin[3] = {-kSpacing * 0.5f, -1.0f, -kSpacing * 0.5f};
        const float bmax[3] = {bmin[0] + kWidth * kSpacing, 1.0f, bmin[2] + kDepth * kSpacing};
        std::vector<unsigned short> verts;
        for (uint32_t j = 0; j <= kDepth; ++j)
            for (uint32_t i = 0; i <= kWidth; ++i) {
                verts.push_back(static_cast<unsigned short>(int(i) * step));
                verts.push_back(static_cast<unsigned short>(1.0f / ch));
                verts.push_back(static_cast<unsigned short>(int(j) * step));
            }
        auto vert = [](uint32_t i, uint32_t j) { return static_cast<unsigned short>(i + (kWidth + 1) * j); };
        auto poly = [](int i, int j) -> unsigned short {
            return i < 0 || j < 0 || i >= int(kWidth) || j >= int(kDepth) ? 0xFFFF : static_cast<unsigned short>(i + int(kWidth) * j);
        };
        std::vector<unsigned short> polys;
        std::vector<unsigned short> flags(kNodes, 1);
        std::vector<unsigned char> areas(kNodes, 0);
        for (uint32_t j = 0; j < kDepth; ++j)
            for (uint32_t i = 0; i < kWidth; ++i) {
                const unsigned short v[4] = {vert(i, j), vert(i, j + 1), vert(i + 1, j + 1), vert(i + 1, j)};
                const int x = int(i), z = int(j);
                const unsigned short nei[4] = {poly(x - 1, z), poly(x, z + 1), poly(x + 1, z), poly(x, z - 1)};
                polys.insert(polys.end(), v, v + 4);
                polys.insert(polys.end(), nei, nei + 4);
            }
        dtNavMeshCreateParams params;
        std::memset(&params, 0, sizeof params);
        params.verts = verts.data();
        params.vertCount = int(verts.size() / 3);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = int(kNodes);
        params.nvp = 4;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.4f;
        params.walkableClimb = 0.9f;
        std::memcpy(params.bmin, bmin, sizeof bmin);
        std::memcpy(params.bmax, bmax, sizeof bmax);
        params.cs = cs;
        params.ch = ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (mesh == nullptr || query == nullptr || !dtCreateNavMeshData(&params, &data, &size)) return;
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
            dtFree(data);
            return;
        }
        ready = !dtStatusFailed(query->init(mesh, 2048));
    }
    ~DetourGrid() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // One decision: the start polygon, the polygons within 16 m, a path to each.
    int Decide(const QvV3d& from, int* pathsFound) {
        const float centre[3] = {from.x, from.y, from.z};
        const float extents[3] = {2.0f, 2.0f, 2.0f};
        dtPolyRef start = 0;
        float nearest[3];
        query->findNearestPoly(centre, extents, &filter, &start, nearest);
        dtPolyRef around[kCandidates], parents[kCandidates];
        float costs[kCandidates];
        int count = 0;
        query->findPolysAroundCircle(start, nearest, kRadius, &filter, around, parents, costs, &count, int(kCandidates));
        int found = 0;
        for (int i = 0; i < count; ++i) {
            float end[3];
            if (dtStatusFailed(query->closestPointOnPoly(around[i], nearest, end, nullptr))) continue;
            dtPolyRef path[256];
            int length = 0;
            if (dtStatusSucceed(query->findPath(start, around[i], nearest, end, &filter, path, &length, 256)) && length > 0)
                ++found;
        }
        *pathsFound = found;
        return count;
    }
};

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    GroupManager groups{1024, 5};
    PhysicsManager* physics = PhysicsManager::Create();
    DefaultIAllocator graphHeap;
    GraphManager graphs{&graphHeap, 16};
    CountingAllocator searchHeap;
    PathSearcher* searcher = nullptr;
    NavGraph* graph = nullptr;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Sentient*> characters;
    CombatNPC* npc = nullptr;
    DetourGrid detour;
    QvV3d position{};
    int chosen = -1, detourPolys = 0, detourPaths = 0;
    bool ready = false;

    template <class T>
    T* Make(uint32_t id, const QvV3d& at) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
        test::AttributePacketBuilder b;
        b.Create("BenchCharacter").Instance(Guid(0xD7, 0, 0, id)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        packets.push_back(b.Build());
        const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
        T* character = new T(packet);
        character->HandleAttributes(packet);
        characters.push_back(character);
        return character;
    }

    Scene() {
        if (!engine.started || !messages.ok || physics == nullptr || !detour.ready) return;
        g_gameTime.gameMs = 1000;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        const uint32_t current = Index(20, 12);
        // Off the node's grid symmetry, so that no two candidates lie equally far.
        position = QvV3dSum(NodeAt(current), {0.31f, 0.0f, 0.17f});
        // Far nodes the team has claimed (the NPC's own among them) and the
        // node the target stands on.
        const uint32_t claimed[kMates + 1] = {Index(2, 2),  Index(37, 2),  Index(2, 22),  Index(37, 22), Index(20, 1),
                                              Index(20, 23), Index(1, 12), Index(38, 12), Index(10, 22)};
        const uint32_t targetNode = Index(30, 20);

        // The walk's order of the candidates, as the search will see it.
        test::GraphImageBuilder g = test::GridGraph(Guid(0xD7, 0, 0, 1), kWidth, kDepth, kSpacing);
        g.RTreeOver(8);
        NavGraph* plain = test::LoadGraph(graphs, g, "order");
        if (plain == nullptr) return;
        RadiusNodeVisitor order(kRadius);
        NavGraph::FindNearestNode(position, order);
        if (order.m_count != kCandidates) return;
        std::vector<uint32_t> rank;
        for (uint32_t i = 0; i < order.m_count; ++i) rank.push_back(plain->GetNodeIndex(order.m_nodes[i].GetNode()));
        graphs.Unload("GRAPH", plain);

        // Candidate r (after the current node) sees r + 1 claimed nodes for
        // r < 9, then the target's node and r - 9 claimed ones up to r = 17.
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        uint32_t r = 0;
        for (uint32_t n : rank) {
            if (n == current) continue;
            uint32_t sees = 0;
            if (r < kLevels - 1) sees = r + 1;
            else if (r < 2 * (kLevels - 1)) {
                seen.emplace_back(std::min(n, targetNode), std::max(n, targetNode));
                sees = r - (kLevels - 1);
            }
            for (uint32_t k = 0; k < sees; ++k) seen.emplace_back(std::min(n, claimed[k]), std::max(n, claimed[k]));
            ++r;
        }
        g.visibility = test::GraphImageBuilder::VisibilityBytes(kNodes, seen);
        graph = test::LoadGraph(graphs, g, "grid");
        if (graph == nullptr) return;
        searcher = new PathSearcher(&searchHeap, 10, 10, 1, kNodes, 50);

        npc = Make<CombatNPC>(1, position);
        for (int m = 0; m < kMates; ++m) {
            // Far off the grid: they stand near no candidate.
            CombatNPC* mate = Make<CombatNPC>(uint32_t(10 + m), {-200.0f - 5.0f * float(m), 0.0f, -200.0f});
            if (mate->GetTeam() != npc->GetTeam()) return;
            mate->GetCombatKnowledge()->SetReservedNode(GraphNodeHandle(graph, graph->GetNode(claimed[m])));
        }
        CombatKnowledge* k = npc->GetCombatKnowledge();
        k->SetReservedNode(GraphNodeHandle(graph, graph->GetNode(claimed[kMates])));
        for (int e = 0; e < kEnemies; ++e) {
            Sentient* enemy = Make<BenchEnemy>(uint32_t(30 + e), e == 0 ? NodeAt(targetNode)
                                                                        : QvV3d{-300.0f, 0.0f, float(e) * 10.0f});
            KnowledgeRecord* record = k->AddRecord();
            if (record == nullptr) return;
            record->Note(npc, enemy);
            // Known to be high above the NPC: no node is nearer to them.
            record->m_lastKnownPosition = {position.x, 40.0f + float(e), position.z};
        }
        k->SetTargetEntity(characters[size_t(kMates + 1)]);
        if (k->GetTargetRecord() == nullptr) return;
        ready = Arm();
        for (int i = 0; i < 3 && ready; ++i) Ours();
        ready = ready && chosen >= 0;
        Theirs();
    }
    ~Scene() {
        for (Sentient* c : characters) delete c;
        delete gun;
        delete searcher;
        PhysicsManager::Destroy();
    }
    // An unarmed NPC searches nothing: it holds a gun of 500 m range.
    bool Arm() {
        test::AttributePacketBuilder b;
        b.Create("Gun").Instance(Guid(0xD7, 0, 0, 99)).CreationFlags(0);
        b.Section("PickupItem").Text(0, "rifle");
        b.Section("Gun").F32(Gun::CMD_Range, 500.0f);
        packets.push_back(b.Build());
        const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
        gun = new Gun(packet);
        gun->HandleAttributes(packet);
        npc->SetActiveItem(gun);
        return npc->GetActiveGun() == gun;
    }
    Gun* gun = nullptr;

    void Ours() {
        GraphNodeHandle out;
        npc->GetCombatKnowledge()->FindAttackPositionNode(out);
        chosen = out.IsValid() ? int(graph->GetNodeIndex(out.GetNode())) : -1;
    }
    void Theirs() { detourPolys = detour.Decide(position, &detourPaths); }
};

uint64_t Allocations(const Scene& scene) { return bench::HeapCalls() + scene.searchHeap.calls; }

void BM_FindAttackPositionNode(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    uint64_t allocations = 0, heapCalls = 0, calls = 0, searches = 0;
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = Allocations(scene);
                                                                  const uint64_t heapBefore = bench::HeapCalls();
                                                                  scene.Ours();
                                                                  allocations += Allocations(scene) - before;
                                                                  heapCalls += bench::HeapCalls() - heapBefore;
                                                                  ++calls;
                                                              },
                                                              [&] { scene.Theirs(); }});
    // The path searches of one decision, counted on a run of its own.
    {
        RadiusNodeVisitor order(kRadius);
        NavGraph::FindNearestNode(scene.position, order);
        CombatKnowledge* k = scene.npc->GetCombatKnowledge();
        GraphNodeHandle current;
        scene.npc->GetCurrentNavNode(current);
        float best = k->ScoreNode(current);
        for (uint32_t i = 0; i < order.m_count; ++i) {
            if (order.m_nodes[i] == current || k->IsNodeTaken(order.m_nodes[i])) continue;
            const float s = k->ScoreNode(order.m_nodes[i]);
            if (s > best) {
                best = s;
                ++searches;
            }
        }
    }
    const double perCall = 1e6 / double(state.iterations());
    state.counters["us_per_decision"] = totals[0] * perCall;
    state.counters["detour_us_per_decision"] = totals[1] * perCall;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_decision"] = calls > 0 ? double(allocations) / double(calls) : 0.0;
    // Of those, the ones through operator new; the rest are the path searcher's.
    state.counters["new_per_decision"] = calls > 0 ? double(heapCalls) / double(calls) : 0.0;
    state.counters["path_searches"] = double(searches);
    state.counters["chosen"] = double(scene.chosen);
    state.counters["detour_polys"] = double(scene.detourPolys);
    state.counters["detour_paths"] = double(scene.detourPaths);
}
BENCHMARK(BM_FindAttackPositionNode)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
