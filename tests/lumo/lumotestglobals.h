#pragma once

// A started player with its string pool and global values, on a fake stage,
// stopped as the player's shutdown stops them (global values, collector
// clean-up, primitives, string pool); the host-memory check of the test
// player then shows anything left behind.

#include <gtest/gtest.h>

#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumovalue.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"
#include "tests/support/lumo_fake_stage.h"
#include "tests/support/lumo_test_player.h"

namespace test {

class LumoGlobalsTest : public ::testing::Test {
protected:
    LumoGlobalsTest() {
        StringPool::Init(kStringPoolBuckets);
        LumoValue::StaticInit();
    }
    ~LumoGlobalsTest() override {
        LumoValue::StaticShutdown();
        LumoGC::CleanAll();
        LumoValue::DestroyPrimitives();
        StringPool::Shutdown();
        player.Flush();
    }

    static constexpr int32_t kStringPoolBuckets = 64;
    LumoTestPlayer player;
    LumoFakeStage stage;
};

}  // namespace test
