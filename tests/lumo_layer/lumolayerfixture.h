#pragma once

// The UI layer over a started player for the life of one test: the engine
// and its message system with the logic messages, and the UI module (message
// flag only) that starts the player with the UI allocator holder. The
// whole-player host then serves every callback but memory (and, when asked,
// the movie entries), so its movies and records stand in for the game's. A
// "base" entry stands loaded, so the module's activation is safe; activations and deactivations are recorded
// from the module's messages. Tick() sends the UI tick, on which the module's
// registry delivers.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumolistener.h"
#include "lumo_layer/lumomanager.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/lumo_host.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"

namespace test {

class LumoLayerTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        events = std::make_unique<LumoModuleEvents>();
        MainLoop::Logic::SetRunningMode();
        host = std::make_unique<LumoHost>(nullptr, false);
        BeforeStart();
        LumoFuncs hostTable = gLumoFuncs;
        module = std::make_unique<LumoModule>(&allocator, kConfig);
        hostTable.pfnMemAlloc = gLumoFuncs.pfnMemAlloc;
        hostTable.pfnMemFree = gLumoFuncs.pfnMemFree;
        hostTable.pfnMemFreeSize = gLumoFuncs.pfnMemFreeSize;
        if (!hostMovies) {
            hostTable.pfnLoadAnimation = gLumoFuncs.pfnLoadAnimation;
            hostTable.pfnFreeAnimation = gLumoFuncs.pfnFreeAnimation;
            hostTable.pfnFreeConstantTable = gLumoFuncs.pfnFreeConstantTable;
            hostTable.pfnMovieLoaded = gLumoFuncs.pfnMovieLoaded;
        }
        gLumoFuncs = hostTable;
        if (hostMovies) {
            Lumo::AnimationInfo* base = Lumo::AnimationManager::GetSingleton().ReserveEntry();
            std::snprintf(base->m_Name, sizeof(base->m_Name), "base");
            base->SetState(Lumo::AnimationInfo::LOADED);
        }
        activations = std::make_unique<ActivationLog>();
        activations->LinkMsg(iMsgLumoActivate, nullptr);
        activations->LinkMsg(iMsgLumoDeactivate, nullptr);
    }
    void TearDown() override {
        BeforeStop();
        activations->UnLinkMsg(iMsgLumoActivate);
        activations->UnLinkMsg(iMsgLumoDeactivate);
        activations.reset();
        module.reset();
        // The allocators' report warns of anything the player left allocated.
        if (host) {
            EXPECT_EQ(host->Printed().find("!Warning!"), std::string::npos) << host->Printed();
        }
        host.reset();
        gLumoFuncs = LumoFuncs{};
        MainLoop::Logic::ResetRunMode();
        events.reset();
        StartedEngineTest::TearDown();
    }
    // Objects that take player entries before it starts, and leave before it stops.
    virtual void BeforeStart() {}
    virtual void BeforeStop() {}

    static void Tick() { CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick)); }
    // Calls a native method as the interpreter does: arguments on the value
    // stack (argument 0 on top), popped again after the call.
    static LumoValue* CallNative(LumoNativeCallback method, LumoValue* self, const std::vector<LumoValue*>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.stack.Push(*it);
        LumoValue* result = method(self, static_cast<int32_t>(args.size()));
        for (size_t i = 0; i < args.size(); ++i) gLumoActionInterpreter.stack.Pop();
        return result;
    }
    static bool Paused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }

    // "Activate" and "Deactivate", in the order the module sent them.
    struct ActivationLog : CEventHandler {
        void HandleEvents(const CMsg& msg) override {
            calls.emplace_back(msg.GetMsgId() == GetMsgId(iMsgLumoActivate) ? "Activate" : "Deactivate");
        }
        std::vector<std::string> calls;
    };

    // False: the module's animation manager serves the movies (its entries
    // stay in the table) and no "base" stands in; set in the constructor.
    bool hostMovies = true;

    static constexpr LumoModuleConfig kConfig = {0, 512.0f, 448.0f, 0, 0, 1, 0, 0, 0};

    RecordingAssertHandler asserts;
    RecordingAllocator allocator;
    std::unique_ptr<LumoModuleEvents> events;
    std::unique_ptr<LumoHost> host;
    std::unique_ptr<LumoModule> module;
    std::unique_ptr<ActivationLog> activations;
};

}  // namespace test
