// Filter chains, user filters, network connections and the one-pole and FIR
// filter kinds with their series sine and cosine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/snd/mix/sfilterkinds.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;

std::string Order(const SNDFILTER* head) {
    std::string s;
    for (const SNDFILTER* f = head; f != nullptr; f = f->input1) {
        if (f->input1 != nullptr && f->input1->output1 != f) s += "(broken back link)";
        s += std::to_string(f->priority) + " ";
    }
    return s;
}

TEST(SFilterChainTest, InsertGoesBeforeEqualPrioritiesAndUnlinkKeepsTheChain) {
    SNDFILTER f[5] = {};
    const uint16_t priorities[] = {160, 40, 240, 40, 99};
    SNDFILTER* chain = nullptr;
    for (int i = 0; i < 5; ++i) {
        f[i].priority = priorities[i];
        SFILTER_chaininsert(&chain, &f[i]);
    }
    EXPECT_EQ(Order(chain), "40 40 99 160 240 ");
    EXPECT_EQ(chain, &f[3]);  // the later 40 went before the earlier one
    EXPECT_EQ(chain->output1, nullptr);

    SFILTER_chainunlink(&chain, &f[3]);  // the head: its input becomes the head
    EXPECT_EQ(chain, &f[1]);
    EXPECT_EQ(chain->output1, nullptr);
    SFILTER_chainunlink(&chain, &f[0]);  // the middle
    EXPECT_EQ(Order(chain), "40 99 240 ");
    SNDFILTER stranger{};
    SFILTER_chainunlink(&chain, &stranger);
    EXPECT_EQ(Order(chain), "40 99 240 ");
}

TEST(SFilterNetworkTest, ConnectAndDisconnectTakeExactlyTheNamedLinks) {
    SNDFILTER src{}, a{}, b{};
    EXPECT_EQ(SFILTER_connect(&src, &a, 2, 1), 0);
    EXPECT_EQ(a.selector, 2);
    EXPECT_EQ(SFILTER_connect(&src, &b, 2, 2), 0);  // the same output feeds two inputs
    EXPECT_EQ(src.output2, &b);
    EXPECT_EQ(a.input1, &src);
    EXPECT_EQ(b.input2, &src);
    EXPECT_EQ(SFILTER_connect(&b, &a, 1, 1), -1);  // taken
    for (auto [out, in] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}}) EXPECT_EQ(SFILTER_connect(&b, &a, out, in), -1);
    EXPECT_EQ(SFILTER_disconnect(&src, &a, 2, 1), -1);  // src's output 2 now names b
    EXPECT_EQ(SFILTER_disconnect(&src, &b, 1, 2), -1);
    EXPECT_EQ(SFILTER_disconnect(&src, &b, 2, 2), 0);
    EXPECT_EQ(src.output2, nullptr);
    EXPECT_EQ(b.input2, nullptr);
    EXPECT_EQ(a.input1, &src);
}

TEST(SFilterNetworkTest, DestroyWalkReachesEveryUpstreamFilterOnce) {
    // A diamond: out <- mix(1: left, 2: right), left <- split, right <- split.
    struct Counted {
        SNDFILTER header{};
        int destroyed = 0;
    };
    static std::vector<int> order;
    order.clear();
    Counted n[4];  // 0 out, 1 left, 2 right, 3 split
    for (int i = 0; i < 4; ++i) {
        n[i].header.destroy = [](SNDFILTER* f) {
            Counted* c = reinterpret_cast<Counted*>(f);
            ++c->destroyed;
            order.push_back(c->header.priority);
        };
        n[i].header.priority = static_cast<uint16_t>(i);
    }
    ASSERT_EQ(SFILTER_connect(&n[1].header, &n[0].header, 1, 1), 0);
    ASSERT_EQ(SFILTER_connect(&n[2].header, &n[0].header, 1, 2), 0);
    ASSERT_EQ(SFILTER_connect(&n[3].header, &n[1].header, 1, 1), 0);
    ASSERT_EQ(SFILTER_connect(&n[3].header, &n[2].header, 2, 1), 0);
    SFILTER_destroynetwork(&n[0].header);
    for (const Counted& c : n) EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));  // inputs before their consumer
    SFILTER_destroynetwork(&n[0].header);  // already destroyed: nothing again
    EXPECT_EQ(order.size(), 4u);
}

struct UserState {
    SNDFILTER header;
    uintptr_t userdata;
    int32_t channel;
};
int g_userDestroyed = 0;
void UserInit(SNDFILTER* f, uintptr_t userdata, int32_t channel) {
    reinterpret_cast<UserState*>(f)->userdata = userdata;
    reinterpret_cast<UserState*>(f)->channel = channel;
}
int32_t UserProcess(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t) {
    return f->input1->process(f->input1, frames, work, out, f->selector);
}
void UserDestroy(SNDFILTER*) { ++g_userDestroyed; }

SNDFILTERDEF Def(int32_t priority) {
    return SNDFILTERDEF{0xABCD, sizeof(UserState), priority, UserInit, UserProcess, UserDestroy};
}

TEST_F(MixTest, UserFiltersTakeTheirPlaceByPriorityAndRefuseReservedOnes) {
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    for (int32_t p : {23, 21, 99}) {
        const SNDFILTERDEF def = Def(p);
        MIX_filteradd(0, 3, &def);
    }
    EXPECT_EQ(Order(MIX_voice(0)->chain), "21 23 99 160 240 ");
    const UserState* first = reinterpret_cast<const UserState*>(MIX_voice(0)->chain);
    EXPECT_EQ(first->userdata, 0xABCDu);
    EXPECT_EQ(first->channel, 3);
    EXPECT_EQ(first->header.selector, 0);

    const std::string reserved =
        "SNDSTRM/CTRL_filteradd - ILLEGAL PRIORITY, MULTIPLES OF 5 AND VALUES <= 20 AND >= 240 RESERVED.\n";
    struct Case {
        SNDFILTERDEF def;
        std::string message;
    };
    SNDFILTERDEF noInit = Def(31), noProcess = Def(31), small = Def(31);
    noInit.filterinit = nullptr;
    noProcess.process = nullptr;
    small.statesize = sizeof(SNDFILTER) - 1;
    const Case cases[] = {
        {Def(20), reserved},
        {Def(25), reserved},
        {Def(240), reserved},
        {Def(0), reserved},
        {Def(-3), reserved},
        {Def(23), "SNDSTRM/CTRL_filteradd - PRIORITY 23 ALREADY IN USE.\n"},
        {noInit, "SNDSTRM/CTRL_filteradd - SNDFILTERDEF.filterinit FUNCTION POINTER IS INVALID.\n"},
        {noProcess, "SNDSTRM/CTRL_filteradd - SNDFILTERDEF.process FUNCTION POINTER IS INVALID.\n"},
        {small, "SNDSTRM/CTRL_filteradd - SNDFILTERDEF.statesize VALUE OF " + std::to_string(sizeof(SNDFILTER) - 1) +
                    " IS INVALID.\n"},
        {Def(239), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Refused([&] { MIX_filteradd(0, 0, &c.def); }), c.message);
    EXPECT_EQ(Order(MIX_voice(0)->chain), "21 23 99 160 239 240 ");
    // A library filter's priority counts as taken as well.
    const std::string taken = "SNDSTRM/CTRL_filteradd - PRIORITY 160 ALREADY IN USE.\n";
    EXPECT_EQ(Refused([] { SNDFILTER* f = MIX_voice(0)->resample; f->priority = 161; }), "");
    EXPECT_EQ(Refused([] { const SNDFILTERDEF d = Def(161); MIX_filteradd(0, 0, &d); }),
              "SNDSTRM/CTRL_filteradd - PRIORITY 161 ALREADY IN USE.\n");
    MIX_voice(0)->resample->priority = 160;
    EXPECT_EQ(Refused([] { const SNDFILTERDEF d = Def(31); MIX_filteradd(1, 0, &d); }),
              "MIX_filteradd - VOICE IS NOT ACTIVE.\n");

    // Removal unlinks, destroys and frees; an unknown priority is fatal.
    g_userDestroyed = 0;
    MIX_filterremove(0, 21);
    EXPECT_EQ(g_userDestroyed, 1);
    EXPECT_EQ(Order(MIX_voice(0)->chain), "23 99 160 239 240 ");
    EXPECT_EQ(Refused([] { MIX_filterremove(0, 21); }),
              "SNDSTRM/CTRL_filterremove - FILTER OF PRIORITY 21 NOT FOUND.\n");
    EXPECT_EQ(Refused([] { MIX_filterremove(1, 21); }), "MIX_filterremove - VOICE IS NOT ACTIVE.\n");
    // The chain still plays through the remaining filters.
    EXPECT_EQ(Slice(16)[0], std::vector<int16_t>(16, 1));

    // Stopping the voice destroys every user filter with the chain.
    MIX_stop(0);
    EXPECT_EQ(g_userDestroyed, 4);
}

TEST_F(MixTest, RemovingALibraryFilterForgetsItsVoicePointer) {
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    MIX_filterremove(0, SFILTER_PRI_RESAMPLE);
    EXPECT_EQ(MIX_voice(0)->resample, nullptr);
    MIXI_setpitch(0, 0x8000);  // builds a new one rather than writing into the freed record
    ASSERT_NE(MIX_voice(0)->resample, nullptr);
    EXPECT_EQ(Order(MIX_voice(0)->chain), "160 240 ");
    // With every filter gone the voice stays, silent.
    MIX_filterremove(0, SFILTER_PRI_RESAMPLE);
    MIX_filterremove(0, SFILTER_PRI_UNPACK);
    EXPECT_EQ(MIX_voice(0)->unpack, nullptr);
    SNDMIX_setdrygain(0, 0, 0.5f);
    EXPECT_EQ(Slice(16)[0], std::vector<int16_t>(16, 0));
    EXPECT_EQ(MIX_voice(0)->state, MIXVOICE_PLAYING);
}

TEST(SFilterKindsTest, OnePoleCoefficientsAndKernel) {
    SFILTERLOWPASS1 lp;
    SFILTER_lowpass1init(&lp.header);
    EXPECT_EQ(lp.header.process, SFILTER_passthrough);
    const int32_t params[3] = {12000 * 256, 48000 * 256, 256};
    SFILTER_lowpass1set(&lp.header, params);
    EXPECT_EQ(lp.a, 0.5f);
    EXPECT_EQ(lp.b, 0.5f);
    const float in[4] = {8.0f, 8.0f, 0.0f, 0.0f};
    float out[4];
    SFILTER_passthrough(&lp.header, 4, const_cast<float*>(in), out, 0);  // no input: filters work into out
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{4.0f, 6.0f, 3.0f, 1.5f}));
    EXPECT_EQ(lp.y, 1.5f);
}

TEST(SFilterKindsTest, FirDesignNormalisesItsPassBandGain) {
    SFILTERFIRSTATE low{};
    low.whigh = 0.5f;
    SFILTER_firdesign(&low, SFILTER_FIRLOW);
    EXPECT_NEAR(low.c[4] + 2.0f * (low.c[0] + low.c[1] + low.c[2] + low.c[3]), 1.0f, 1e-6f);
    // A constant passes unchanged once the 9 taps are full.
    std::vector<float> in(32, 1000.0f), out(32);
    SFILTER_fir(&low, 32, in.data(), out.data());
    for (int i = 8; i < 32; ++i) EXPECT_NEAR(out[i], 1000.0f, 1e-3f) << i;

    SFILTERFIR high;
    SFILTER_firhighinit(&high.header);
    SFILTER_firhighset(&high.header, 0, 1);  // cut-off at half the rate and beyond: held at 0.8
    high.fir.wlow = 0.9f;
    SFILTER_firdesign(&high.fir, SFILTER_FIRHIGH);
    EXPECT_EQ(high.fir.wlow, 0.8f);
    SFILTER_firhighset(&high.header, 12000 * 256, 48000 * 256);
    EXPECT_FLOAT_EQ(high.fir.wlow, 0.5f);
    // Cut at a quarter of the rate, the high-pass blocks a constant and passes
    // the highest frequency at unit gain.
    std::vector<float> alternating(32);
    for (int i = 0; i < 32; ++i) alternating[i] = i % 2 == 0 ? 1000.0f : -1000.0f;
    SFILTER_fir(&high.fir, 32, in.data(), out.data());
    for (int i = 8; i < 32; ++i) EXPECT_NEAR(out[i], 0.0f, 20.0f) << i;  // 9 taps leak under 2%
    SFILTER_fir(&high.fir, 32, alternating.data(), out.data());
    for (int i = 8; i < 32; ++i) EXPECT_NEAR(std::fabs(out[i]), 1000.0f, 1e-2f) << i;
}

TEST(SFilterKindsTest, SeriesSineAndCosineFollowTheirFunctionsAfterReduction) {
    // The series serve arguments up to about 4 (the filter designs), and above 2 pi after reduction.
    for (float x : {0.0f, 0.5f, 1.0f, 2.0f, 3.1415927f, 3.8f, 7.0f, 13.0f}) {
        EXPECT_NEAR(SNDI_sin(x), std::sin(x), 3e-3f) << x;
        EXPECT_NEAR(SNDI_cos(x), std::cos(x), 3e-3f) << x;
    }
    EXPECT_EQ(SNDI_cos(0.0f), 1.0f);
    EXPECT_EQ(SNDI_sin(0.0f), 0.0f);
}

}  // namespace
