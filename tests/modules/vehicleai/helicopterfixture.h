#pragma once

// Helicopter brains on the weapons range: waspcopters (armed, every weapon
// ready after its interval) flown by helicopter brains bound by packets,
// targets the test moves, the targeting manager, the graph manager, the
// road network with a 3 x 3 grid of roads 80 m apart, the path searcher,
// and the game loop stepped at 10 frames a second. A waspcopter records
// every weapon call that fired.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/graphmanager.h"
#include "graph/pathsearcher.h"
#include "modules/gun/projectile.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/randomfloat.h"
#include "modules/vehicleai/roadnetwork.h"
#include "statemachine/statemachinemanager.h"
#include "modules/vehicles/waspcopter.h"
#include "tests/modules/vehicleai/vehicleaifixture.h"
#include "tests/modules/vehicles/airfixture.h"
#include "tests/support/recording.h"

namespace test {

// The armed helicopter on the characters' toolkit character, counting the
// weapon bits of every call that fired.
class RecordingWaspcopter : public Waspcopter {
public:
    explicit RecordingWaspcopter(const AttributePacket* pPacket) : Waspcopter(pPacket) {
        m_pChrInfo = g_sentientCharacter;
    }
    bool FireWeapons(Entity* pTarget, uint32_t weaponMask) override {
        const bool fired = Waspcopter::FireWeapons(pTarget, weaponMask);
        ++calls;
        if (fired) firedBits |= weaponMask;
        return fired;
    }
    uint32_t calls = 0;
    uint32_t firedBits = 0;
};

// A target whose velocity the test sets, with a box body in the world.
class HeliTarget : public Entity {
public:
    explicit HeliTarget(const AttributePacket* pPacket) : Entity(pPacket) {}
    ~HeliTarget() override {
        if (body == nullptr) return;
        if (PhysicsKit::World* w = body->GetWorld()) w->RemoveEntity(body);
        body->RemoveReference();
    }
    void GetVelocity(QvV3d& out) override { out = velocity; }
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    PhysicsKit::RigidBody* body = nullptr;
};

class HelicopterTest : public AirTest {
protected:
    static constexpr float kDt = 0.1f;
    static constexpr float kSpacing = 80.0f;
    static constexpr uint32_t kAll = 15;
    inline static const Guid kRocket{0x60C, 0, 0, 1};

    void SetUp() override {
        AirTest::SetUp();
        if (HasFatalFailure()) return;
        // The brains' random source from its start, as in a program of its
        // own, whatever ran before.
        g_randomFloatCounter = 0;
        Sentient::RegisterTeamGroups();
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
        CClassFactory::Register("Waspcopter", CreateFromPacket<RecordingWaspcopter>, sizeof(RecordingWaspcopter));
        CClassFactory::Register("HeliTarget", CreateFromPacket<HeliTarget>, sizeof(HeliTarget));
        CClassFactory::Register("DrivingAttributes", CreateFromPacket<DrivingAttributes>, sizeof(DrivingAttributes));
        CClassFactory::Register("HelicopterBrain", CreateFromPacket<HelicopterBrain>, sizeof(HelicopterBrain));
        CClassFactory::Register("HelicopterScriptedSequence", CreateFromPacket<HelicopterScriptedSequence>,
                                sizeof(HelicopterScriptedSequence));
        CClassFactory::Register("KinematicVehicle", CreateFromPacket<KinematicVehicle>, sizeof(KinematicVehicle));
        AttributePacketBuilder rocket;
        rocket.Create("Projectile").Instance(kRocket).CreationFlags(0);
        rocket.Section("CSystemCommands").Command(0, GuidBytes(kBallData).data(), 16);
        rocket.Section("Projectile").F32(0, 10.0f);
        Create(rocket);
        // The sim's first entity holds collision id 0, which stands for "no
        // entity" in every body's word: no helicopter may hold it.
        AttributePacketBuilder first;
        first.Create("KinematicVehicle").Instance(Guid(0xF1, 0, 0, 1)).CreationFlags(1);
        Create(first);
        graphs = std::make_unique<GraphManager>(&allocator, 100);
        roads = std::make_unique<RoadNetwork>(&allocator);
        searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 4, 1000, 50);
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kDt;
    }
    void TearDown() override {
        for (HelicopterBrain* b : brains) delete b;
        brains.clear();
        sim.reset();
        for (PhysicsKit::RigidBody* w : walls) {
            world->RemoveEntity(w);
            w->RemoveReference();
        }
        walls.clear();
        searcher.reset();
        roads.reset();
        graphs.reset();
        targeting.reset();
        AirTest::TearDown();
    }

    // The road grid from (0, 0) to (160, 160) at y = 0.
    NavGraph* AddGrid() {
        GraphImageBuilder g = RoadGrid(3, kSpacing, RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        g.guid = Guid(0x6A, 0, 0, 1);
        g.RTreeOver(4);
        return LoadGraph(*graphs, g);
    }
    // An armed waspcopter at the position facing +z: 40 mph, 8 m/s2, climbs
    // and descends at 6 m/s (4 m/s2), turns at 90 degrees a second (180 a
    // second squared).
    RecordingWaspcopter* Wasp(uint32_t n, const QvV3d& pos) {
        const FlightSettings s{40.0f, 8.0f, 4.0f, 6.0f, 4.0f, 6.0f, 4.0f, 90.0f, 180.0f};
        AttributePacketBuilder b = AirPacket("Waspcopter", n, pos, s);
        b.Section("Waspcopter").Text(6, "m_head").Command(10, GuidBytes(kRocket).data(), 16)
            .Text(18, "r_handTAG").Text(19, "l_handTAG").Command(22, GuidBytes(kRocket).data(), 16)
            .F32(23, 2.0f).F32(24, 1.0f).Text(29, "m_head");
        RecordingWaspcopter* wasp = MakeAir<RecordingWaspcopter>(b, n);
        // Its post-spawn step links it to the running tick.
        if (wasp != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, wasp);
        return wasp;
    }
    DrivingAttributes* Attributes(uint32_t n) {
        AttributePacketBuilder b;
        b.Create("DrivingAttributes").Instance(Guid(0xDA, 0, 0, n)).CreationFlags(1);
        Create(b);
        return Find<DrivingAttributes>(Guid(0xDA, 0, 0, n));
    }
    // A brain of the behaviour and weapon mask bound to the vehicle
    // {0xA1, 0, 0, n} by its post-spawn message.
    HelicopterBrain* Brain(uint32_t n, uint32_t behaviour, uint32_t mask = kAll, const Guid* pVehicle = nullptr) {
        Attributes(n);
        AttributePacketBuilder b;
        b.Create("HelicopterBrain").Instance(Guid(0xB0, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> a = GuidBytes(Guid(0xDA, 0, 0, n));
        const std::vector<uint8_t> v = GuidBytes(pVehicle != nullptr ? *pVehicle : Guid(0xA1, 0, 0, n));
        b.Section("VehicleBrain").Command(0, a.data(), uint32_t(a.size())).Command(1, v.data(), uint32_t(v.size()));
        b.Section("HelicopterBrain").U32(HelicopterBrain::CMD_Behaviour, behaviour).U32(HelicopterBrain::CMD_WeaponMask, mask);
        Create(b);
        auto* brain = Find<HelicopterBrain>(Guid(0xB0, 0, 0, n));
        if (brain != nullptr) {
            CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, brain);
            brains.push_back(brain);
        }
        return brain;
    }
    HeliTarget* Target(uint32_t n, const QvV3d& pos, bool withBody = true) {
        AttributePacketBuilder b;
        b.Create("HeliTarget").Instance(Guid(0x7A, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        auto* t = Find<HeliTarget>(Guid(0x7A, 0, 0, n));
        if (t != nullptr && withBody) t->body = AddBox(world, t, {pos.x, pos.y + 0.8f, pos.z}, {1.0f, 0.8f, 2.0f, 0.0f}, kBodyLayer);
        return t;
    }
    void Wall(const QvV3d& at, const PhysicsKit::Vector4& halfExtents) {
        walls.push_back(AddBox(world, nullptr, at, halfExtents, kWallLayer));
        world->StepDeltaTime(1.0f / 60.0f);
    }
    // One game frame of kDt: the physics step, then every entity's tick.
    void Frame() {
        g_gameTime.gameMs += uint32_t(kDt * 1000.0f + 0.5f);
        g_gameTime.gameDeltaSeconds = kDt;
        world->StepDeltaTime(kDt);
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    }
    // Moves the target (and its body) by its velocity over one frame.
    static void Move(HeliTarget* t) {
        QvV3d p = t->GetPosition();
        p = {p.x + t->velocity.x * kDt, p.y + t->velocity.y * kDt, p.z + t->velocity.z * kDt};
        t->SetPosition(p);
        if (t->body != nullptr) t->body->SetPositionAndRotation({p.x, p.y + 0.8f, p.z, 1.0f}, {0, 0, 0, 1});
    }
    template <class Machine>
    static Machine* RunAsRoot(HelicopterBrain* brain, const char* table,
                              const std::function<void(Machine&)>& configure = nullptr) {
        return RunMachineAsRoot<Machine>(brain, table, kDt, configure);
    }
    static const char* RootState(HelicopterBrain* brain) {
        const TOVU::StateMachineSys::StateMachine* root = brain->GetTree().GetRoot();
        return root != nullptr ? root->GetStateName() : "";
    }
    static void TickBrain(HelicopterBrain* brain) {
        g_gameTime.gameMs += uint32_t(kDt * 1000.0f + 0.5f);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), brain);
    }
    size_t Asserted(const std::string& text) const {
        size_t n = 0;
        for (const RecordedAssert& a : recorded.reports) n += a.message == text;
        return n;
    }

    RecordingAssertHandler recorded;
    DefaultIAllocator allocator;
    std::unique_ptr<TargetingManager> targeting;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<RoadNetwork> roads;
    std::unique_ptr<PathSearcher> searcher;
    std::vector<HelicopterBrain*> brains;
    std::vector<PhysicsKit::RigidBody*> walls;
};

}  // namespace test
