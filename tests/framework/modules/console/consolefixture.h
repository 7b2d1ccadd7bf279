#pragma once

// A started engine with the event handlers open and the logic messages
// registered, for the console pieces that link to messages; closed again
// afterwards. Fixtures derive and build their objects after SetUp.

#include <gtest/gtest.h>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "tests/vandre/qvstartedengine.h"

namespace test {

class ConsoleEventsTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
    }
    void TearDown() override {
        UnRegisterLogicMessages();
        CEventHandler::Close();
        StartedEngineTest::TearDown();
    }
};

}  // namespace test
