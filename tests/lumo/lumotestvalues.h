#pragma once

// Stand-in values for kinds whose classes arrive later: a collected value of
// a chosen kind and size, and a primitive of any kind. The fixture enters
// their sizes in the kind size table before the player starts (the value
// allocator takes its bounds from the table) and clears them after.

#include <gtest/gtest.h>

#include <map>
#include <utility>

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
    // The heap walk steps by the kind sizes, so the stand-ins take over their
    // kinds' sizes while the test runs (real objects of those kinds must not be
    // made meanwhile) and the real sizes come back after.
    explicit LumoValueTest(const LumoInitParms& parms = LumoInitParms{}) : player(parms, false) {
        for (auto [kind, size] : {std::pair<uint32_t, uint32_t>{LumoVFT_Object, sizeof(SmallGCValue)},
                                  {LumoVFT_Array, sizeof(LargeGCValue)}, {LumoVFT_Prototype, sizeof(LargeGCValue)}}) {
            m_saved[kind] = gLumoValueSizes[kind];
            gLumoValueSizes[kind] = size;
        }
        player.Start();
    }
    ~LumoValueTest() override {
        player.Stop();
        for (auto [kind, size] : m_saved) gLumoValueSizes[kind] = size;
    }

    // Frees a value outside the release list's care.
    static void DestroyNow(LumoValue* value) { value->Destroy(); }

    LumoTestPlayer player;

private:
    std::map<uint32_t, uint32_t> m_saved;
};

}  // namespace test
