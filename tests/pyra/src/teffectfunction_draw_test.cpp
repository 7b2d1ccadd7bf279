// The function effect's debug graph as drawn: the panel, the curve and the
// clock's marker through the 2D polylines, and the four axis labels handed
// to the debug tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pyra/src/sfxhub.h"
#include "pyra/src/types/teffectfunction.h"
#include "pyra/src/vfxmanager.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

struct Label {
    float x, y;
    bool centred;
    std::string text;
};
std::vector<Label> g_labels;
QvCamera* g_labelCamera = nullptr;

void RecordLabels(QvCamera* camera, const VFXDebugLabel* labels, int32_t count) {
    g_labelCamera = camera;
    for (int32_t i = 0; i < count; ++i) g_labels.push_back({labels[i].x, labels[i].y, labels[i].centred, labels[i].text});
}
void NoStats() {}
void NoRefresh() {}
constexpr VFXDebugHooks kRecordingHooks = {NoStats, NoRefresh, RecordLabels};

class TEffectFunctionDrawTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        SFXHub_Reset();
        ASSERT_TRUE(VFXRegisterEffectType(VFXFunctionType()));
        g_labels.clear();
        VFXSetDebugHooks(&kRecordingHooks);
    }
    void TearDown() override {
        VFXSetDebugHooks(nullptr);
        test::EffectDrawTest::TearDown();
        SFXHub_Reset();
    }
};

TEST_F(TEffectFunctionDrawTest, TheDebugGraphLabelsItsAxesBesideThePanel) {
    test::EffectData<TEffectFunction::kInitSize> d;
    const VFXGuid name = VFXName::FromText("graphed");
    std::memcpy(d.bytes, name.u.ui8, 16);
    // A sine of period 2 between 0.5 and 3.5: bias 2, scale 1.5.
    d.Put(36, TEffectFunction::kFlag_Loop | TEffectFunction::kFlag_DebugGraph).Put(40, TEffectFunction::kSine).Put(44, 2.0f);
    d.Put(52, 3.5f).Put(56, 0.5f);
    TFXSequencer* seq = SpawnOne(VFXTypeId(".fnc"), 0, d.bytes, sizeof d.bytes);
    ASSERT_NE(seq, nullptr);
    auto* f = static_cast<TEffectFunction*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(f, nullptr);
    f->Render();
    // The panel runs over 0.1 to 0.6 of the 64 x 64 raster.
    const std::vector<Label> expected = {
        {0.1f, 0.4f, true, "0.000"},
        {0.6f, 0.4f, true, "2.000"},
        {0.6f, 0.9f, false, "3.500"},
        {0.6f, 0.4f, false, "0.500"},
    };
    ASSERT_EQ(g_labels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(g_labels[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(g_labels[i].y, expected[i].y, 1e-6f) << i;
        EXPECT_EQ(g_labels[i].centred, expected[i].centred) << i;
        EXPECT_EQ(g_labels[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(g_labelCamera, camera);
    EXPECT_FALSE(device.draws.empty());  // the panel, curve and marker

    // Without the flag nothing is drawn or labelled.
    g_labels.clear();
    device.draws.clear();
    uint32_t loopOnly = TEffectFunction::kFlag_Loop;
    std::memcpy(const_cast<uint8_t*>(f->pInit) + 36, &loopOnly, 4);
    f->Render();
    EXPECT_TRUE(g_labels.empty());
    EXPECT_TRUE(device.draws.empty());
}

}  // namespace
