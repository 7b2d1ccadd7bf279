#pragma once

// A shooting range for the weapon tests: characters over a live physics
// world with the event scheduler and the player registry, the weapon classes
// registered, effects by name that exist ("spark", "tracer", "boom", "trail"
// and "puff"), recorded sounds, damage probes (boxes with an entity that
// record their damage), surface-typed walls, and physics data for grenades
// and projectiles.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "modules/gun/gun.h"
#include "modules/gun/projectile.h"
#include "modules/gun/weaponsounds.h"
#include "modules/item/ammoitem.h"
#include "modules/item/grenade.h"
#include "modules/sentient/damagedata.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxmanager.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tests/support/resourceload.h"
#include "vandre/plugin/random/qprandom.h"
#include "vandre/src/qvstream.h"
#include "tools/streamwriter/ismwriter.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

// An entity that records the damage it receives.
class DamageProbe : public Entity {
public:
    explicit DamageProbe(const AttributePacket* pPacket) : Entity(pPacket) {
        LinkMsg(iMsgDamage, kDamageMsgFormat, 0x8000);
    }
    ~DamageProbe() override { UnLinkMsg(iMsgDamage); }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDamage)) damage.push_back(*DamageData::FromMsg(msg));
        Entity::HandleEvents(msg);
    }
    std::vector<DamageData> damage;
};

// A player's pad client, standing for the character.
struct PlayerClient : ControllerClient {
    explicit PlayerClient(Entity* e) : entity(e) {}
    uint8_t GetClientId() override { return 0; }
    Entity* GetEntity() override { return entity; }
    Entity* entity;
};

struct PlayedSound {
    uint32_t id;
    QvV3d at;
};
inline std::vector<PlayedSound> g_sounds;
inline uint32_t RecordSound(uint32_t id, const QvV3d& at) {
    g_sounds.push_back({id, at});
    return uint32_t(g_sounds.size());
}

inline VFXInit* g_weaponInit = nullptr;
inline VFXInit* FindWeaponInit(const VFXGuid& name) {
    for (const char* text : {"spark", "tracer", "boom", "trail", "puff"})
        if (name == VFXName::FromText(text)) return g_weaponInit;
    return nullptr;
}
// GUIDs of effect inits: word 3 picks the name.
inline bool FindWeaponName(const Guid& guid, VFXGuid* pName) {
    static const char* const kNames[] = {"spark", "tracer", "boom", "trail", "puff", "nothing"};
    if (guid.GetWord(0) != 0xEFF || guid.GetWord(3) >= 6) return false;
    *pName = VFXName::FromText(kNames[guid.GetWord(3)]);
    return true;
}
inline Guid EffectGuid(uint32_t i) { return Guid(0xEFF, 0, 0, i); }

inline const Guid kBallData(0xBA11, 0, 0, 1);

class WeaponsTest : public PyraTestOn<SentientTest> {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    // The spread draws from the engine's generator.
    void RegisterExtensions() override {
        SentientTest::RegisterExtensions();
        ASSERT_TRUE(QpRandomPluginAttach());
    }
    void SetUp() override {
        PyraTestOn<SentientTest>::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Gun", CreateFromPacket<Gun>, sizeof(Gun));
        CClassFactory::Register("Projectile", CreateFromPacket<Projectile>, sizeof(Projectile));
        CClassFactory::Register("AmmoItem", CreateFromPacket<AmmoItem>, sizeof(AmmoItem));
        CClassFactory::Register("Grenade", CreateFromPacket<Grenade>, sizeof(Grenade));
        CClassFactory::Register("DamageProbe", CreateFromPacket<DamageProbe>, sizeof(DamageProbe));
        scheduler = std::make_unique<EventScheduler>(256);
        players = std::make_unique<PlayerManager>(4);
        InitWriter w;
        w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        g_weaponInit = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
        previousFinder = Pyra::SetInitByNameFinder(FindWeaponInit);
        previousNames = Pyra::SetInitFinder(FindWeaponName);
        Pyra::GetByNameCalls().clear();
        g_sounds.clear();
        WeaponSounds::SetPlayer(RecordSound);
        PhysicsDataBuilder b(PhysicsDataBuilder::Format::kBinary, true);
        b.Sphere("ball", 0.1f).Body("DynamicObject", "ball", 1.0f, {0, 0, 0, 1});
        const std::vector<uint8_t> bytes = b.Build();
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(CResourceManager::OnLoadResource("ball", &kBallData, "HKO", "levels\\range\\ball.hko", stream,
                                                   uint32_t(bytes.size())),
                  nullptr);
        QvStreamClose(stream, nullptr);
    }
    void TearDown() override {
        WeaponSounds::SetPlayer(nullptr);
        clients.clear();
        players.reset();
        sim.reset();  // entities before their physics data and the scheduler
        scheduler.reset();
        EXPECT_TRUE(CResourceManager::RemoveAll());
        Pyra::SetInitByNameFinder(previousFinder);
        Pyra::SetInitFinder(previousNames);
        Pyra::GetByNameCalls().clear();
        g_weaponInit = nullptr;
        PyraTestOn<SentientTest>::TearDown();
    }

    // A packet of a weapon class at a position, its physics data when
    // `physics`, the class's own section open for commands.
    AttributePacketBuilder Packet(const char* cls, uint32_t n, const QvV3d& pos, bool physics = false) {
        AttributePacketBuilder b;
        b.Create(cls).Instance(Guid(0xA, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands");
        if (physics) b.Command(0, GuidBytes(kBallData).data(), 16);
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Command(1, m.data(), uint32_t(m.size()));
        return b;
    }
    template <class T>
    T* Make(AttributePacketBuilder& b, uint32_t n) {
        Create(b);
        return Find<T>(Guid(0xA, 0, 0, n));
    }
    // A probe whose box (half size h) on `layer` is tagged with it.
    DamageProbe* MakeProbe(uint32_t n, const QvV3d& pos, float h = 0.5f, uint32_t layer = 14) {
        AttributePacketBuilder b;
        b.Create("DamageProbe").Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        auto* probe = Find<DamageProbe>(Guid(0xD, 0, 0, n));
        if (probe == nullptr) return nullptr;
        auto* box = new PhysicsKit::BoxShape({h, h, h, 0}, 0.0f);
        PhysicsKit::RigidBody* body = AddBody(*world, box, Point(pos.x, pos.y, pos.z), PhysicsKit::MOTION_FIXED,
                                              CollisionFilter::MakeFilterInfo(layer, 0, probe->GetCollisionId()));
        box->RemoveReference();
        if (body != nullptr) PhysicsProperty::SetEntityPtr(*body, probe);
        return probe;
    }
    // A wall across x = `x` (y and z within +-5), one surface of the given
    // type that bullets hit (material bit 23).
    void AddWall(float x, int32_t surfaceType) {
        auto* mesh = new ZuStorageMeshShape();
        for (const PhysicsKit::Vector4& v : {Point(x, -5, -5), Point(x, 5, -5), Point(x, 5, 5), Point(x, -5, 5)})
            mesh->AddVertex(v);
        mesh->AddTriangle(0, 1, 2);
        mesh->AddTriangle(0, 2, 3);
        auto* material = new ZuMaterial(surfaceType, 0x800000);
        mesh->SetMaterial(0, material);
        mesh->SetMaterial(1, material);
        material->RemoveReference();
        auto* tree = new PhysicsKit::BvTreeShape(mesh);
        mesh->RemoveReference();
        AddBody(*world, tree, Point(0, 0, 0), PhysicsKit::MOTION_FIXED, CollisionFilter::MakeFilterInfo(1, 0, 0));
        tree->RemoveReference();
    }
    // A wall across x = 10 whose bullet impacts (type 3 on surface 1) make
    // "spark" through the surface table, loaded into `table`.
    void AddSparkingWall(ImpactSurfaceMatrix& table) {
        IsmTable t;
        t.impactKeys = {3};
        t.surfaceKeys = {1};
        t.cells = {0};
        t.effects = {EffectGuid(0)};  // "spark"
        ASSERT_NE(LoadResource(table, IsmImage(t), "impacts", "ISM"), nullptr);
        AddWall(10.0f, 0);
    }
    void AddPlayer(Entity* e) {
        clients.push_back(std::make_unique<PlayerClient>(e));
        players->AddPlayer(clients.back().get());
    }
    // Names of the effects created by name since the last call, in order.
    static std::string Effects() {
        std::string all;
        for (const Pyra::ByNameCall& c : Pyra::GetByNameCalls()) all += std::string(c.name) + " ";
        Pyra::GetByNameCalls().clear();
        return all;
    }
    // Delivers the scheduler's due events and the deferred deletions.
    static void EndTick() {
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    }

    std::unique_ptr<EventScheduler> scheduler;
    std::unique_ptr<PlayerManager> players;
    std::vector<std::unique_ptr<PlayerClient>> clients;
    Pyra::InitByNameFinder previousFinder = nullptr;
    Pyra::InitFinder previousNames = nullptr;
};

}  // namespace test
