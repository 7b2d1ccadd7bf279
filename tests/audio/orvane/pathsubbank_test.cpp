/*
 * Checks loading and unloading of a bank track's sub-banks, from the numbered file through the
 * read to the bank handed to the implementation. Bank builds the setting: a map with patched
 * sub-bank entries, matching files in the fake file system, and a FakeBankTrack that records what
 * is added. A load reserves the track's pending slot, reads and verifies the file, adds the bank
 * and counts its memory, and a failure at any of these steps has to undo the earlier ones. Reads
 * that do not finish at once are completed by the stream tick, or waited for by an unload or a
 * destroy.
 */
#include "common/byteorder.h"
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

// One sub-bank as a test describes it. Both memory sizes are in units of 1024 bytes, and their sum
// gives the size of the file.
struct Entry {
    uint32_t identity;
    int32_t priority;
    uint32_t aram, mram;
};

// A sub-bank file: its identity, then the sound bank from byte 256.
std::vector<uint8_t> SubBankFile(uint32_t identity, uint32_t size) {
    // The identity is stored low byte first, and size must be at least 4 to hold it. The filler is
    // not zero, so the rest differs from cleared memory.
    std::vector<uint8_t> file(size, 0x5A);
    for (int k = 0; k < 4; ++k) file[k] = static_cast<uint8_t>(identity >> (8 * k));
    return file;
}

class PathSubBankTest : public OrvaneTest {
protected:
    // Track 0 is a bank track on "a/b.mus" with these sub-banks; every
    // sub-bank file is present and matches.
    void Bank(const std::vector<Entry>& entries, uint16_t policy = 0, uint32_t threshold = 0) {
        MusicMap map = SmallMap();
        map.tracks[0].unloadPolicy = policy;
        map.tracks[0].threshold = threshold;
        map.tracks[0].subBankIdentities.clear();
        for (const Entry& e : entries) map.tracks[0].subBankIdentities.push_back(e.identity);
        // The map description holds just the identities of the sub-banks, so the other fields are
        // written into the finished image before it is added.
        std::vector<uint8_t> image = map.Build();
        const uint32_t info = LayoutOf(image).trackInfo0;
        for (size_t n = 0; n < entries.size(); ++n) {
            // The entries follow 20 bytes of track info and take 16 bytes each, so entry 2 starts
            // at 52. The identity comes first, then priority, aram and mram.
            uint8_t* entry = image.data() + info + 20 + 16 * n;
            PathStoreLE32(entry + 4, static_cast<uint32_t>(entries[n].priority));
            PathStoreLE32(entry + 8, entries[n].aram);
            PathStoreLE32(entry + 12, entries[n].mram);
            Log().files["a/b" + std::to_string(n) + ".mus"] =
                SubBankFile(entries[n].identity, (entries[n].aram + entries[n].mram) * 1024);
        }
        ASSERT_EQ(AddImage(std::move(image)), 0);
        ASSERT_EQ(PATH_createbank(kTrack0, "a/b.mus", static_cast<uint16_t>(entries.size())), 0);
        m_imp = new FakeBankTrack;
        ASSERT_EQ(PATH_settrackimp(kTrack0, m_imp), 0);
    }
    PathTrack* T() { return Track(kTrack0); }

    FakeBankTrack* m_imp = nullptr;
};

// Together they need 4 + 3 + 4 = 11 units. Sub-bank 1 has the lowest priority and 0 and 2 are
// equal, which the policy test relies on.
const std::vector<Entry> kThree = {{0x100, 5, 4, 0}, {0x101, 1, 3, 0}, {0x102, 5, 4, 0}};

TEST_F(PathSubBankTest, ASynchronousLoadReadsTheNumberedFileAndAddsItsBank) {
    Bank(kThree);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 2), PATH_ERR_VERIFY);
    ASSERT_EQ(PATH_loadbank(kTrack0, 2), 0);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 2), 0);
    // The implementation is told the sub-bank number and the size of the whole file, 4 x 1024.
    EXPECT_EQ(m_imp->adds, std::vector<std::string>{"2:4096"});
    EXPECT_EQ(T()->aram, 4u);
    EXPECT_EQ(PATH_loadbank(kTrack0, 2), PATH_ERR_BUSY);
    EXPECT_TRUE(Reported("PATH_loadbank already loaded subbank 2\n"));
    EXPECT_EQ(PATH_loadbank(kTrack0, 3), PATH_ERR_BAD);
    EXPECT_EQ(PATH_loadbank(0x11000002u, 0), PATH_ERR_BAD);
    // An index out of range gives another error here than in PATH_loadbank, so it can be told from
    // a sub-bank that is merely not loaded.
    EXPECT_EQ(PATH_bankstatus(kTrack0, 3), PATH_ERR_NOROOM);
    EXPECT_EQ(PATH_bankstatus(kTrack0, -1), PATH_ERR_NOROOM);
}

TEST_F(PathSubBankTest, AnAsynchronousLoadCompletesInTheStreamPass) {
    Bank(kThree);
    PATH_setverify(0);  // its header read would take the unfinished answer
    // One unfinished answer, used up before the tick below, so that the tick finds the read
    // complete.
    Log().pendingPolls = 1;
    ASSERT_EQ(PATH_loadbank(kTrack0, 0), 0);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), PATH_ERR_NOTFINISHED);
    // A track reads one sub-bank at a time, even when another one is asked for.
    EXPECT_EQ(PATH_loadbank(kTrack0, 1), PATH_ERR_BUSY);
    EXPECT_TRUE(Reported("can't load subbank 1, busy loading subbank 0\n"));
    // Nothing may be queued on the track while its sub-bank is still loading.
    EXPECT_EQ(PATHI_canqueue(T()), 0);
    PATHI_streamtick();
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), 0);
    EXPECT_EQ(T()->pendingsubbank, -1);
    EXPECT_EQ(PATH_loadbank(kTrack0, 1), 0);
}

TEST_F(PathSubBankTest, AFailedLoadReleasesItsSlotAndData) {
    struct Case {
        const char* what;
        void (*damage)(FakeBankTrack*);
        int result;
    };
    const Case cases[] = {
        {"missing file", [](FakeBankTrack*) { Log().files.erase("a/b1.mus"); }, PATH_ERR_VERIFY},
        {"identity", [](FakeBankTrack*) { Log().files["a/b1.mus"][0] ^= 1; }, PATH_ERR_VERIFY},
        {"short file", [](FakeBankTrack*) { Log().files["a/b1.mus"].resize(3000); }, PATH_ERR_NOIMP},
        {"refused bank", [](FakeBankTrack* imp) { imp->addResult = -8; }, -8},
    };
    for (const Case& c : cases) {
        SetUp();
        Bank(kThree);
        c.damage(m_imp);
        EXPECT_EQ(PATH_loadbank(kTrack0, 1), c.result) << c.what;
        EXPECT_EQ(PATH_bankstatus(kTrack0, 1), PATH_ERR_VERIFY) << c.what;
        EXPECT_EQ(m_imp->FindSubBank(1), nullptr) << c.what;
        EXPECT_EQ(T()->aram, 0u) << c.what;
        EXPECT_EQ(T()->pendingsubbank, -1) << c.what;
        EXPECT_TRUE(Reported("a/b1.mus")) << c.what;
        TearDown();  // fails on a block left behind
    }
}

TEST_F(PathSubBankTest, AnAsynchronousReadThatFailsIsReleasedInThePass) {
    // Stands for a read that ends without data: it answers that the read is finished but hands
    // back no block. It frees the block first, or the block would be left behind.
    struct NullingBinding : FakeFileBinding {
        bool LoadStatus(uintptr_t, void** block) override {
            PATHI_memfree(*block);
            *block = nullptr;
            return true;
        }
    };
    Bank(kThree);
    auto* binding = new NullingBinding;
    PATHI_setbindingsfortest(binding, m_snd);
    PATH_setverify(0);
    // The load call itself sees the finished read and fails at once, without waiting for a tick.
    EXPECT_EQ(PATH_loadbank(kTrack0, 0), PATH_ERR_NOIMP);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 0), PATH_ERR_VERIFY);
    EXPECT_EQ(T()->aram, 0u);
}

TEST_F(PathSubBankTest, OverTheThresholdOneSubBankGivesWayByPolicy) {
    struct Case {
        uint16_t policy;
        int32_t priority1;
        uint32_t played0, played1;
        int unloaded;  // -1 none
    };
    // Policy 1 drops the sub-bank played longest ago whatever its priority, policy 2 the one of
    // lowest priority and on a tie the one played longest ago, and policy 0 none. If the play
    // times are equal too, the first one goes.
    const Case cases[] = {
        {1, 1, 500, 900, 0}, {1, 1, 900, 500, 1}, {1, 1, 0, 0, 0},    {2, 1, 500, 900, 1},
        {2, 5, 900, 500, 1}, {2, 5, 500, 900, 0}, {2, 5, 0, 0, 0},    {0, 1, 500, 900, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<Entry> entries = kThree;
        entries[1].priority = c.priority1;
        // The threshold is 10: the first two loads reach 4 + 3 = 7 and fit, and the third makes 11
        // and forces the choice.
        Bank(entries, c.policy, 10);
        ASSERT_EQ(PATH_loadbank(kTrack0, 0), 0);
        ASSERT_EQ(PATH_loadbank(kTrack0, 1), 0);
        m_imp->FindSubBank(0)->lastplay = c.played0;
        m_imp->FindSubBank(1)->lastplay = c.played1;
        ASSERT_EQ(PATH_loadbank(kTrack0, 2), 0);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(PATH_bankstatus(kTrack0, n), n == c.unloaded ? PATH_ERR_VERIFY : 0)
                << "policy " << c.policy << " case " << c.played0 << "/" << c.played1 << " n " << n;
        // Dropping sub-bank 0 leaves 7 and dropping 1 leaves 8. With policy 0 the track stays over
        // the threshold at 11.
        EXPECT_EQ(T()->aram, c.unloaded < 0 ? 11u : 11u - entries[c.unloaded].aram);
        TearDown();
    }
}

TEST_F(PathSubBankTest, UnloadingStopsTheTrackAndGivesTheMemoryBack) {
    Bank(kThree);
    ASSERT_EQ(PATH_loadbank(kTrack0, 0), 0);
    ASSERT_EQ(PATH_loadbank(kTrack0, 1), 0);
    // Makes the track look as if it were playing, so that the unload has something to stop.
    T()->node = 1;
    Log().calls.clear();
    EXPECT_EQ(PATH_unloadbank(kTrack0, 1), 0);
    EXPECT_EQ(T()->node, -1);
    // The stop has to be the first call logged: the track must be silent before the data it plays
    // from is released.
    EXPECT_NE(Log().calls.front().find("Stop"), std::string::npos);
    EXPECT_EQ(T()->aram, 4u);
    EXPECT_EQ(PATH_bankstatus(kTrack0, 1), PATH_ERR_VERIFY);
    EXPECT_EQ(PATH_unloadbank(kTrack0, 5), PATH_ERR_BAD);
    EXPECT_TRUE(Reported("PATHI_unloadbank bad subbank 5, track subbanks = 3\n"));
    // Unloading from a track that was not created counts as done, unlike the bad index above.
    EXPECT_EQ(PATH_unloadbank(0x11000002u, 0), 0);
}

// The block of a read still in flight is written by the file system: the
// unload lets the read end before the block is freed.
TEST_F(PathSubBankTest, UnloadingOrDestroyingASubBankBeingReadWaitsForTheRead) {
    Bank(kThree);
    PATH_setverify(0);
    Log().pendingPolls = 3;
    ASSERT_EQ(PATH_loadbank(kTrack0, 0), 0);
    ASSERT_EQ(PATH_bankstatus(kTrack0, 0), PATH_ERR_NOTFINISHED);
    EXPECT_EQ(PATH_unloadbank(kTrack0, 0), 0);
    // Each poll lowers the count, and it falls below 0 with the poll that finds the read finished.
    // A value of 0 or more would mean that the block was freed too early.
    EXPECT_LT(Log().pendingPolls, 0) << "polled until the read finished";
    EXPECT_EQ(T()->loadpending, 0);
    EXPECT_EQ(T()->pendingsubbank, -1);
    EXPECT_TRUE(m_imp->adds.empty()) << "nothing is added for an unloaded sub-bank";
    Log().pendingPolls = 3;
    EXPECT_EQ(PATH_loadbank(kTrack0, 1), 0) << "another sub-bank may load";
    // The load just started is still in flight here, so the destroy meets an unfinished read.
    EXPECT_EQ(PATH_destroy(kTrack0), 1);
    EXPECT_LT(Log().pendingPolls, 0) << "destroying the track waits for its read too";
}

TEST_F(PathSubBankTest, LoadBankActionsLoadAndUnload) {
    Bank(kThree);
    MusicMap map = SmallMap();
    // Both actions are of kind 16 and name sub-bank 2 in the low byte of word2; bit 8 of that word
    // turns the load into an unload.
    const MusicAction load{0x01000001, 16u << 8, 2}, unload{0x01000001, 16u << 8, 2 | (1u << 8)};
    std::vector<uint8_t> event(PATH_EVENT_HEADERSIZE + 2 * PATH_ACTION_SIZE, 0);
    // PATHI_doaction works on the current project, so the guard is taken and the project selected
    // first. The guard must be given back before the public status call below, which enters the
    // library itself.
    ASSERT_TRUE(PATHI_enter());
    PATHI_selectprojectbyhandle(kTrack0);
    uint8_t a[PATH_ACTION_SIZE];
    PathStoreLE32(a, load.word0);
    PathStoreLE32(a + 4, load.word1);
    PathStoreLE32(a + 8, load.word2);
    EXPECT_EQ(PATHI_doaction(event.data(), a), 1);
    PATHI_leave();
    EXPECT_EQ(PATH_bankstatus(kTrack0, 2), 0);
    ASSERT_TRUE(PATHI_enter());
    PATHI_selectprojectbyhandle(kTrack0);
    // word0 is the same in both actions, so it stays in the buffer from the load and the other two
    // words are replaced.
    PathStoreLE32(a + 4, unload.word1);
    PathStoreLE32(a + 8, unload.word2);
    EXPECT_EQ(PATHI_doaction(event.data(), a), 1);
    PATHI_leave();
    EXPECT_EQ(PATH_bankstatus(kTrack0, 2), PATH_ERR_VERIFY);
}

}  // namespace
}  // namespace test
