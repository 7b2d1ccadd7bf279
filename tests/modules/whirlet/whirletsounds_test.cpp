// The remote gadget's engine sounds over the started audio system: started
// silent at launch, raised by the mix while it flies (heard in the sound
// device's capture), never touched for a slot without a sound, stopped
// when it is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/audiosys.h"
#include "common/hash.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/audio/game/trackfixture.h"
#include "tests/modules/whirlet/whirletfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tests/support/resourceload.h"

namespace {

const Guid kBank(0xB1A1, 0, 0, 1);
const Guid kEngine(0xB1A1, 0, 0, 2);
const Guid kScrape(0xB1A1, 0, 0, 3);


// One looping positional tone under two sound names.
std::vector<uint8_t> EngineBank() {
    test::SoundBankAssetWriter a;
    test::SessionWriter::Emitter engine = test::Track(
        CommonHash("engine.emx"), {{0, TRACK_CMD_KEYON, 0, 127}, {60000, TRACK_CMD_END, 0, 0}}, 1, TRACK_FLAG_LOOPING);
    engine.flags = EMITTER_FLAG_POSITIONAL;
    engine.radius = 50.0f;
    test::SessionWriter::Emitter scrape = engine;
    scrape.soundId = CommonHash("scrape.emx");
    a.session = test::SessionWriter().Add(test::ToneBank(1, true)).Add(engine).Add(scrape).Build();
    a.bank = test::BankWriter().Add(test::PcmTone(48000, 8000, 48000)).Build();
    return a.Build();
}

class WhirletSoundTest : public test::WhirletTest {
protected:
    void SetUp() override {
        test::WhirletTest::SetUp();
        if (HasFatalFailure()) return;
        audio = std::make_unique<test::AudioRig>();
        ASSERT_TRUE(audio->Start());
        data = std::make_unique<AudioDataManager>(&assets);
        ASSERT_NE(test::UpLoadResource(kBank, "SBK", EngineBank()), nullptr);
        ASSERT_NE(test::UpLoadResource(kEngine, "EMX", test::AudioAssetWriter::Script("engine.emx")), nullptr);
        ASSERT_NE(test::UpLoadResource(kScrape, "EMX", test::AudioAssetWriter::Script("scrape.emx")), nullptr);
        Heard();  // the bank's load completes in the system's update
        // A listener where the gadget will fly.
        int32_t mic = -1;
        ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
        const float at[3] = {2.0f, 1.0f, -1.0f};
        const float ahead[3] = {0.0f, 0.0f, 1.0f};
        ASSERT_TRUE(Audio_SetMicrophone(static_cast<uint8_t>(mic), at, ahead, 1.0f));
    }
    void TearDown() override {
        for (Whirlet* w : gadgets) w->StopSounds();
        CResourceManager::RemoveAll();
        data.reset();
        audio.reset();
        test::WhirletTest::TearDown();
    }
    // The loudest of the next 10 ms of the capture.
    double Heard() { return audio->HeardAt(ms += 10); }
    static bool Playing(uint32_t handle) { return test::AudioRig::Playing(handle); }

    std::unique_ptr<test::AudioRig> audio;
    test::RecordingAllocator assets;
    std::unique_ptr<AudioDataManager> data;
    uint32_t ms = 0;
};

TEST_F(WhirletSoundTest, StartSilentRiseWithTheMixAndStopWhenLetGo) {
    Player* owner = MakePlayer(1, nullptr, {0.0f, 0.0f, -6.0f});
    Whirlet* w = MakeWhirlet(1, {3.0f, 0.2f, 0.0f}, [](test::AttributePacketBuilder& b) {
        const std::vector<uint8_t> engine = test::GuidBytes(kEngine), scrape = test::GuidBytes(kScrape);
        // Slot 2 has no sound.
        b.Command(21, engine.data(), 16).Command(22, engine.data(), 16).Command(24, scrape.data(), 16);
    });
    ASSERT_TRUE(owner != nullptr && w != nullptr && w->PickUp(owner, false));
    Use(w);
    // Started at level 0: nothing is heard during the launch.
    EXPECT_LT(Heard(), 1.0);
    ASSERT_TRUE(TickUntil(w, "flying"));
    for (uint32_t slot : {0u, 1u, 3u}) EXPECT_TRUE(Playing(w->GetSoundHandle(slot))) << slot;
    EXPECT_EQ(w->GetSoundHandle(2), 0u);
    w->SetPosition({2.0f, 1.0f, 0.0f});
    // Flying in open air: the engine and the motion sounds are raised, the
    // scrape stays at 0.
    double flying = 0.0;
    for (int i = 0; i < 10; ++i) {
        TickWhirlet(w);
        flying = std::max(flying, Heard());
    }
    EXPECT_GT(flying, 100.0);
    w->Deactivate();
    for (uint32_t slot = 0; slot < Whirlet::kNumSounds; ++slot) EXPECT_EQ(w->GetSoundHandle(slot), 0u);
    double after = 0.0;
    for (int i = 0; i < 20; ++i) after = Heard();
    EXPECT_LT(after, 1.0);
}

}  // namespace
