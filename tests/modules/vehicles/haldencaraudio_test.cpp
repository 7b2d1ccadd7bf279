// The cars' granular engine sound over a running sound library: the player
// made from a grain bank resource, its voice started with the engine sound
// and stopped with it, the noise generator that every car shares, and the
// granular position following the RPM.
#include "modules/vehicles/haldencaraudio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/game/engine/enginegrainplayer.h"
#include "audio/snd/cmn/sndvoice.h"
#include "common/rand.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/kori/korifixture.h"
#include "tools/audiowriter/grainbankwriter.h"
#include "tests/support/frameworkfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

const Guid kGrains(0xA2, 0, 0, 1);

class CarAudioTest : public test::FrameworkTest {
protected:
    static constexpr int32_t kHeapBytes = 409'600;

    void SetUp() override {
        FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = test::ThrowingAbort;
        previous = platform::sound::Install(&device);
        heap.resize(kHeapBytes + 16);
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(heap.data()) + 15) & ~uintptr_t{15});
        ASSERT_EQ(SNDSYS_init(aligned, kHeapBytes, SND_VERSION), 0);
        test::StartKori(&kori);
        // The image: a reserved block whose header word points at the bank.
        image.assign(32, 0);
        image[8] = 32;
        const std::vector<uint8_t> bank = test::GrainBankWriter::Sweep(200, 60, 40, 10).Build();
        image.insert(image.end(), bank.begin(), bank.end());
        TarvoObject::Layout layout;
        ASSERT_TRUE(TarvoObject::Parse(image.data(), uint32_t(image.size()), "grains", &layout));
        asset = std::make_unique<TarvoObject>(image.data(), uint32_t(image.size()), layout);
        record = CResourceManager::Add("grains", &kGrains, TarvoObject::s_typeName, asset.get(), 0);
        HaldenCarAudio::GetNoise() = HaldenCarAudio::Noise{};
    }
    void TearDown() override {
        cars.clear();
        delete record;
        asset.reset();
        test::StopKori();
        SNDSYS_restore();
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(true);
        platform::sound::Install(previous);
        FrameworkTest::TearDown();
    }
    HaldenCarAudio& MakeCar(float noiseAmount, float noiseRate) {
        const std::vector<uint8_t> bytes = test::AttributePacketBuilder()
                                               .Create("DefaultHaldenCar")
                                               .Section("HaldenCarAudio")
                                               .Command(1, test::GuidBytes(kGrains).data(), 16)
                                               .F32(2, noiseAmount)
                                               .F32(3, noiseRate)
                                               .Build();
        cars.push_back(std::make_unique<HaldenCarAudio>());
        cars.back()->HandleAttributes(test::AsPacket(bytes));
        return *cars.back();
    }

    test::RecordingCore kori;
    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kOnDemand, 48000}};
    platform::sound::Device* previous = nullptr;
    std::vector<uint8_t> heap;
    std::vector<uint8_t> image;
    std::unique_ptr<TarvoObject> asset;
    CResource* record = nullptr;
    std::vector<std::unique_ptr<HaldenCarAudio>> cars;
};

// The voice starts with the engine sound and stops with it; with no noise
// the position is the RPM.
TEST_F(CarAudioTest, GranularVoiceFollowsTheEngineSoundAndThePositionTheRpm) {
    HaldenCarAudio& car = MakeCar(0.0f, 0.5f);
    ASSERT_NE(car.GetGranularPlayer(), nullptr);
    car.Update();
    EXPECT_EQ(car.GetGranularVoice(), 0u) << "not while empty";
    car.SetOccupied(true);
    car.SetRpm(3000);
    car.Update();
    EXPECT_GT(car.GetGranularVoice(), 0u);
    EXPECT_EQ(car.GetGranularPosition(), 3000.0f);
    car.SetOccupied(false);
    car.Update();
    EXPECT_EQ(car.GetGranularVoice(), 0u);
    EXPECT_FALSE(car.IsRunning());
}

// Two cars at noise rate 0.5 share one generator: a new value on every
// second update of the two together, each r / 32767 of the 15-bit
// generator mapped to -1 .. 1, and the position mixes it in by the noise
// amount.
TEST_F(CarAudioTest, CarsShareOneNoiseGenerator) {
    HaldenCarAudio& a = MakeCar(0.25f, 0.5f);
    HaldenCarAudio& b = MakeCar(0.25f, 0.5f);
    ConsoleSRand(1);  // 41, 18467, 6334
    const auto value = [](int r) { return 2.0f * (float(r) / 32767.0f) - 1.0f; };
    HaldenCarAudio::Noise& noise = HaldenCarAudio::GetNoise();
    a.Update();  // phase 1.5: draws 41
    EXPECT_FLOAT_EQ(noise.current, value(41));
    EXPECT_FLOAT_EQ(noise.phase, 0.5f);
    b.Update();  // phase 1.0: draws 18467
    EXPECT_FLOAT_EQ(noise.previous, value(41));
    EXPECT_FLOAT_EQ(noise.current, value(18467));
    EXPECT_FLOAT_EQ(noise.phase, 0.0f);
    a.Update();  // phase 0.5: no draw
    EXPECT_FLOAT_EQ(noise.current, value(18467));
    // At phase 0.5 the blend is halfway: (3 - 1) x 0.25 = 0.5.
    const float n = value(41) + (value(18467) - value(41)) * 0.5f;
    EXPECT_NEAR(a.GetGranularPosition(), 0.25f + n * 0.25f, 1e-6f) << "RPM 0";
    b.Update();  // phase 1.0: draws 6334
    EXPECT_FLOAT_EQ(noise.current, value(6334));
}

}  // namespace
