#pragma once

// The UI layer over a started player for the life of one test: the engine
// and its message system with the logic messages and `iMsgLumoTick`, the
// whole-player host (its memory serves the player), the UI allocator holder
// and the least UI module with its listener registry. Tick() sends the UI
// tick and lets the registry deliver, as the module does on each tick.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumomodule.h"
#include "tests/support/lumo_host.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"

namespace test {

class LumoLayerTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        MainLoop::Logic::SetRunningMode();
        CEventHandler::RegisterMsg(iMsgLumoTick, "iMsgLumoTick", nullptr);
        host = std::make_unique<LumoHost>(nullptr, false);
        BeforeStart();
        const LumoFuncs hostMemory = gLumoFuncs;
        memory = std::make_unique<LumoAuxMemory>(&allocator);
        gLumoFuncs.pfnMemAlloc = hostMemory.pfnMemAlloc;
        gLumoFuncs.pfnMemFree = hostMemory.pfnMemFree;
        gLumoFuncs.pfnMemFreeSize = hostMemory.pfnMemFreeSize;
        module = std::make_unique<LumoModule>(&allocator, LumoSettings{});
        host->Start();
    }
    void TearDown() override {
        BeforeStop();
        if (host) host->Stop();
        host.reset();
        module.reset();
        memory.reset();
        gLumoFuncs = LumoFuncs{};
        CEventHandler::UnRegisterMsg(iMsgLumoTick);
        MainLoop::Logic::ResetRunMode();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        StartedEngineTest::TearDown();
    }
    // Objects that take player entries before it starts, and leave before it stops.
    virtual void BeforeStart() {}
    virtual void BeforeStop() {}

    static void Tick() {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
        LumoListenerRegistry::GetSingleton().Dispatch();
    }
    // Calls a native method as the interpreter does: arguments on the value
    // stack (argument 0 on top), popped again after the call.
    static LumoValue* CallNative(LumoNativeCallback method, LumoValue* self, const std::vector<LumoValue*>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.stack.Push(*it);
        LumoValue* result = method(self, static_cast<int32_t>(args.size()));
        for (size_t i = 0; i < args.size(); ++i) gLumoActionInterpreter.stack.Pop();
        return result;
    }
    static bool Paused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }

    RecordingAssertHandler asserts;
    RecordingAllocator allocator;
    std::unique_ptr<LumoHost> host;
    std::unique_ptr<LumoAuxMemory> memory;
    std::unique_ptr<LumoModule> module;
};

}  // namespace test
