// Hand-to-hand data images: records read in place, and whole-image refusal.
#include "modules/sentient/handtohand/hthview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/recording.h"
#include "tools/streamwriter/hthwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t at, uint32_t value) {
    // Writes the low byte first, so the result is the same on any host and at any alignment. The
    // caller keeps at + 3 inside the vector, as the index is not checked.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const Bytes& b, uint32_t at) { return LoadLE32(b.data() + at); }

test::HthWriter::Move MoveOf(float damage, int32_t anim, uint32_t bone = 0, uint32_t flags = 0) {
    test::HthWriter::Move move;
    move.damage = damage;
    move.attackerAnim = anim;
    // The three animations are consecutive numbers, so a value read back shows which field it came
    // from: MoveOf(6, 20, 2) has 20, 21 and 22.
    move.surviveAnim = anim + 1;
    move.deathAnim = anim + 2;
    move.bone = bone;
    move.flags = flags;
    return move;
}

test::HthWriter Sample() {
    test::HthWriter writer;
    test::HthWriter::Combo combo;
    combo.weight = 2.0f;
    combo.situation = 0x95;
    combo.chainOpen = {0.25f, 0.5f};
    combo.finishOpen = {0.3f, 0.6f};
    combo.finishClose = {0.4f, 0.7f};
    combo.strikes = {MoveOf(5, 10, 1), MoveOf(6, 20, 2), MoveOf(7, 30, 3)};
    combo.finishes = {MoveOf(50, 40), MoveOf(0, -1)};
    // Two equal combos let the tests check that the second is found one record further on and that
    // an error names the right one.
    writer.combos = {combo, combo};
    writer.attacks[0] = {{1.0f, 0x3FF, MoveOf(10, 1)}, {3.0f, 0x12, MoveOf(20, 2, 0, 1)}};
    writer.attacks[5] = {{4.0f, 0x3FF, MoveOf(30, 3, 3)}};
    return writer;
}

class HthImages : public ::testing::Test {
protected:
    // The target catches what Open reports, so tests can check both the wording and that a good
    // image reports nothing.
    void SetUp() override { ReportAddTarget(0, &reports); }
    void TearDown() override { ReportRemoveTarget(0); }
    test::RecordingReportTarget reports;
};

TEST_F(HthImages, RecordsAreReadInPlaceFromTheUnchangedBytes) {
    const Bytes image = Sample().Build();
    const Bytes copy = image;
    HthView view;
    ASSERT_TRUE(view.Open("fists.hth", image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(image, copy);
    ASSERT_EQ(view.GetComboCount(), 2u);
    const HthCombo combo = view.GetCombo(1);
    // Bytes 4 to 7 of the header hold the offset of the combo array and a combo takes 176 bytes.
    // The pointer must lie inside the image itself, which proves that nothing was copied.
    EXPECT_EQ(combo.GetBytes(), image.data() + Get32(image, 4) + 176);
    EXPECT_EQ(combo.GetWeight(), 2.0f);
    EXPECT_EQ(combo.GetSituationFlags(), 0x95u);
    // Windows, strikes and finishes are numbered from 1, so GetChainOpen(2) is the second value
    // written, 0.5.
    EXPECT_EQ(combo.GetChainOpen(2), 0.5f);
    EXPECT_EQ(combo.GetFinishOpen(1), 0.3f);
    EXPECT_EQ(combo.GetFinishClose(2), 0.7f);
    EXPECT_EQ(combo.GetStrike(3).GetDamage(), 7.0f);
    EXPECT_EQ(combo.GetStrike(3).GetBone(), 3u);
    EXPECT_EQ(combo.GetStrike(2).GetDefenderDeathAnim(), 22);
    EXPECT_EQ(combo.GetFinish(1).GetAttackerAnim(), 40);
    EXPECT_FALSE(combo.GetFinish(2).Exists());

    EXPECT_EQ(view.GetAttackCount(0), 2u);
    EXPECT_EQ(view.GetAttackCount(1), 0u);
    EXPECT_EQ(view.GetAttackCount(6), 0u);
    EXPECT_TRUE(view.GetAttack(0, 1).GetMove().IsGrab());
    EXPECT_EQ(view.GetAttack(0, 1).GetSituationFlags(), 0x12u);
    EXPECT_EQ(view.GetAttack(5, 0).GetMove().GetDefenderSurviveAnim(), 4);
    // An index past its list, a type past 5 or a combo past the count gives an invalid record
    // instead of a read beyond the data.
    EXPECT_FALSE(view.GetAttack(5, 1).IsValid());
    EXPECT_FALSE(view.GetAttack(7, 0).IsValid());
    EXPECT_FALSE(view.GetCombo(2).IsValid());
    EXPECT_TRUE(reports.writes.empty());
}

TEST_F(HthImages, AnEmptyImageOpensWithNothingInIt) {
    const Bytes image = test::HthWriter().Build();
    HthView view;
    ASSERT_TRUE(view.Open("empty.hth", image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(view.GetComboCount(), 0u);
    // An empty list is a zero count, not an error, for each of the six types.
    for (uint32_t type = 0; type < 6; ++type) EXPECT_EQ(view.GetAttackCount(type), 0u);
}

TEST_F(HthImages, ABrokenImageIsRefusedWholeWithAReportNamingIt) {
    const Bytes good = Sample().Build();
    // The header's 60 bytes hold the combo offset at 4 and count at 8, six attack offsets from 12
    // and six attack counts from 36. The cases below patch these fields by position.
    const uint32_t combos = Get32(good, 4), attacks0 = Get32(good, 12);
    struct Breakage {
        const char* what;
        std::function<void(Bytes&)> breakIt;
        const char* report;
    };
    // Sizes have to be computed in more than 32 bits. The combo count 0x1745D175 times 176 is 2^36
    // + 112, which cut to 32 bits is 112 and would seem to fit. The offset 0xFFFFFFFC is a
    // multiple of 4, so it passes the alignment check and must fail on range. The bone cases add
    // up record, move and field: 176 + 72 + 8 is the bone of combo 1's second strike.
    const Breakage cases[] = {
        {"short header", [](Bytes& b) { b.resize(59); }, "shorter than its 60-byte header"},
        {"combo offset past end", [](Bytes& b) { Put32(b, 4, static_cast<uint32_t>(b.size()) + 4); }, "combo array 0: runs past the end"},
        {"combo misaligned", [&](Bytes& b) { Put32(b, 4, combos + 2); }, "combo array 0: misaligned offset"},
        {"combo count overruns", [](Bytes& b) { Put32(b, 8, 3); }, "combo array 0: runs past the end"},
        {"combo count wraps 32 bits", [](Bytes& b) { Put32(b, 8, 0x1745D175); }, "combo array 0: runs past the end"},
        {"attack count wraps 32 bits", [](Bytes& b) { Put32(b, 36, 0x5555556); }, "attack array 0: runs past the end"},
        {"count without array", [](Bytes& b) { Put32(b, 16, 0); Put32(b, 40, 1); }, "attack array 1: records without an offset"},
        {"attack 5 past end", [](Bytes& b) { Put32(b, 32, 0xFFFFFFFC); }, "attack array 5: runs past the end"},
        {"strike bone 4", [&](Bytes& b) { Put32(b, combos + 176 + 72 + 8, 4); }, "combo 1: a move names a bone over 3"},
        {"finish bone 5", [&](Bytes& b) { Put32(b, combos + 120 + 8, 5); }, "combo 0: a move names a bone over 3"},
        {"attack bone 7", [&](Bytes& b) { Put32(b, attacks0 + 24 + 8, 7); }, "attack array 0: a move names a bone over 3"},
    };
    for (const Breakage& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so one breakage can't hide another.
        Bytes bad = good;
        c.breakIt(bad);
        reports.writes.clear();
        HthView view;
        // A good image is opened first to show that a failed Open leaves the view as it was,
        // instead of emptying it.
        ASSERT_TRUE(view.Open("old.hth", good.data(), static_cast<uint32_t>(good.size())));
        EXPECT_FALSE(view.Open("broken.hth", bad.data(), static_cast<uint32_t>(bad.size())));
        // The view already open keeps its image.
        EXPECT_EQ(view.GetImage(), good.data());
        EXPECT_EQ(view.GetComboCount(), 2u);
        // One refusal gives exactly one report, which is why the earlier writes are cleared for
        // each case.
        ASSERT_EQ(reports.writes.size(), 1u);
        const std::string text = reports.Text();
        EXPECT_NE(text.find("Hand-to-hand data broken.hth"), std::string::npos) << text;
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
    }
}

TEST_F(HthImages, AMoveThatDoesNotExistIsNotCheckedAndAnimationsAreHashes) {
    test::HthWriter writer = Sample();
    // Strike 3 missing: its other fields are never read, whatever they hold.
    writer.combos[0].strikes[2] = MoveOf(0, -1, 9);
    const Bytes image = writer.Build();
    HthView view;
    // The bone 9 would be refused in a move that exists; here the attacker animation of -1 makes
    // the check skip it.
    EXPECT_TRUE(view.Open("sparse.hth", image.data(), static_cast<uint32_t>(image.size())));

    // Animation indexes are the characters' state hashes (what the animation
    // toolkit's state requests take): every value but -1 names a state, those
    // below -1 included, and one the character lacks plays nothing. So no
    // value of the three fields refuses an image, and each reads back as written.
    const struct {
        const char* what;
        int32_t attacker, survive, death;
    } cases[] = {
        {"attacker -5", -5, 11, 12},
        {"survive -2", 10, -2, 12},
        {"death -3", 10, 11, -3},
        {"a hash with the top bit set", -790953047, -2147483647 - 1, 0x7FFFFFFF},
    };
    // The last case uses both ends of the 32-bit range. The lowest value is written as a
    // subtraction because 2147483648 does not fit an int.
    for (const auto& c : cases) {
        test::HthWriter hashes = Sample();
        // A reference into the writer, so the changes below are in place when Build runs.
        test::HthWriter::Move& move = hashes.attacks[5][0].move;
        move.attackerAnim = c.attacker;
        move.surviveAnim = c.survive;
        move.deathAnim = c.death;
        const Bytes bytes = hashes.Build();
        HthView opened;
        ASSERT_TRUE(opened.Open("hashes.hth", bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.what;
        const HthMove read = opened.GetAttack(5, 0).GetMove();
        EXPECT_TRUE(read.Exists()) << c.what;
        EXPECT_EQ(read.GetAttackerAnim(), c.attacker) << c.what;
        EXPECT_EQ(read.GetDefenderSurviveAnim(), c.survive) << c.what;
        EXPECT_EQ(read.GetDefenderDeathAnim(), c.death) << c.what;
    }
    EXPECT_TRUE(reports.writes.empty());
}

}  // namespace
