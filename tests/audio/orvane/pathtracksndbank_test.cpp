/*
 * Plays bank tracks against the recording sound library and checks the calls, their order and the
 * lock depth shown after the @. A node offset leads to a sub-bank slot, the slot to a bank number
 * and a patch, and the patch to one voice; status and queue times are derived from that voice
 * until it stops or ends. Slots come to hold banks in two ways, by adding file data or by
 * attaching a bank that already exists, and this decides whether removing the slot removes the
 * bank too.
 */
#include "audio/orvane/pathtosnd.h"

#include <cstring>

#include "tests/audio/orvane/sndbindingfixture.h"

namespace test {
namespace {

using BankTrackTest = SndBindingTest;
using Strings = std::vector<std::string>;

TEST_F(BankTrackTest, ANodePlaysItsSubBanksPatchOnOneVoiceInsideTheLock) {
    auto bank = Bank();
    ASSERT_EQ(bank->AttachBank(3, 40), 0);
    g_path.clock = 1234;
    // Offset 0x00030005 at beat 2: patch 5 - 1 + 2 of sub-bank 3.
    EXPECT_EQ(bank->PlayNode(1, 0x00030005, 2, 0, 1000), 0x100);
    EXPECT_EQ(snd.Trace(), (Strings{"SNDBANK_play(40,6,127,4096,4096)@1", "SNDfxlevel(256,0,0)@1"}));
    EXPECT_EQ(bank->GetSoundHandle(), 40);
    EXPECT_EQ(bank->FindSubBank(3)->lastplay, 1234u);
    snd.calls.clear();
    EXPECT_EQ(bank->PlayNode(2, 0x00030001, 1, 0, 1000), 0x101);
    EXPECT_EQ(snd.Trace()[0], "SNDstop(256)@1") << "the previous voice stops";
    EXPECT_EQ(snd.depth, 0);

    snd.calls.clear();
    // Sub-bank 2 has no slot. This is found before the sound library is called, so the voice that
    // plays is not stopped.
    EXPECT_EQ(bank->PlayNode(1, 0x00020001, 1, 0, 1000), -1);
    EXPECT_TRUE(snd.calls.empty());
    EXPECT_TRUE(Reported("( 1bank )  subbank 2 not loaded\n"));
    snd.Script("SNDBANK_play", {-9});
    EXPECT_EQ(bank->PlayNode(1, 0x00030005, 2, 0, 1000), -9);
    EXPECT_EQ(bank->Voice(), -1);
    EXPECT_TRUE(Reported("( 1bank )  Play bank error -9 patch 6 (subbank 3, beat 2)\n"));
}

TEST_F(BankTrackTest, RefreshTimesTheVoiceAndABeatSlicedNode) {
    MusicMap map = SmallMap();
    map.nodes[1].word3 = 2;  // beat sliced: 4 beats of one bar
    ASSERT_EQ(AddMap(map), 0);
    auto bank = Bank();
    ASSERT_EQ(bank->AttachBank(0, 40), 0);
    Entered(kTrack0, [&] {
        EXPECT_EQ(bank->PlayNode(1, 0x00000001, 2, 0, 500), 0x100);
        snd.patchSamples = 12000;  // 500 ms at 24 kHz
        // The library answers in hundredths of a second, so 30 is 300 ms. A beat is 12000 samples
        // at 24 kHz, or 500 ms, and four beats make 2000 ms.
        snd.Script("SNDtimeremaining", {30});
        snd.calls.clear();
        Path::PathTrackStatus s{};
        EXPECT_EQ(bank->GetStatus(&s), 1);
        EXPECT_EQ(snd.Trace(), (Strings{"SNDBANK_patchinfo(40,2)@1", "SNDtimeremaining(256)@1",
                                        "SNDCTRL_getprogvol(256)@1"}));
        // Two beats left after this one: 2 x 500 + 300 ms.
        const int32_t expected[14] = {1, 0, 2, 1, 0x100, 1, 2000, 2000, 500, 1300, 1300, 300, 500, 300};
        for (int w = 0; w < 14; ++w) EXPECT_EQ(s.word[w], expected[w]) << "word " << w;
        EXPECT_EQ(bank->GetQueuedTime(0), 300);
        EXPECT_EQ(bank->GetQueuedTime(1), -1);
        EXPECT_EQ(bank->GetPlayLength(), 500);
        EXPECT_EQ(bank->GetVolume(), 127);

        // Times the bank's numbers cannot give in 32 bits saturate.
        bank->Invalidate();
        // The Invalidate above makes the next query read the sound library again instead of using
        // the times it kept. 0x7FFFFFFF samples at one a second is far more than 32 bits of
        // milliseconds can hold.
        snd.patchSamples = 0x7FFFFFFF;
        snd.patchRate = 1;
        snd.Script("SNDtimeremaining", {0x7FFFFFFF});
        EXPECT_EQ(bank->GetStatus(&s), 1);
        for (int w : {6, 9, 12, 13}) EXPECT_EQ(s.word[w], 0x7FFFFFFF) << "word " << w;

        // A voice that has ended is forgotten.
        bank->Invalidate();
        // A negative time is how the library says that the voice is gone. The query drops the
        // voice, and queueing is allowed again.
        snd.Script("SNDtimeremaining", {-7});
        EXPECT_EQ(bank->CanQueue(), 1);
        EXPECT_EQ(bank->Voice(), -1);
        EXPECT_EQ(bank->GetSoundHandle(), -1);
        EXPECT_TRUE(Reported("( 1bank )  timeleft -7, status 0\n"));
    });
    // A patch the bank does not know forgets the node.
    EXPECT_EQ(bank->PlayNode(1, 0x00000001, 1, 0, 500), 0x101);
    // Playing does not ask for the patch's data, so the error surfaces at the next refresh, which
    // logs it and gives up the node: status word 0 is then -1.
    snd.Script("SNDBANK_patchinfo", {-8});
    bank->Refresh();
    Path::PathTrackStatus s{};
    bank->GetStatus(&s);
    EXPECT_EQ(s.word[0], -1);
    EXPECT_TRUE(Reported("( 1bank )  SNDBANK_patchinfo status -8\n"));
    EXPECT_EQ(snd.depth, 0);
}

TEST_F(BankTrackTest, StopEndsTheVoiceAndAllowsQueueing) {
    auto bank = Bank();
    ASSERT_EQ(bank->AttachBank(0, 40), 0);
    ASSERT_EQ(bank->PlayNode(1, 1, 1, 0, 500), 0x100);
    snd.calls.clear();
    // Stop passes on the sound library's result and forgets the voice although that result is not
    // 0.
    snd.Script("SNDstop", {5});
    EXPECT_EQ(bank->Stop(), 5);
    EXPECT_EQ(snd.Trace(), (Strings{"SNDstop(256)@1"}));
    EXPECT_EQ(bank->Voice(), -1);
    EXPECT_EQ(bank->GetSoundHandle(), -1);
    EXPECT_EQ(bank->CanQueue(), 1);
}

TEST_F(BankTrackTest, SubBankSlotsAddCompactRemoveAndAdopt) {
    const size_t before = m_allocator.live.size();
    {
        auto bank = Bank(2);
        // A slot is claimed by writing its number. AddSubBank finds it by that number, which is
        // why 0 fails below.
        Path::PathSubBank* slot = bank->FindFreeSubBank();
        slot->number = 1;
        auto* file = static_cast<uint8_t*>(PATHI_memalloc(400));
        // The slot owns the file block from here on: the test does not free it, and compacting
        // gives it back.
        slot->data = file;
        EXPECT_EQ(bank->AddSubBank(0, file, 400), PATH_ERR_BAD) << "no slot";
        EXPECT_EQ(bank->AddSubBank(1, file, 256), PATH_ERR_BAD) << "no bank after the 256 bytes";
        EXPECT_EQ(bank->AddSubBank(1, file, 400), 8);
        // The bank starts after the first 256 bytes, so 400 leaves 144; at exactly 256 nothing
        // would remain.
        ASSERT_EQ(snd.calls.back().Str(), "SNDbankadd(144)@0");
        EXPECT_EQ(snd.calls.back().pointer, file + 256);
        EXPECT_EQ(slot->bank, 3);
        EXPECT_EQ(bank->IsSubBankReady(1), 1);
        EXPECT_EQ(bank->IsSubBankReady(0), 0);

        // A refused compaction leaves the data pointer as it was; an accepted one frees the file
        // block, so file must not be read after it.
        EXPECT_EQ(bank->CompactSubBank(1, 8), PATH_ERR_BAD);
        EXPECT_EQ(slot->data, file);
        snd.calls.clear();
        EXPECT_EQ(bank->CompactSubBank(1, 7), 0);
        EXPECT_EQ(snd.Trace(), (Strings{"SNDbankheadersize(3)@0", "SNDbankheadercopy(3)@0"}));
        EXPECT_NE(slot->data, file) << "the file data was given back for the header copy";

        // Someone else's bank is never removed here.
        EXPECT_EQ(bank->AttachBank(5, 77), 0);
        EXPECT_EQ(bank->AttachBank(5, 78), PATH_ERR_BUSY);
        // Two slots were asked for, and numbers 1 and 5 hold them, so 6 finds none.
        EXPECT_EQ(bank->AttachBank(6, 78), PATH_ERR_NOROOM);
        EXPECT_EQ(bank->FindSubBank(5)->priority, 100);
        EXPECT_EQ(bank->FindSubBank(5)->ready, 1);
        snd.calls.clear();
        EXPECT_EQ(bank->RemoveSubBank(5), 0);
        EXPECT_TRUE(snd.calls.empty());
        EXPECT_EQ(bank->AttachBank(5, 77), 0);
        EXPECT_EQ(bank->DetachBank(5), 77);
        EXPECT_EQ(bank->DetachBank(5), PATH_ERR_BAD);
        EXPECT_EQ(bank->RemoveSubBank(5), 0);
        snd.calls.clear();
    }
    EXPECT_EQ(snd.Trace(), (Strings{"SNDbankremove(3)@0"})) << "the track's own banks go with it";
    EXPECT_EQ(m_allocator.live.size(), before);
}

// Through the library: the sized add and the removal run outside the lock,
// the voice stop inside it.
TEST_F(BankTrackTest, ALoadedSubBankIsAddedAndUnloadedOutsideTheLock) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(PATH_createbank(kTrack0, "banks/score.mus", 1), 0);
    ASSERT_NE(PATH_createbankimp(kTrack0), nullptr);
    std::vector<uint8_t> file(300, 0);
    PathStoreLE32(file.data(), 0x5B000000);
    // The sub-bank number goes into the file name before the extension: banks/score.mus with 0 is
    // looked up as banks/score0.mus.
    Log().files["banks/score0.mus"] = file;
    snd.calls.clear();
    ASSERT_EQ(PATH_loadbank(kTrack0, 0), 0) << Reports();
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), 0);
    EXPECT_EQ(snd.Trace("SNDbankadd"), (Strings{"SNDbankadd(44)@0"}));
    snd.calls.clear();
    EXPECT_EQ(PATH_unloadbank(kTrack0, 0), 0);
    EXPECT_EQ(snd.Trace(), (Strings{"SNDstop(-1)@1", "SNDbankremove(3)@0"}));
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), PATH_ERR_VERIFY);

    // A bank the sound library refuses leaves no slot behind.
    snd.Script("SNDbankadd", {-5});
    // The scripted refusal is used up by this one call, so the last load can succeed on the same
    // number.
    EXPECT_EQ(PATH_loadbank(kTrack0, 0), -5);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), PATH_ERR_VERIFY);
    EXPECT_TRUE(Reported("banks/score0.mus: sound bank refused"));
    EXPECT_EQ(PATH_loadbank(kTrack0, 0), 0) << "the number loads again";
}

}  // namespace
}  // namespace test
