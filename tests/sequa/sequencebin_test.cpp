/*
 * Builds master and bin images, spoils one thing at a time, and checks what the loader accepts and
 * reports. Loaded runs the load in its fixed order: keep the bytes, check the master's header, and
 * only then fix up, which walks the operations of the bins and leaves a null for a refused one.
 * Other tests read operations straight from the image by offset and compare their sizes with the
 * size rules. Where reports matter, a recording handler is created before the load, and the
 * expected reports depend on kReportsChecks.
 */
#include "sequa/sequencebin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::MasterWriter;

std::vector<std::string> Messages(const test::RecordingAssertHandler& handler) {
    std::vector<std::string> texts;
    for (const test::RecordedAssert& a : handler.reports) texts.push_back(a.message);
    return texts;
}

// A loaded master: the views, and whether each table entry was accepted.
struct Loaded {
    // Declared before master because members are initialised in this order and the master views
    // these bytes. The bins point into them too, so a bin must not be used once its Loaded is
    // gone.
    Bytes bytes;
    SequenceMaster master;
    bool valid;
    explicit Loaded(Bytes image) : bytes(std::move(image)), master(bytes.data(), bytes.size(), "test.seq"), valid(false) {
        valid = master.isValid();
        if (valid) master.fixUp();
    }
    std::string Accepted() {
        std::string s;
        // One character per table entry: "101" means that the middle bin was refused. A refused
        // bin still counts and keeps its index; just its pointer is null.
        for (uint32_t i = 0; i < master.getNumSequenceBins(); ++i) s += master.getSequenceBin(i) ? '1' : '0';
        return s;
    }
};

TEST(SequenceMasterTest, LoadsBinsAndResolvesTheirHeaders) {
    test::RecordingAssertHandler handler;
    BinWriter first;
    first.id = 7;
    first.name = "intro";
    first.duration = 12.5f;
    first.position[1] = 3.0f;
    first.rotation[2] = 0.5f;
    first.stopEffectsOnEnd = 1;
    first.Wait(1.0f);
    BinWriter second;
    second.name = "outro";
    Loaded loaded(MasterWriter().Add(first).Add(second).Build());
    ASSERT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.Accepted(), "11");
    const SequenceBin* bin = loaded.master.getSequenceBin(0);
    EXPECT_EQ(bin->mId, 7u);
    EXPECT_STREQ(bin->mName, "intro");
    EXPECT_EQ(bin->mDuration, 12.5f);
    EXPECT_EQ(bin->mPosition.y, 3.0f);
    EXPECT_EQ(bin->mRotation.z, 0.5f);
    EXPECT_TRUE(bin->mStopEffectsOnEnd);
    const SequenceBin::Operation op = SequenceBin::readOperation(bin->getFirstOperation());
    EXPECT_EQ(op.mType, SequenceBin::OP_WAIT);
    // Offsets count from the start of the operation, so 4 is the first payload byte, behind the
    // 16-bit type and 16-bit size.
    EXPECT_EQ(SequenceBin::readF32(bin->getFirstOperation(), 4), 1.0f);
    EXPECT_EQ(SequenceBin::readOperation(SequenceBin::nextOperation(bin->getFirstOperation())).mType,
              SequenceBin::OP_END);
    EXPECT_STREQ(loaded.master.getSequenceBin(1)->mName, "outro");
    // An index past the table gives null as well, so a null alone doesn't tell a refused bin from
    // one that was never there.
    EXPECT_EQ(loaded.master.getSequenceBin(2), nullptr);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(SequenceMasterTest, CountZeroLoadsNoBin) {
    test::RecordingAssertHandler handler;
    Loaded loaded(MasterWriter().Build());
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.master.getNumSequenceBins(), 0u);
    EXPECT_TRUE(handler.reports.empty());
}

// A master refused as a whole: nothing past its header is looked at.
TEST(SequenceMasterTest, RefusesBadMastersBeforeTheTable) {
    struct Case {
        const char* what;
        std::function<void(MasterWriter&)> spoil;
        const char* report;
    };
    // The count is chosen for overflow: 0x40000000 entries of 4 bytes make exactly 2^32 bytes,
    // which a 32-bit product would turn into 0 and let through. The table offset lies 16 bytes
    // below 2^32.
    const Case cases[] = {
        {"magic", [](MasterWriter& w) { w.badMagic = true; }, "Error: Sequence master binary data invalid"},
        {"header cut", [](MasterWriter& w) { w.truncate = 1000; }, "Error: Sequence master binary data invalid"},
        {"count", [](MasterWriter& w) { w.count = 0x40000000; }, "Error: Sequence master test.seq : table of 1073741824 bins at offset 16 runs past the end"},
        {"table", [](MasterWriter& w) { w.tableOffset = 0xFFFFFFF0u; }, "Error: Sequence master test.seq : table of 1 bins at offset 4294967280 runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAssertHandler handler;
        MasterWriter writer;
        writer.Add(BinWriter());
        c.spoil(writer);
        Loaded loaded(writer.Build());
        EXPECT_FALSE(loaded.valid);
        // Reports exist exactly when kReportsChecks is on; the refusal itself must hold either
        // way.
        ASSERT_EQ(handler.reports.empty(), !test::kReportsChecks);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(handler.reports[0].message.rfind(c.report, 0), 0u) << handler.reports[0].message;
            EXPECT_EQ(handler.reports[0].kind, WARNING);
        }
        // A fix-up nobody should ask for finds no bins either.
        loaded.master.fixUp();
        EXPECT_EQ(loaded.master.getNumSequenceBins(), 0u);
    }
}

TEST(SequenceMasterTest, HeaderShorterThanSixteenBytesIsRefused) {
    test::RecordingAssertHandler handler;
    // Eight bytes can't hold the 16-byte header, so the report names the size instead of calling
    // the data invalid.
    Bytes bytes = {0x73, 0x65, 0x71, 0x6D, 0, 0, 0, 0};
    SequenceMaster master(bytes.data(), bytes.size(), "short.seq");
    EXPECT_FALSE(master.isValid());
    EXPECT_EQ(Messages(handler), test::Reported({"Error: Sequence master short.seq : header cut short at 8 bytes"}));
}

// Each case spoils the middle one of three bins: it alone is refused, with a
// report naming its index and offset, and its siblings load.
TEST(SequenceMasterTest, RefusesABadBinAndKeepsItsSiblings) {
    const std::vector<Key3> two = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    const std::vector<Key4> none;
    struct Case {
        const char* what;
        std::function<void(BinWriter&)> spoil;
        const char* report;  // after "Error: Sequence master test.seq : bin 1 at offset <bin>"; {op} is the operation's offset
    };
    const Case cases[] = {
        {"version 2", [](BinWriter& b) { b.version = 2; }, " refused (magic or version)"},
        {"version 4", [](BinWriter& b) { b.version = 4; }, " refused (magic or version)"},
        {"magic", [](BinWriter& b) { b.badMagic = true; }, " refused (magic or version)"},
        {"name", [](BinWriter& b) { b.nameUnterminated = true; }, ": name not terminated within 132 bytes"},
        {"first operation outside", [](BinWriter& b) { b.firstOperationOffset = 0x100000; },
         ": first operation at 1048576 lies outside"},
        {"no end", [](BinWriter& b) { b.omitEnd = true; b.Wait(1); }, ": no end before the master ends"},
        {"key count past the end",
         [&](BinWriter& b) {
             // The last argument replaces the stored key count: two keys are written and 3000 are
             // claimed. The walk must work out the size from the count to notice.
             b.KeyOp(SequenceBin::OP_ACTOR_TRANSLATE, BinWriter::Guid({{1, 2, 3, 4}}), 2,
                     test::sequa::KeyArray(two), 3000);
             b.omitEnd = true;
         },
         ": operation 0x201 at {op} runs past the end"},
        {"sampled block past the end",
         [&](BinWriter& b) {
             // After four bytes come six channel counts, with only the last one nonzero. Its 9
             // keys of 20 bytes would make the operation 4 + 4 + 24 + 180 = 212 bytes long, while
             // 32 are written.
             Bytes p(4, 0);
             for (uint32_t c = 0; c < 6; ++c) test::sequa::PutU32(p, c == 5 ? 9 : 0);
             b.Op(SequenceBin::OP_CAMERA_TRANSFORM_SAMPLED, p);
             b.omitEnd = true;
         },
         ": operation 0x304 at {op} runs past the end"},
        {"effect name",
         [](BinWriter& b) {
             // The name fills its 64 bytes without a zero, but padding the payload from 68 to 80
             // bytes puts zeros right behind it. The check must therefore stop at the field's end;
             // a plain string search would find a terminator. The bone name below does the same
             // with a 32-byte field.
             Bytes p(4, 0);
             Bytes name = BinWriter::Name("smoke", 64, false);
             p.insert(p.end(), name.begin(), name.end());
             p.resize(80, 0);
             b.Op(SequenceBin::OP_VFX_CREATE, p);
         },
         ": operation 0x600 at {op} has a name not terminated"},
        {"bone name",
         [](BinWriter& b) {
             Bytes p(20, 0);
             Bytes name = BinWriter::Name("JO_hand", 32, false);
             p.insert(p.end(), name.begin(), name.end());
             p.resize(64, 0);
             b.Op(SequenceBin::OP_VFX_ATTACH_TO_ACTOR, p);
         },
         ": operation 0x603 at {op} has a name not terminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAssertHandler handler;
        BinWriter bad;
        c.spoil(bad);
        MasterWriter writer;
        // The bad bin last in the image (so that "past the end" is the
        // master's end) but in the middle of the table.
        writer.Add(BinWriter()).Add(BinWriter()).Add(bad);
        Bytes image = writer.Build();
        // Swap the last two table entries.
        const uint32_t second = LoadLE32(image.data() + 20), third = LoadLE32(image.data() + 24);
        test::sequa::SetU32(image, 20, third);
        test::sequa::SetU32(image, 24, second);
        Loaded loaded(image);
        ASSERT_TRUE(loaded.valid);
        EXPECT_EQ(loaded.Accepted(), "101");
        std::string expected = "Error: Sequence master test.seq : bin 1 at offset " + std::to_string(third) + c.report;
        // The first operation lies right behind the bin's header. Its offset is known only once
        // the image is built, hence the placeholder in the case.
        if (const size_t at = expected.find("{op}"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(third + SequenceBin::kHeaderSize));
        ASSERT_EQ(handler.reports.empty(), !test::kReportsChecks);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(handler.reports.back().message, expected);
        }
    }
}

TEST(SequenceMasterTest, BinHeaderOutsideTheMasterIsRefused) {
    test::RecordingAssertHandler handler;
    // The huge offset goes into the last entry. Room for the header is checked before the bin is
    // read, so the report speaks of room and not of a bad magic.
    Loaded loaded(MasterWriter().Add(BinWriter()).Add(BinWriter()).WithBinOffset(0xFFFFFF00u).Build());
    EXPECT_EQ(loaded.Accepted(), "10");
    EXPECT_EQ(Messages(handler),
              test::Reported({"Error: Sequence master test.seq : bin 1 at offset 4294967040 has no room for its header"}));
}

TEST(SequenceBinTest, IsValidReportsWrongVersion) {
    test::RecordingAssertHandler handler;
    BinWriter writer;
    writer.version = 2;
    const Bytes bytes = writer.Build();
    // A bin can be viewed without a master, from its first byte and the end of its bytes. isValid
    // makes the report itself, and it names no index or offset.
    const SequenceBin bin(bytes.data(), bytes.data() + bytes.size());
    EXPECT_FALSE(bin.isValid());
    EXPECT_EQ(Messages(handler), test::Reported({"Error: Sequence binary data invalid"}));
}

// Bins that share their operations are walked once; a later entry joining a
// refused chain is refused too.
TEST(SequenceMasterTest, SharedOperationsKeepTheirAnswer) {
    test::RecordingAssertHandler handler;
    BinWriter good;
    good.Wait(0.5f);
    Bytes image = MasterWriter().Add(good).Add(good).Build();
    // Both entries name the first bin.
    test::sequa::SetU32(image, 20, LoadLE32(image.data() + 16));
    // Meeting the same bin a second time must not change it: both entries are accepted and give
    // the same first operation.
    Loaded loaded(image);
    EXPECT_EQ(loaded.Accepted(), "11");
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(loaded.master.getSequenceBin(0)->getFirstOperation(), loaded.master.getSequenceBin(1)->getFirstOperation());

    test::RecordingAssertHandler second;
    BinWriter bad;
    bad.omitEnd = true;
    bad.Wait(0.5f);
    // The last bin is the one to share, because a walk from the first would go on into the second
    // bin's bytes instead of leaving the master.
    Bytes broken = MasterWriter().Add(bad).Add(bad).Build();
    // Both entries name the last bin, whose walk runs off the master.
    test::sequa::SetU32(broken, 16, LoadLE32(broken.data() + 20));
    Loaded refused(broken);
    EXPECT_EQ(refused.Accepted(), "00");
    // The first entry gets the full reason; the second only says that it joins operations already
    // refused.
    ASSERT_EQ(second.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(second.reports[1].message.find("joins the refused operations at"), std::string::npos);
    }
}

TEST(SequenceBinTest, HasCameraCreateStopsAtEndOrAZeroSize) {
    struct Case {
        const char* what;
        std::function<void(BinWriter&)> ops;
        bool expected;
    };
    // The third argument of Op replaces the stored size. From size 0 the next operation would be
    // the same one again, so the search has to give up there or never finish, and the camera
    // behind it is not found.
    const Case cases[] = {
        {"before end", [](BinWriter& b) { b.Wait(1).CameraCreate(3).End(); }, true},
        {"after end", [](BinWriter& b) { b.Wait(1).End().CameraCreate(3).End(); }, false},
        {"after a zero size", [](BinWriter& b) { b.Op(0x999, {}, 0).CameraCreate(3).End(); }, false},
        {"empty", [](BinWriter& b) { b.End(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAssertHandler handler;
        BinWriter writer;
        c.ops(writer);
        Loaded loaded(MasterWriter().Add(writer).Build());
        ASSERT_NE(loaded.master.getSequenceBin(0), nullptr);
        EXPECT_EQ(loaded.master.getSequenceBin(0)->hasCameraCreate(), c.expected);
        EXPECT_TRUE(handler.reports.empty());
    }
}

TEST(SequenceBinTest, SampledBlockSizeAndChannels) {
    BinWriter writer;
    const std::vector<Key4> channels[6] = {{{0, 1, 2, 3, 4}, {1, 5, 6, 7, 8}}, {}, {}, {}, {},
                                           {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 2}, {2, 0, 0, 0, 3}}};
    // The 4-byte header, a 16-byte GUID and six 4-byte counts put the first key at 44. Channel 0
    // has two keys of 20 bytes, so the next channel starts at 84; empty channels take no room and
    // share that start. Three keys in channel 5 end the operation at 84 + 60 = 144.
    writer.Sampled(SequenceBin::OP_ACTOR_TRANSFORM_SAMPLED, BinWriter::Guid({{1, 2, 3, 4}}), channels);
    Loaded loaded(MasterWriter().Add(writer).Build());
    const uint8_t* op = loaded.master.getSequenceBin(0)->getFirstOperation();
    EXPECT_EQ(SequenceBin::readOperation(op).mSizeInBytes, 144);
    EXPECT_EQ(SequenceBin::sizeRule(op), 144);
    uint32_t counts[6];
    const uint8_t* keys[6];
    SequenceBin::sampledChannels(op + 20, counts, keys);
    const std::vector<long> starts = {keys[0] - op, keys[1] - op, keys[2] - op, keys[3] - op, keys[4] - op, keys[5] - op};
    EXPECT_EQ(starts, (std::vector<long>{44, 84, 84, 84, 84, 84}));
    EXPECT_EQ(counts[5], 3u);
    // Index 2 is the channel's third key. v leaves out the time, so v[3] is the last of its five
    // numbers.
    EXPECT_EQ(SequenceBin::readKey4d(keys[5], 2).v[3], 3.0f);
}

// Size rules that playback checks, for types whose size comes from the payload.
TEST(SequenceBinTest, SizeRules) {
    struct Case {
        const char* what;
        std::function<void(BinWriter&)> op;
        int64_t rule;
    };
    // A cameraFov is 4 header bytes, a word and a count, 12 in all, plus 8 per key, so two keys
    // give 28. A scriptEvent is 4 + 1 + 1 plus its length, so "hello" gives 11; the length byte is
    // signed, so 0xFE counts as -2 and gives 4. For OP_NOP_701 and unknown types the rule returns
    // the stored size.
    const Case cases[] = {
        {"cameraFov 0 keys", [](BinWriter& b) { b.CameraFov(1, {}); }, 12},
        {"cameraFov 2 keys", [](BinWriter& b) { b.CameraFov(1, {{0, 40}, {1, 50}}); }, 28},
        {"cameraFovSampled", [](BinWriter& b) {
             // A sampled key takes 20 bytes instead of 8: 12 + 2 * 20 = 52.
             Bytes head(4, 0);
             b.KeyOp(SequenceBin::OP_CAMERA_FOV_SAMPLED, head, 2, Bytes(40, 0)); }, 52},
        {"scriptEvent", [](BinWriter& b) { b.ScriptEvent(0, "hello"); }, 11},
        {"scriptEvent negative length", [](BinWriter& b) { b.Op(SequenceBin::OP_SCRIPT_EVENT, {0, 0xFE}); }, 4},
        {"timed keys mode 1", [](BinWriter& b) {
             // The word behind the GUID picks the layout. With 1, nothing follows it: 4 + 16 + 4 =
             // 24.
             Bytes p(16, 0);
             test::sequa::PutU32(p, 1);
             b.Op(SequenceBin::OP_ACTOR_TIMED_KEYS, p); }, 24},
        {"timed keys mode 0", [](BinWriter& b) {
             Bytes p(16, 0);
             test::sequa::PutU32(p, 0);
             // With mode 0 a count follows, then 16 bytes per key: 28 + 2 * 16 = 60.
             test::sequa::PutU32(p, 2);
             p.resize(p.size() + 32, 0);
             b.Op(SequenceBin::OP_ACTOR_TIMED_KEYS, p); }, 60},
        {"screenFocus", [](BinWriter& b) { b.KeyOp(SequenceBin::OP_SCREEN_FOCUS, {}, 1, Bytes(32, 0)); }, 40},
        {"count of 70000", [](BinWriter& b) {
             // 70000 keys need 560012 bytes, more than a 16-bit size can hold. The bytes written,
             // 12 + 8 * 4464 = 35724, equal that number modulo 65536, so the rule must be worked
             // out in a wider type to tell the two apart.
             b.KeyOp(SequenceBin::OP_CAMERA_FOV, Bytes(4, 0), 0, Bytes(8 * 4464, 0), 70000); }, 12 + 8 * 70000},
        {"any size", [](BinWriter& b) { b.Op(SequenceBin::OP_NOP_701, Bytes(9, 0)); }, 13},
        {"unknown type", [](BinWriter& b) { b.Op(0x777, Bytes(3, 0)); }, 7},
        {"fixed", [](BinWriter& b) { b.Op(SequenceBin::OP_VFX_CONTROL, Bytes(20, 0)); }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAssertHandler handler;
        BinWriter writer;
        c.op(writer);
        Loaded loaded(MasterWriter().Add(writer).Build());
        ASSERT_NE(loaded.master.getSequenceBin(0), nullptr);
        EXPECT_EQ(SequenceBin::sizeRule(loaded.master.getSequenceBin(0)->getFirstOperation()), c.rule);
        EXPECT_TRUE(handler.reports.empty());
    }
}

// A scriptEvent of odd length puts the next operation at an odd address;
// its fields are read as written.
TEST(SequenceBinTest, FieldsAtOddAddressesReadAsWritten) {
    BinWriter writer;
    writer.ScriptEvent(1, "abcde").Wait(2.25f);
    Loaded loaded(MasterWriter().Add(writer).Build());
    const uint8_t* first = loaded.master.getSequenceBin(0)->getFirstOperation();
    const uint8_t* wait = SequenceBin::nextOperation(first);
    // The scriptEvent is 4 + 1 + 1 + 5 = 11 bytes long and starts at a multiple of 4, so the wait
    // lands 3 past one. Nothing pads it, so the readers can't count on alignment.
    EXPECT_EQ((wait - loaded.bytes.data()) % 4, 3);
    EXPECT_EQ(SequenceBin::readOperation(wait).mType, SequenceBin::OP_WAIT);
    EXPECT_EQ(SequenceBin::readF32(wait, 4), 2.25f);
    EXPECT_EQ(SequenceBin::readI8(first, 4), 1);
    // The text has no terminator in the operation, so its length has to be given.
    EXPECT_EQ(std::string(SequenceBin::readName(first, 6), 5), "abcde");
}

// The walk holds at an operation of size 0, where playback holds: the bin is
// accepted without an end after it.
TEST(SequenceMasterTest, ZeroSizeOperationEndsTheWalk) {
    test::RecordingAssertHandler handler;
    BinWriter writer;
    writer.omitEnd = true;
    // The last argument stores size 0, so the walk can't step past this wait to look for an end.
    // It stops there without a report; the size is reported when the operation is played.
    writer.Wait(1).Op(SequenceBin::OP_WAIT, Bytes(4, 0), 0);
    Loaded loaded(MasterWriter().Add(writer).Build());
    EXPECT_EQ(loaded.Accepted(), "1");
    EXPECT_TRUE(handler.reports.empty());
}

TEST(SequenceBinTest, PayloadReaders) {
    // Laid out by hand: four GUID words at 4, three floats at 20 and eight flag bytes at 32. The
    // readers go by the offset given, not by the stored size of 204, which is larger than the 40
    // bytes here.
    Bytes op = {0x03, 0x02, 204, 0};
    for (uint32_t w : {0x11u, 0x22u, 0x33u, 0x44u}) test::sequa::PutU32(op, w);
    for (float f : {1.5f, -2.0f, 3.0f}) test::sequa::PutF32(op, f);
    for (uint8_t b = 1; b <= 8; ++b) op.push_back(b);
    EXPECT_TRUE(SequenceBin::readGuid(op.data(), 4) == Guid(0x11, 0x22, 0x33, 0x44));
    const vec3flt target = SequenceBin::readVec3(op.data(), 20);
    EXPECT_EQ(target.y, -2.0f);
    const SequenceBin::TargetPosFlags flags = SequenceBin::readTargetPosFlags(op.data(), 32);
    EXPECT_EQ(flags.mWalkExtended, 1);
    // The flag bytes count from 1 to 8, so a field read from the wrong place would show a wrong
    // number.
    EXPECT_EQ(flags.mSettle, 8);
}

}  // namespace
