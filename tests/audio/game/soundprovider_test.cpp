// The sound provider over a started sound library: start-up reports, banks
// added at once or deferred and reported once, refused banks, play's silent
// cases, 3D placement, channel limits, stream azimuth, the music bindings,
// and a bank heard in the capture where Set3D puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/orvane/pathi.h"
#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndstrm.h"
#include "kori/korisystem.h"
#include "tests/audio/game/audiofixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace {

using test::BankWriter;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSoftwareOnlyRep = 10;  // a representation only the mixer decodes

struct LoadDoneLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // bank id, status
};
// The context is the address of a LoadDoneLog carried as an integer, so that log has to outlive
// every load whose report is still outstanding.
void RecordLoadDone(uint32_t bankId, uint32_t status, uintptr_t context) {
    reinterpret_cast<LoadDoneLog*>(context)->calls.push_back({bankId, status});
}

// Each test starts with a started library. The fatal assertion in SetUp makes gtest skip the test
// body when Start fails, so the bodies use Provider() without checking it again.
class ProviderTest : public test::AudioTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    SoundBankLoadDone Done(bool deferred = false) {
        return SoundBankLoadDone{RecordLoadDone, static_cast<uint8_t>(deferred), reinterpret_cast<uintptr_t>(&log)};
    }
    // Returns the provider's answer to the load only. The done callback has not run by then; for
    // an accepted bank it comes from a later LoadBankMemory, or from a deferred load that
    // completes this one.
    bool Load(SoundBank& bank, const BankWriter& writer, bool deferred = false) {
        images.push_back(writer.Build());
        const SoundBankLoadDone done = Done(deferred);
        return Provider().LoadBank(images.back().data(), static_cast<uint32_t>(images.back().size()), 0, &bank, &done);
    }
    // A bank loaded and reported.
    void Ready(SoundBank& bank, const BankWriter& writer) {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not
        // the test that called it.
        ASSERT_TRUE(Load(bank, writer));
        // Without this step the bank stays pending, and Play on a pending bank returns true but
        // starts no voice.
        Provider().LoadBankMemory(0);
    }

    LoadDoneLog log;
    // Keeps every built image for the life of the test. Growing the outer vector moves the inner
    // ones, which leaves their bytes where they were, so data() pointers taken earlier stay good.
    std::vector<std::vector<uint8_t>> images;
};

TEST_F(ProviderTest, InitStartsTheLibraryInFivePointOneOverItsOwnHeap) {
    EXPECT_TRUE(Provider().IsInitialized());
    void* base = nullptr;
    int32_t size = 0;
    ASSERT_EQ(Snd::Memory::GetHeap(0, &base, &size), 0);
    EXPECT_EQ(size, 409600);
    // The heap's base must fall between the provider's own first byte and one past its last, which
    // shows that the library's memory is part of the object and not a separate allocation.
    EXPECT_TRUE(base >= static_cast<void*>(&Provider()) && base < static_cast<void*>(&Provider() + 1));
    // A hVoice of -1 marks a channel with no voice; 0 is a valid handle, so tests for a live voice
    // use >= 0.
    for (int c = 0; c < MAX_SOUND_CHANNELS; ++c) EXPECT_EQ(Provider().GetChannel(c).hVoice, -1) << c;
    EXPECT_TRUE(Kori::System::IsInitialized());
}

TEST_F(ProviderTest, ABankIsCopiedAddedAndReportedOnceAtTheNextBankStep) {
    SoundBank bank;
    bank.id = 11;
    ASSERT_TRUE(Load(bank, BankWriter().Add(test::PcmTone(4800, 8000))));
    EXPECT_GE(bank.soundBankSND.hSndBank, 0);
    ASSERT_NE(bank.soundBankSND.pSndBankData, nullptr);
    EXPECT_NE(bank.soundBankSND.pSndBankData, images.back().data());  // the provider's own copy
    EXPECT_EQ(allocator.live.count(bank.soundBankSND.pSndBankData), 1u);
    EXPECT_EQ(SNDBANKI_entry(bank.soundBankSND.hSndBank)->size, images.back().size());  // the sized add
    EXPECT_EQ(Provider().GetPendingBank(), &bank);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(Provider().LoadBankMemory(0));
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{11, 0}}));
    // With nothing pending the step still returns true, and the log must stay at one entry.
    EXPECT_TRUE(Provider().LoadBankMemory(0));
    EXPECT_EQ(log.calls.size(), 1u);

    // UnloadBank clears the pointer in the record, so it is saved first to look the freed block up
    // in the allocator afterwards.
    uint8_t* copy = bank.soundBankSND.pSndBankData;
    EXPECT_TRUE(Provider().UnloadBank(&bank));
    EXPECT_EQ(allocator.live.count(copy), 0u);
    EXPECT_EQ(bank.soundBankSND.hSndBank, -1);
    EXPECT_EQ(bank.soundBankSND.pSndBankData, nullptr);
    EXPECT_FALSE(Provider().UnloadBank(&bank));  // free: the library is not asked
}

TEST_F(ProviderTest, ABankRecordInUseIsRefusedAfterItsAssertion) {
    SoundBank bank;
    ASSERT_TRUE(Load(bank, BankWriter().Add(test::PcmTone(480, 100))));
    // Copying the record copies its handle, which is already 0 or more, and that alone makes the
    // second load see a record in use.
    SoundBank copy = bank;
    EXPECT_FALSE(Load(copy, BankWriter().Add(test::PcmTone(480, 100))));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"soundBankSND.hSndBank < 0"}));
    EXPECT_EQ(copy.soundBankSND.pSndBankData, bank.soundBankSND.pSndBankData);  // nothing touched
    SoundBank fresh;
    const SoundBankLoadDone done = Done();
    // The image is real but its size is given as 0. The record is fresh, so this refusal comes
    // from the size and not from the handle check above.
    EXPECT_FALSE(Provider().LoadBank(images.back().data(), 0, 0, &fresh, &done));
    // Reports add up over the test: one from the record in use and one from the zero size.
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "Bank size is 0");
    }
}

TEST_F(ProviderTest, ADeferredBankFirstCompletesTheOnePending) {
    SoundBank first, second;
    first.id = 1;
    second.id = 2;
    ASSERT_TRUE(Load(first, BankWriter().Add(test::PcmTone(480, 100))));
    // The first bank is still pending here, so its report arrives during this call, before any
    // LoadBankMemory, and the second bank takes its place as the pending one.
    ASSERT_TRUE(Load(second, BankWriter().Add(test::PcmTone(480, 100)), true));
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    EXPECT_EQ(Provider().GetPendingBank(), &second);
    Provider().LoadBankMemory(0);
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 0}}));
}

TEST_F(ProviderTest, BanksTheLibraryRefusesOrCouldNotPlayAreRefusedAndTheirCopiesFreed) {
    // Counted before either load, so that the equal count at the end shows both refused copies
    // were given back.
    const size_t live = allocator.live.size();
    SoundBank cut;
    std::vector<uint8_t> image = BankWriter().Add(test::PcmTone(4800, 100)).Build();
    image.resize(image.size() - 100);  // the sample data runs past the end
    const SoundBankLoadDone done = Done();
    // Calls the provider directly because Load builds its own image, and this one was shortened
    // after building.
    EXPECT_FALSE(Provider().LoadBank(image.data(), static_cast<uint32_t>(image.size()), 0, &cut, &done));
    EXPECT_TRUE(Reported("SNDbankadd() failed.\n"));

    // Samples only the mixer decodes could be given a hardware voice at play.
    SoundBank mixerOnly;
    // The same 480, 100 tone loads in the tests above, so the refusal here comes from what Num
    // sets.
    EXPECT_FALSE(Load(mixerOnly, BankWriter().Add(test::PcmTone(480, 100).Num(160, kSoftwareOnlyRep, 1))));
    for (const SoundBank* b : {&cut, &mixerOnly}) {
        EXPECT_EQ(b->soundBankSND.hSndBank, -1);
        EXPECT_EQ(b->soundBankSND.pSndBankData, nullptr);
    }
    EXPECT_EQ(allocator.live.size(), live);
    EXPECT_EQ(Provider().GetPendingBank(), nullptr);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ProviderTest, PlayDoesNothingForBanksNotReadyAndRecordsOnlyChannelsBelowForty) {
    SoundBank bank;
    ASSERT_TRUE(Load(bank, BankWriter().Add(test::PcmTone(48000, 100))));
    // True does not mean that a sound started: a pending bank, a null bank and patch -1 all give
    // true. The channel's hVoice is what tells them apart from a real start.
    EXPECT_TRUE(Provider().Play(0, &bank, 0, 4096, 0, 127, 0));  // still pending
    EXPECT_EQ(Provider().GetChannel(0).hVoice, -1);
    Provider().LoadBankMemory(0);
    EXPECT_TRUE(Provider().Play(0, nullptr, 0, 4096, 0, 127, 0));
    EXPECT_TRUE(Provider().Play(0, &bank, -1, 4096, 0, 127, 0));
    EXPECT_TRUE(Reported("SoundProviderSND9::Play FAILED!\n"));
    EXPECT_EQ(Provider().GetChannel(0).hVoice, -1);

    // Turns on the provider's debug printing, which the check on the clamped volume reads.
    g_audioDebugMask = AUDIO_DBG_PROVIDER;
    ASSERT_TRUE(Provider().Play(3, &bank, 0, 4096, 16384, 200, 200));  // volume and level clamp to 127
    EXPECT_TRUE(Printed("patch index: 0 vol: 127 azim: 16384)\n"));
    const int32_t voice = Provider().GetChannel(3).hVoice;
    EXPECT_GE(voice, 0);
    EXPECT_FALSE(Provider().IsFinished(3));
    // The low eight bits of a voice handle index the voice table, so a handle of 0x205 would mean
    // entry 5.
    EXPECT_EQ(g_snd.voices[voice & 0xFF].fxlevel, 127);

    // The play itself succeeds, but no channel record takes the voice. The loop skips channel 3
    // because its voice is still playing.
    ASSERT_TRUE(Provider().Play(40, &bank, 0, 4096, 0, 100, 50));
    for (int c = 0; c < MAX_SOUND_CHANNELS; ++c) {
        if (c != 3) {
            EXPECT_EQ(Provider().GetChannel(c).hVoice, -1) << c;
        }
    }

    // Unlike patch -1, which is dropped with true, an index past the bank's single patch reaches
    // the library and its failure comes back as false.
    EXPECT_FALSE(Provider().Play(4, &bank, 7, 4096, 0, 100, 0));  // no such patch
    EXPECT_TRUE(Reported("ZuCSNDPlay: SNDBANK_play FAILED! (Sound failed to start) error code: -8\n"));
    EXPECT_TRUE(Provider().Stop(3));
    EXPECT_TRUE(Provider().IsFinished(3));
}

TEST_F(ProviderTest, Set3DRampsTheVolumeAndTurnsYawIntoAzimuth) {
    SoundBank bank;
    Ready(bank, BankWriter().Add(test::PcmTone(48000, 100)));
    ASSERT_TRUE(Provider().Play(5, &bank, 0, 4096, 0, 100, 0));
    // Volume clamps to 0 through 127. Yaw is in radians, and a full turn is 65536 azimuth units:
    // pi/2 is a quarter turn, 16384, while -pi/2 gives -16384, which wraps to 49152.
    const struct {
        int16_t volume;
        float yaw;
        uint8_t vol;
        uint16_t azimuth;
        const char* quarter;
    } cases[] = {
        {64, static_cast<float>(-kPi / 2), 64, 49152, "LEFT"},
        {-5, 0.0f, 0, 0, "FORWARD"},
        {300, static_cast<float>(kPi / 2), 127, 16384, "RIGHT"},
        {10, static_cast<float>(kPi), 10, 32768, "BACK"},
    };
    g_audioDebugMask = AUDIO_DBG_PROVIDER3D;
    for (const auto& c : cases) {
        // Cleared for each row so that text printed for an earlier row cannot satisfy this one.
        monitor.output.clear();
        EXPECT_TRUE(Provider().Set3D(5, VoiceVolume{c.volume, c.yaw})) << c.quarter;
        EXPECT_EQ(Provider().GetChannel(5).vol, c.vol);
        EXPECT_EQ(Provider().GetChannel(5).azim, c.azimuth);
        EXPECT_TRUE(Printed(std::string(c.quarter) + "\n")) << monitor.output;
        EXPECT_TRUE(Printed("csec: 5 vol: " + std::to_string(c.vol))) << monitor.output;
    }
    // A channel with no voice still records what was asked.
    EXPECT_FALSE(Provider().Set3D(6, VoiceVolume{50, 0.0f}));
    EXPECT_EQ(Provider().GetChannel(6).vol, 50);
    EXPECT_TRUE(Provider().SetPitch(5, 8192));
    EXPECT_EQ(Provider().GetChannel(5).pitchMult, 8192u);
}

TEST_F(ProviderTest, ChannelsOfFortyOrMoreAreRefused) {
    EXPECT_FALSE(Provider().Stop(40));
    EXPECT_FALSE(Provider().Set3D(40, VoiceVolume{10, 0.0f}));
    EXPECT_FALSE(Provider().SetPitch(40, 4096));
    // Where the other calls answer false, this one answers true: a channel out of range has no
    // voice to wait for.
    EXPECT_TRUE(Provider().IsFinished(40));
}

TEST_F(ProviderTest, StreamAzimuthReachesTheLibraryInDegrees) {
    EXPECT_EQ(Provider().CreateStream(nullptr, 1000), 0);
    const uint32_t bytes = Provider().GetStreamMemorySize() + Provider().GetStreamBufferSize();
    // Rounding up to a 64-byte boundary skips at most 63 bytes, so 64 spare bytes keep the whole
    // requested size inside the vector. An address ending in 0x10 becomes one ending in 0x40.
    std::vector<uint8_t> memory(bytes + 64);
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 63) & ~uintptr_t{63});
    const int32_t stream = Provider().CreateStream(aligned, bytes);
    ASSERT_GE(stream, 0);
    const struct {
        double angle;
        float degrees;
    } cases[] = {{kPi / 2, 0.0f}, {0.0, 90.0f}, {-kPi / 2, 180.0f}, {kPi, 270.0f}};
    // The library's value is 90 minus the angle in degrees, wrapped into 0 to 360: pi is 180, and
    // 90 - 180 = -90 becomes 270. The tolerance absorbs float rounding.
    for (const auto& c : cases) {
        EXPECT_TRUE(Provider().SetStreamAzimuth(stream, static_cast<float>(c.angle))) << c.angle;
        EXPECT_NEAR(SNDSTRMI_channel(stream)->slots[0].azimuth, c.degrees, 0.01f) << c.angle;
    }
    EXPECT_TRUE(Provider().GetStreamStatus(stream));
    // Starts at a value other than the expected 0, so the check proves that the call wrote it.
    uint32_t ms = 99;
    EXPECT_TRUE(Provider().GetStreamBufferedTime(stream, &ms));
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Provider().GetRequestStatus(12345), -1);
    EXPECT_FALSE(Provider().IsRequestPending(12345));
    EXPECT_TRUE(Provider().DestroyStream(stream));
}

TEST_F(ProviderTest, MusicBindingsAreMadeOverTheAllocatorWithAbortsOnChannelTwo) {
    ASSERT_TRUE(Provider().InitMusic());
    EXPECT_EQ(PATH_getallocator(), &allocator);
    ASSERT_NE(g_path.filebinding, nullptr);
    EXPECT_NE(g_path.sndbinding, nullptr);
    g_path.filebinding->ReportAbort("music stopped\n");
    EXPECT_TRUE(Printed("music stopped\n"));
}

// Uses no fixture, since the fixture would start the provider before the body ran.
TEST(ProviderWithoutStart, DoesNothingWithoutAnAllocator) {
    // Has to exist before Init is called, because it collects the assertion that Init raises.
    test::RecordingAssertHandler asserts;
    // Created with new because the object holds the library's 409600-byte heap within itself,
    // which is a lot to put on the stack.
    SoundProviderSND9* provider = new SoundProviderSND9;
    EXPECT_FALSE(provider->InitMusic());
    EXPECT_TRUE(provider->Init(nullptr));  // reported, nothing done
    EXPECT_FALSE(provider->IsInitialized());
    SoundBank bank;
    EXPECT_TRUE(provider->Play(0, &bank, 0, 4096, 0, 100, 0));
    EXPECT_FALSE(provider->Stop(0));
    EXPECT_TRUE(provider->IsFinished(0));
    // Only Init with a null allocator asserts; the other calls on the unstarted provider fail or
    // do nothing quietly.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pAllocator"}));
    delete provider;
}

// ------------------------------------------------------------ end to end

TEST_F(ProviderTest, APatchOnChannelZeroIsHeardWhereSet3DPutsIt) {
    SoundBank bank;
    Ready(bank, BankWriter().Add(test::PcmTone(48000, 8000, 48000)));
    ASSERT_TRUE(Provider().Play(0, &bank, 0, 4096, 0, 127, 0));
    std::vector<int16_t> mix = Next();
    // Six samples per frame, one for each 5.1 channel.
    ASSERT_EQ(mix.size(), kFrames * 6);
    EXPECT_EQ(test::CaptureLoudest(mix), platform::sound::kBinCenter);
    // The loudest channel says nothing about how loud it is, so the level is checked too, by
    // magnitude because the mean may have either sign.
    EXPECT_GT(std::fabs(test::CaptureMean(mix, platform::sound::kBinCenter)), 1000.0);

    ASSERT_TRUE(Provider().Set3D(0, VoiceVolume{127, static_cast<float>(kPi / 2)}));  // to the right
    // This block is thrown away because it still holds part of the move from the old position; the
    // next one is measured after the ramp has ended.
    Next();  // the 5-centisecond ramp
    mix = Next();
    EXPECT_EQ(test::CaptureLoudest(mix), platform::sound::kBinFrontRight);

    ASSERT_TRUE(Provider().Set3D(0, VoiceVolume{127, static_cast<float>(-kPi / 2)}));  // to the left
    Next();
    mix = Next();
    EXPECT_EQ(test::CaptureLoudest(mix), platform::sound::kBinFrontLeft);
}

}  // namespace
