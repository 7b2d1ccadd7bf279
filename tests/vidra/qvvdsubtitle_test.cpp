#include "vidra/source/vd/cmn/qvvdsubtitle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "basaltcore/std/loc.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/configuration.h"
#include "tools/localewriter/localewriter.h"
#include "tests/support/vidra/moviewriter.h"
#include "tests/support/vidra/vidrahooks.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vidra/source/av/cmn/avsubtitle.h"

namespace {

using namespace Vidra;

// A schedule and its locale file drawn into the 64 x 64 golden view.
class SubtitleDrawTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        BeginGoldenView();
        if (HasFatalFailure()) return;
        // The drawer begins and ends its own update of the camera.
        QvCameraEndUpdate(goldenCamera);
        ASSERT_NE(FontTexture("sub", 32), nullptr);
        WriteFont("sub", "METRICS1\nsub\n0\n65 0 0 16 16\n66 16 0 32 16\n");
        font = Qz2dFontRead("sub");
        ASSERT_NE(font, nullptr);
        locale = test::WriteLocaleFile({{"AB", "BA", "ABBA", std::string("A\0\0", 3)}}).bytes;  // the last one wide
    }
    void TearDown() override {
        drawer.reset();  // its brush goes before the toolkit closes
        schedule.Release();
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        if (font != nullptr) Qz2dFontDestroy(font);
        test::Toolkit2dTest::TearDown();
    }
    uint32_t Init(const std::string& stf, uint8_t wide = 0) {
        schedule.Parse(stf.data(), stf.size());
        return drawer->Init(locale.data(), locale.size(), wide, font, &schedule, goldenCamera);
    }
    size_t Reports(const std::string& message) const {
        size_t n = 0;
        for (const test::RecordedAbort& a : aborts.aborts) n += a.text.find(message) != std::string::npos;
        return n;
    }

    vidratest::VidraHooks hooks;
    test::RecordingAbortHandler aborts;
    std::vector<uint8_t> locale;
    Qz2dFont* font = nullptr;
    AV_SUBTITLE_ARRAY schedule;
    std::optional<QV_VD_SUBTITLE> drawer{std::in_place};
};

TEST_F(SubtitleDrawTest, InitBindsStringsBelowTheLanguagesCount) {
    ASSERT_EQ(Init(vidratest::StfText({{"FRAME", "STRINGID"}, {"0", "2"}, {"9", "4"}, {"20", "0"}})), 3u);
    EXPECT_STREQ(static_cast<const char*>(schedule.GetSubtitle(0)->GetUserData1()), "ABBA");
    EXPECT_EQ(schedule.GetSubtitle(1)->GetUserData1(), nullptr);  // id 4 of four strings
    EXPECT_STREQ(static_cast<const char*>(schedule.GetSubtitle(2)->GetUserData1()), "AB");
    // An entry without its string is reported and not drawn.
    drawer->Draw(schedule.GetSubtitle(1));
    EXPECT_EQ(Reports(" \n CurSubtitle->GetUserData1() \n NULL UserData1\n "), test::Reported(1));
    drawer->DrawIndex(3);  // the count: nothing
    drawer->Draw(nullptr);
    EXPECT_EQ(aborts.aborts.size(), test::Reported(1));
    drawer->DrawNext(1, 77);
    EXPECT_EQ(schedule.GetSubtitle(2)->GetFrame(), 77u);
    drawer->DrawNext(2, 5);  // no entry after the last
    // Wide text from a font that is not: reported, still drawn.
    ASSERT_EQ(Init(vidratest::StfText({{"STRINGID"}, {"3"}}), 1), 1u);
    drawer->Draw(schedule.GetSubtitle(0));
    EXPECT_EQ(Reports("Data and Font are not both Unicode"), test::Reported(1));
}

// Justified right, coloured, in the box (x, H - y) and the render states
// put back after the text.
TEST_F(SubtitleDrawTest, DrawMatchesGolden) {
    ASSERT_EQ(Init(vidratest::StfText({{"STRINGID", "X", "Y", "WIDTH", "HEIGHT", "JUSTIFY_X", "R", "G", "B"},
                                       {"0", "2", "40", "60", "20", "RIGHT", "255", "200", "40"}})),
              1u);
    uint32_t before[4] = {};
    const QvRenderState states[] = {qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND, qvRENDERSTATEVERTEXALPHAENABLE,
                                    qvRENDERSTATEFOGENABLE};
    for (int i = 0; i < 4; ++i) QvRenderStateGet(states[i], &before[i]);
    // The back-face culling a frame may leave does not hide the text.
    QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(uintptr_t{2}));
    drawer->Draw(schedule.GetSubtitle(0));
    uintptr_t cull = 0;
    QvRenderStateGet(qvRENDERSTATECULLMODE, &cull);
    EXPECT_EQ(cull, 2u);
    for (int i = 0; i < 4; ++i) {
        uint32_t after = 0;
        QvRenderStateGet(states[i], &after);
        EXPECT_EQ(after, before[i]) << states[i];
    }
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);  // the update was ended
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_TRUE(test::MatchesGolden("vidra_subtitle", GoldenFrame()));
}

}  // namespace
