/*
 * Builds locale file images in memory, damages some of them, and checks what the LOC calls answer
 * and which messages they report. LocWriter lays out the bytes, Image copies them into a heap
 * block, and LocTest records the aborts raised on the way. The image itself carries state between
 * calls: LOC_setinfo writes the language into it, so later lookups in the same test read another
 * string table. LastMessage looks only at the newest report, and several tests clear the recorder
 * between calls to tell reports apart.
 */
#include "basaltcore/std/loc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/basaltcore/recordingabort.h"
#include "tools/localewriter/localewriter.h"

namespace {

// Writes locale file images: header, one string table per language, then the
// index chunk when ids are given.
struct LocWriter {
    std::vector<std::vector<std::string>> languages;
    std::vector<std::pair<uint16_t, uint16_t>> index;  // id, string number
    // Kept apart from the index list, so Build decides by this flag alone whether to write the
    // index chunk and its header fields.
    bool indexed = false;
    uint16_t language = 0;

    // Writes the low 16 bits of v, low byte first, over bytes that must already exist; the vector
    // does not grow here.
    static void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    // Appends each part at the current end and then fills in the offset slots reserved for it.
    // Positions are kept as numbers rather than pointers, because growing the vector may move its
    // storage. Nothing is padded: in the TwoLanguages image the first table starts at 24 and takes
    // 16 + 6 * 4 + 29 bytes of strings, so the second starts at 93.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out(16 + 4 * languages.size(), 0);
        Put32(out, 0, 0x48434F4Cu);  // "LOCH"
        Put32(out, 8, indexed ? 1u : 0u);
        Put16(out, 12, static_cast<uint32_t>(languages.size()));
        Put16(out, 14, language);
        for (size_t l = 0; l < languages.size(); ++l) {
            const size_t table = out.size();
            Put32(out, 16 + 4 * l, static_cast<uint32_t>(table));
            const std::vector<std::string>& strings = languages[l];
            out.resize(table + 16 + 4 * strings.size(), 0);
            Put32(out, table + 12, static_cast<uint32_t>(strings.size()));
            for (size_t s = 0; s < strings.size(); ++s) {
                // The string is appended next, so the current end is its start. Offsets count from
                // the table, not from the file: the first of six strings gets 16 + 6 * 4 = 40.
                Put32(out, table + 16 + 4 * s, static_cast<uint32_t>(out.size() - table));
                out.insert(out.end(), strings[s].begin(), strings[s].end());
                out.push_back(0);
            }
        }
        if (indexed) {
            const size_t chunk = out.size();
            // Without an index this header field keeps the 0 it was created with, which the
            // missing-index test relies on.
            Put32(out, 4, static_cast<uint32_t>(chunk));
            out.resize(chunk + 16 + 4 * index.size(), 0);
            Put32(out, chunk + 8, static_cast<uint32_t>(index.size()));
            for (size_t i = 0; i < index.size(); ++i) {
                Put16(out, chunk + 16 + 4 * i, index[i].first);
                // An entry is four bytes, the id in the first two and the string number in the
                // last two, hence 18 where the id has 16.
                Put16(out, chunk + 18 + 4 * i, index[i].second);
            }
        }
        return out;
    }
};

// The image in a heap block of exactly its size, so a read past its end is caught.
struct Image {
    // An empty image still gets a one-byte block, so get() is not null, while size stays 0 and the
    // copy is skipped.
    explicit Image(const std::vector<uint8_t>& bytes)
        : size(bytes.size()), data(new uint8_t[bytes.size() ? bytes.size() : 1]) {
        if (size) std::memcpy(data.get(), bytes.data(), size);
    }
    uint8_t* get() { return data.get(); }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// The languages hold six and three strings, so a string number from 3 to 5 exists only in language
// 0 and shows which table a call used.
LocWriter TwoLanguages() {
    LocWriter w;
    w.languages = {{"zero", "one", "two", "three", "four", "five"},
                   {"null", "eins", "zwei"}};
    return w;
}

class LocTest : public ::testing::Test {
protected:
    test::RecordingAbortHandler aborts;

    // Cuts the text between the "Message: " label, 9 characters long, and the "\nFile " line. A
    // message's own newline survives, since the search matches the newline directly before "File".
    // Text without both marks comes back whole, and no report at all gives an empty string.
    std::string LastMessage() const {
        if (aborts.aborts.empty()) return "";
        const std::string& text = aborts.aborts.back().text;
        size_t begin = text.find("Message: ");
        size_t end = text.find("\nFile ");
        if (begin == std::string::npos || end == std::string::npos) return text;
        return text.substr(begin + 9, end - begin - 9);
    }
};

TEST_F(LocTest, WithoutIndexIdsAreStringNumbersOfTheImageLanguage) {
    Image image(TwoLanguages().Build());
    // The image's language is still 0 after this call with 1 as the last argument, as the string
    // and the language read below show.
    EXPECT_EQ(LOC_prepare(image.get(), image.size, 1), image.get());
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 5), "five");
    EXPECT_EQ(LOC_getstring(image.get(), image.size, 6), nullptr);
    EXPECT_EQ(LOC_getstring(image.get(), image.size, -1), nullptr);

    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_LANGUAGE), 0u);
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_LANGUAGECOUNT), 2u);
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_STRINGCOUNT), 6u);
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_INDEXED), 0u);
    // A selector of 4 answers 0 and, by the last check of this test, reports nothing.
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, 4), 0u);

    // The language lives in the image itself.
    LOC_setinfo(image.get(), image.size, LOC_INFO_LANGUAGE, 1);
    // The language is a 16-bit field at offset 14, low byte first.
    EXPECT_EQ(image.get()[14], 1);
    EXPECT_EQ(image.get()[15], 0);
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_STRINGCOUNT), 3u);
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 2), "zwei");
    EXPECT_EQ(LOC_getstring(image.get(), image.size, 5), nullptr);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(LocTest, SetInfoRefusesLanguagesOutOfRangeAndIgnoresOtherFields) {
    Image image(TwoLanguages().Build());
    LOC_setinfo(image.get(), image.size, LOC_INFO_LANGUAGE, 1);
    // The low 16 bits of 0x10001 are 1, a valid language, so the range check has to come before
    // the value is narrowed. The stored language is already 1, so only the message would show that
    // mistake.
    for (int32_t bad : {2, -1, 0x10001}) {
        aborts.aborts.clear();
        LOC_setinfo(image.get(), image.size, LOC_INFO_LANGUAGE, bad);
        EXPECT_EQ(LastMessage(), "value is out of range\n") << bad;
        EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_LANGUAGE), 1u) << bad;
    }
    aborts.aborts.clear();
    // A copy of the whole image, so that a write to any byte is noticed and not just one to the
    // language count.
    const std::vector<uint8_t> before(image.get(), image.get() + image.size);
    LOC_setinfo(image.get(), image.size, LOC_INFO_LANGUAGECOUNT, 0);
    EXPECT_EQ(std::vector<uint8_t>(image.get(), image.get() + image.size), before);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(LocTest, IndexedIdsGoThroughTheIndex) {
    LocWriter w = TwoLanguages();
    w.indexed = true;
    // Ids ascend, as the lookup needs, while the string numbers are out of order, so an answer
    // taken from the entry's position would be wrong: id 10 is entry 0 but string 4.
    w.index = {{10, 4}, {20, 0}, {30, 5}, {40, 1}, {500, 3}};
    Image image(w.Build());
    ASSERT_EQ(LOC_prepare(image.get(), image.size, 0), image.get());
    EXPECT_EQ(LOC_getinfo(image.get(), image.size, LOC_INFO_INDEXED), 1u);
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 10), "four");
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 20), "zero");
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 500), "three");
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 0x10000 | 30), "five");  // low 16 bits
    // Missing from the index, even though string number 2 exists.
    EXPECT_EQ(LOC_getstring(image.get(), image.size, 2), nullptr);
    // The entry's number is checked against the table of the image's language.
    LOC_setinfo(image.get(), image.size, LOC_INFO_LANGUAGE, 1);
    EXPECT_STREQ(LOC_getstring(image.get(), image.size, 40), "eins");
    // Id 30 is in the index and names string 5, but language 1 has only three strings. That is a
    // plain miss, answered with null and no report.
    EXPECT_EQ(LOC_getstring(image.get(), image.size, 30), nullptr);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(LocTest, BadHeadersAreReportedAndAnswerNothing) {
    std::vector<uint8_t> good = TwoLanguages().Build();
    std::vector<uint8_t> wrongId = good;
    wrongId[0] = 'X';
    std::vector<uint8_t> noLanguages = good;
    // The count 2 sits in the low byte at 12 and the high byte is already 0, so this makes the
    // count 0.
    noLanguages[12] = 0;
    std::vector<uint8_t> noIndex = good;
    noIndex[8] = 1;  // flagged, but the index offset is 0

    Image wrong(wrongId);
    EXPECT_EQ(LOC_getstring(wrong.get(), wrong.size, 0), nullptr);
    EXPECT_EQ(LastMessage(), "invalid locale file\n");
    EXPECT_EQ(LOC_getinfo(wrong.get(), wrong.size, LOC_INFO_LANGUAGECOUNT), 0u);
    EXPECT_EQ(LastMessage(), "this is not a valid Locale File\n");
    LOC_setinfo(wrong.get(), wrong.size, LOC_INFO_LANGUAGE, 1);
    EXPECT_EQ(LastMessage(), "this is not a valid Locale File\n");
    // The refused LOC_setinfo must not have written the language.
    EXPECT_EQ(wrong.get()[14], 0);

    Image empty(noLanguages);
    EXPECT_EQ(LOC_getstring(empty.get(), empty.size, 0), nullptr);
    EXPECT_EQ(LastMessage(), "invalid locale file\n");

    Image unindexed(noIndex);
    EXPECT_EQ(LOC_getstring(unindexed.get(), unindexed.size, 0), nullptr);
    EXPECT_EQ(LastMessage(),
              "index is not loaded - .loc file file must have index created (use -i option)\n");

    // The null pointer comes with a size that would be large enough for a header, so the size
    // alone cannot lead to the refusal.
    EXPECT_EQ(LOC_getstring(nullptr, 100, 0), nullptr);
    EXPECT_EQ(LastMessage(), "locale file is NULL\n");
    EXPECT_EQ(LOC_prepare(nullptr, 0, 0), nullptr);
    EXPECT_EQ(LastMessage(), "locale file is NULL\n");
}

// Each damage to a good image: the loader refuses it naming the fault, and a
// lookup that meets it answers null without reading outside the image.
TEST_F(LocTest, DamagedImagesAreRefusedWithoutReadingOutside) {
    LocWriter w = TwoLanguages();
    w.indexed = true;
    w.index = {{1, 0}, {2, 1}};
    const std::vector<uint8_t> good = w.Build();
    const size_t table0 = 24;  // after a header with two languages

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Id 1 leads to string 0, whose offset stays intact, so the damaged offset of string 1
        // needs id 2.
        int32_t id;  // the lookup that meets the damage
        const char* message;
    };
    // Changes a fresh copy each time, so a case carries its own damage and none from the cases
    // before it.
    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        LocWriter::Put32(b, at, v);
    };
    // Some values are picked to wrap in 32-bit arithmetic: 0xFFFFFFF8 plus the 16-byte table head
    // gives 8, and 0x40000000 offsets of 4 bytes give 0, so both would pass a careless bounds
    // check. Cutting to 20 bytes leaves room for one of the two language offsets, and dropping the
    // last byte cuts into the final index entry.
    const std::vector<Case> cases = {
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 12), 1,
         "too small for its header"},
        {"language offsets past the end",
         damaged([](std::vector<uint8_t>& b) { b.resize(20); }), 1,
         "language offsets (2 languages) run past its end"},
        {"language count beyond the offsets",
         damaged([](std::vector<uint8_t>& b) { LocWriter::Put16(b, 12, 0xFFFF); }), 1,
         "language offsets (65535 languages) run past its end"},
        {"table outside",
         damaged([&](std::vector<uint8_t>& b) { put32(b, 16, 0xFFFFFFF8u); }), 1,
         "string table of language 0 at offset 4294967288 lies outside the file"},
        {"string count too large",
         damaged([&](std::vector<uint8_t>& b) { put32(b, table0 + 12, 0x40000000u); }), 1,
         "string table of language 0: 1073741824 string offsets run past the end"},
        {"string offset outside",
         damaged([&](std::vector<uint8_t>& b) { put32(b, table0 + 20, 0x7FFFFFFFu); }), 2,
         "string 1 of language 0 lies outside the file"},
        {"image language out of range",
         damaged([](std::vector<uint8_t>& b) { LocWriter::Put16(b, 14, 2); }), 1,
         "language 2 is out of range (2 languages)"},
        {"index outside",
         damaged([&](std::vector<uint8_t>& b) { put32(b, 4, static_cast<uint32_t>(b.size())); }),
         1, "index at offset"},
        {"index entries past the end",
         damaged([](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }), 1,
         "index: 2 entries run past the end"},
    };
    for (const Case& c : cases) {
        Image image(c.bytes);
        aborts.aborts.clear();
        EXPECT_EQ(LOC_prepare(image.get(), image.size, 0), nullptr) << c.what;
        EXPECT_NE(LastMessage().find(c.message), std::string::npos)
            << c.what << ": " << LastMessage();
        // The lookup is tried although LOC_prepare refused the image, so it has to find the damage
        // by itself. Clearing first makes the next message the lookup's own.
        aborts.aborts.clear();
        EXPECT_EQ(LOC_getstring(image.get(), image.size, c.id), nullptr) << c.what;
        EXPECT_NE(LastMessage().find(c.message), std::string::npos)
            << c.what << ": " << LastMessage();
    }
}

TEST_F(LocTest, UnterminatedAndUnsortedDataIsRefused) {
    // The last string of the last language runs into the end of the image.
    LocWriter w;
    w.languages = {{"ok", "cut"}};
    std::vector<uint8_t> bytes = w.Build();
    // Removes the terminator of "cut", the last byte of the image.
    bytes.pop_back();
    Image cut(bytes);
    EXPECT_EQ(LOC_prepare(cut.get(), cut.size, 0), nullptr);
    EXPECT_NE(LastMessage().find("string 1 of language 0 is not terminated"), std::string::npos);
    // The loader refuses the whole image for one bad string, but a lookup checks just the string
    // it is asked for, so "ok" is still answered.
    EXPECT_STREQ(LOC_getstring(cut.get(), cut.size, 0), "ok");
    aborts.aborts.clear();
    EXPECT_EQ(LOC_getstring(cut.get(), cut.size, 1), nullptr);
    EXPECT_NE(LastMessage().find("string 1 of language 0 is not terminated"), std::string::npos);

    // Thousands of languages sharing one table: the check names the string
    // that runs into the end without going over the table per language.
    std::vector<uint8_t> shared = test::WriteSharedTableFile(4000, 4000);
    Image sound(shared);
    EXPECT_EQ(LOC_prepare(sound.get(), sound.size, 0), sound.get());
    // The byte removed is the terminator of the last string, number 3999, so the loader has to get
    // through the shared table to meet it.
    shared.pop_back();
    Image sharedCut(shared);
    aborts.aborts.clear();
    EXPECT_EQ(LOC_prepare(sharedCut.get(), sharedCut.size, 0), nullptr);
    EXPECT_EQ(LastMessage(), "locale file string 3999 of language 0 is not terminated inside the file\n");

    // A binary search over an unsorted index would answer wrong strings.
    LocWriter u;
    u.languages = {{"a", "b"}};
    u.indexed = true;
    // Entry 1 is the first whose id, 3, is below the one before it, and the message names that
    // entry.
    u.index = {{5, 0}, {3, 1}};
    Image unsorted(u.Build());
    EXPECT_EQ(LOC_prepare(unsorted.get(), unsorted.size, 0), nullptr);
    EXPECT_NE(LastMessage().find("index is not sorted by id at entry 1"), std::string::npos);
}

// Wide strings are 16-bit units ended by a zero unit; one whose end lies
// outside the image is refused, though it ends as a narrow string.
TEST_F(LocTest, WideStringsEndWithAZeroUnitInsideTheImage) {
    LocWriter w;
    // The lengths are given because the strings contain zero bytes. Build adds one more zero: the
    // first becomes six bytes, ending in a full zero unit, and the second five, too few to hold
    // one after its two units.
    w.languages = {{std::string("h\0i\0\0", 5), std::string("\0x\0y", 4)}};
    Image image(w.Build());
    const auto* text = static_cast<const uint8_t*>(LOC_getwidestring(image.get(), image.size, 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::memcmp(text, "h\0i\0\0\0", 6), 0);
    // The table has two strings, so number 2 is a plain miss and not damage; nothing is reported.
    EXPECT_EQ(LOC_getwidestring(image.get(), image.size, 2), nullptr);
    EXPECT_TRUE(aborts.aborts.empty());
    // The last string: units 0x7800, then 'y' and the narrow terminator,
    // with no zero unit before the end of the image.
    EXPECT_EQ(LOC_getwidestring(image.get(), image.size, 1), nullptr);
    EXPECT_NE(LastMessage().find("string 1 of language 0 is not terminated"), std::string::npos);
}

}  // namespace
