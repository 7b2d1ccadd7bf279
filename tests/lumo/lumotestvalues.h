#pragma once

// Stand-in values for kinds whose classes arrive later: a collected value of
// a chosen kind and size, and a primitive of any kind. The fixture enters
// their sizes in the kind size table before the player starts (the value
// allocator takes its bounds from the table) and clears them after.

#include <gtest/gtest.h>

#include "lumo/lumovalue.h"
#include "tests/support/lumo_test_player.h"

namespace test {

// Collected value with `Words` words of payload; Destroyed counts destructions.
template <int Words>
class TestGCValue : public LumoGCValue {
public:
    explicit TestGCValue(uint32_t kind) : LumoGCValue(kind) {}
    ~TestGCValue() override { ++destroyed; }
    void MarkReferences() override {}
    uint64_t payload[Words] = {};
    static inline int destroyed = 0;
};

using SmallGCValue = TestGCValue<2>;  // 32 bytes, kind Object
using LargeGCValue = TestGCValue<4>;  // 48 bytes, kind Array and Prototype

class TestPrimitive : public LumoPrimitive {
public:
    explicit TestPrimitive(uint32_t kind) : LumoPrimitive(kind, 0) {}
};

class LumoValueTest : public ::testing::Test {
protected:
    explicit LumoValueTest(const LumoInitParms& parms = LumoInitParms{}) : player(parms, false) {
        gLumoValueSizes[LumoVFT_Object] = sizeof(SmallGCValue);
        gLumoValueSizes[LumoVFT_Array] = sizeof(LargeGCValue);
        gLumoValueSizes[LumoVFT_Prototype] = sizeof(LargeGCValue);
        player.Start();
    }
    ~LumoValueTest() override {
        player.Stop();
        gLumoValueSizes[LumoVFT_Object] = 0;
        gLumoValueSizes[LumoVFT_Array] = 0;
        gLumoValueSizes[LumoVFT_Prototype] = 0;
    }

    // Frees a value outside the release list's care.
    static void DestroyNow(LumoValue* value) { value->Destroy(); }

    LumoTestPlayer player;
};

}  // namespace test
