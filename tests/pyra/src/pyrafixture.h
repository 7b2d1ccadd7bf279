#pragma once

// Registered test effect types for one test, unregistered at its end, with
// the assert handler recording.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxinit.h"
#include "tests/support/pyra/gluedouble.h"
#include "tests/support/pyra/testeffect.h"
#include "tests/support/recording.h"
#include "tools/vfxwriter/initwriter.h"

namespace test {

constexpr uint32_t kTypeA = VFXTypeId(".tsa");
constexpr uint32_t kTypeB = VFXTypeId(".tsb");

template <class Base = ::testing::Test>
class PyraTestOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (Base::HasFatalFailure()) return;
        Glue() = GlueRecord{};
        typeB.threshold = 0.3f;
        ASSERT_TRUE(VFXRegisterEffectType(&typeA));
        ASSERT_TRUE(VFXRegisterEffectType(&typeB));
    }
    void TearDown() override {
        // Whatever a test left running goes, instances included.
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        for (int32_t i = VFXNumEffectTypes() - 1; i >= 0; --i) VFXUnregisterEffectType(VFXGetEffectType(i)->type);
        inits.clear();
        EXPECT_EQ(typeA.live, 0);
        EXPECT_EQ(typeB.live, 0);
        VFXGlue_GetCameraList().n = 0;
        Base::TearDown();
    }

    // Patches a written block; the init lives until the test ends.
    VFXInit* Patched(const InitWriter& writer) {
        blocks.push_back(std::make_unique<InitBlock>(writer.Build()));
        inits.push_back(std::make_unique<VFXInit>(blocks.back()->data, blocks.back()->size));
        EXPECT_TRUE(TFXSequencer::PatchInit(inits.back().get()));
        return inits.back().get();
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const RecordedAssert& a : asserts.reports)
            if (a.kind == WARNING) texts.push_back(a.message);
        return texts;
    }
    // The last warning, or nothing where none was made (as in Final).
    std::string LastWarning() const {
        const std::vector<std::string> texts = Warnings();
        return texts.empty() ? std::string() : texts.back();
    }

    RecordingAssertHandler asserts;
    TestEffectType typeA{kTypeA, 0};
    TestEffectType typeB{kTypeB, 5};
    std::vector<std::unique_ptr<InitBlock>> blocks;
    std::vector<std::unique_ptr<VFXInit>> inits;
};

using PyraTest = PyraTestOn<>;

}  // namespace test
