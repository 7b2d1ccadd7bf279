#pragma once

// A framework with a sim manager, an event scheduler, the objective manager
// and the UI screen manager over a started UI player, in which objectives
// are made from packets and driven by named messages. Messages a test
// listens to are logged as "name:0 ". The objective texts the manager shows
// in the HUD's "obj_text" box are read by running its UI ticks.

#include <memory>
#include <string>
#include <vector>

#include "modules/scoring/objectives.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tests/modules/ui/uimanagerstage.h"

namespace test {

// Reports whether it counts, counts its evaluations and runs a hook in them.
struct ParentDouble : ObjectiveStatusInterface {
    bool IsActive() override { return active; }
    void Evaluate() override {
        ++evaluations;
        if (onEvaluate) onEvaluate();
    }
    bool active = true;
    int evaluations = 0;
    std::function<void()> onEvaluate;
};

class ScoringTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (HasFatalFailure()) return;
        screens = std::make_unique<UIManagerStage>();
        objectives = std::make_unique<ObjectiveManager>();
        CClassFactory::Register("SimpleObjective", CreateFromPacket<SimpleObjective>, sizeof(SimpleObjective));
        CClassFactory::Register("ScoreObjective", CreateFromPacket<ScoreObjective>, sizeof(ScoreObjective));
        CClassFactory::Register("RatioObjective", CreateFromPacket<RatioObjective>, sizeof(RatioObjective));
        CClassFactory::Register("DebugMetricWidget", CreateFromPacket<DebugMetricWidget>, sizeof(DebugMetricWidget));
    }
    void TearDown() override {
        sim.reset();
        objectives.reset();
        screens.reset();
        g_gameTime.unscaledDeltaSeconds = 0.0f;
        BehaviourTest::TearDown();
    }
    // A packet of the class for instance {0xE, 0, 0, n} with the objective section open.
    static AttributePacketBuilder Objective(const char* className, uint32_t n) {
        AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("ObjectiveBase");
        return b;
    }
    // Sends a message without data, as level wiring does.
    static void Signal(const char* name) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, nullptr);
        CEventHandler::SendMsg(CMsg(id, uintptr_t{0}));
        CEventHandler::UnRegisterMsg(id);
    }
    // Every text shown so far: the manager's UI ticks run until its queue is empty.
    std::vector<std::string> Shown() {
        screens->Drain();
        return screens->shown;
    }

    std::unique_ptr<UIManagerStage> screens;
    std::unique_ptr<ObjectiveManager> objectives;
};

}  // namespace test
