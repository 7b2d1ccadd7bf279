// The host output's ring driven by the test in place of the two threads: it
// plays silence until it holds a period beyond the pull, then keeps that
// period in hand, so a host pulling 10 ms periods against the device's 5 ms
// blocks hears every frame in order whatever the phase between them.
#include "platform/sound/hostring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::sound::HostRing;

constexpr uint32_t kChannels = 2;
constexpr size_t kPeriod = 480;     // 10 ms at 48 kHz
constexpr size_t kBlock = 240;      // the device renders 5 ms at a time
constexpr size_t kCapacity = 4800;  // a tenth of a second

// Frames numbered from `first` on: frame n carries n % 30000 + 1 in each
// channel, so silence (0) is never a ring frame and order can be checked.
std::vector<int16_t> Numbered(uint64_t first, size_t frames) {
    std::vector<int16_t> out(frames * kChannels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < kChannels; ++c) out[i * kChannels + c] = int16_t((first + i) % 30000 + 1);
    return out;
}

std::vector<int16_t> PullOf(HostRing& ring, size_t frames) {
    std::vector<int16_t> out(frames * kChannels, -1);
    ring.Pull(out.data(), frames);
    return out;
}

bool Silent(const std::vector<int16_t>& samples) {
    for (int16_t s : samples)
        if (s != 0) return false;
    return true;
}

TEST(HostRing, PlaysSilenceUntilItHoldsAPeriodBeyondThePullThenEveryFrameInOrder) {
    HostRing ring(kChannels, kCapacity, kPeriod);
    uint64_t queued = 0;
    // One block, then a period's worth: still short of a pull and a period.
    for (size_t blocks = 1; blocks < 4; ++blocks) {
        ring.Queue(Numbered(queued, kBlock).data(), kBlock);
        queued += kBlock;
        EXPECT_TRUE(Silent(PullOf(ring, kPeriod))) << blocks << " blocks";
    }
    EXPECT_EQ(ring.Counts().played, 0u);
    EXPECT_EQ(ring.Counts().underruns, 0u) << "a ring priming is not short";
    ring.Queue(Numbered(queued, kBlock).data(), kBlock);
    queued += kBlock;
    EXPECT_EQ(PullOf(ring, kPeriod), Numbered(0, kPeriod));
    EXPECT_EQ(ring.Counts().played, kPeriod);
}

// The device's blocks and the host's pulls on one 48 kHz clock, the pulls
// at a table of phases against the blocks and with the device's thread
// late by up to most of a block: once the ring is primed no pull finds it
// short and the host hears the frames in order. An unprimed ring, which
// has at each pull only what the last one left, runs short at every pull
// that comes before its second block.
TEST(HostRing, KeepsAPeriodInHandAtEveryPhaseOfThePullsAgainstTheBlocks) {
    const struct {
        uint64_t phase;  // frames from a block to the next pull
        uint64_t late;   // frames every other block comes late
    } cases[] = {{0, 0}, {1, 0}, {120, 0}, {239, 0}, {240, 0}, {479, 0}, {0, 200}, {100, 230}, {479, 239}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << ", late " << c.late);
        HostRing ring(kChannels, kCapacity, kPeriod);
        uint64_t queued = 0, heard = 0;
        bool primed = false, inOrder = true;
        size_t silentAfterPrimed = 0;
        // Ten seconds, frame by frame of the output clock.
        for (uint64_t t = 1; t <= 480000; ++t) {
            const uint64_t block = t / kBlock;
            if (t % kBlock == (block % 2 == 1 ? c.late : 0)) {
                ring.Queue(Numbered(queued, kBlock).data(), kBlock);
                queued += kBlock;
            }
            if (t % kPeriod != c.phase) continue;
            const std::vector<int16_t> got = PullOf(ring, kPeriod);
            if (Silent(got)) {
                silentAfterPrimed += primed;
                continue;
            }
            primed = true;
            inOrder = inOrder && got == Numbered(heard, kPeriod);
            heard += kPeriod;
        }
        EXPECT_TRUE(primed);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(silentAfterPrimed, 0u);
        EXPECT_EQ(ring.Counts().underruns, 0u);
        EXPECT_EQ(ring.Counts().dropped, 0u);
        EXPECT_GE(heard + 3 * kPeriod, queued) << "what waits stays within three periods";
    }
}

// A pull that finds the primed ring short plays what it has, then silence,
// counts one underrun and primes again; frames that find it full are
// dropped and counted.
TEST(HostRing, AShortPullPrimesAgainAndAFullRingDrops) {
    HostRing ring(kChannels, kCapacity, kPeriod);
    ring.Queue(Numbered(0, 2 * kPeriod + 100).data(), 2 * kPeriod + 100);
    EXPECT_EQ(PullOf(ring, kPeriod), Numbered(0, kPeriod));
    EXPECT_EQ(PullOf(ring, kPeriod), Numbered(kPeriod, kPeriod));
    std::vector<int16_t> want = Numbered(2 * kPeriod, 100);
    want.resize(kPeriod * kChannels, 0);
    EXPECT_EQ(PullOf(ring, kPeriod), want);
    EXPECT_EQ(ring.Counts().underruns, 1u);
    EXPECT_EQ(ring.Counts().played, 2 * kPeriod + 100);
    // Priming again: a period's worth is not enough.
    ring.Queue(Numbered(2 * kPeriod + 100, kPeriod).data(), kPeriod);
    EXPECT_TRUE(Silent(PullOf(ring, kPeriod)));
    EXPECT_EQ(ring.Counts().underruns, 1u);
    ring.Queue(Numbered(3 * kPeriod + 100, kPeriod).data(), kPeriod);
    EXPECT_EQ(PullOf(ring, kPeriod), Numbered(2 * kPeriod + 100, kPeriod));

    ring.Queue(Numbered(0, kCapacity + 50).data(), kCapacity + 50);
    EXPECT_EQ(ring.Counts().dropped, kPeriod + 50) << "the ring held a period already";
}

}  // namespace
