// Keyframed skeletal data: every class's decoder, the entry walk, the frame
// cache, the root sampler and the checks made when a bank is bound.
#include "rt_cct/ska/skakeyframe.h"

#include <cmath>
#include <cstdio>

#include "common/hash.h"

#include "rt_math/umatflt.h"
#include "tests/rt_cct/cctfixture.h"
#include "tools/cctgen/keyframewriter.h"

namespace test {
namespace {

using cctgen::SkaAnimDesc;

// Builds the expected rotation from three 16-bit angles, where 65536 steps make a full turn: k
// turns steps into radians, so 16384 gives a quarter turn. The angles are negated and handed over
// in the order a1, a2, a0; both the signs and that order are part of what the decoder has to
// match.
vec4flt Quat(uint16_t a0, uint16_t a1, uint16_t a2) {
    const float k = 2.0f * 3.14159265358979f / 65536.0f;
    vec4flt q;
    EulerToQuat(-a1 * k, -a2 * k, -a0 * k, &q);
    return q;
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void ExpectQuat(const vec4flt& got, const vec4flt& want) {
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
    EXPECT_NEAR(got.w, want.w, 1e-6f);
}

// Leaves w unchecked.
void ExpectVector(const vec4flt& got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

// Root and two bones over 10 frames: the root's rotation from the 16-bit
// class, bone 0's from the 8-bit deltas, bone 1's constant; translations
// raw, 8-bit delta and constant; a scale on bone 0.
SkaAnimDesc ThreeEntries() {
    SkaAnimDesc d;
    // This is an index, not a count: ten frames end at frame 9.
    d.lastFrame = 9;
    d.entries = {{0x20 | 0x40, 1}, {0x20 | 0x200 | 0x100 | 0x800, 1}, {0x10, 1}};
    cctgen::SkaRotationChannel root;
    root.code = 2;  // only a2 from the frame
    root.base = {1000, 2000, 3000};
    // Code 2 takes a2 alone from the frame, so the f values stored for a0 and a1 must not show up.
    // At frame 7 the angles are 1000, 2000 and 700: the stored a2 replaces the base of 3000 and is
    // not added to it.
    for (uint16_t f = 0; f < 10; ++f) root.frames.push_back({f, f, uint16_t(100 * f)});
    d.rotations16 = {root};
    cctgen::SkaRotationChannel bone;
    bone.code = 0;
    bone.base = {4000, 5000, 6000};
    // Code 0 takes all three angles from the frame. Frame 7 holds steps of 7, 2 and 3, which lower
    // the base to 3888, 4968 and 5952.
    for (uint16_t f = 0; f < 10; ++f) bone.frames.push_back({f, 2, 3});
    d.delta8Rotations = {bone};
    d.constantRotations = {{7, 8, 9}};
    std::vector<std::array<float, 3>> raw;
    for (int f = 0; f < 10; ++f) raw.push_back({float(f), 0.5f, -1.0f});
    d.rawTranslations = {raw};
    cctgen::SkaVectorChannel t8;
    t8.code = 3;  // only z
    t8.base = {1.0f, 2.0f, 3.0f};
    for (int f = 0; f < 10; ++f) t8.frames.push_back({0, 0, 128});
    d.delta8Translations = {t8};
    cctgen::SkaVectorChannel s;
    s.code = 1;  // only x
    s.base = {1.0f, 1.0f, 1.0f};
    // The stored value is added to the base in units of 1/1024, so frame f gives an x scale of 1 +
    // f.
    for (uint16_t f = 0; f < 10; ++f) s.frames.push_back({uint16_t(1024 * f), 0, 0});
    d.scales = {s};
    d.constantTranslations = {{5.0f, 6.0f, 7.0f}};
    return d;
}

class SkaTest : public CctFixture {
protected:
    // Binds a bank of the given keyframe animations to a character of `bones` bones.
    ChrCntl_MotionBank* BindAnims(const std::vector<SkaAnimDesc>& anims, int32_t bones = 4) {
        // The skeleton needs room for the entries of every animation, because binding refuses a
        // header with more entries than the skeleton can take. The default of four bones is enough
        // for ThreeEntries.
        CctCharacterDesc c;
        c.skeletons.push_back(CctChainSkeleton(bones));
        character = Character(c);
        CctBankDesc bank{{"idle"}, {}};
        for (size_t i = 0; i < anims.size(); ++i) {
            CctAnimDesc a{"anim" + std::to_string(i)};
            a.codec = 0;
            a.data = cctgen::WriteSkaAnim(anims[i]);
            bank.anims.push_back(a);
        }
        ChrCntl_MotionBank* b = Bank(bank);
        // Binding runs the header checks, and a refused animation gives a null header afterwards,
        // so the tests call SkaGetHeader only once this is done.
        ChrCntl_BindMotionBank(b, character);
        return b;
    }
    // Returns a pointer into cacheBytes, so a second call in the same test ends the life of the
    // cache from the first.
    SkaFrameCache* Cache(int32_t maxBones) {
        // The 16 spare bytes let the start move up to a 16-byte boundary: an address ending in 8
        // moves up by 8, and one already aligned stays where it is.
        cacheBytes.assign(SkaFrameCacheBytes(maxBones) + 16, 0);
        auto* cache = reinterpret_cast<SkaFrameCache*>((uintptr_t(cacheBytes.data()) + 15) & ~uintptr_t(15));
        SkaInitFrameCache(cache, maxBones);
        return cache;
    }

    ChrCntl_Character* character = nullptr;
    std::vector<uint8_t> cacheBytes;
    // Kept between samples, so a value the decoder fails to write would remain from the previous
    // one.
    AnimFrame pose{};
};

TEST_F(SkaTest, EveryClassDecodesIntoItsEntry) {
    ChrCntl_MotionBank* bank = BindAnims({ThreeEntries()});
    const SkaHeader* h = SkaGetHeader(&bank->anims[0]);
    ASSERT_NE(h, nullptr);
    SkaFrameCache* cache = Cache(8);
    // The fraction is dropped: rounding would give frame 8 and blending an x of 7.9, and both
    // would fail the translation check below.
    ASSERT_TRUE(SkaSample(cache, 8, h, &pose, 7.9f));  // frame 7
    ExpectQuat(pose.root.quat, Quat(1000, 2000, 700));
    ExpectVector(pose.root.translation, 7.0f, 0.5f, -1.0f);
    // The root entry has no scale channel, so its scale must come out as one.
    ExpectVector(pose.root.scale, 1.0f, 1.0f, 1.0f);
    // 8-bit deltas: each angle is the base minus 16 per step.
    ExpectQuat(pose.bones[0].quat, Quat(uint16_t(4000 - 7 * 16), 5000 - 2 * 16, 6000 - 3 * 16));
    ExpectVector(pose.bones[0].translation, 1.0f, 2.0f, 3.125f);  // 128 / 1024 added to z
    // Frame 7 stores 7 * 1024 for x, which is 7 added to the base of 1; y and z keep their base.
    ExpectVector(pose.bones[0].scale, 8.0f, 1.0f, 1.0f);
    ExpectQuat(pose.bones[1].quat, Quat(7, 8, 9));
    ExpectVector(pose.bones[1].translation, 5.0f, 6.0f, 7.0f);  // the constant table
    // Past the last frame: the last frame.
    ASSERT_TRUE(SkaSample(cache, 8, h, &pose, 40.0f));
    ExpectVector(pose.root.translation, 9.0f, 0.5f, -1.0f);
}

TEST_F(SkaTest, EntryNamingNoRotationRestsAtIdentity) {
    SkaAnimDesc d = ThreeEntries();
    d.entries[2].flags = 0;  // no rotation class, constant translation
    // Entry 2 was the one user of the constant rotation table, so the table goes with its flag.
    d.constantRotations.clear();
    d.entries[0].rotationKeys = 0;  // animated but without keys: no class either
    ChrCntl_MotionBank* bank = BindAnims({d});
    // Both rotations start away from identity, so a decoder that merely skipped them would fail.
    pose.root.quat = {{0.5f, 0.5f, 0.5f}, 0.5f};
    pose.bones[1].quat = {{0.5f, 0.5f, 0.5f}, 0.5f};
    ASSERT_TRUE(SkaSample(Cache(8), 8, SkaGetHeader(&bank->anims[0]), &pose, 0.0f));
    ExpectQuat(pose.root.quat, vec4flt{{0, 0, 0}, 1});
    ExpectQuat(pose.bones[1].quat, vec4flt{{0, 0, 0}, 1});
}

TEST_F(SkaTest, CacheServesFramesAndEvictsTheLeastRecentlyUsed) {
    // The five animations have equal content and differ only in the header address, which is what
    // a slot is matched by.
    ChrCntl_MotionBank* bank = BindAnims(std::vector<SkaAnimDesc>(5, ThreeEntries()));
    SkaFrameCache* cache = Cache(8);
    for (int a = 0; a < 5; ++a) ASSERT_TRUE(SkaSample(cache, 8, SkaGetHeader(&bank->anims[a]), &pose, 1.0f));
    // The fifth took the slot of the first; the other three stayed.
    int held[5] = {};
    // Adds one for each slot holding the animation, so a count of 1 also rules out a frame stored
    // twice.
    for (const SkaFrameCacheSlot& s : cache->slots)
        for (int a = 0; a < 5; ++a) held[a] += s.header == SkaGetHeader(&bank->anims[a]);
    EXPECT_EQ(held[0], 0);
    for (int a = 1; a < 5; ++a) EXPECT_EQ(held[a], 1) << a;
    // A hit refreshes the stamp: anim 1 then survives the next miss, anim 2 does not.
    SkaSample(cache, 8, SkaGetHeader(&bank->anims[1]), &pose, 1.0f);
    // Before this miss the order of use, oldest first, is 2, 3, 4, 1, so animation 2 gives up its
    // slot.
    SkaSample(cache, 8, SkaGetHeader(&bank->anims[0]), &pose, 1.0f);
    bool has1 = false, has2 = false;
    for (const SkaFrameCacheSlot& s : cache->slots) {
        has1 |= s.header == SkaGetHeader(&bank->anims[1]);
        has2 |= s.header == SkaGetHeader(&bank->anims[2]);
    }
    EXPECT_TRUE(has1);
    EXPECT_FALSE(has2);
}

TEST_F(SkaTest, RootSamplerAndFallbackCache) {
    ChrCntl_MotionBank* bank = BindAnims({ThreeEntries()});
    const SkaHeader* h = SkaGetHeader(&bank->anims[0]);
    AnimTransform root{};
    // Takes a whole frame number and no cache. Frame 3 gives a2 = 300.
    SkaSampleRoot(h, 3, &root);
    ExpectQuat(root.quat, Quat(1000, 2000, 300));
    ExpectVector(root.translation, 3.0f, 0.5f, -1.0f);
    // Without a fallback cache a null cache samples nothing; with one it samples.
    EXPECT_FALSE(SkaSample(nullptr, 0, h, &pose, 2.0f));
    // The fallback lives outside the test and takes its memory from the fixture's allocator, so it
    // has to be shut down before the fixture goes. The failing sample above also depends on no
    // earlier test having left one behind.
    SkaSetupFallbackCache(&allocator);
    EXPECT_TRUE(SkaSample(nullptr, 0, h, &pose, 2.0f));
    ExpectVector(pose.root.translation, 2.0f, 0.5f, -1.0f);
    SkaShutdownFallbackCache();
}

TEST_F(SkaTest, FrameLargerThanTheViewsSlotIsReportedNotWritten) {
    ChrCntl_MotionBank* bank = BindAnims({ThreeEntries()});
    // The root counts as an entry, so root and two bones make three, one more than this cache
    // holds.
    EXPECT_FALSE(SkaSample(Cache(2), 2, SkaGetHeader(&bank->anims[0]), &pose, 0.0f));
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

TEST_F(SkaTest, BadHeadersAreRefusedAtBindNamingBankAndAnimation) {
    // Each case changes one byte of a well-formed image. The last frame is stored at offset 14,
    // low byte first: 10 is the smallest value past the frames 0 to 9, and 0x80 in the high byte
    // makes it negative.
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
        // One bone makes the entry count the fault under test; with four bones the count fits, so
        // the refusal must come from the changed byte.
        int32_t bones;
    } cases[] = {
        {"entries beyond the skeleton", [](std::vector<uint8_t>& d) { d[28] = 9; }, 1},
        {"last frame beyond the frames", [](std::vector<uint8_t>& d) { d[14] = 10; }, 4},
        {"stride beyond its section", [](std::vector<uint8_t>& d) { d[88] = 200; }, 4},
        {"stride short of its codes", [](std::vector<uint8_t>& d) { d[88] = 0; }, 4},
        {"sections past the bank", [](std::vector<uint8_t>& d) { d[65] = 0x7F; }, 4},
        {"constant translations short", [](std::vector<uint8_t>& d) { d[68] = 0; }, 4},
        {"negative last frame", [](std::vector<uint8_t>& d) { d[15] = 0x80; }, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Written afresh for each case, so changes do not add up.
        std::vector<uint8_t> data = cctgen::WriteSkaAnim(ThreeEntries());
        k.spoil(data);
        CctCharacterDesc c;
        c.skeletons.push_back(CctChainSkeleton(k.bones));
        ChrCntl_Character* ch = Character(c);
        CctAnimDesc a{"broken"};
        a.codec = 0;
        a.data = data;
        LoadedImage* loaded = Load(BuildCctMotionBank({{}, {a}}), "broken.mb");
        ChrCntl_MotionBank* b = CctImageMotionBank(&loaded->image);
        // Drops earlier reports, so the count below is that of the bind alone.
        asserts.reports.clear();
        ChrCntl_BindMotionBank(b, ch);
        EXPECT_EQ(SkaGetHeader(&b->anims[0]), nullptr);
        ASSERT_EQ(asserts.reports.size(), test::Reported(1));
        // In a build without checks nothing is recorded and reports[0] does not exist.
        if constexpr (test::kReportsChecks) {
            const std::string& text = asserts.reports[0].message;
            EXPECT_NE(text.find("broken.mb"), std::string::npos) << text;
            char hash[16];
            // The report names the animation by the hash of its name, as eight hex digits; with
            // the prefix and terminator that takes 11 of the 16 bytes.
            std::snprintf(hash, sizeof hash, "0x%08x", CommonHash("broken"));
            EXPECT_NE(text.find(hash), std::string::npos) << text;
        }
        ChrCntl_UnbindMotionBank(b, ch);
    }
}

}  // namespace
}  // namespace test
