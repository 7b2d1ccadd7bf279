/*
 * Covers the project table and the data that hangs on a loaded map: slot masks, name maps, named
 * variables, stream byte rates and the check of music files against the map. A project mask joins
 * a voice bit in the top four bits with a project bit in the next four, and the low 24 bits of a
 * handle select tracks. The tests go through the public PATH_ calls where they can and use Entered
 * for the PATHI_ functions that work on the current project. Failures are checked by result code
 * together with the text reported.
 */
#include "tests/audio/orvane/orvanefixture.h"

#include <functional>
#include <regex>

namespace test {
namespace {

using PathProjectTest = OrvaneTest;

// 0 can stand for an empty slot because a loaded project has at least its voice and project bits
// set.
uint32_t SlotMask(int slot) { return g_path.projects[slot] != nullptr ? g_path.projects[slot]->mask : 0; }

TEST_F(PathProjectTest, CopiesOfOneMapTakeTheNextVoiceAndAnotherIdentityIsRefused) {
    const std::vector<uint8_t> image = SmallMap().Build();
    for (int copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(AddImage(image), 0);
        // The three copies get 0x11000000, 0x21000000 and 0x41000000: the same project bit, with
        // the voice bit moving up.
        EXPECT_EQ(SlotMask(copy), (0x10000000u << copy) | 0x01000000u);
    }
    MusicMap other = SmallMap();
    // Same project ID but another identity, so this is a different map and not a further voice of
    // the loaded one.
    other.identity = 0x7777;
    EXPECT_EQ(AddMap(other), -1);
    EXPECT_TRUE(Reported("PATH_addmapfile - another project already using that ID."));
    other.projectId = 2;
    EXPECT_EQ(AddMap(other), 2);
    // Project 2 has bit 1 << 2 in the project part, and as its first copy it takes the first voice
    // bit.
    EXPECT_EQ(SlotMask(3), 0x14000000u);
    // A free project ID does not help here, since four slots are already taken.
    other.projectId = 3;
    EXPECT_EQ(AddMap(other), -1);
    EXPECT_TRUE(Reported("PATH_addmapfile - can't add any more projects."));
    EXPECT_EQ(PATH_numprojects(), 4);
}

TEST_F(PathProjectTest, DestroyFreesTracklessProjectsAndSortsTheSlotsByMask) {
    MusicMap second = SmallMap();
    second.projectId = 1;
    ASSERT_EQ(AddMap(second), 1);
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    EXPECT_EQ(SlotMask(0), 0x12000000u);
    // Names only project 1: it has no tracks, so it goes; an empty slot is
    // never moved by the sort.
    EXPECT_EQ(PATH_destroy(0x12000000u), 0);
    EXPECT_EQ(PATH_numprojects(), 1);
    EXPECT_EQ(SlotMask(0), 0u);
    EXPECT_EQ(SlotMask(1), 0x11000000u);
    // The new project takes the free slot 0, which leaves the slots out of mask order until the
    // next destroy call.
    ASSERT_EQ(AddMap(second), 1);
    // Even a call that selects nothing sorts the slots, so a slot number must not be kept across a
    // destroy.
    ASSERT_EQ(PATH_destroy(0x10000000u | 0x04000000u), 0);  // nothing selected
    EXPECT_EQ(SlotMask(0), 0x11000000u);
    EXPECT_EQ(SlotMask(1), 0x12000000u);
    // The result counts destroyed tracks: 1 here, but 0 above, where a project without tracks
    // went. Losing its last track takes project 0 away as well.
    EXPECT_EQ(PATH_destroy(kTrack0), 1);
    EXPECT_EQ(PATH_numprojects(), 1);
}

TEST_F(PathProjectTest, NameMapSectionsAreFoundAndLookedUp) {
    struct Case {
        const char* name;
        std::string text;
        int kind;
        int32_t value;
        int result;
        const char* found;
    };
    const std::string all = MusicNameMap({{"Calm", 5}, {"Fight", 0x01000006}}, {{"Intro", 2}}, {{"BOSS", 0x1F}});
    const std::string noParts = MusicNameMap({{"Calm", 5}}, {}, {{"BOSS", 0x1F}});
    // The name of 400 characters is longer than the 256-byte buffer the lookup below writes to.
    // The sections after such a line must still be found.
    const std::string longName = "numevents 1\n" + std::string(400, 'n') + ":5\nnumparts 1\nIntro= 2\n";
    // The count claims far more lines than there are, so reading has to stop at the end of the
    // text.
    const std::string hugeCount = "numevents 2000000000\r\nCalm:5\r\n";
    const Case cases[] = {
        {"event", all, 0, 5, 0, "Calm"},
        {"event by low 24 bits", all, 0, 0x00000006, 0, "Fight"},
        {"part", all, 1, 2, 0, "Intro"},
        {"define", all, 2, 0x1F, 0, "BOSS"},
        {"missing", all, 0, 9, PATH_ERR_BAD, "?"},
        {"define without parts", noParts, 2, 0x1F, 0, "BOSS"},
        {"no parts section", noParts, 1, 2, PATH_ERR_BAD, "?"},
        {"overlong name is cut, so its line does not parse", longName, 0, 5, PATH_ERR_BAD, "?"},
        {"part after overlong line", longName, 1, 2, 0, "Intro"},
        {"count beyond the text", hugeCount, 0, 5, 0, "Calm"},
    };
    const std::vector<uint8_t> image = SmallMap().Build();
    ASSERT_EQ(AddImage(image), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the name map of the one before, and the map is tied to the image by
        // the address it was loaded from.
        ASSERT_EQ(PATH_addnamemap(LastImage().data(), c.text.data(), static_cast<uint32_t>(c.text.size())), 0);
        // The "?" shows that a failed lookup leaves the caller's buffer as it was.
        char name[256] = "?";
        Entered(kTrack0, [&] { EXPECT_EQ(PATHI_lookupname(name, c.kind, c.value), c.result); });
        EXPECT_STREQ(name, c.found);
    }
    // The bytes equal those of the loaded image, but the address is another one.
    EXPECT_EQ(PATH_addnamemap(image.data(), all.data(), 3), PATH_ERR_BAD);  // not a loaded image
}

TEST_F(PathProjectTest, WithoutANameMapLookupsGiveTheMarker) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    char name[256] = "?";
    // The marker does not fit a positive int, so the result is compared as unsigned.
    Entered(kTrack0, [&] { EXPECT_EQ(static_cast<uint32_t>(PATHI_lookupname(name, 0, 5)), 0xDEADBABEu); });
}

TEST_F(PathProjectTest, NamedVariablesMatchCaseBlindAndLiveBesideTheImage) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    // A second voice of the same image.
    ASSERT_EQ(PATH_addmapfile(LastImage().data(), static_cast<uint32_t>(LastImage().size())), 0);
    MusicMap other = SmallMap();
    other.projectId = 1;
    other.namedVars = {{"intensity", 40}, {"abcdefghijklmnop", 16}};  // 16 characters, no NUL
    ASSERT_EQ(AddMap(other), 1);
    const std::vector<uint8_t> before = LastImage();

    int32_t value = -1;
    EXPECT_EQ(PATH_getnamedvar(0x01000000, "INTENSITY", &value), 0);
    EXPECT_EQ(value, 3);
    // 0x03000000 names projects 0 and 1 together, and both have this variable.
    EXPECT_EQ(PATH_getnamedvar(0x03000000, "Intensity", &value), 0);
    EXPECT_EQ(value, 40);  // the later project overrides
    // Reset so that the check after the failed call can show that value was not written.
    value = -1;
    EXPECT_EQ(PATH_getnamedvar(0x01000000, "boss_hp", &value), PATH_ERR_BAD);  // '_' | 0x20 is '\x7f'
    EXPECT_EQ(value, -1);
    EXPECT_EQ(PATH_setnamedvar(0x01000000, "boss_hp", 1), PATH_ERR_BAD);
    // The name asked for has 17 characters; the last one falls outside the comparison, so it still
    // matches.
    EXPECT_EQ(PATH_getnamedvar(0x02000000, "ABCDEFGHIJKLMNOPQ", &value), 0);  // compared over 16
    EXPECT_EQ(value, 16);

    EXPECT_EQ(PATH_setnamedvar(0x01000000, "intensity", 9), 0);
    EXPECT_EQ(PATH_getnamedvar(0x01000000, "intensity", &value), 0);
    EXPECT_EQ(value, 9);
    // Two voices of one image share one state, so a variable set through either is seen by both.
    EXPECT_EQ(g_path.projects[0]->mapstate, g_path.projects[1]->mapstate);
    EXPECT_EQ(PATH_getnamedvar(0x02000000, "intensity", &value), 0);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(LastImage(), before);
}

TEST_F(PathProjectTest, MissingArgumentsReportTheAssertionTextNamingThem) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    int32_t value = 0;
    const struct {
        // Goes into a regular expression unescaped, so it must hold no character that is special
        // there.
        const char* what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"name", [] { return PATH_setnamedvar(kTrack0, nullptr, 1); }, PATH_ERR_BAD},
        {"name", [&] { return PATH_getnamedvar(kTrack0, nullptr, &value); }, PATH_ERR_BAD},
        {"value", [] { return PATH_getnamedvar(kTrack0, "intensity", nullptr); }, PATH_ERR_BAD},
        {"trackinfo", [this] {
             // Starts at -1 so that the expected 0 can come only from the call itself.
             int rate = -1;
             Entered(kTrack0, [&] { rate = PATHI_streambyterate(23); });
             return rate;
         }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops earlier reports, so that exactly one, from this call, is left to match.
        Log().reports.clear();
        EXPECT_EQ(c.call(), c.result);
        ASSERT_EQ(Log().reports.size(), 1u);
        // The path and line number may vary, but regex_match covers the whole string, so nothing
        // may follow the argument's name except the newline.
        const std::regex text(std::string("Assertion failed, \\S+pathproject\\.cpp line [0-9]+: ") + c.what + "\n");
        EXPECT_TRUE(std::regex_match(Log().reports[0], text)) << Log().reports[0];
    }
}

TEST_F(PathProjectTest, StreamBytesUseTheGreatestRateOfTheTracksSamples) {
    MusicMap map = SmallMap();
    map.tracks.push_back({.firstSample = 4, .subBankIdentities = {}});
    // This and the next two samples share the offset 500, so the gaps between them are 0 and track
    // 2 ends up with no rate.
    map.samples.push_back({500, 0});  // a zero duration has no rate
    map.samples.push_back({500, 100});
    map.samples.push_back({500, 100});
    ASSERT_EQ(AddMap(map), 0);
    Entered(kTrack0, [] {
        EXPECT_EQ(PATHI_streambyterate(0), 26);  // 100 x 128 / 500 = 25.6
        EXPECT_EQ(PATHI_streambyterate(2), 0);
    });
    // The rate is taken as the whole number 26 before it is multiplied by 1000, hence 26000 and
    // not 25600.
    EXPECT_EQ(PATH_streambytes(kTrack0, 1000), 26000);
    EXPECT_EQ(PATH_streambytes(0x11000004, 1000), 0);
    EXPECT_TRUE(Reported("Could not calculate byte rate for track ID 2\n"));
    EXPECT_EQ(PATH_streambytes(0x11800000, 1000), 0);  // track 23 is not in the map
}

TEST_F(PathProjectTest, MusFilesAreVerifiedThroughTheBinding) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(PATH_createstream(kTrack0, "score.mus", 1000), 0);
    // The first four bytes are the identity that is checked; the two 9s behind them do not disturb
    // a match.
    Log().files["score.mus"] = {0x01, 0x00, 0xCD, 0xAB, 9, 9};
    Log().files["bad.mus"] = {0x02, 0x00, 0xCD, 0xAB};
    Log().files["score0.mus"] = {0x00, 0x00, 0x00, 0x5B};
    // -1 asks for the track's own file, while 0 or more asks for that sub-bank's file.
    EXPECT_EQ(PATH_verifymusfile(kTrack0, -1, "score.mus"), 0);
    EXPECT_EQ(PATH_verifymusfile(kTrack0, 0, "score0.mus"), 0);
    EXPECT_TRUE(Log().aborts.empty());
    EXPECT_EQ(PATH_verifymusfile(kTrack0, -1, "bad.mus"), PATH_ERR_VERIFY);
    ASSERT_EQ(Log().aborts.size(), 1u);
    // A search from position 0 that must also match at 0 tests the prefix, so what follows "FILE "
    // is left open.
    EXPECT_EQ(Log().aborts[0].rfind("PATHI_verifymusfile - file bad.mus does not match .mvn data.\nFILE ", 0), 0u);
    EXPECT_EQ(PATH_verifymusfile(kTrack0, -1, "absent.mus"), PATH_ERR_VERIFY);
    EXPECT_EQ(PATH_verifymusfile(0x11000002, -1, "score.mus"), PATH_ERR_BAD);
    EXPECT_TRUE(Reported(": track\n"));
    // A failed check makes no implementation.
    Log().files["score.mus"] = Log().files["bad.mus"];
    EXPECT_EQ(PATH_createstreamimp(kTrack0, 4, 1.5f), nullptr);
    EXPECT_EQ(PATH_gettrackimp(kTrack0), nullptr);
    // This file passed as sub-bank 0 above, but it does not carry the identity of the track's own
    // file.
    EXPECT_EQ(PATH_verifymusfile(kTrack0, -1, "score0.mus"), PATH_ERR_VERIFY);
}

}  // namespace
}  // namespace test
