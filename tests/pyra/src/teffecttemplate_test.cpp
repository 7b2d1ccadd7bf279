/*
 * Runs a template effect through a sequence and checks the line it prints through the debug
 * monitor, its countdown and the limit on its text. Spawn builds the init data and runs the first
 * update, so the effect has already used up kFirstStep when a test receives it.
 */
#include "pyra/src/glue/teffecttemplate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/pyrafixture.h"

namespace {

using test::InitWriter;

// The event at time 0 fires in the first update, which also advances it.
constexpr float kFirstStep = 0.05f;

class TEffectTemplateTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXTemplateType()));
    }
    // A template event at time 0 with this text and display time.
    TEffectTemplate* Spawn(const char* text, float seconds) {
        // The zeroed buffer terminates a short text. A long one can run into the display time, so
        // the time is written after it.
        uint8_t data[TEffectTemplate::kInitSize] = {};
        std::memcpy(data, text, std::min<size_t>(std::strlen(text), sizeof data));
        std::memcpy(data + TEffectTemplate::kDisplayTimeAt, &seconds, 4);
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".tmp"), 0, 0, sizeof data, data), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        TFXSequencer::UpdateAll(kFirstStep);
        return static_cast<TEffectTemplate*>(seq->Events()[0].pEffectInstance);
    }
    test::RecordingDebugMonitor monitor;
    TFXSequencer* seq = nullptr;
};

TEST_F(TEffectTemplateTest, ThePrintRunsForTheDisplayTimeThenTheEffectFinishes) {
    EXPECT_STREQ(VFXTemplateType()->name, "Template");
    EXPECT_EQ(VFXTemplateType()->type, 0x2E746D70u);
    EXPECT_EQ(VFXTemplateType()->GetInitSize(), 36u);
    // The extra kFirstStep is spent in Spawn, which leaves the 0.25 seconds printed below.
    TEffectTemplate* t = Spawn("hello", 0.25f + kFirstStep);
    ASSERT_NE(t, nullptr);
    t->Render();
    EXPECT_EQ(monitor.output, "Template(0.25): 'hello'");
    t->Update(0.25f);
    EXPECT_NE(t->effectFlags & kSFXEffectFlag_Finished, 0u);
    monitor.output.clear();
    t->Render();
    EXPECT_EQ(monitor.output, "");
    t->Restart();
    // Restart sets 2 seconds here, not the 0.3 from the init data.
    EXPECT_FLOAT_EQ(t->remaining, 2.0f);
    t->Stop();
    EXPECT_EQ(t->remaining, 0.0f);
}

TEST_F(TEffectTemplateTest, AnUnterminatedTextIsCutAt31Characters) {
    // The text has 35 characters; 31 are kept, with room for the terminator that strlen needs.
    TEffectTemplate* t = Spawn("0123456789abcdef0123456789abcdefXYZ", 1.0f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::strlen(t->text), 31u);
}

}  // namespace
