// The cover search: 511 active cover nodes on a 24 x 24 grid around 34
// characters, one of them searching with 4 known enemies, as NPC knowledge
// asks (maximum 3600, minimum 0, every type). Beside it a plain loop makes
// the same band, character-count and cone tests over plain arrays, with the
// same strictly-nearer rule and no physics query. Both run interleaved in
// one benchmark, so the ratio is taken within one run. The searcher is a
// combat NPC whose knowledge holds a record of each enemy; the first is its
// target, current on a navigation node of a small graph. Counters:
// microseconds per call of each side, their ratio and the allocations per
// call of ours (operator new and the kit's blocks).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/bulletpeer.h"
#include "bench/characterscene.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/combatnpc.h"
#include "graph/graphmanager.h"
#include "tests/support/graphfixtures.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr int kCharacters = 34;
constexpr int kEnemies = 4;
constexpr int kNodes = 511;
constexpr int kGrid = 23;  // nodes a row
constexpr float kNodeSpacing = 1.7f;
constexpr float kMaxDistSq = 3600.0f;
constexpr float kCrowdRadiusSq = 4.0f;

// A character whose team is its own; the first kEnemies after the user are
// its enemies.
class BenchCharacter : public Sentient {
public:
    BenchCharacter(const AttributePacket* pPacket, int team) : Sentient(pPacket), m_team(team) {}
    float GetHostility(Entity* pOther) override {
        auto* other = Base::QueryInterface<BenchCharacter>(pOther, Sentient::s_classId);
        return other != nullptr && other->m_team == m_team ? 0.0f : 1.0f;
    }

private:
    int m_team;
};

QvV3d NodeAt(int n) {
    const float half = float(kGrid - 1) * kNodeSpacing * 0.5f;
    return {float(n % kGrid) * kNodeSpacing - half, 0.0f, float(n / kGrid) * kNodeSpacing - half};
}
// The user at the centre, the enemies 18 to 20 ahead (+z), the others
// scattered over the grid.
QvV3d CharacterAt(int c) {
    if (c == 0) return {0.3f, 0.0f, 0.2f};
    if (c <= kEnemies) return {float(c - 2) * 2.0f, 0.0f, 18.0f + float(c % 2) * 2.0f};
    const float a = float(c) * 2.39996f, r = 2.0f + float(c) * 0.45f;
    return {std::cos(a) * r, 0.0f, std::sin(a) * r};
}

struct Scene : bench::CharacterScene {
    PhysicsKit::World* world = manager->GetWorld();
    PhysicsKit::RigidBody* ground = nullptr;
    CoverHintNodeManager cover{512};
    DefaultIAllocator graphHeap;
    GraphManager graphs{&graphHeap, 16};
    NavGraph* graph = nullptr;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Sentient*> characters;
    std::vector<CoverHintNode*> nodes;
    CombatKnowledge* knowledge = nullptr;

    // The plain loop's arrays.
    std::vector<QvV3d> nodePos, nodeAt, nodeRight, characterPos;
    std::vector<float> yawCos, pitchCos, minSq, maxSq;
    QvV3d enemyPos[kEnemies];
    int oursFound = -1, plainFound = -1;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        g_gameTime.gameMs = 1000;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        ground = test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        // A row of nodes by the first enemy, so that its record can be current.
        const QvV3d first = CharacterAt(1);
        graph = test::LoadGraph(graphs, test::RowGraph(Guid(0xC2, 0, 0, 1), 3, first.z, false));
        if (graph == nullptr) return;
        for (int c = 0; c < kCharacters; ++c) {
            const QvV3d at = CharacterAt(c);
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
            test::AttributePacketBuilder b;
            b.Create("BenchCharacter").Instance(Guid(0xC0, 0, 0, uint32_t(c + 1))).CreationFlags(1);
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            Sentient* character = nullptr;
            if (c == 0) character = new CombatNPC(packet);
            else character = new BenchCharacter(packet, c >= 1 && c <= kEnemies ? 1 : 0);
            character->HandleAttributes(packet);
            characters.push_back(character);
            characterPos.push_back(character->GetPosition());
        }
        knowledge = static_cast<CombatNPC*>(characters[0])->GetCombatKnowledge();
        for (int e = 0; e < kEnemies; ++e) {
            KnowledgeRecord* record = knowledge->AddRecord();
            if (record == nullptr) return;
            record->Note(static_cast<CombatNPC*>(characters[0]), characters[size_t(e + 1)]);
            enemyPos[e] = characters[size_t(e + 1)]->GetPosition();
        }
        knowledge->SetTargetEntity(characters[1]);
        if (knowledge->GetTargetRecord() == nullptr) return;
        knowledge->GetTargetRecord()->m_enemyNode.Set(graph, graph->GetNode(0));
        if (!knowledge->GetTargetRecord()->IsNodeUsable()) return;
        for (int n = 0; n < kNodes; ++n) {
            const QvV3d at = NodeAt(n);
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
            test::AttributePacketBuilder b;
            b.Create("CoverHintNode").Instance(Guid(0xC1, 0, 0, uint32_t(n + 1))).CreationFlags(1);
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
            b.Section("CoverHintNode").U32(5, uint32_t(n % 4)).U32(6, 0);
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* node = new CoverHintNode(packet);
            node->HandleAttributes(packet);
            nodes.push_back(node);
            const QvMatrix& nm = node->GetMatrix();
            nodePos.push_back(nm.pos);
            nodeAt.push_back(nm.at);
            nodeRight.push_back(nm.right);
            yawCos.push_back(node->GetCoverYawAngleCos());
            pitchCos.push_back(node->GetCoverPitchAngleCos());
            minSq.push_back(node->GetMinCoverDistanceSq());
            maxSq.push_back(node->GetMaxCoverDistanceSq());
        }
        ready = cover.GetNumActive() == uint32_t(kNodes);
        for (int i = 0; i < 5; ++i) {
            Ours();
            Plain();
        }
    }
    ~Scene() {
        for (CoverHintNode* n : nodes) delete n;
        for (Sentient* c : characters) delete c;
        if (ground != nullptr) world->RemoveEntity(ground);
        PhysicsManager::Destroy();
    }

    void Ours() {
        CoverHintNode* found = cover.FindCoverNode(characters[0], knowledge, kMaxDistSq, 0.0f, 0.0f, 0x1F);
        oursFound = -1;
        for (int n = 0; n < kNodes; ++n)
            if (nodes[size_t(n)] == found) oursFound = n;
    }

    bool PlainCovers(int n, const QvV3d& e, bool allowFar) const {
        const QvV3d& p = nodePos[size_t(n)];
        const QvV3d d{e.x - p.x, e.y - p.y, e.z - p.z};
        const float s = d.x * d.x + d.y * d.y + d.z * d.z;
        if (s >= maxSq[size_t(n)] ? !allowFar : !(s > minSq[size_t(n)])) return false;
        const float flatLen = std::sqrt(d.x * d.x + d.z * d.z);
        if (flatLen <= 0.0f) return true;
        const QvV3d& at = nodeAt[size_t(n)];
        if (!((d.x * at.x + d.z * at.z) / flatLen > yawCos[size_t(n)])) return false;
        const uint32_t type = nodes[size_t(n)]->GetCoverType();
        const float side = d.x * nodeRight[size_t(n)].x + d.z * nodeRight[size_t(n)].z;
        if ((type == 2 && side < 0.0f) || (type == 4 && side > 0.0f)) return false;
        return !(flatLen / std::sqrt(s) < pitchCos[size_t(n)]);
    }

    void Plain() {
        const QvV3d& u = characterPos[0];
        float best = 3.4028235e38f;
        plainFound = -1;
        for (int n = 0; n < kNodes; ++n) {
            const QvV3d& p = nodePos[size_t(n)];
            const float dx = p.x - u.x, dy = p.y - u.y, dz = p.z - u.z;
            const float s = dx * dx + dy * dy + dz * dz;
            if (!(s < best && s < kMaxDistSq)) continue;
            bool crowded = false;
            for (int c = 1; c < kCharacters && !crowded; ++c) {
                const QvV3d& q = characterPos[size_t(c)];
                const float cx = q.x - p.x, cy = q.y - p.y, cz = q.z - p.z;
                crowded = cx * cx + cy * cy + cz * cz < kCrowdRadiusSq;
            }
            if (crowded) continue;
            bool covers = true;
            for (int e = 0; e < kEnemies && covers; ++e) covers = PlainCovers(n, enemyPos[e], e != 0);
            if (!covers) continue;
            best = s;
            plainFound = n;
        }
    }
};

uint64_t Allocations() { return bench::HeapAndBulletAllocations(); }

void BM_FindCoverNode(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the characters or the cover nodes could not be made");
        return;
    }
    bench::SideAllocations all, heap;
    auto ours = bench::Counted(bench::Counted([&] { scene.Ours(); }, bench::HeapCalls, heap), Allocations, all);
    const std::vector<double> totals = bench::RunInterleaved(state, 0, {ours, [&] { scene.Plain(); }});
    bench::SetComparisonCounters(state, totals, "us_per_call", "plain_us_per_call");
    state.counters["allocs_per_call"] = all.PerCall();
    // Of those, the ones through operator new; the rest are the kit's.
    state.counters["new_per_call"] = heap.PerCall();
    // Both sides choose the same node.
    state.counters["found"] = double(scene.oursFound);
    state.counters["plain_found"] = double(scene.plainFound);
}
BENCHMARK(BM_FindCoverNode)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
