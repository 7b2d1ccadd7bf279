/*
 * Damages a valid map image one field at a time and checks that loading refuses it with a report
 * naming that field, then reads records through a view bound to an undamaged image. The damage is
 * done at raw byte offsets, some fixed in the header and some looked up in the image's own tables,
 * so these tests depend on the layout that the map builder writes.
 */
#include <functional>

#include "common/byteorder.h"
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

using PathMapTest = OrvaneTest;

// Stores v with its low byte first, the order LoadLE32 reads back. The four bytes at the offset
// must already exist in b, as nothing here makes it grow.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Node 0 refers to its list as number 1, the first in redirectLists, so that the redirect checks
// have something to reject.
MusicMap RedirectingMap() {
    MusicMap map = SmallMap();
    map.nodes[0].redirect = 1;
    map.redirectLists = {{MusicRedirect(5, 7)}};
    return map;
}

// Every table, index entry and record must lie inside the image; a map that
// breaks one is refused with a report naming it, and nothing is loaded.
TEST_F(PathMapTest, ABadMapIsRefusedWithTheFieldNamedAndNothingChanges) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* report;
    };
    // A node's index entry is a signed 16-bit position in units of four bytes. 0x7FFF therefore
    // asks for byte 131068, past the end of the image, and a high byte of 0x80 makes the position
    // negative.
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'y'; }, "PATH_addmapfile - ORVANE MAP FILE ID IS INCORRECT.\n"},
        {"version 5.0", [](auto& b) { b[5] = 0; }, "LIBRARY IS VERSION 5.1, GENERATED DATA IS VERSION 5.0.\n"},
        {"version 5.2", [](auto& b) { b[5] = 2; }, "LIBRARY IS VERSION 5.1, GENERATED DATA IS VERSION 5.2.\n"},
        {"project ID", [](auto& b) { b[12] = 4; }, "project ID 4"},
        {"track count", [](auto& b) { b[13] = 25; }, "track count 25"},
        {"truncated header", [](auto& b) { b.resize(40); }, "header"},
        {"sample table end", [](auto& b) { Set32(b, 56, static_cast<uint32_t>(b.size()) + 8); }, "sample table"},
        {"node index table", [](auto& b) { Set32(b, 20, static_cast<uint32_t>(b.size()) - 2); }, "node index table"},
        {"node position", [](auto& b) { b[LoadLE32(&b[20])] = 0xFF, b[LoadLE32(&b[20]) + 1] = 0x7F; }, "node 0"},
        {"negative node position", [](auto& b) { b[LoadLE32(&b[20]) + 1] = 0x80; }, "node 0"},
        {"node branches",
         [](auto& b) {
             // A node record at the very end whose 16 branches run past it.
             const size_t at = b.size();
             // The 16 added bytes let the record itself fit, so the position check passes and the
             // branches are what fails.
             b.resize(at + 16, 0);
             // The index entry is then pointed at the new record: at / 4 is the position in units
             // and at / 1024 its high byte. For at = 2048 the entry is 512, stored as 0x00 and
             // 0x02. This reaches the record only if at is a multiple of four.
             b[at + 6] = 0x01;
             b[LoadLE32(&b[20])] = static_cast<uint8_t>(at / 4), b[LoadLE32(&b[20]) + 1] = static_cast<uint8_t>(at / 1024);
         },
         "node branches 0"},
        {"node track", [](auto& b) { b[LayoutOf(b).nodeRecord0 + 2] = 24; }, "node track 0"},
        {"node sample", [](auto& b) { b[LayoutOf(b).nodeRecord0] = 9; }, "node sample 0"},
        {"redirect list", [](auto& b) { Set32(b, LoadLE32(&b[40]) + 4, 0x7FFFFFFF); },
         "redirect list 1"},
        {"event index table", [](auto& b) { Set32(b, 28, 0xFFFFFFF0u); }, "event index table"},
        {"event actions", [](auto& b) { b[LayoutOf(b).eventRecord0 + 15] = 0xFF; }, "event actions 0"},
        {"named variables", [](auto& b) { Set32(b, 36, static_cast<uint32_t>(b.size()) - 10); },
         "named variable table"},
        {"track index table", [](auto& b) { Set32(b, 44, static_cast<uint32_t>(b.size())); }, "track index table"},
        {"track info", [](auto& b) { Set32(b, LoadLE32(&b[44]), 0x40000000); }, "track info 0"},
        {"track sub-banks", [](auto& b) { b[LayoutOf(b).trackInfo0 + 5] = 0x7F; }, "track sub-banks 0"},
        {"track samples", [](auto& b) { Set32(b, LayoutOf(b).trackInfo0, 5); }, "track samples 0"},
    };
    // One good project is loaded first, so a count that stays at 1 shows that a refused map
    // neither adds a project nor disturbs this one.
    ASSERT_EQ(AddMap(RedirectingMap()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so that no damage carries over to the next.
        std::vector<uint8_t> image = RedirectingMap().Build();
        image[12] = 1;  // another project ID, so only validation can refuse it
        // Comes after the project ID is set, so the case that writes 4 there isn't overwritten.
        c.damage(image);
        Log().reports.clear();
        EXPECT_EQ(AddImage(image), -1);
        EXPECT_NE(Reports().find(c.report), std::string::npos) << Reports();
        EXPECT_EQ(PATH_numprojects(), 1);
        // The refusal must release the guard on its way out, or every later case would fail as
        // busy.
        EXPECT_EQ(g_path.busy.load(), 0u);
    }
}

TEST_F(PathMapTest, TheViewReadsRecordsOnlyByCheckedNumbers) {
    const std::vector<uint8_t> image = RedirectingMap().Build();
    PathMapView view;
    PathMapError error;
    ASSERT_TRUE(view.Bind(image.data(), static_cast<uint32_t>(image.size()), &error));
    EXPECT_EQ(view.NumNodes(), 4);
    // Four nodes are numbered 0 to 3, so 4 is the first number past the end. The event, track and
    // sample numbers below are likewise the first ones past their tables.
    EXPECT_EQ(view.Node(4), nullptr);
    EXPECT_EQ(view.Node(-1), nullptr);
    EXPECT_EQ(view.Event(2), nullptr);
    EXPECT_EQ(view.TrackInfo(2), nullptr);
    EXPECT_EQ(view.Sample(4), nullptr);
    const uint8_t *first, *last;
    // List numbers start at 1 for the first list, so 2 is already out of range with one list in
    // the map. The two pointers are read only after a call that succeeded.
    EXPECT_FALSE(view.RedirectList(2, &first, &last));
    ASSERT_TRUE(view.RedirectList(1, &first, &last));
    // last points just past the final entry, so a single four-byte redirect gives a distance of 4.
    EXPECT_EQ(last - first, 4);
    EXPECT_EQ(LoadLE32(first), MusicRedirect(5, 7));
    const PathNode n = PATHI_decodenode(view.Node(1));
    EXPECT_EQ(n.index, 1);
    EXPECT_EQ(n.branches, 2);
    uint32_t begin, end;
    view.TrackSamples(0, &begin, &end);
    EXPECT_EQ(begin, 0u);
    // The end is exclusive: track 0 owns samples 0 to 3, and sample 4 was null above.
    EXPECT_EQ(end, 4u);
}

}  // namespace
}  // namespace test
