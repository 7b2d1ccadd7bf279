#include "locale/locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "tools/localewriter/localewriter.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using test::LocaleImage;
using test::PutU16;
using test::PutU32;
using test::WriteLocaleFile;

// A heap copy of exactly the image's size, so that a read past its end is caught.
class ExactImage {
public:
    explicit ExactImage(const std::vector<uint8_t>& bytes)
        : m_size(static_cast<uint32_t>(bytes.size())), m_bytes(new uint8_t[bytes.size()]) {
        std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
    }
    const uint8_t* data() const { return m_bytes.get(); }
    uint32_t size() const { return m_size; }

private:
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

std::string Str(const char* text) { return text ? text : "<null>"; }

const std::vector<std::vector<std::string>> kTwoLanguages = {
    {"zero", "one", "two", "three", "four", "five", "six"},
    {"null", "eins", "zwei"},
};

TEST(Locale, WithoutIndexIdsAreStringNumbersOfTheCurrentLanguage) {
    test::RecordingAssertHandler handler;
    const LocaleImage image = WriteLocaleFile(kTwoLanguages);
    const ExactImage file(image.bytes);
    Locale locale(file.data(), file.size());

    EXPECT_EQ(locale.GetInfo(Locale::INFO_LANGUAGE), 0);
    EXPECT_EQ(locale.GetInfo(Locale::INFO_LANGUAGE_COUNT), 2);
    EXPECT_EQ(locale.GetInfo(Locale::INFO_STRING_COUNT), 7);
    EXPECT_EQ(locale.GetInfo(Locale::INFO_INDEXED), 0);
    EXPECT_EQ(Str(locale.GetString(5)), "five");
    EXPECT_EQ(Str(locale.GetString(6)), "six");
    EXPECT_EQ(locale.GetString(7), nullptr);
    EXPECT_EQ(locale.GetString(-1), nullptr);
    // The answer points into the image itself.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(locale.GetString(0)),
              file.data() + image.tableOffsets[0] + 16 + 4 * 7);

    locale.SetLanguage(1);
    EXPECT_EQ(locale.GetInfo(Locale::INFO_LANGUAGE), 1);
    EXPECT_EQ(locale.GetInfo(Locale::INFO_STRING_COUNT), 3);
    EXPECT_EQ(Str(locale.GetString(2)), "zwei");
    EXPECT_EQ(locale.GetString(5), nullptr);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(Locale, IndexMapsIdsAndAnAbsentIdAnswersNull) {
    test::RecordingAssertHandler handler;
    const std::vector<std::pair<uint16_t, uint16_t>> index = {
        {100, 2}, {7, 0}, {0xFFFF, 1}, {300, 9}, {50, 1}};
    const LocaleImage image = WriteLocaleFile({{"a", "b", "c"}, {"x", "y", "z"}}, &index);
    const ExactImage file(image.bytes);
    Locale locale(file.data(), file.size());
    EXPECT_EQ(locale.GetInfo(Locale::INFO_INDEXED), 1);

    struct Case {
        int32_t id;
        const char* expected;
    } cases[] = {
        {7, "a"},      {50, "b"},       {100, "c"}, {0xFFFF, "b"},
        {1, nullptr},  // string number 1 exists, but id 1 is not in the index
        {2, nullptr},  {300, nullptr},  // number 9 is past the table
        {0x10064, "c"},                 // only the low 16 bits are looked up
        {-1, "b"},                      // -1 & 0xFFFF is 0xFFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(locale.GetString(c.id)), Str(c.expected)) << "id " << c.id;

    locale.SetLanguage(1);
    EXPECT_EQ(Str(locale.GetString(100)), "z");
    EXPECT_TRUE(handler.reports.empty());
}

TEST(Locale, LanguageOutsideTheFileIsRefusedWithTheAssertion) {
    test::RecordingAssertHandler handler;
    const LocaleImage image = WriteLocaleFile(kTwoLanguages);
    Locale locale(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    locale.SetLanguage(1);
    for (int32_t bad : {2, -1, 1000}) {
        handler.reports.clear();
        locale.SetLanguage(bad);
        ASSERT_EQ(handler.reports.size(), test::Reported(1)) << bad;
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(handler.reports[0].expression, "(langId >= 0) && (langId < mLanguageCount)");
        }
        EXPECT_EQ(locale.GetInfo(Locale::INFO_LANGUAGE), 1) << bad;
    }
}

TEST(Locale, UnknownInfoAssertsAndAnswersZero) {
    test::RecordingAssertHandler handler;
    const LocaleImage image = WriteLocaleFile(kTwoLanguages);
    Locale locale(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    EXPECT_EQ(locale.GetInfo(4), 0);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "false");
    }
}

TEST(Locale, ConstructionAssertsOnAWrongChunkIdAndOnNoLanguages) {
    test::RecordingAssertHandler handler;
    LocaleImage wrongId = WriteLocaleFile(kTwoLanguages);
    PutU32(wrongId.bytes, 0, 0x4C4F4348u);
    LocaleImage noLanguages = WriteLocaleFile(kTwoLanguages);
    PutU16(noLanguages.bytes, 12, 0);

    Locale a(wrongId.bytes.data(), static_cast<uint32_t>(wrongId.bytes.size()));
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "mLocaleFile->chunkid == LOCALE_HEADERCHUNKID");
    }

    handler.reports.clear();
    Locale b(noLanguages.bytes.data(), static_cast<uint32_t>(noLanguages.bytes.size()));
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "mLanguageCount >= 1");
    }
    EXPECT_EQ(b.GetString(0), nullptr);
}

class LocaleValidate : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target);
    }
    void TearDown() override { ReportInit(); }
    test::RecordingReportTarget target;
    test::RecordingAssertHandler handler;
};

TEST_F(LocaleValidate, SoundImagesPass) {
    const std::vector<std::pair<uint16_t, uint16_t>> index = {{1, 0}, {2, 1}};
    const LocaleImage plain = WriteLocaleFile(kTwoLanguages);
    const LocaleImage indexed = WriteLocaleFile({{"a", ""}}, &index);
    const LocaleImage empty = WriteLocaleFile({{}});
    for (const LocaleImage* image : {&plain, &indexed, &empty}) {
        const ExactImage file(image->bytes);
        EXPECT_TRUE(Locale::Validate(file.data(), file.size(), "ok.loc"));
    }
    EXPECT_TRUE(target.writes.empty());
}

// Thousands of languages sharing one table are checked as one table: the
// string that runs into the end is named, and a sound image passes.
TEST_F(LocaleValidate, LanguagesSharingATable) {
    std::vector<uint8_t> bytes = test::WriteSharedTableFile(4000, 4000);
    const ExactImage sound(bytes);
    EXPECT_TRUE(Locale::Validate(sound.data(), sound.size(), "shared.loc"));
    bytes.pop_back();
    const ExactImage cut(bytes);
    EXPECT_FALSE(Locale::Validate(cut.data(), cut.size(), "shared.loc"));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text,
              "Locale file shared.loc refused: language 0: string 3999 is not terminated\n");
}

// Each damaged image is refused with a report that names it and the fault,
// and a reader built over it anyway stays inside the image.
TEST_F(LocaleValidate, DamagedImagesAreRefusedAndNeverReadOutside) {
    const std::vector<std::pair<uint16_t, uint16_t>> index = {{1, 0}, {2, 1}, {3, 2}};
    const LocaleImage base = WriteLocaleFile({{"alpha", "beta", "gamma"}, {"x"}}, &index);
    const uint32_t t0 = base.tableOffsets[0];
    const uint32_t size = static_cast<uint32_t>(base.bytes.size());

    struct Case {
        const char* fault;
        void (*damage)(std::vector<uint8_t>&, uint32_t t0, uint32_t size);
    } cases[] = {
        {"too few for the header", [](auto& b, uint32_t, uint32_t) { b.resize(15); }},
        {"not a locale header",
         [](auto& b, uint32_t, uint32_t) { PutU32(b, 0, 0x12345678u); }},
        {"no languages", [](auto& b, uint32_t, uint32_t) { PutU16(b, 12, 0); }},
        {"offsets of 60000 languages",
         [](auto& b, uint32_t, uint32_t) { PutU16(b, 12, 60000); }},
        {"language 1: table offset",
         [](auto& b, uint32_t, uint32_t size) { PutU32(b, 20, size - 8); }},
        {"language 0: table offset",
         [](auto& b, uint32_t, uint32_t) { PutU32(b, 16, 0xFFFFFFF8u); }},
        {"language 0: 1073741824 string offsets",
         [](auto& b, uint32_t t0, uint32_t) { PutU32(b, t0 + 12, 0x40000000u); }},
        {"language 0: string 2 lies outside",
         [](auto& b, uint32_t t0, uint32_t size) { PutU32(b, t0 + 24, size - t0); }},
        {"language 0: string 1 lies outside",
         [](auto& b, uint32_t t0, uint32_t) { PutU32(b, t0 + 20, 0xFFFFFFFFu); }},
        {"language 1: string 0 is not terminated",
         [](auto& b, uint32_t, uint32_t) { b.back() = 'y'; }},
        {"index offset",
         [](auto& b, uint32_t, uint32_t size) { PutU32(b, 4, size - 10); }},
        {"5000 index entries",
         [](auto& b, uint32_t, uint32_t) { PutU32(b, 16 + 8 + 8, 5000); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base.bytes;
        c.damage(bytes, t0, size);
        const ExactImage file(bytes);
        target.writes.clear();
        EXPECT_FALSE(Locale::Validate(file.data(), file.size(), "menu.loc")) << c.fault;
        ASSERT_EQ(target.writes.size(), 1u) << c.fault;
        EXPECT_NE(target.writes[0].text.find("menu.loc"), std::string::npos)
            << target.writes[0].text;
        EXPECT_NE(target.writes[0].text.find(c.fault), std::string::npos)
            << target.writes[0].text;

        Locale locale(file.data(), file.size());
        for (int32_t language = 0; language < 2; ++language) {
            if (language < locale.GetInfo(Locale::INFO_LANGUAGE_COUNT)) locale.SetLanguage(language);
            locale.GetInfo(Locale::INFO_STRING_COUNT);
            for (int32_t id = 0; id < 5; ++id) {
                const char* text = locale.GetString(id);
                if (text) {
                    EXPECT_LT(std::strlen(text), file.size());
                }
            }
        }
    }
}

TEST_F(LocaleValidate, TheNameIsPrintedAsText) {
    const LocaleImage image = WriteLocaleFile({{"%s%s%n"}});
    std::vector<uint8_t> bytes = image.bytes;
    bytes.resize(10);
    EXPECT_FALSE(Locale::Validate(bytes.data(), 10, "%s%n.loc"));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_NE(target.writes[0].text.find("%s%n.loc"), std::string::npos);
}

}  // namespace
