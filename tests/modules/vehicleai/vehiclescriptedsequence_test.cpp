// Vehicle scripted sequences: the settings a packet gives, and the car's
// sequence machine placing, waiting, acting and handing the car back.
#include "modules/vehicleai/vehiclescriptedsequence.h"

#include <cstring>
#include <string>

#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/vehiclefollowpath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"
#include "tests/modules/vehicleai/drivingfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;
using test::KnownMachine;
using SM = VehicleScriptedSequenceSM;
using VSS = VehicleScriptedSequence;

// The reports written while it lives.
struct Reports {
    // The target member is built before this body runs and destroyed after the destructor's body,
    // so slot 0 holds a live target for the object's whole life.
    Reports() { ReportAddTarget(0, &target); }
    ~Reports() { ReportRemoveTarget(0); }
    bool Has(const std::string& text) const { return target.Text().find(text) != std::string::npos; }
    test::RecordingReportTarget target;
};

class VehicleSequenceTest : public test::DrivingTest {
protected:
    // A fatal failure in the base SetUp only returns from that call, so it has to be asked about
    // here before anything is built. Vehicle 9 is made before the car so that it, and not the car,
    // gets collision id 0.
    void SetUp() override {
        DrivingTest::SetUp();
        if (HasFatalFailure()) return;
        MakeVehicle(9, {-500, 0, -500});  // the sim's entity of collision id 0
        brain = MakeBoundBrain(1, {50, 0, 2}, &car);
        car->Place({50, 0, 2}, 1.5707964f);
    }
    // A car sequence at `at` of the move kind, with its vehicle and car commands.
    CarScriptedSequence* Sequence(uint32_t n, uint32_t kind, const QvV3d& at,
                                  const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        return MakeCarSequence(n, 0, at, [&](test::AttributePacketBuilder& b) {
            // A car's sequence names its brain, which acts for the car.
            const std::vector<uint8_t> g = test::GuidBytes(Guid(0xCB, 0, 0, 1));
            // The kind is a bit mask while the command carries a bit number, so a mask of 4 is
            // sent as 2. __builtin_ctz is undefined for 0, so kind 0 sends no command at all.
            b.Command(ScriptedSequence::CMD_ScriptTarget, g.data(), uint32_t(g.size()));
            // The command gives the kind's bit number.
            if (kind != 0) b.U32(ScriptedSequence::CMD_MoveType, uint32_t(__builtin_ctz(kind)));
            // Runs last because the callers' additions switch the builder to other sections, where
            // the two commands above would no longer belong.
            if (more) more(b);
        });
    }
    // The sequence finds the car and takes it over, in position at once.
    CarScriptedSequenceSM* Start(ScriptedSequence* sequence) {
        // Activation makes the sequence's machine the root of the brain's tree. The cast is
        // unchecked, which is why the class id is compared afterwards. The checks are EXPECTs
        // because ASSERT cannot be used in a function that returns a value; the result may
        // therefore be null.
        sequence->Activate(true);
        auto* m = static_cast<CarScriptedSequenceSM*>(brain->GetTree().GetRoot());
        EXPECT_NE(m, nullptr);
        if (m != nullptr) {
            EXPECT_EQ(m->GetClassID(), CarScriptedSequenceSM::kClassID);
        }
        return m;
    }
    CarBrain* brain = nullptr;
    BrainVehicle* car = nullptr;
};

TEST_F(VehicleSequenceTest, SettingsFromThePacket) {
    CarScriptedSequence* plain = Sequence(1, 0, {0, 0, 0});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetPathSpeedMode(), 0u);
    EXPECT_FLOAT_EQ(plain->GetPathSpeed(), VSS::kDefaultPathSpeed);
    EXPECT_FLOAT_EQ(plain->GetWaitTime(), 3.0f);
    EXPECT_FALSE(plain->IsInterruptible());
    EXPECT_EQ(plain->FindTargetEntity(), nullptr);

    // Created after the plain sequence, so that only what the second one reports is searched
    // below.
    Reports reports;
    CarScriptedSequence* s = Sequence(2, 0, {0, 0, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("VehicleScriptedSequence")
            .U32(VSS::CMD_VehicleFlags, 0xF)
            .U32(VSS::CMD_PathSpeedMode, 2)
            .U32(VSS::CMD_InterruptFlags, 1)
            .F32(VSS::CMD_PathSpeed, 50.0f)
            .F32(VSS::CMD_WaitTime, 1.5f);
        // Vehicle number 1 is the car from SetUp, so the lookup by this guid must return that same
        // entity.
        const std::vector<uint8_t> g = test::GuidBytes(Guid(0xB, 0, 0, 1));
        b.Command(VSS::CMD_TargetEntity, g.data(), uint32_t(g.size()));
        b.Section("CarScriptedSequence").U32(CarScriptedSequence::CMD_BehaviourAfter, 2)
            .U32(CarScriptedSequence::CMD_TimedBehaviour, 1);
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetVehicleFlags(), 0xFu);
    EXPECT_EQ(s->GetPathSpeedMode(), 2u);
    EXPECT_TRUE(s->IsInterruptible());
    // The packet's speed is converted on the way in: 50 x 0.44715446 = 22.357723.
    EXPECT_NEAR(s->GetPathSpeed(), 22.357723f, 1e-4f);  // 50 mph
    EXPECT_FLOAT_EQ(s->GetWaitTime(), 1.5f);
    EXPECT_EQ(s->GetBehaviourAfter(), 2u);
    EXPECT_EQ(s->GetTimedBehaviour(), 1u);
    EXPECT_EQ(s->FindTargetEntity(), car);
    // Compared with the build's setting instead of with true, so the text must be there where
    // checks report and must be absent where they don't.
    EXPECT_EQ(reports.Has("m_targetEntity: "), test::kReportsChecks);
}

TEST_F(VehicleSequenceTest, AReferenceKindWithoutAReferenceFailsAndEnds) {
    CarScriptedSequence* s = Sequence(1, ScriptedSequence::MOVE_REFERENCE, {0, 0, 0});
    Reports reports;
    // The frame below ends the machine, so it is followed through a KnownMachine and not by
    // reading the raw pointer afterwards.
    const KnownMachine m(Start(s));
    Frame(brain);  // idle, in position: to "gotoSS", which places, fails and ends
    EXPECT_EQ(reports.Has("VehicleScriptedSequenceSM couldn't find reference obj or tag\n"), test::kReportsChecks);
    EXPECT_FALSE(m.IsRootOf(brain));
    EXPECT_FALSE(brain->IsRunningScriptedSequence(nullptr));
}

TEST_F(VehicleSequenceTest, WithoutItsSequenceTheMachineAssertsAndDoesNothing) {
    // The machine is run straight from its table, so no sequence has introduced itself to it. The
    // table has to be built before Run can use it.
    ASSERT_TRUE(BuildCarScriptedSequenceTable());
    auto* m = Run<CarScriptedSequenceSM>(brain, kCarScriptedSequenceTable);
    ASSERT_NE(m, nullptr);
    Mark();
    m->SetInPosition();
    Frame(brain);
    EXPECT_GE(Asserted("m_pSS"), test::Reported(1));
    EXPECT_FALSE(m->GetFlags() & SM::FLAG_FAILED);
}

TEST_F(VehicleSequenceTest, APlacedSequenceWaitsOneTestThenActsAndHandsTheCarBack) {
    // Placed, no action animation: the wait ends at the second test of the
    // wait condition; the brain then resumes the behaviour named after.
    CarScriptedSequence* s = Sequence(1, ScriptedSequence::MOVE_PLACE, {60, 0, 2}, [](test::AttributePacketBuilder& b) {
        b.Section("CarScriptedSequence").U32(CarScriptedSequence::CMD_BehaviourAfter, 1);
    });
    const KnownMachine m(Start(s));
    // The limit of 20 frames makes a machine that never finishes fail the checks below instead of
    // hanging the test.
    for (int i = 0; i < 20 && m.IsRootOf(brain); ++i) {
        Frame(brain);
    }
    EXPECT_NEAR(car->GetPosition().x, 60.0f, 1e-4f);
    EXPECT_EQ(brain->GetBehaviour(), 1u);
    // The sequence's end only leaves the behaviour number with the brain; one more frame lets the
    // brain start the matching machine.
    Frame(brain);
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(brain->GetTree().GetRoot()->GetClassID(), CivilianVehicleStateMachine::kClassID);
}

TEST_F(VehicleSequenceTest, ATimedActionRunsItsBehaviourUnderTheMachineForTheWaitTime) {
    ASSERT_NE(AddGrid(), nullptr);  // the flee behaviour drives the roads
    BrainVehicle* threat = MakeVehicle(3, {0, 0, 2});
    CarScriptedSequence* s = Sequence(1, ScriptedSequence::MOVE_NONE, {0, 0, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("VehicleScriptedSequence").U32(VSS::CMD_VehicleFlags, VSS::VFLAG_TIMED);
        const std::vector<uint8_t> g = test::GuidBytes(Guid(0xB, 0, 0, 3));
        b.Command(VSS::CMD_TargetEntity, g.data(), uint32_t(g.size()));
        b.Section("CarScriptedSequence").U32(CarScriptedSequence::CMD_TimedBehaviour, CarBrain::BEHAVIOUR_FLEE);
    });
    CarScriptedSequenceSM* m = Start(s);
    ASSERT_NE(m, nullptr);
    // With the block reused, the next machine can sit at the same address, and comparing m with
    // the root would wrongly say that the first still runs. The later checks go through this
    // handle for that reason.
    const KnownMachine known(m);
    // The machine the brain starts after this one is given its block.
    smHeap.RecycleBlockAt(m, sizeof(CarScriptedSequenceSM));
    // Zero stands for "not acting yet"; the loop leaves in the first frame that shows the action
    // state, so the wait is measured from there.
    uint32_t started = 0;
    for (int i = 0; i < 10 && started == 0; ++i) {
        Frame(brain);
        if (std::strcmp(m->GetStateName(), "action") == 0) started = GetGameTimeMs();
    }
    ASSERT_NE(started, 0u);
    ASSERT_NE(m->GetFirstChild(), nullptr);
    EXPECT_EQ(m->GetFirstChild()->GetClassID(), VehicleFleeStateMachine::kClassID);
    // The sequence's target entity is passed on to the brain's knowledge, which gives the flee
    // behaviour its threat.
    EXPECT_EQ(brain->GetVehicleKnowledge()->GetTargetEntity(), threat);
    while (known.IsRootOf(brain) && GetGameTimeMs() - started < 2900) Frame(brain);
    // The packet sets no wait time, so the default of 3.0 seconds applies. The loop stops at the
    // first frame at or past 2900 ms, and the three frames that follow must carry the action
    // beyond 3000 ms.
    EXPECT_TRUE(known.IsRootOf(brain));  // still acting
    for (int i = 0; i < 3; ++i) Frame(brain);
    EXPECT_FALSE(known.IsRootOf(brain));
}

TEST_F(VehicleSequenceTest, AWalkKindDrivesThereWithThePathSpeedAndTheStopFlag) {
    ASSERT_NE(AddGrid(), nullptr);
    CarScriptedSequence* s = Sequence(1, ScriptedSequence::MOVE_WALK, {90, 0, 2}, [](test::AttributePacketBuilder& b) {
        b.Section("VehicleScriptedSequence").U32(VSS::CMD_VehicleFlags, VSS::VFLAG_STOP_AT_TARGET)
            .U32(VSS::CMD_PathSpeedMode, 2).F32(VSS::CMD_PathSpeed, 20.0f);
    });
    CarScriptedSequenceSM* m = Start(s);
    ASSERT_NE(m, nullptr);
    Frame(brain);
    Frame(brain);
    EXPECT_STREQ(m->GetStateName(), "pathToPos");
    ASSERT_NE(m->GetFirstChild(), nullptr);
    // An ASSERT, since the static_cast below is only valid for this class.
    ASSERT_EQ(m->GetFirstChild()->GetClassID(), VehicleFollowPathStateMachine::kClassID);
    auto* path = static_cast<VehicleFollowPathStateMachine*>(m->GetFirstChild());
    // The sequence's flag and the path machine's flag are separate constants, so this shows that
    // one is translated into the other.
    EXPECT_TRUE(path->GetFlags() & VehicleFollowPathStateMachine::FLAG_STOP_AT_TARGET);
    EXPECT_EQ(path->GetSpeedMode(), 2u);
    EXPECT_NEAR(path->GetTargetPosition().x, 90.0f, 1e-4f);
}

}  // namespace
