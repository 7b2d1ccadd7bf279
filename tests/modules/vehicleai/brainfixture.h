#pragma once

// Vehicle brains over characters, a physics world, the machine registry and
// the targeting manager: kinematic vehicles (with a driver when a test
// seats one), car brains bound by packets, and a stand-in for the combat
// main table whose machine runs a test's function every tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "framework/core/simmanager/simmanager.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/randomfloat.h"
#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/modules/vehicleai/vehicleaifixture.h"
#include "tests/support/configuration.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

// The kinematic vehicle on the characters' toolkit character.
class BrainVehicle : public KinematicVehicle {
public:
    explicit BrainVehicle(const AttributePacket* pPacket) : KinematicVehicle(pPacket) {
        m_pChrInfo = g_sentientCharacter;
    }
};

// The machine the test table runs: its tick calls the test's function.
class ScriptedCarMachine : public TOVU::StateMachineSys::CarAISM {
public:
    ScriptedCarMachine(uint32_t tableID, const TOVU::StateMachineSys::VehicleSMParams* pSMParams)
        : CarAISM(tableID, pSMParams) {}
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const TOVU::StateMachineSys::MessageData* pMsgData) override {
        if (messageID == 11 && s_onTick) s_onTick(*this, gameTimeMs, delta);
        return CarAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
    static inline std::function<void(ScriptedCarMachine&, uint32_t, float)> s_onTick;
};

class BrainTest : public SentientTest {
protected:
    void SetUp() override {
        SentientTest::SetUp();
        if (HasFatalFailure()) return;
        // The brains' random source from its start, as in a program of its
        // own, whatever ran before.
        g_randomFloatCounter = 0;
        UseToolkitCharacter(0.0f);
        if (HasFatalFailure()) return;
        UseMachines();
        Sentient::RegisterTeamGroups();
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
        CClassFactory::Register("BrainVehicle", CreateFromPacket<BrainVehicle>, sizeof(BrainVehicle));
        CClassFactory::Register("DrivingAttributes", CreateFromPacket<DrivingAttributes>, sizeof(DrivingAttributes));
        CClassFactory::Register("CarBrain", CreateFromPacket<CarBrain>, sizeof(CarBrain));
        CClassFactory::Register("CarScriptedSequence", CreateFromPacket<CarScriptedSequence>,
                                sizeof(CarScriptedSequence));
    }
    void TearDown() override {
        ScriptedCarMachine::s_onTick = nullptr;
        // Brains go before the vehicles they hold.
        for (CarBrain* b : brains) delete b;
        brains.clear();
        SentientTest::TearDown();
        targeting.reset();
    }

    // The combat table as a test machine that ticks with message 11; the
    // brain's own builder then finds it built.
    void UseScriptedCombatTable() {
        StateMachineBuilder b(TOVU::StateMachineSys::kCombatVehicleMainTable, &smHeap);
        b.AddState("run", -1)->AddUpdateMessage(11);
        ASSERT_TRUE(b.RegisterStateMachine(TOVU::StateMachineSys::kCombatVehicleStateMachineID,
                                           TOVU::StateMachineSys::VehicleAISM::CreateMachine<ScriptedCarMachine>,
                                           "ScriptedCarMachine"));
    }

    BrainVehicle* MakeVehicle(uint32_t n, const QvV3d& at, float yaw = 0.0f) {
        AttributePacketBuilder b;
        b.Create("BrainVehicle").Instance(Guid(0xB, 0, 0, n)).CreationFlags(1);
        Create(b);
        auto* v = Find<BrainVehicle>(Guid(0xB, 0, 0, n));
        if (v != nullptr) v->Place(at, yaw);
        return v;
    }
    DrivingAttributes* MakeAttributes(uint32_t n) {
        AttributePacketBuilder b;
        b.Create("DrivingAttributes").Instance(Guid(0xDA, 0, 0, n)).CreationFlags(1);
        Create(b);
        return Find<DrivingAttributes>(Guid(0xDA, 0, 0, n));
    }
    // A brain naming the two identifiers (null ones left out), bound by
    // its post-spawn message.
    CarBrain* MakeBrain(uint32_t n, const Guid& attributes, const Guid& vehicle, uint32_t behaviour = 0) {
        AttributePacketBuilder b;
        b.Create("CarBrain").Instance(Guid(0xCB, 0, 0, n)).CreationFlags(1);
        b.Section("VehicleBrain");
        if (!attributes.IsNull()) {
            const std::vector<uint8_t> g = GuidBytes(attributes);
            b.Command(0, g.data(), uint32_t(g.size()));
        }
        if (!vehicle.IsNull()) {
            const std::vector<uint8_t> g = GuidBytes(vehicle);
            b.Command(1, g.data(), uint32_t(g.size()));
        }
        b.Section("CarBrain").U32(0, behaviour);
        Create(b);
        auto* brain = Find<CarBrain>(Guid(0xCB, 0, 0, n));
        if (brain != nullptr) {
            CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, brain);
            brains.push_back(brain);
        }
        return brain;
    }
    // A bound brain on a new vehicle at `at`.
    CarBrain* MakeBoundBrain(uint32_t n, const QvV3d& at, BrainVehicle** ppVehicle = nullptr) {
        BrainVehicle* v = MakeVehicle(n, at);
        MakeAttributes(n);
        if (ppVehicle != nullptr) *ppVehicle = v;
        return MakeBrain(n, Guid(0xDA, 0, 0, n), Guid(0xB, 0, 0, n));
    }
    // The table's machine, configured first, as the brain's root.
    template <class Machine>
    static Machine* RunAsRoot(CarBrain* brain, const char* table, float dt,
                              const std::function<void(Machine&)>& configure = nullptr) {
        return RunMachineAsRoot<Machine>(brain, table, dt, configure);
    }
    // A car scripted sequence (instance {0x5C, 0, 0, n}) with the sequence
    // flags, placed at `pos` facing +z; `more` adds commands of its own.
    CarScriptedSequence* MakeCarSequence(uint32_t n, uint32_t flags, const QvV3d& pos = {0, 0, 0},
                                         const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("CarScriptedSequence").Instance(Guid(0x5C, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("ScriptedSequence").U32(ScriptedSequence::CMD_Flags, flags);
        if (more) more(b);
        Create(b);
        return Find<CarScriptedSequence>(Guid(0x5C, 0, 0, n));
    }
    static void Tick(CarBrain* brain, uint32_t ms = 0) {
        if (ms != 0) g_gameTime.gameMs = ms;
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), brain);
    }
    void Delete(CarBrain* brain) {
        brains.erase(std::remove(brains.begin(), brains.end(), brain), brains.end());
        delete brain;
    }
    // Assertions of the text since the last Mark.
    size_t Asserted(const std::string& text) const {
        size_t n = 0;
        for (size_t i = mark; i < recorded.reports.size(); ++i) n += recorded.reports[i].message == text;
        return n;
    }
    void Mark() { mark = recorded.reports.size(); }
    size_t AssertedSinceMark() const { return recorded.reports.size() - mark; }

    RecordingAssertHandler recorded;
    std::unique_ptr<TargetingManager> targeting;
    std::vector<CarBrain*> brains;
    size_t mark = 0;
};

}  // namespace test
