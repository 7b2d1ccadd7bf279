// Binding a 60-bone character and a 40-animation bank with events (checked
// fix-up of both, name maps, bind, unbind) beside a plain loop that does the
// same work the straight way: it checks every fix-up entry and marks it in a
// bit set beside the read-only image, checks the records the bind reads
// (bones, bone names, states and their one-node blend trees, animations,
// events and their texts, that each keyframe header lies inside), fills three
// ordered maps and empties them again. Aim: the checked bind within 3x of the
// plain loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "common/hash.h"

#include "rt_cct/highlevel/chrcntl.h"
#include "tools/cctgen/cctimagebuilder.h"

namespace {

// The input for the benchmarks here: one character image and one motion bank image, built in
// memory by the test writers. The sizes set below decide how much work a pass does.
struct Files {
    std::vector<uint8_t> character, bank;

    Files() {
        test::CctCharacterDesc c;
        test::CctSkeletonDesc skeleton = test::CctChainSkeleton(60);
        // Eight locators spread along the 60-bone chain, on bones 0, 7, 14 and so on up to 49, so
        // each index stays inside the skeleton.
        for (int l = 0; l < 8; ++l) skeleton.locators.push_back({"loc" + std::to_string(l), l * 7});
        c.skeletons.push_back(skeleton);
        c.numTransitions = 30;
        character = test::BuildCctCharacter(c);
        test::CctBankDesc b;
        for (int a = 0; a < 40; ++a) {
            b.states.push_back("state" + std::to_string(a));
            test::CctAnimDesc anim{"anim" + std::to_string(a)};
            anim.codec = a % 2;
            // Events at 1, 8, 15 and 22, each with three parameters, the last of them a text. Over
            // 40 animations that makes 160 events and 480 parameters to walk.
            for (int e = 0; e < 4; ++e)
                anim.events.push_back({float(1 + 7 * e), "Footstep", 1, 2,
                                       {{0, e}, {1, 0, 20.0f}, {2, 0, 0, "gravel"}}});
            b.anims.push_back(anim);
        }
        bank = test::BuildCctMotionBank(b);
    }
};

// Built on the first call and kept for the process. The benchmarks call this before their timed
// loops, so building the images is not measured.
const Files& TheFiles() {
    static const Files files;
    return files;
}

// The character's and the bank's images over the files' bytes, fixed up in
// place; false when either is refused.
bool FixUp(const Files& files, CctImage& character, CctImage& bank) {
    // The image borrows the vector's bytes, so `files` has to outlive it.
    character.base = files.character.data();
    character.size = uint32_t(files.character.size());
    bank.base = files.bank.data();
    bank.size = uint32_t(files.bank.size());
    // The bank is not touched when the character is refused.
    return ChrCntl_FixupPointers(&character) && ChrCntl_FixupPointers(&bank);
}

// A read-only image with one bit per listed pointer word, and the first
// fault: every read is checked against the image's size.
struct PlainImage {
    const uint8_t* base;
    uint32_t size;
    std::vector<uint64_t> bits;
    uint32_t lastZero = 0;
    // Sticky: once a check fails, each later Inside is false and each later U32 gives 0, so
    // callers can make several reads and test once.
    bool ok = true;

    bool Inside(uint32_t at, uint64_t bytes) {
        // Added in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
        // pass.
        if (uint64_t(at) + bytes > size) ok = false;
        return ok;
    }
    uint32_t U32(uint32_t at) {
        if (!Inside(at, 4)) return 0;
        uint32_t v;
        std::memcpy(&v, base + at, 4);
        return v;
    }
    // One bit per aligned 4-byte word, so each 64-bit element covers 256 bytes. Offset 264 is word
    // 66: bit 2 of bits[1].
    bool Listed(uint32_t at) const { return at % 4 == 0 && (bits[at / 256] >> (at / 4 % 64) & 1u); }
    // Gives an offset from `base`, not an address. A word the fix-up table does not list may only
    // be null; any other value there is a fault.
    uint32_t Ptr(uint32_t at) {
        const uint32_t v = U32(at);
        if (!Listed(at)) {
            if (v != 0) ok = false;
            return 0;
        }
        return v;
    }
    const char* Text(uint32_t at) {
        const uint32_t t = Ptr(at);
        // Text is required, so null is a fault. A start at or before the image's last zero byte is
        // sure to find a terminator inside the image, which spares a scan of each string.
        if (t == 0 || t > lastZero) ok = false;
        return ok ? reinterpret_cast<const char*>(base + t) : "";
    }
};

// Has to run before the record checks, because Ptr and Text depend on the bits and `lastZero` it
// sets. Word 0 of the image holds the offset of a table of pointer-word offsets, ended by a zero.
bool PlainFixup(PlainImage& im) {
    const uint32_t table = im.U32(0);
    if (table % 4 != 0 || table >= im.size) return false;
    im.bits.assign(im.size / 256 + 1, 0);
    for (uint32_t at = table;; at += 4) {
        const uint32_t word = im.U32(at);
        // Also ends the walk when the table has no closing zero: the first read past the image
        // clears `ok`.
        if (!im.ok) return false;
        if (word == 0) break;
        // The listed word must be aligned and lie wholly inside the image, and so must the start
        // of what it points to.
        if (word % 4 != 0 || uint64_t(word) + 4 > im.size || im.U32(word) >= im.size) return false;
        im.bits[word / 256] |= uint64_t(1) << (word / 4 % 64);
    }
    const void* zero = memrchr(im.base, 0, im.size);
    // With no zero byte at all this stays 0, and Text then refuses every offset.
    im.lastZero = zero ? uint32_t(static_cast<const uint8_t*>(zero) - im.base) : 0;
    return im.ok;
}

bool PlainCharacter(PlainImage& im) {
    const int32_t numSkeletons = int32_t(im.U32(24));
    const uint32_t skeletons = im.Ptr(28);
    for (int32_t s = 0; s < numSkeletons && im.ok; ++s) {
        const uint32_t at = skeletons + 16 * uint32_t(s);
        const int32_t numBones = int32_t(im.U32(at));
        const uint32_t bones = im.Ptr(at + 4), names = im.Ptr(at + 12);
        // The counts are tested for sign before they are widened, and the products are 64-bit, so
        // a huge count fails the range check instead of wrapping.
        if (numBones < 0 || !im.Inside(bones, 8ull * uint32_t(numBones)) || !im.Inside(names, 20ull * uint32_t(numBones)))
            return false;
        for (int32_t b = 0; b < numBones; ++b) {
            const int32_t parent = int32_t(im.U32(bones + 8 * uint32_t(b)));
            const uint32_t entry = names + 20 * uint32_t(b);
            const int32_t bone = int32_t(im.U32(entry + 16));
            // A parent comes before its child in the list, with -1 for none, which also rules out
            // cycles. For bone 5 the valid parents are -1 to 4.
            if (parent < -1 || parent >= b || bone < 0 || bone >= numBones) return false;
            // Name entries must be in ascending unsigned order of their first word; equal
            // neighbours pass. The first entry has none before it to compare with.
            if (b > 0 && im.U32(entry) < im.U32(entry - 20)) return false;
        }
    }
    const int32_t numTransitions = int32_t(im.U32(32));
    const uint32_t transitions = im.Ptr(36);
    if (numTransitions < 0 || !im.Inside(transitions, 52ull * uint32_t(numTransitions))) return false;
    // Called only for its check: a bad pointer word clears `ok`, which the return reports.
    for (int32_t t = 0; t < numTransitions; ++t) im.Ptr(transitions + 52 * uint32_t(t) + 16);
    return im.ok;
}

// Checks the bank's records and fills the three maps, then empties them as
// unbinding does.
bool PlainBank(PlainImage& im, std::map<int32_t, const void*>& states,
               std::map<int32_t, const char*>& stateNames, std::map<int32_t, uint32_t>& anims) {
    const int32_t numStates = int32_t(im.U32(32)), numAnims = int32_t(im.U32(40));
    const uint32_t stateList = im.Ptr(36), animList = im.Ptr(44);
    if (numStates < 0 || numAnims < 0 || !im.Inside(stateList, 4ull * uint32_t(numStates)) ||
        !im.Inside(animList, 4ull * uint32_t(numAnims)))
        return false;
    for (int32_t s = 0; s < numStates && im.ok; ++s) {
        const uint32_t at = im.Ptr(stateList + 4 * uint32_t(s));
        if (!im.Inside(at, 8)) return false;
        const char* name = im.Text(at);
        // The fixture's blend trees are single animation nodes: the record,
        // its parameter, data and animation words.
        const uint32_t root = im.Ptr(at + 4);
        if (root != 0) {
            if (!im.Inside(root, 16) || (im.base[root] & 0x3F) != 0) return false;
            im.Ptr(root + 4), im.Ptr(root + 8), im.Ptr(root + 12);
        }
        const int32_t key = int32_t(CommonHash(name));
        // emplace keeps the first entry when two names share a hash. The stored text points into
        // the image.
        stateNames.emplace(key, name);
        // The tree's offset is stored as a pointer value and is not dereferenced here; a state
        // without a tree stores null.
        states.emplace(key, reinterpret_cast<const void*>(uintptr_t(root)));
    }
    for (int32_t a = 0; a < numAnims && im.ok; ++a) {
        const uint32_t at = im.Ptr(animList + 4 * uint32_t(a));
        if (!im.Inside(at, 48)) return false;
        // The header starts at the first 16-byte boundary at or after `at` + 36. For a record at
        // 64 that is 100 rounded up to 112, and the 240 bytes from there must fit.
        if (im.U32(at + 20) == 0 && !im.Inside((at + 36 + 15) & ~15u, 240)) return false;
        im.Ptr(at + 24);
        const int32_t numEvents = int32_t(im.U32(at + 28));
        const uint32_t events = im.Ptr(at + 32);
        if (numEvents < 0 || !im.Inside(events, 16ull * uint32_t(numEvents))) return false;
        for (int32_t e = 0; e < numEvents && im.ok; ++e) {
            const uint32_t ev = events + 16 * uint32_t(e);
            im.Text(ev + 4);
            const uint32_t numParams = im.base[ev + 8];
            const uint32_t params = im.Ptr(ev + 12);
            if (!im.Inside(params, 8ull * numParams)) return false;
            // Parameters are 8 bytes, a type word and a value; only type 2 holds a text pointer to
            // check.
            for (uint32_t p = 0; p < numParams; ++p)
                if (im.U32(params + 8 * p) == 2) im.Text(params + 8 * p + 4);
        }
        anims.emplace(int32_t(im.U32(at)), at);
    }
    // Plain U32 reads are enough here, as the first pass has put these words through Ptr. After a
    // fault they give 0, and erasing an absent key does nothing.
    for (int32_t a = 0; a < numAnims; ++a) anims.erase(int32_t(im.U32(im.U32(animList + 4 * uint32_t(a)))));
    for (int32_t s = 0; s < numStates; ++s) {
        // The key is hashed again from the name, so the removal pays for the hash as the insertion
        // did.
        const int32_t key = int32_t(CommonHash(im.Text(im.U32(stateList + 4 * uint32_t(s)))));
        stateNames.erase(key);
        states.erase(key);
    }
    return im.ok;
}

void BM_PlainFixupLoop(benchmark::State& state) {
    const Files& files = TheFiles();
    // Kept across passes, so the bit set's storage is reused after the first one, while the maps
    // are made anew each time.
    PlainImage character{files.character.data(), uint32_t(files.character.size()), {}};
    PlainImage bank{files.bank.data(), uint32_t(files.bank.size()), {}};
    for (auto _ : state) {
        std::map<int32_t, const void*> states;
        std::map<int32_t, const char*> stateNames;
        std::map<int32_t, uint32_t> anims;
        // The order matters: both fix-ups come before the record checks that read their results.
        if (!PlainFixup(character) || !PlainFixup(bank) || !PlainCharacter(character) ||
            !PlainBank(bank, states, stateNames, anims)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(character.bits.data());
        benchmark::DoNotOptimize(bank.bits.data());
    }
}
BENCHMARK(BM_PlainFixupLoop);

// Times the two fix-ups alone, so their share of BM_CheckedBind can be told apart.
void BM_CheckedFixup(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        CctImage character, bank;
        if (!FixUp(files, character, bank)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(character.anims.data());
    }
}
BENCHMARK(BM_CheckedFixup);

void BM_CheckedBind(benchmark::State& state) {
    DefaultIAllocator allocator;
    ChrCntl_SetAllocator(&allocator);
    const Files& files = TheFiles();
    for (auto _ : state) {
        CctImage character, bank;
        if (!FixUp(files, character, bank)) {
            state.SkipWithError("refused");
            break;
        }
        // Teardown mirrors setup: the bank is unbound while the name maps still exist, and the
        // maps go back to the allocator that made them.
        ChrCntl_Character* c = CctImageCharacter(&character);
        ChrCntl_CreateNameMaps(c, &allocator);
        ChrCntl_BindMotionBank(CctImageMotionBank(&bank), c);
        ChrCntl_UnbindMotionBank(CctImageMotionBank(&bank), c);
        ChrCntl_DestroyNameMaps(c, &allocator);
    }
    // The allocator is a local, so the library must let go of it before it is destroyed. A refused
    // image breaks out of the loop and still gets here.
    ChrCntl_SetAllocator(nullptr);
}
BENCHMARK(BM_CheckedBind);

}  // namespace
