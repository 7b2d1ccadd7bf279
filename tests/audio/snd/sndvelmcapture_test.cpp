// End to end: a module bank from the writer, heard in the software sound
// device's capture while game code creates, steers and releases the class
// instance behind it. The driver pass alone runs the module's program.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/sndvelmfixture.h"
#include "tools/audiowriter/bankwriter.h"
#include "tests/support/kernelfixture.h"

namespace {

namespace sound = platform::sound;
using test::ModuleBankWriter;

constexpr size_t kFrames = 480;  // 10 ms of output

class SndVelmCaptureTest : public test::SndVelmTest {
protected:
    void SetUp() override {
        previous = sound::Install(&software);
        test::SndVelmTest::SetUp();
    }
    void TearDown() override {
        test::SndVelmTest::TearDown();
        sound::Install(previous);
    }
    // Mean level of the centre bin over the next `ms` of output.
    double Level(int ms) {
        double sum = 0;
        size_t count = 0;
        for (int block = 0; block < ms / 10; ++block) {
            SNDDRV_pass();
            clock.Advance(static_cast<int64_t>(kFrames) * platform::kernel::kClockUnitsPerMillisecond / 48);
            std::vector<int16_t> out(kFrames * 6);
            out.resize(software.Capture().Read(sound::CaptureStream::kMix, out.data(), kFrames) * 6);
            for (size_t f = 0; f < out.size() / 6; ++f, ++count) sum += std::fabs(out[f * 6 + sound::kBinCenter]);
        }
        return count == 0 ? 0.0 : sum / static_cast<double>(count);
    }

    test::ManualClock clock;
    sound::SoftwareDevice software{{sound::RenderMode::kOnDemand, 48000}};
    sound::Device* previous = nullptr;
};

TEST_F(SndVelmCaptureTest, AModulePlaysWhileTheGameHoldsItsInstanceAndFollowsItsMemberData) {
    ModuleBankWriter::Class cls(test::kJetpack);
    const uint32_t destructor = cls.Destructor();
    const uint32_t member = cls.MemberData(1);
    const uint32_t owner = cls.Owner();
    std::vector<uint8_t> block = test::PlayerBlock({{2, 0}}, false);
    block[24] = 1;  // play control: play
    const uint32_t player = cls.Block(block);
    cls.PlayerSlot(player);
    // member value -> volume input; destructor event -> destroy flag; play; destroy check
    cls.Step(1, member, {{ModuleBankWriter::kResult, player + 28 + 8}})
        .Step(0, destructor, {{ModuleBankWriter::kResult, owner + 12}})
        .Step(27, player)
        .Step(4, owner);
    ModuleBankWriter writer;
    writer.MainBank(test::BankWriter().Add(test::PcmTone(96000, 8000, 48000)).Build());
    cls.Pointer(player + 4, writer.Blob(test::PatchGroup({0})));
    writer.Add(std::move(cls));
    ASSERT_EQ(Add(writer), 1);

    EXPECT_LT(Level(40), 1.0) << "nothing before the game's instance";
    Kori::Class* game = nullptr;
    int32_t volume = 32767;
    ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, &volume, &game), 0);
    const double loud = Level(100);
    EXPECT_GT(loud, 1000.0);

    volume = 8192;
    Kori::Class::SetMemberData(game, &volume);
    const double quiet = Level(100);
    EXPECT_GT(quiet, 10.0);
    EXPECT_LT(quiet, loud * 0.6);

    Kori::Class::Release(game);
    Level(40);
    EXPECT_EQ(InstanceCount(), 0) << "a route set the destroy flag";
    EXPECT_LT(Level(40), 1.0) << "the player stopped with its instance";
}

}  // namespace
