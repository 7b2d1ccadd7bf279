// Global reverb: the preset table and effect identifiers, the parameter
// object with its clamps, the bus operations on both play locations, the
// return level's smoothing and the voice-chat speaker level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/xbox/sndfxpreset.h"
#include "tests/audio/snd/sndfixture.h"
#include "tools/audiowriter/fxfilewriter.h"

namespace {

using test::AbortOf;
using test::SndTest;
using Snd::FxBus;
using Snd::FxPresetXboxReverb;
using Snd::Hal;

// Runs each test on an initialized library whose device log starts empty, so the log holds only
// what the test itself caused.
class FxPresetTest : public SndTest {
protected:
    void SetUp() override {
        InitFlat();
        // Initialization may leave calls in the log; dropping them keeps Last() and the counts to
        // the test's own calls.
        device.calls.clear();
    }
    std::string Last() const { return device.calls.empty() ? "" : device.calls.back(); }
};

// Identifiers from 110 to 320 go in tens, the row being (identifier - 100) / 10: 320 gives 22. 100
// is the exception with row 23. Values between the tens or outside the range give -1.
TEST(FxPresetTableTest, IdentifiersSelectTheirRows) {
    struct Case {
        int32_t identifier, type;
    } cases[] = {{100, 23}, {110, 1}, {120, 2}, {320, 22}, {105, -1}, {330, -1}, {0, -1}, {90, -1}};
    for (const Case& c : cases) EXPECT_EQ(Snd::ReverbTypeOfEffect(c.identifier), c.type) << c.identifier;
    // Row 0 is the silent one, with room and reverb both at -10000; releasing an instance or
    // resetting the bus sends it.
    const Snd::I3DL2Parameters& off = Snd::ReverbPreset(0);
    EXPECT_EQ(off.room, -10000);
    EXPECT_EQ(off.reverb, -10000);
    const Snd::I3DL2Parameters& forest = Snd::ReverbPreset(15);
    EXPECT_EQ(forest.reflections, -2560);
    EXPECT_FLOAT_EQ(forest.reflectionsDelay, 0.162f);
    EXPECT_FLOAT_EQ(forest.reverbDelay, 0.088f);
    EXPECT_FLOAT_EQ(forest.diffusion, 79.0f);
    EXPECT_FLOAT_EQ(Snd::ReverbPreset(10).decayTime, 10.05f);
}

TEST_F(FxPresetTest, InstanceStartsAsTheHallwayClampsItsFieldsAndSwitchesOffOnRelease) {
    FxPresetXboxReverb* r = nullptr;
    ASSERT_EQ(FxPresetXboxReverb::CreateInstance(&r), 0);
    // The tag is four characters compared by length, without relying on a terminator.
    EXPECT_EQ(std::string(r->tag, 4), "RPXF");
    EXPECT_EQ(r->platform, 1);
    EXPECT_EQ(FxPresetXboxReverb::GetReverbIntensity(r), 441);
    // The setters clamp silently and store the nearest limit: 500 becomes 0 here, and below a
    // decay time of 0 becomes 0.1, a reference of 10 becomes 20 and a delay of 1.0 becomes 0.3.
    FxPresetXboxReverb::SetRoomLevel(r, 500);
    EXPECT_EQ(FxPresetXboxReverb::GetRoomLevel(r), 0);
    FxPresetXboxReverb::SetDecayTime(r, 0.0f);
    EXPECT_EQ(FxPresetXboxReverb::GetDecayTime(r), 0.1f);
    FxPresetXboxReverb::SetHFReference(r, 10.0f);
    EXPECT_EQ(FxPresetXboxReverb::GetHFReference(r), 20.0f);
    // The intensity has no such limit at this size; 123456 is kept as given.
    FxPresetXboxReverb::SetReverbIntensity(r, 123456);
    EXPECT_EQ(FxPresetXboxReverb::GetReverbIntensity(r), 123456);
    FxPresetXboxReverb::SetReflectionsDelay(r, 1.0f);
    EXPECT_EQ(FxPresetXboxReverb::GetReflectionsDelay(r), 0.3f);
    EXPECT_EQ(device.Count("SetReverbParameters"), 0u);  // the device is not touched
    // A null instance is accepted here and answers 0, unlike SetDiffusion below, which aborts on
    // null.
    EXPECT_EQ(FxPresetXboxReverb::SetReverbType(nullptr, 3), 0);
    // Choosing a type loads its row into the object: type 1 brings a room HF of -6000, the same
    // value identifier 110 sends to the device.
    EXPECT_EQ(FxPresetXboxReverb::SetReverbType(r, 1), 0);
    EXPECT_EQ(FxPresetXboxReverb::GetRoomHF(r), -6000);
    // The highest row is 23, so 24 is the first type refused.
    EXPECT_EQ(AbortOf([&] { FxPresetXboxReverb::SetReverbType(r, 24); }),
              "FxPresetXboxReverb::SetReverbType - UNKNOWN EFFECT TYPE.\n");
    EXPECT_EQ(AbortOf([] { FxPresetXboxReverb::SetDiffusion(nullptr, 1.0f); }),
              "FxPresetXboxReverb::SetDiffusion - MUST FIRST CALL FxPresetXboxReverb::CreateInstance.\n");

    // The copy carries a valid tag but was not made by CreateInstance, so Release has to check
    // more than the tag.
    FxPresetXboxReverb stranger = *r;
    EXPECT_NE(AbortOf([&] { FxPresetXboxReverb::Release(&stranger); }).find("IS INVALID"), std::string::npos);
    std::memcpy(r->tag, "XXXX", 4);
    EXPECT_EQ(AbortOf([&] { FxPresetXboxReverb::Release(r); }),
              "FxPresetXboxReverb::Release - INVALID GLOBALFXPROCESSOR INSTANCE.\n");
    // The refused release left the instance alive; with its tag put back it can be released
    // properly.
    std::memcpy(r->tag, "RPXF", 4);
    EXPECT_EQ(FxPresetXboxReverb::Release(r), 0);
    EXPECT_EQ(Last(), "SetReverbParameters(-10000, -10000, 0, 1, 1, -10000, 0, -10000, 0, 0, 0, 5000)");
}

TEST_F(FxPresetTest, HardwareBusSelectsPresetsAndRefusesMisuse) {
    FxBus bus;
    EXPECT_EQ(Hal::SetPresetFx(&bus, 110), 0);
    EXPECT_EQ(Last(), "SetReverbParameters(-1000, -6000, 0, 0.17, 0.1, -1204, 0.001, 207, 0.002, 100, 100, 5000)");
    // The current bus is 0 while a preset is active and -1 after Reset.
    EXPECT_EQ(Hal::CurrentFxBus(), 0);
    FxPresetXboxReverb* r = nullptr;
    ASSERT_EQ(FxPresetXboxReverb::CreateInstance(&r), 0);
    // A new instance holds the hallway values, so only the room level differs: the call starts
    // with -1234 and goes on with the hallway's -300.
    FxPresetXboxReverb::SetRoomLevel(r, -1234);
    EXPECT_EQ(Hal::SetPresetFxEx(&bus, r), 0);
    EXPECT_EQ(Last().rfind("SetReverbParameters(-1234, -300,", 0), 0u) << Last();
    EXPECT_EQ(Hal::Reset(&bus), 0);
    EXPECT_EQ(Hal::CurrentFxBus(), -1);
    EXPECT_EQ(Last().rfind("SetReverbParameters(-10000,", 0), 0u);

    EXPECT_EQ(AbortOf([&] { Hal::SetPresetFx(&bus, 105); }), "Snd::Hal::SetPresetFx - UNKNOWN EFFECT TYPE.\n");
    // CreateInstance writes platform 1; any other value tried here must be refused before the
    // preset is used.
    r->platform = 2;
    EXPECT_EQ(AbortOf([&] { Hal::SetPresetFxEx(&bus, r); }),
              "Snd::Hal::SetPresetFxEx - INVALID EXTENDEDFXPRESET FOR THIS PLATFORM.\n");
    // A default FxBus is bus 0 at the hardware location, so changing the number alone is enough to
    // trigger the refusal.
    FxBus other;
    other.bus = 1;
    EXPECT_EQ(AbortOf([&] { Hal::SetPresetFx(&other, 100); }),
              "Snd::Hal::SetPresetFx - ONLY BUS 0 IS ALLOWED FOR HARDWARE EFFECTS.\n");
    // On hardware a single channel such as 0 is refused, while -1, for the whole bus, is accepted.
    EXPECT_EQ(AbortOf([&] { Hal::SetFxOutputLevel(&bus, 0); }),
              "Snd::Hal::SetFxOutputLevel - UNSUPPORTED CHANNEL ON HARDWARE.\n");
    // With valid arguments and a failing device call, the abort comes from the device step and not
    // from the argument checks.
    device.FailCall("SetReverbParameters");
    EXPECT_EQ(AbortOf([&] { Hal::SetPresetFx(&bus, 100); }),
              "FxBus::SetPreset - FAILED TO CALL IDirectSound_SetI3DL2Listener.\n");
}

// The level falls from 1.0 to 0.5 in steps of 0.03: sixteen steps cover 0.48 and the seventeenth
// the remaining 0.02.
TEST_F(FxPresetTest, ReturnLevelMovesAtMostThreeHundredthsAPassToEffectsTwoToFive) {
    FxBus bus;
    bus.levels[0] = 0.5f;
    // This only sets the target, taken from levels[0]. The level itself moves in SNDFX_levelstep,
    // which the loop calls under the lock.
    EXPECT_EQ(Hal::SetFxOutputLevel(&bus, -1), 0);
    std::vector<float> steps;
    float before = SNDFX_currentlevel();
    // The exact comparison needs the last step to land on the target itself and not beside it; the
    // bound of 20 ends the loop if it never does.
    for (int pass = 0; pass < 20 && SNDFX_currentlevel() != 0.5f; ++pass) {
        SNDSYS_entercritical();
        SNDFX_levelstep();
        SNDSYS_leavecritical();
        steps.push_back(before - SNDFX_currentlevel());
        before = SNDFX_currentlevel();
    }
    ASSERT_EQ(steps.size(), 17u);
    EXPECT_NEAR(steps.back(), 0.02f, 1e-5f);
    // The last pass wrote 0.5 x full scale to effects 2..5.
    const std::vector<std::string> last(device.calls.end() - 4, device.calls.end());
    // Full scale is 8388607; half of it, 4194303.5, is cut to 4194303.
    EXPECT_EQ(last, (std::vector<std::string>{"WriteEffectParameter(2, 32, 4194303)", "WriteEffectParameter(3, 32, 4194303)",
                                              "WriteEffectParameter(4, 32, 4194303)",
                                              "WriteEffectParameter(5, 32, 4194303)"}));
    EXPECT_EQ(AbortOf([] { DSound_SetFxChannelLevel(5, 1.0f, false); }),
              "DSound_SetFxChannelLevel - UNSUPPORTED CHANNEL INDEX.\n");
}

TEST_F(FxPresetTest, SoftwareBusInstallsAnEffectFileAndSetsItsOutputLevels) {
    FxBus bus;
    // The play location is set first, because it decides whether the Hal calls act on the device
    // or on a software effect.
    bus.playloc = Snd::kFxBusSoftware;
    const std::vector<uint8_t> file = test::audio::OneEchoEffect(100, 50);
    ASSERT_EQ(Hal::CreateSoftwareFx(&bus, 48000, file.data(), file.size()), 0);
    ASSERT_NE(bus.software, nullptr);
    for (int c = 0; c < 6; ++c) bus.levels[c] = 0.1f * static_cast<float>(c);
    // With -1 all six levels are taken index for index, so tgtgain[4] is levels[4]. The
    // single-channel call below writes at the mapped output instead: source channel 2 goes to
    // tgtgain[1].
    EXPECT_EQ(Hal::SetFxOutputLevel(&bus, -1), 0);
    EXPECT_EQ(bus.software->tgtgain[4], 0.4f);
    bus.levels[2] = 0.75f;
    EXPECT_EQ(Hal::SetFxOutputLevel(&bus, 2), 0);
    EXPECT_EQ(bus.software->tgtgain[Snd::mapChannelToOutput(2)], 0.75f);
    // Reset has to drop the bus's pointer and also take the effect off the mixer's list, or the
    // mixer would go on using it.
    EXPECT_EQ(Hal::Reset(&bus), 0);
    EXPECT_EQ(bus.software, nullptr);
    EXPECT_EQ(MIXI_fxglobals().heads[0], nullptr);
    // A file cut to its first 30 bytes is refused with -1, not with an abort.
    const std::vector<uint8_t> bad(file.begin(), file.begin() + 30);
    EXPECT_EQ(Hal::CreateSoftwareFx(&bus, 48000, bad.data(), bad.size()), -1);
}

// The range 0.0 to 2.0 maps onto the whole parameter scale, so 2.0 writes 8388607 and the normal
// volume 1.0 writes half of that. The stored value is the clamped one.
TEST_F(FxPresetTest, VoiceChatLevelClampsWithWarnings) {
    struct Case {
        float volume;
        float stored;
        const char* warning;
        const char* write;
    } cases[] = {
        {-1.0f, 0.0f, "[SNDPLATFORM_setXboxVoIPSpeakerVol] Warning - volume below minimum value, CLAMPING to 0.0.",
         "WriteEffectParameter(7, 32, 0)"},
        {3.0f, 2.0f, "[SNDPLATFORM_setXboxVoIPSpeakerVol] Warning - volume above maximum value, CLAMPING to 2.0.",
         "WriteEffectParameter(7, 32, 8388607)"},
        {1.0f, 1.0f, nullptr, "WriteEffectParameter(7, 32, 4194303)"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a warning from the case before cannot be taken for this one's.
        monitor.output.clear();
        SNDPLATFORM_setXboxVoIPSpeakerVol(c.volume);
        EXPECT_EQ(SNDPLATFORM_xboxVoIPSpeakerVol(), c.stored);
        EXPECT_EQ(Last(), c.write);
        if (c.warning != nullptr)
            EXPECT_EQ(OutputLines(), std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(monitor.output.empty());
    }
}

}  // namespace
