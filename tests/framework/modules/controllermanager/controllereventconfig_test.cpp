// The event bit mask (storage, bits, copies, every assertion text) and the
// configuration record (name, location, references, the one table both
// GetEventDesc forms reach).
#include "framework/modules/controllermanager/controllereventconfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/modules/controllermanager/bitmask.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Collects the assertions that the bit mask and the configuration report, so that the tests can
// call them wrongly on purpose and check the texts. Misuse is expected to be reported and then
// ignored, so the tests go on using the same objects afterwards.
class SharedConfigTypes : public ::testing::Test {
protected:
    // Gives an empty string when nothing was reported, so a comparison fails normally instead of
    // reading back() of an empty list.
    std::string LastAssert() const { return asserts.reports.empty() ? "" : asserts.reports.back().message; }
    std::string LastExpression() const { return asserts.reports.empty() ? "" : asserts.reports.back().expression; }
    test::RecordingAssertHandler asserts;
};

TEST_F(SharedConfigTypes, MasksTakeOneByteForEveryEightBits) {
    struct Case {
        uint32_t bits;
        uint16_t bytes;
    };
    // The byte count is the size divided by 8, rounded up: 9 bits need 2 bytes. 65535 is the
    // largest size allowed; adding 7 before the division gives 65542, which no longer fits in 16
    // bits, so this case also catches a sum that is too narrow.
    for (const Case c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{65535, 8192}}) {
        Bitmask mask(c.bits);
        EXPECT_EQ(mask.GetNumSets(), c.bytes) << c.bits;
        ASSERT_NE(mask.GetSets(), nullptr);
        // A new mask starts cleared, checked at its last valid bit.
        EXPECT_FALSE(mask.IsSet(static_cast<int>(c.bits - 1)));
        mask.SetAll();
        EXPECT_TRUE(mask.IsSet(static_cast<int>(c.bits - 1))) << c.bits;
        // The padding above the size is set too.
        EXPECT_EQ(mask.GetSets()[c.bytes - 1], 0xFF);
        mask.ClearAll();
        EXPECT_FALSE(mask.IsSet(0));
    }
    // Size 0 is a valid mask without storage. Creating one reports nothing; only using its bits
    // does.
    Bitmask none(0);
    EXPECT_EQ(none.GetSets(), nullptr);
    EXPECT_EQ(none.GetNumSets(), 0);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SharedConfigTypes, BitsSplitIntoByteAndBitFromTheLeastSignificant) {
    Bitmask mask(20);
    uint16_t setNo = 0;
    uint8_t setIdx = 0;
    // 13 is 1 * 8 + 5, so it is byte 1 and bit 5, whose mask is 0x20. In the same way 19 is byte 2
    // and bit 3, mask 0x08.
    mask.GetIndices(13, &setNo, &setIdx);
    EXPECT_EQ(setNo, 1);
    EXPECT_EQ(setIdx, 5);
    EXPECT_EQ(mask.GetMask(5), 0x20);
    mask.SetBit(13);
    mask.SetBit(19);
    EXPECT_EQ(mask.GetSets()[1], 0x20);
    EXPECT_EQ(mask.GetSets()[2], 0x08);
    mask.ClearBit(13);
    EXPECT_FALSE(mask.IsSet(13));
    EXPECT_TRUE(mask.IsSet(19));

    Bitmask copy(20);
    // Set() copies the values and needs two masks of equal size.
    copy.Set(&mask);
    EXPECT_TRUE(copy.IsSet(19));
    // Resizing does not keep the contents: bit 19 is gone although the new size still covers it.
    // 30 bits take 4 bytes.
    copy.Resize(30);
    EXPECT_EQ(copy.GetSize(), 30u);
    EXPECT_EQ(copy.GetNumSets(), 4);
    EXPECT_FALSE(copy.IsSet(19));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SharedConfigTypes, EveryMisuseIsReportedWithItsTextAndTouchesNothing) {
    Bitmask mask(20);
    Bitmask empty(0);
    Bitmask other(8);
    // Leaves 0x08 in byte 0, so that the checks at the end can tell an untouched mask from a
    // cleared one.
    mask.SetBit(3);
    // Both start at 7 so that a refused GetIndices() that wrote to them would show.
    uint16_t setNo = 7;
    uint8_t setIdx = 7;
    struct Case {
        std::function<void()> call;
        const char* expression;
        const char* message;
    };
    const char* kNull = "Bitmask - The bitmask is NULL!";
    const char* kInvalid = "Bitmask::GetIndices() -- bitIdx is INVALID";
    const std::vector<Case> cases = {
        {[] { Bitmask huge(65536); }, "size < 65536",
         "Bitmask: Error - Requested bitmask size: 65536 is beyond the current limit."},
        {[&] { empty.IsSet(0); }, "m_Size > 0", kNull},
        {[&] { empty.SetBit(0); }, "m_Size > 0", kNull},
        {[&] { empty.ClearBit(0); }, "m_Size > 0", kNull},
        {[&] { empty.SetAll(); }, "m_Size > 0", kNull},
        {[&] { empty.ClearAll(); }, "m_Size > 0", kNull},
        {[&] { empty.GetMask(0); }, "m_Size > 0", kNull},
        {[&] { empty.GetIndices(0, &setNo, &setIdx); }, "m_Size > 0", kNull},
        {[&] { empty.Set(&mask); }, "m_Size > 0", kNull},
        {[&] { mask.GetIndices(0, nullptr, &setIdx); }, "setNo != 0", "Bitmask::GetIndices() -- setNo is NULL"},
        {[&] { mask.GetIndices(0, &setNo, nullptr); }, "setIdx != 0", "Bitmask::GetIndices() -- setIdx is NULL"},
        {[&] { mask.SetBit(-1); }, "bitIdx >= 0", kInvalid},
        {[&] { mask.SetBit(20); }, "bitIdx < static_cast<QvInt32>(m_Size)", kInvalid},
        {[&] { mask.ClearBit(20); }, "bitIdx < static_cast<QvInt32>(m_Size)", kInvalid},
        {[&] { mask.IsSet(1000000); }, "bitIdx < static_cast<QvInt32>(m_Size)", kInvalid},
        {[&] { mask.GetMask(8); }, "setIdx < INDIVIDUAL_MASK_SIZE", "Bitmask::GetMask() -- setIdx is greater than 8 bits"},
        {[&] { other.Set(&mask); }, "m_Size == bitmask->GetSize()",
         "Bitmask::Set() - ERROR: Can not copy bitmask values.  The Bitmasks are different sizes!"},
    };
    for (const Case& c : cases) {
        // Counts from the current number of reports, so each call has to add its own and cannot
        // pass on the text of the case before.
        const size_t before = asserts.reports.size();
        c.call();
        ASSERT_EQ(asserts.reports.size(), before + test::Reported(1)) << c.expression;
        EXPECT_EQ(LastExpression(), test::ReportedText(c.expression));
        EXPECT_EQ(LastAssert(), test::ReportedText(c.message));
    }
    // Nothing moved: the indices, the copy's target and the source.
    EXPECT_EQ(setNo, 7);
    EXPECT_EQ(setIdx, 7);
    EXPECT_EQ(other.GetSets()[0], 0);
    EXPECT_EQ(mask.GetSets()[0], 0x08);
    EXPECT_EQ(mask.GetSets()[2], 0);
    EXPECT_FALSE(empty.IsSet(0));
    // A resize past the limit leaves an empty mask rather than more bits than bytes.
    mask.Resize(70000);
    EXPECT_EQ(mask.GetSize(), 0u);
    EXPECT_EQ(mask.GetSets(), nullptr);
}

TEST_F(SharedConfigTypes, AConfigurationKeepsItsNameLocationAndReferences) {
    ControllerEventConfig config;
    EXPECT_EQ(config.GetConfigVersion(), 1);
    EXPECT_EQ(config.GetEventConfigSize(), 0);
    config.SetName("onfoot");
    EXPECT_EQ(config.GetNameHash(), CommonHash("onfoot"));
    // 33 characters are too many for a name. This call and the one with a null pointer are
    // refused, and the old name and its hash stay together.
    config.SetName(std::string(33, 'x').c_str());
    EXPECT_EQ(LastAssert(), test::ReportedText("strlen(name) <= cMaxConfigNameLength"));
    config.SetName(nullptr);
    EXPECT_EQ(LastAssert(), test::ReportedText("name"));
    EXPECT_STREQ(config.GetName(), "onfoot");
    EXPECT_EQ(config.GetNameHash(), CommonHash("onfoot"));
    // 142 characters are the longest location accepted. One more is refused and leaves the stored
    // one as it was.
    config.SetLocation(std::string(142, 'l').c_str());
    EXPECT_EQ(std::string(config.GetLocation()).size(), 142u);
    config.SetLocation(std::string(143, 'l').c_str());
    EXPECT_EQ(LastAssert(), test::ReportedText("strlen(location) <= cMaxConfigLocationLength"));
    EXPECT_EQ(std::string(config.GetLocation()).size(), 142u);

    // Pushed on two ports, popped from one.
    config.AddReference();
    config.AddReference();
    // The first release leaves one reference and the second none, so the third is the one too
    // many.
    config.ReleaseReference();
    EXPECT_EQ(config.GetReferenceCount(), 1);
    config.ReleaseReference();
    const size_t before = asserts.reports.size();
    config.ReleaseReference();  // decremented, then checked; it stops at 0
    EXPECT_EQ(asserts.reports.size(), before + test::Reported(1));
    EXPECT_EQ(LastAssert(), test::ReportedText("--m_ReferenceCount > -1"));
    EXPECT_EQ(config.GetReferenceCount(), 0);
}

TEST_F(SharedConfigTypes, BothDescriptionFormsReachTheOneTable) {
    ControllerEventConfig config;
    ControllerEventDesc descs[2] = {};
    // Marks the second entry, so that reading it back shows that index 1 reaches the right one.
    descs[1].m_NameHash = 7;
    // An empty table is refused before anything is stored, so the size stays 0.
    config.SetEventDescriptions(0, descs);
    EXPECT_EQ(LastAssert(), test::ReportedText("eventDescSize > 0"));
    EXPECT_EQ(config.GetEventConfigSize(), 0);
    config.SetEventDescriptions(2, descs);
    EXPECT_EQ(config.GetEventConfigSize(), 2);
    // Written through the non-const form and read back below through the const one, which the
    // reference "shown" selects.
    config.GetEventDesc(1)->m_Sequence[0].m_TimeMax = 12;
    const ControllerEventConfig& shown = config;
    EXPECT_EQ(shown.GetEventDesc(1)->m_NameHash, 7u);
    EXPECT_EQ(shown.GetEventDesc(1)->m_Sequence[0].m_TimeMax, 12);
    EXPECT_EQ(descs[1].m_Sequence[0].m_TimeMax, 0);  // a copy: the loaded data stays as read
    // With two entries index 2 is just past the end; the call reports it and returns null.
    EXPECT_EQ(config.GetEventDesc(2), nullptr);
    EXPECT_EQ(LastAssert(), test::ReportedText("index < m_EventConfigSize"));
    EXPECT_EQ(shown.GetEventDesc(2), nullptr);

    // Destroyed while a stack still holds it.
    {
        ControllerEventConfig held;
        held.AddReference();
        const size_t before = asserts.reports.size();
        {
            ControllerEventConfig* pHeld = &held;
            // The explicit call runs the destructor while the count is 1, which is the case to be
            // reported. A new object is then built in the same place, so that the automatic
            // destruction at the end of the block finds a live object with no references.
            pHeld->~ControllerEventConfig();
            new (pHeld) ControllerEventConfig;
        }
        ASSERT_EQ(asserts.reports.size(), before + test::Reported(1));
        EXPECT_EQ(LastExpression(), test::ReportedText("m_ReferenceCount == 0"));
    }
}

}  // namespace
